// Child processes on Windows: texts the system would change, exact arguments, the bound with
// a grandchild left behind, hidden commands with the heads of flooded streams, the program search
// and the system's error texts.
#include <chrono>
#include <string>
#include <vector>

#include "check.h"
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

void refuses_texts_it_would_change(Check& check) {
  keep_records();
  const std::string probe = install_stand_in(scratch("bin\\probe.exe"));
  const std::string nul_arg("tw\0o", 4);
  const std::string nul_dir = scratch() + std::string("\0x", 2);
  struct Bad {
    const char* what;
    os::ChildCommand command;
  };
  const Bad bad[] = {
      {"a NUL inside an argument", command(probe, {"one", nul_arg, "three"})},
      {"an argument that is not UTF-8", command(probe, {"one", "\xff", "three"})},
      {"a working folder that is not UTF-8", command(probe, {"one"}, scratch("\xfe"))},
      {"a NUL inside the working folder", command(probe, {"one"}, nul_dir)},
      {"a program that is not UTF-8", command(probe + "\xff", {"one"})},
  };
  for (const auto& b : bad) {
    const os::ChildResult r = os::run_child(b.command);
    check.that(!r.started, std::string("run_child refuses ") + b.what);
    check.that(!r.error.empty(), std::string("run_child names why for ") + b.what);
    const auto started = os::start_detached_process(b.command);
    check.that(!started, std::string("start_detached_process refuses ") + b.what);
    check.that(!started.error().empty(),
               std::string("start_detached_process names why for ") + b.what);
  }
  // The same start with fit texts runs, and it is the only one that ever ran.
  const os::ChildCommand fit = command(probe, {"one", "two words", "three"});
  const os::ChildResult r = os::run_child(fit);
  check.require(r.started, "the fit command starts: " + r.error);
  const auto started = os::start_detached_process(fit);
  check.require(started.has_value(), "the fit detached start: " + started.error());
  check.require(wait_until([] { return records().size() >= 2; }, 10s),
                "the detached start left its record");
  const auto runs = records();
  check.equal(runs.size(), std::size_t{2}, "stand-in starts");
  for (const auto& run : runs)
    check.that(run.args == fit.args, "the fit arguments arrive unchanged: " + run.at("line"));
}

void arguments_arrive_exactly(Check& check) {
  keep_records();
  const std::string probe = install_stand_in(scratch("bin dir\\probe.exe"));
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
  check.require(r.started, "run_child starts: " + r.error);
  const auto started = os::start_detached_process(command(probe, args, std::nullopt, false));
  check.require(started.has_value(), "start_detached_process starts: " + started.error());
  check.require(wait_until([] { return records().size() >= 2; }, 10s),
                "the detached start left its record");
  for (const auto& run : records()) {
    check.equal(run.args.size(), args.size(), "argument count");
    for (std::size_t i = 0; i < args.size() && i < run.args.size(); ++i)
      check.equal(run.args[i], args[i], "argument " + std::to_string(i));
  }

  // The line itself: blanks and quotes quoted, backslashes doubled only before a quote.
  const os::ChildResult small = os::run_child(command(probe, {"a b", "c\"d", "e\\", ""}));
  check.require(small.started, "the small run starts");
  const auto runs = records();
  check.equal(runs.back().at("line"), "\"" + probe + "\" \"a b\" \"c\\\"d\" e\\ \"\"",
              "the command line");
}

void bound_holds_whatever_the_child_leaves(Check& check) {
  keep_records();
  const std::string node = install_stand_in(scratch("bin\\node.exe"));
  // Outside the run's job, it holds the child's pipes once the child has lent them to it.
  const std::uint32_t holder = start_sleeper(40s);
  check.require(holder != 0, "a process to lend the pipes to");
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
    const std::size_t before = records().size();
    const auto start = Clock::now();
    const os::ChildResult r = os::run_child(command(node, {}), 4000ms);
    const auto took = Clock::now() - start;
    set_env(l.variable, std::nullopt);
    check.that(r.timed_out, std::string("reported as timed out with ") + l.what);
    check.that(!r.started, std::string("counts as not started with ") + l.what);
    check.that(r.out.empty() && r.err.empty(), "no output kept");
    check.that(took < 20s, std::string("returned well before the 40 s of ") + l.what);
    const auto runs = records();
    check.require(runs.size() == before + 1, "the stand-in ran once");
    const auto pid = static_cast<std::uint32_t>(std::stoul(runs.back().at(l.pid_field)));
    check.that(pid != 0 && process_ends(pid, 10s), std::string("the run ended ") + l.what);
  }
  end_process(holder);
}

// The most this process has had in memory so far.
std::size_t peak_memory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return ::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)
             ? counters.PeakWorkingSetSize
             : 0;
}

void hidden_command_runs_windowless_on_null_input(Check& check) {
  keep_records();
  const std::string node = install_stand_in(scratch("bin\\node.exe"));
  // Both streams at once, far past what a pipe or the head holds.
  constexpr std::size_t BULK = 20'000'000;
  set_env("STAND_IN_NODE_RUN_OUT", "first|");
  set_env("STAND_IN_NODE_RUN_BULK", std::to_string(BULK));
  set_env("STAND_IN_NODE_RUN_EXIT", "3221225477");
  const std::size_t peak_before = peak_memory();
  const os::ChildResult r = os::run_child(tray::hidden_command(node));
  const std::size_t peak_after = peak_memory();
  check.require(r.started, "the hidden command runs: " + r.error);
  check.equal(r.exit_code, 0xC0000005u, "all 32 bits of the exit code, once it wrote it all");
  check.that(peak_before > 0 && peak_after - peak_before < (20u << 20),
             "the streams cost little memory: " + std::to_string(peak_after - peak_before));
  check.equal(r.out.size(), std::size_t{64 * 1024}, "the head of standard output");
  check.equal(r.err.size(), std::size_t{64 * 1024}, "the head of standard error");
  check.that(r.out.starts_with("first|o") && r.out.find_first_not_of('o', 6) == std::string::npos,
             "standard output in order");
  check.that(r.err.find_first_not_of('e') == std::string::npos, "standard error kept apart");
  const auto runs = records();
  check.require(runs.size() == 1, "one run recorded");
  check.equal(runs[0].at("stdin"), "null", "standard input");
  check.equal(runs[0].at("stdout"), "pipe", "standard output");
  check.equal(runs[0].at("stderr"), "pipe", "standard error");
  // CREATE_NO_WINDOW: a console of its own, without a window.
  check.equal(runs[0].at("console"), "own", "console");
  check.equal(runs[0].at("console_window"), "none", "console window");
}

std::string windows_folder() {
  wchar_t buf[MAX_PATH];
  const UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
  return os::win::from_wide(std::wstring_view(buf, n)).value_or("");
}

void bare_names_follow_the_windows_search(Check& check) {
  keep_records();
  install_stand_in(scratch("app\\zokown.exe"));
  install_stand_in(scratch("path bin\\zokpath.exe"));
  install_stand_in(scratch("path bin\\hostname.exe"));
  install_stand_in(scratch("cwd\\zokcwd.exe"));
  make_dirs(scratch("cwd\\bin"));
  install_stand_in(scratch("cwd\\bin\\zokrel.exe"));
  const auto code = run_copy(scratch("app\\zok-tray.exe"), "bare_names_inner");
  check.equal(code, std::optional<std::uint32_t>(0), "the copy beside zokown.exe passed");
}

// Runs as scratch\app\zok-tray.exe.
void bare_names_inner(Check& check) {
  ::SetCurrentDirectoryW(os::win::to_wide(scratch("cwd")).value().c_str());
  // Relative entries, empty ones, an absolute one without the programs and a quoted one with a
  // blank that has them.
  make_dirs(scratch("empty bin"));
  set_env("PATH", ".;;bin;" + scratch("empty bin") + ";\"" + scratch("path bin") + "\"");
  const auto last_program = [] {
    const auto runs = records();
    return runs.empty() ? std::string() : runs.back().at("program");
  };

  os::ChildResult r = os::run_child(command("zokown", {}));
  check.that(r.started, "a program beside the executable is found: " + r.error);
  check.equal(last_program(), scratch("app\\zokown.exe"), "the program beside the executable");

  const std::size_t before = records().size();
  r = os::run_child(command("hostname", {}));
  check.that(r.started && r.exit_code == 0, "hostname from the system folder: " + r.error);
  check.equal(records().size(), before, "the system folder comes before PATH's hostname.exe");

  check.equal(os::find_program("hh"), std::optional(os::path_join(windows_folder(), "hh.exe")),
              "a program of the Windows folder");

  r = os::run_child(command("zokpath", {}));
  check.that(r.started, "a program in a quoted absolute PATH entry: " + r.error);
  check.equal(last_program(), scratch("path bin\\zokpath.exe"), "the PATH program");

  for (const char* name : {"zokcwd", "zokrel"}) {
    r = os::run_child(command(name, {}));
    check.that(!r.started, std::string("never the current folder: ") + name);
    check.that(!os::start_detached_process(command(name, {})),
               std::string("never the current folder, detached: ") + name);
  }

  const auto started = os::start_detached_process(command("zokown", {}));
  check.require(started.has_value(), "a detached start: " + started.error());
  check.that(wait_until([&] { return records().size() == before + 2; }, 10s),
             "the detached start found the program beside the executable");
}

// The system's text as an independent converter gives it.
std::string expected_text(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out(static_cast<std::size_t>(n) * 4, '\0');
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(),
                                        static_cast<int>(out.size()), nullptr, nullptr);
  ::LocalFree(buf);
  out.resize(len > 0 ? static_cast<std::size_t>(len) : 0);
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

bool has_non_ascii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Run under a Korean Wine, whose texts hold no ASCII letters at all.
void system_error_texts_keep_their_language(Check& check) {
  const std::string not_found = expected_text(ERROR_FILE_NOT_FOUND);
  check.require(has_non_ascii(not_found), "this Wine speaks Korean: " + not_found);

  const os::ChildResult r = os::run_child(command("zok-no-such-program", {}));
  check.equal(r.error, not_found, "run_child's text");
  const auto started = os::start_detached_process(command("zok-no-such-program", {}));
  check.that(!started, "no such program");
  check.equal(started.error(), not_found, "start_detached_process's text");

  // More than the address space holds.
  const auto thread = os::StackThread::start(std::size_t{1} << 46, [] {});
  check.require(!thread, "a thread with that stack cannot start");
  const std::string& error = thread.error();
  const std::size_t open = error.rfind(" (os error ");
  check.require(open != std::string::npos && error.ends_with(")"), "the thread's text: " + error);
  const auto code = static_cast<DWORD>(std::stoul(error.substr(open + 11)));
  check.equal(error.substr(0, open), expected_text(code), "the thread's system text");
  check.that(has_non_ascii(error), "the thread's text keeps its Korean: " + error);

  // Port 1 on loopback: nothing listens there.
  write_text(scratch("lock\\daemon.lock"), R"({"port":1,"token":"0123456789abcdef"})");
  set_env("ZOK_DAEMON_LOCK", scratch("lock\\daemon.lock"));
  const auto abort = tray::send_emergency_abort();
  check.require(!abort, "no daemon on port 1");
  check.equal(abort.error(), "데몬 연결 실패: " + expected_text(WSAECONNREFUSED),
              "the connection's text");
}

constexpr Case CASES[] = {
    {"run_child_refuses_texts_it_would_change", refuses_texts_it_would_change},
    {"child_arguments_arrive_exactly", arguments_arrive_exactly},
    {"bounded_run_holds_whatever_the_child_leaves", bound_holds_whatever_the_child_leaves},
    {"hidden_command_runs_windowless_on_null_input", hidden_command_runs_windowless_on_null_input},
    {"bare_names_follow_the_windows_search", bare_names_follow_the_windows_search},
    {"bare_names_inner", bare_names_inner, {}, true},
    {"system_error_texts_keep_their_language", system_error_texts_keep_their_language, "ko"},
};

} // namespace

std::span<const Case> child_cases() {
  return CASES;
}

} // namespace wine_test
