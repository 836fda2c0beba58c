// Child processes on Windows: texts the system would change, exact arguments, the bound with
// a grandchild left behind, hidden commands with the heads of flooded streams, the program search
// and the system's error texts.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_link/daemon_client.h"
#include "daemon_link/node_probe.h"
#include "os/child.h"
#include "os/path.h"
#include "os/process.h"
#include "os/thread.h"
#include "support.h"
#include "win.h"

#include <psapi.h>

namespace wine_test {
namespace {

using Clock = std::chrono::steady_clock;

TEST(Child, run_child_refuses_texts_it_would_change) {
  keep_records();
  const std::string probe = install_stand_in(scratch("bin\\probe.exe"));
  // The explicit length keeps the NUL and what follows it; built from the bare literal, the string
  // would end at "tw".
  const std::string nul_arg("tw\0o", 4);
  // Cut at its NUL, this path would name the existing scratch folder, so a start that lost the
  // tail would succeed instead of failing.
  const std::string nul_dir = scratch() + std::string("\0x", 2);
  struct Bad {
    const char* what;
    os::ChildCommand command;
  };
  // Each row spoils one text of an otherwise fit command, so a refusal can be put down to that
  // text alone.
  const Bad bad[] = {
      {"a NUL inside an argument", command(probe, {"one", nul_arg, "three"})},
      {"an argument that is not UTF-8", command(probe, {"one", "\xff", "three"})},
      {"a working folder that is not UTF-8", command(probe, {"one"}, scratch("\xfe"))},
      {"a NUL inside the working folder", command(probe, {"one"}, nul_dir)},
      {"a program that is not UTF-8", command(probe + "\xff", {"one"})},
  };
  for (const auto& b : bad) {
    const os::ChildResult r = os::run_child(b.command);
    EXPECT_FALSE(r.started) << std::string("run_child refuses ") + b.what;
    EXPECT_FALSE(r.error.empty()) << std::string("run_child names why for ") + b.what;
    // The detached start has to refuse the same texts as the waiting one, and both must give a
    // reason.
    const auto started = os::start_detached_process(b.command);
    EXPECT_FALSE(started) << std::string("start_detached_process refuses ") + b.what;
    EXPECT_FALSE(started.error().empty())
        << std::string("start_detached_process names why for ") + b.what;
  }
  // The same start with fit texts runs, and it is the only one that ever ran.
  const os::ChildCommand fit = command(probe, {"one", "two words", "three"});
  const os::ChildResult r = os::run_child(fit);
  ASSERT_TRUE(r.started) << "the fit command starts: " + r.error;
  const auto started = os::start_detached_process(fit);
  ASSERT_TRUE(started.has_value()) << "the fit detached start: " + started.error();
  // A detached start returns without waiting for the program, so its record may appear later.
  ASSERT_TRUE(wait_until([] { return records().size() >= 2; }, 10s))
      << "the detached start left its record";
  const auto runs = records();
  // Two fit starts must give exactly two records; a refused command that had run after all would
  // show up here as an extra one.
  EXPECT_EQ(runs.size(), std::size_t{2}) << "stand-in starts";
  for (const auto& run : runs)
    EXPECT_EQ(run.args, fit.args) << "the fit arguments arrive unchanged: " + run.at("line");
}

TEST(Child, child_arguments_arrive_exactly) {
  keep_records();
  const std::string probe = install_stand_in(scratch("bin dir\\probe.exe"));
  // Chosen for the places where Windows quoting goes wrong: an empty argument, quotes, a backslash
  // right before a quote or at the end, blanks, a tab and text outside ASCII. The program's folder
  // has a blank too, so its path needs quoting as well.
  const std::vector<std::string> args = {"plain",
                                         "two words",
                                         "",
                                         "say \"hi\"",
                                         "back\\slash",
                                         "trailing\\",
                                         "blank before the end\\ ",
                                         "quote at the end\\\"",
                                         "\\\\server\\share\\",
                                         "tab\there",
                                         "한국어 인자",
                                         "C:\\Program Files\\a \"b\" c\\"};
  const os::ChildResult r = os::run_child(command(probe, args));
  ASSERT_TRUE(r.started) << "run_child starts: " + r.error;
  const auto started = os::start_detached_process(command(probe, args, std::nullopt, false));
  ASSERT_TRUE(started.has_value()) << "start_detached_process starts: " + started.error();
  ASSERT_TRUE(wait_until([] { return records().size() >= 2; }, 10s))
      << "the detached start left its record";
  // Covers both records, so the waiting and the detached start are held to the same arguments.
  for (const auto& run : records()) {
    EXPECT_EQ(run.args.size(), args.size()) << "argument count";
    // A wrong count does not end the test, so the loop stops at the shorter list.
    for (std::size_t i = 0; i < args.size() && i < run.args.size(); ++i)
      EXPECT_EQ(run.args[i], args[i]) << "argument " + std::to_string(i);
  }

  // The line itself: blanks and quotes quoted, backslashes doubled only before a quote.
  const os::ChildResult small = os::run_child(command(probe, {"a b", "c\"d", "e\\", ""}));
  ASSERT_TRUE(small.started) << "the small run starts";
  const auto runs = records();
  EXPECT_EQ(runs.back().at("line"), "\"" + probe + "\" \"a b\" \"c\\\"d\" e\\ \"\"")
      << "the command line";
}

TEST(Child, bounded_run_holds_whatever_the_child_leaves) {
  keep_records();
  const std::string node = install_stand_in(scratch("bin\\node.exe"));
  // Outside the run's job, it holds the child's pipes once the child has lent them to it.
  const std::uint32_t holder = start_sleeper(40s);
  ASSERT_TRUE(holder != 0) << "a process to lend the pipes to";
  struct Leftover {
    const char* what;
    const char* variable;
    std::string value;
    const char* pid_field;
  };
  // Each lives 40 s; the run's limit is 4 s, time enough for a loaded machine to start it.
  const Leftover leftovers[] = {
      {"a grandchild holding the output", "STAND_IN_NODE_RUN_GRANDCHILD_MS", "40000", "grandchild"},
      {"a child that outlives the limit", "STAND_IN_NODE_RUN_SLEEP_MS", "40000", "pid"},
      {"pipes held outside the job", "STAND_IN_NODE_RUN_LEND_TO", std::to_string(holder), "pid"},
  };
  for (const auto& l : leftovers) {
    set_env(l.variable, l.value);
    // Counted before the run, so the check below can tell this run's record from those of earlier
    // rows.
    const std::size_t before = records().size();
    const auto start = Clock::now();
    const os::ChildResult r = os::run_child(command(node, {}), 4000ms);
    const auto took = Clock::now() - start;
    // Cleared before any fatal check and before the next row, which must meet only its own kind of
    // leftover.
    set_env(l.variable, std::nullopt);
    EXPECT_TRUE(r.timed_out) << std::string("reported as timed out with ") + l.what;
    // A run that hits its limit counts as not started and hands over no partial output, even if
    // the child did run.
    EXPECT_FALSE(r.started) << std::string("counts as not started with ") + l.what;
    EXPECT_TRUE(r.out.empty() && r.err.empty()) << "no output kept";
    // The 20 s bound lies between the 4 s limit and the leftover's 40 s: a run that waited for the
    // pipes to close would overshoot it, while a slow machine still has room.
    EXPECT_TRUE(took < 20s) << std::string("returned well before the 40 s of ") + l.what;
    const auto runs = records();
    ASSERT_EQ(runs.size(), before + 1) << "the stand-in ran once";
    // For the lent pipes this is the child itself and not the holder, which is outside the job and
    // must not be ended by the run.
    const auto pid = static_cast<std::uint32_t>(std::stoul(runs.back().at(l.pid_field)));
    EXPECT_TRUE(pid != 0 && process_ends(pid, 10s)) << std::string("the run ended ") + l.what;
  }
  // Nothing in the runs ends the holder, so the test does it here.
  end_process(holder);
}

// The most this process has had in memory so far.
std::size_t peak_memory() {
  // The structure's size has to be filled in before the call. A failed query gives 0, which the
  // caller rules out for the first reading; for the second, the unsigned subtraction would wrap to
  // a huge number and fail the bound.
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return ::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)
             ? counters.PeakWorkingSetSize
             : 0;
}

TEST(Child, hidden_command_runs_windowless_on_null_input) {
  keep_records();
  const std::string node = install_stand_in(scratch("bin\\node.exe"));
  // Both streams at once, far past what a pipe or the head holds.
  constexpr std::size_t BULK = 20'000'000;
  // Standard output begins with this marker and goes on with a flood of the letter o, standard
  // error gets a flood of the letter e, so order and mixing can be read off the bytes.
  set_env("STAND_IN_NODE_RUN_OUT", "first|");
  set_env("STAND_IN_NODE_RUN_BULK", std::to_string(BULK));
  // This is 0xC0000005 in decimal, a value with the top bit set, so a signed or shortened exit
  // code would not match.
  set_env("STAND_IN_NODE_RUN_EXIT", "3221225477");
  const std::size_t peak_before = peak_memory();
  const os::ChildResult r = os::run_child(tray::hidden_command(node));
  const std::size_t peak_after = peak_memory();
  ASSERT_TRUE(r.started) << "the hidden command runs: " + r.error;
  // The code also proves that the reader went on draining both pipes after its heads were full;
  // otherwise the child would block on a full pipe and never reach its exit.
  EXPECT_EQ(r.exit_code, 0xC0000005u) << "all 32 bits of the exit code, once it wrote it all";
  // Keeping both streams whole would take 40,000,000 bytes, well over the limit of 20,971,520.
  EXPECT_TRUE(peak_before > 0 && peak_after - peak_before < (20u << 20))
      << "the streams cost little memory: " + std::to_string(peak_after - peak_before);
  EXPECT_EQ(r.out.size(), std::size_t{64 * 1024}) << "the head of standard output";
  EXPECT_EQ(r.err.size(), std::size_t{64 * 1024}) << "the head of standard error";
  // The marker is six characters long, so from index 6 on only the letter o may follow.
  EXPECT_TRUE(r.out.starts_with("first|o") && r.out.find_first_not_of('o', 6) == std::string::npos)
      << "standard output in order";
  EXPECT_EQ(r.err.find_first_not_of('e'), std::string::npos) << "standard error kept apart";
  const auto runs = records();
  ASSERT_EQ(runs.size(), 1) << "one run recorded";
  EXPECT_EQ(runs[0].at("stdin"), "null") << "standard input";
  EXPECT_EQ(runs[0].at("stdout"), "pipe") << "standard output";
  EXPECT_EQ(runs[0].at("stderr"), "pipe") << "standard error";
  // CREATE_NO_WINDOW: a console of its own, without a window.
  EXPECT_EQ(runs[0].at("console"), "own") << "console";
  EXPECT_EQ(runs[0].at("console_window"), "none") << "console window";
}

std::string windows_folder() {
  wchar_t buf[MAX_PATH];
  const UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
  // The returned length leaves out the terminating NUL. If the call fails the length is 0 and the
  // result is an empty string.
  return os::win::from_wide(std::wstring_view(buf, n)).value_or("");
}

TEST(Child, bare_names_follow_the_windows_search) {
  keep_records();
  install_stand_in(scratch("app\\zokown.exe"));
  install_stand_in(scratch("path bin\\zokpath.exe"));
  // A decoy with the name of a system program: it may run only if PATH were searched before the
  // system folder.
  install_stand_in(scratch("path bin\\hostname.exe"));
  // This program and the one in the bin folder below are the traps for a search that uses the
  // current folder, directly or through a relative PATH entry.
  install_stand_in(scratch("cwd\\zokcwd.exe"));
  make_dirs(scratch("cwd\\bin"));
  install_stand_in(scratch("cwd\\bin\\zokrel.exe"));
  // The search begins in the folder of the running executable, so the checks need a driver that
  // lives beside zokown.exe. The copy runs the inner case, and its exit code is the verdict.
  const auto code = run_copy(scratch("app\\zok-tray.exe"), "bare_names");
  EXPECT_EQ(code, std::optional<std::uint32_t>(0)) << "the copy beside zokown.exe passed";
}

// Runs as scratch\app\zok-tray.exe.
TEST(Inner, bare_names) {
  ::SetCurrentDirectoryW(os::win::to_wide(scratch("cwd")).value().c_str());
  // Relative entries, empty ones, an absolute one without the programs and a quoted one with a
  // blank that has them.
  make_dirs(scratch("empty bin"));
  // The dot and the empty entry would lead to zokcwd.exe in the current folder, and bin to
  // zokrel.exe below it. The last entry is found only if its quotes are taken off.
  set_env("PATH", ".;;bin;" + scratch("empty bin") + ";\"" + scratch("path bin") + "\"");
  const auto last_program = [] {
    const auto runs = records();
    return runs.empty() ? std::string() : runs.back().at("program");
  };

  os::ChildResult r = os::run_child(command("zokown", {}));
  EXPECT_TRUE(r.started) << "a program beside the executable is found: " + r.error;
  EXPECT_EQ(last_program(), scratch("app\\zokown.exe")) << "the program beside the executable";

  // Taken after the first run, as the base for both counts below.
  const std::size_t before = records().size();
  r = os::run_child(command("hostname", {}));
  EXPECT_TRUE(r.started && r.exit_code == 0) << "hostname from the system folder: " + r.error;
  // The decoy would have left a record; the system's own program leaves none.
  EXPECT_EQ(records().size(), before) << "the system folder comes before PATH's hostname.exe";

  EXPECT_EQ(os::find_program("hh"), std::optional(os::path_join(windows_folder(), "hh.exe")))
      << "a program of the Windows folder";

  r = os::run_child(command("zokpath", {}));
  EXPECT_TRUE(r.started) << "a program in a quoted absolute PATH entry: " + r.error;
  EXPECT_EQ(last_program(), scratch("path bin\\zokpath.exe")) << "the PATH program";

  // Both programs exist and a relative PATH entry leads to each, so a refusal shows that such
  // entries are skipped.
  for (const char* name : {"zokcwd", "zokrel"}) {
    r = os::run_child(command(name, {}));
    EXPECT_FALSE(r.started) << std::string("never the current folder: ") + name;
    EXPECT_FALSE(os::start_detached_process(command(name, {})))
        << std::string("never the current folder, detached: ") + name;
  }

  const auto started = os::start_detached_process(command("zokown", {}));
  ASSERT_TRUE(started.has_value()) << "a detached start: " + started.error();
  // The two new records are the PATH program and this start, so the refused names must have left
  // none.
  EXPECT_TRUE(wait_until([&] { return records().size() == before + 2; }, 10s))
      << "the detached start found the program beside the executable";
}

// The system's text as an independent converter gives it.
std::string expected_text(DWORD code) {
  wchar_t* buf = nullptr;
  // With the allocate flag the system stores the address of its own buffer through this pointer,
  // hence the cast and the LocalFree below. Inserts are ignored because no arguments are given for
  // them.
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  // Four bytes for each UTF-16 unit is more than UTF-8 can need, so the conversion cannot run out
  // of room.
  std::string out(static_cast<std::size_t>(n) * 4, '\0');
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(),
                                        static_cast<int>(out.size()), nullptr, nullptr);
  ::LocalFree(buf);
  out.resize(len > 0 ? static_cast<std::size_t>(len) : 0);
  // System messages end in a line break, which is trimmed here because the compared error texts
  // carry none.
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

// The cast matters where char is signed: there a byte such as 0xED is negative and would never
// compare as 0x80 or more.
bool has_non_ascii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Run under a Korean Wine, whose texts hold no ASCII letters at all.
TEST(Child, system_error_texts_keep_their_language) {
  const std::string not_found = expected_text(ERROR_FILE_NOT_FOUND);
  // Guards the test's premise: with English texts the comparisons below could pass without showing
  // that another language survives.
  ASSERT_TRUE(has_non_ascii(not_found)) << "this Wine speaks Korean: " + not_found;

  const os::ChildResult r = os::run_child(command("zok-no-such-program", {}));
  EXPECT_EQ(r.error, not_found) << "run_child's text";
  const auto started = os::start_detached_process(command("zok-no-such-program", {}));
  EXPECT_FALSE(started) << "no such program";
  EXPECT_EQ(started.error(), not_found) << "start_detached_process's text";

  // More than the address space holds.
  const auto thread = os::StackThread::start(std::size_t{1} << 46, [] {});
  ASSERT_FALSE(thread) << "a thread with that stack cannot start";
  const std::string& error = thread.error();
  // The text must end in " (os error N)". That opening is 11 characters long, so the number starts
  // at open + 11, and stoul stops at the closing bracket.
  const std::size_t open = error.rfind(" (os error ");
  ASSERT_TRUE(open != std::string::npos && error.ends_with(")")) << "the thread's text: " + error;
  const auto code = static_cast<DWORD>(std::stoul(error.substr(open + 11)));
  // The expected text is looked up from the code in the message itself, so the test does not fix
  // which error the system picks for an oversized stack.
  EXPECT_EQ(error.substr(0, open), expected_text(code)) << "the thread's system text";
  EXPECT_TRUE(has_non_ascii(error)) << "the thread's text keeps its Korean: " + error;

  // Port 1 on loopback: nothing listens there.
  write_text(scratch("lock\\daemon.lock"), R"({"port":1,"token":"0123456789abcdef"})");
  // Points the client at the lock file just written, so the abort tries port 1 and no running
  // daemon.
  set_env("ZOK_DAEMON_LOCK", scratch("lock\\daemon.lock"));
  const auto abort = tray::send_emergency_abort();
  ASSERT_FALSE(abort) << "no daemon on port 1";
  // The client's own Korean prefix and the system's text for a refused connection must come
  // through together, with nothing added.
  EXPECT_EQ(abort.error(), "데몬 연결 실패: " + expected_text(WSAECONNREFUSED))
      << "the connection's text";
}

} // namespace

} // namespace wine_test
