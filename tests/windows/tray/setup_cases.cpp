// Preparing the machine on Windows: which node runs, the bounded version probes, the winget
// install, the IDE connection, the first-run step and its marker, and links followed.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemon_link/ensure_daemon.h"
#include "daemon_link/first_run.h"
#include "daemon_link/messages.h"
#include "daemon_link/node_install.h"
#include "daemon_link/node_probe.h"
#include "os/fs.h"
#include "os/path.h"
#include "support.h"
#include "win.h"

namespace wine_test {
namespace {

using Clock = std::chrono::steady_clock;

// Win32 drops a blank at the end of a path's last part; the \\?\ form keeps it.
void make_dir_verbatim(const std::string& path) {
  ::CreateDirectoryW((L"\\\\?\\" + os::win::to_wide(path).value()).c_str(), nullptr);
}

TEST(Setup, find_node_exe_keeps_a_trailing_blank) {
  const std::string local = scratch("local ");
  // CreateDirectoryW makes one level at a time, so the empty part comes first and makes the folder
  // itself, then its children in order.
  for (const char* part : {"", "\\Programs", "\\Programs\\nodejs"})
    make_dir_verbatim(local + part);
  set_env("LOCALAPPDATA", local);
  const std::string node = local + "\\Programs\\nodejs\\node.exe";
  EXPECT_EQ(tray::find_node_exe(), "node") << "nothing installed";
  make_dir_verbatim(node);
  EXPECT_EQ(tray::find_node_exe(), "node") << "a folder named node.exe";
  ::RemoveDirectoryW(os::win::to_wide(node).value().c_str());
  install_stand_in(node);
  // If some step had lost the blank, the folder would have been made, and node installed, under
  // "local" instead.
  EXPECT_FALSE(os::path_exists(scratch("local"))) << "no folder without the blank";
  EXPECT_EQ(tray::find_node_exe(), node) << "the node under LOCALAPPDATA, blank kept";

  struct Probe {
    const char* out;
    const char* exit;
    bool ok;
    const char* version;
  };
  // The first row is trimmed and accepted. v21.9.0 is read but too old, so its version is still
  // reported with ok false. v22.1.0 would pass, but exit status 1 discards the text and leaves
  // version empty.
  const Probe probes[] = {
      {" v22.0.0 \r\n", "0", true, "v22.0.0"},
      {"v21.9.0\r\n", "0", false, "v21.9.0"},
      {"v22.1.0\r\n", "1", false, ""},
  };
  for (const auto& p : probes) {
    set_env("STAND_IN_NODE_V_OUT", p.out);
    set_env("STAND_IN_NODE_V_EXIT", p.exit);
    const tray::NodeProbe probe = tray::probe_node_version();
    EXPECT_EQ(probe.ok, p.ok) << std::string("ok for ") +
                                     testing::PrintToString(std::string(p.out)) + " exit " + p.exit;
    EXPECT_EQ(probe.version, p.version)
        << std::string("version for ") + testing::PrintToString(std::string(p.out));
  }
}

// A grandchild inherits the output pipes, so they stay open after node or winget exits, and a
// parent reading to the end would wait out the full 60 s. The probes must give up at their bound
// and end the grandchild too.
TEST(Setup, version_probes_hold_their_bound) {
  keep_records();
  set_env("LOCALAPPDATA", scratch("local"));
  install_stand_in(scratch("local\\Programs\\nodejs\\node.exe"));
  install_stand_in(scratch("bin\\winget.exe"));
  set_env("PATH", scratch("bin"));
  set_env("ZOK_DAEMON_LOCK", scratch("nowhere\\daemon.lock"));
  // Each answers at once and exits, but leaves a grandchild holding its output for 60 s.
  set_env("STAND_IN_NODE_V_OUT", "v22.1.0\r\n");
  set_env("STAND_IN_NODE_V_GRANDCHILD_MS", "60000");
  set_env("STAND_IN_WINGET_V_GRANDCHILD_MS", "60000");
  TrayShell shell;
  const auto start = Clock::now();
  // The limits are nested: 45 s allowed for both probes, 55 s for the reply, 60 s for the
  // grandchildren. A result under 45 s cannot come from the grandchildren ending by themselves.
  const auto status = shell.call("check_environment", 55s);
  const auto took = Clock::now() - start;
  // node printed v22.1.0 and exited with 0, yet node_version is empty: text from a probe that ran
  // past its bound is dropped.
  EXPECT_EQ(status.json,
            std::string(R"({"node_ok":false,"node_version":"","winget_ok":false,)"
                        R"("daemon_ok":false,"detected_plan_usd":0,"detected_plan_label":""})"))
      << "both probes count as not started";
  EXPECT_TRUE(took < 45s) << "both bounds held, well before the grandchildren's 60 s";
  const auto runs = records();
  ASSERT_EQ(runs.size(), 2) << "node and winget each ran once";
  for (const auto& r : runs) {
    // start_grandchild gives 0 when it cannot start the copy, so 0 has to fail here rather than
    // pass as an ended process.
    const auto pid = static_cast<std::uint32_t>(std::stoul(r.at("grandchild")));
    EXPECT_TRUE(pid != 0 && process_ends(pid, 10s))
        << "the grandchild of " + r.at("program") + " ended with its job";
  }
}

// The bundled runtime beside a copy of the driver at scratch\app.
void lay_out_runtime() {
  write_text(scratch("app\\runtime\\src\\cli\\zok.ts"), "// the runtime's command line\n");
  write_text(scratch("app\\runtime\\src\\daemon\\cli.ts"), "// the daemon's script\n");
  set_env("LOCALAPPDATA", scratch("local"));
  set_env("ZOK_DATA_DIR", scratch("data"));
  make_dirs(scratch("data"));
  install_stand_in(scratch("bin\\winget.exe"));
  set_env("PATH", scratch("bin"));
}

// This half prepares files and variables; Inner.auto_env_setup does the checks in another process.
// With --inner the driver does not clear the environment, so what is set here still holds there.
// The exit code carries the result: 0 for a pass, 1 for failed checks, 2 when no case matched.
TEST(Setup, auto_env_setup_road) {
  keep_records();
  lay_out_runtime();
  // No node yet: the winget install puts one where find_node_exe looks.
  set_env("STAND_IN_WINGET_INSTALL_PUTS", scratch("local\\Programs\\nodejs\\node.exe"));
  set_env("STAND_IN_NODE_V_OUT", "v22.11.0\r\n");
  const auto code = run_copy(scratch("app\\zok-tray.exe"), "auto_env_setup");
  EXPECT_EQ(code, std::optional<std::uint32_t>(0)) << "run_auto_env_setup in the copy";
}

// Runs as scratch\app\zok-tray.exe.
TEST(Inner, auto_env_setup) {
  const std::string app = scratch("app");
  const std::string node = scratch("local\\Programs\\nodejs\\node.exe");
  EndDaemons end_daemons;
  TrayShell shell;
  const auto reply = shell.call("run_auto_env_setup", 50s);
  EXPECT_EQ(reply.json, json_text(tray::MSG_ENV_SETUP_DONE)) << "run_auto_env_setup";

  const auto runs = records();
  // The order matters as much as the count: node -v can answer only after winget has put node.exe
  // in place. ASSERT stops the case here, so the indexing below stays in range.
  ASSERT_EQ(runs.size(), 4) << "winget install, node -v, the install step, the daemon";
  const Record& winget = runs[0];
  EXPECT_EQ(winget.at("program"), scratch("bin\\winget.exe")) << "winget from PATH";
  EXPECT_EQ(winget.args, std::vector<std::string>(tray::WINGET_INSTALL_ARGS.begin(),
                                                  tray::WINGET_INSTALL_ARGS.end()))
      << "winget's arguments: " + winget.at("line");
  // The line begins with the bare name winget although the program recorded above is the full
  // path, so the name on the command line is set apart from the file that runs.
  EXPECT_EQ(winget.at("line"),
            "winget install -e --id OpenJS.NodeJS.LTS --accept-source-agreements "
            "--accept-package-agreements")
      << "winget's command line";
  EXPECT_EQ(winget.at("stdin"), "null") << "winget's standard input";
  EXPECT_EQ(winget.at("stdout") + " " + winget.at("stderr"), "pipe pipe") << "winget's output";
  EXPECT_EQ(winget.at("console"), "own") << "winget runs without a window";

  EXPECT_EQ(runs[1].at("program"), node) << "the new node answers";
  EXPECT_EQ(runs[1].args, std::vector<std::string>{"-v"}) << "node -v";

  const Record& install = runs[2];
  // The separators are mixed because the comparison is exact: the script's relative part keeps its
  // forward slashes. The daemon's script below is expected with backslashes.
  const std::string cli = app + "\\runtime/src/cli/zok.ts";
  EXPECT_EQ(install.args, (std::vector<std::string>{"--experimental-strip-types", cli, "install"}))
      << "the install step's arguments: " + install.at("line");
  EXPECT_EQ(install.at("cwd"), app + "\\runtime") << "the install step runs in the root";

  const Record& daemon = runs[3];
  EXPECT_EQ(daemon.args, (std::vector<std::string>{"--experimental-strip-types",
                                                   app + "\\runtime\\src\\daemon\\cli.ts", "--lock",
                                                   scratch("data\\daemon.lock")}))
      << "the daemon's arguments: " + daemon.at("line");
  EXPECT_EQ(daemon.at("console"), "none") << "the daemon is detached";
}

TEST(Setup, ide_connection_reports_a_high_status) {
  keep_records();
  lay_out_runtime();
  install_stand_in(scratch("local\\Programs\\nodejs\\node.exe"));
  const auto code = run_copy(scratch("app\\zok-tray.exe"), "ide_connection");
  EXPECT_EQ(code, std::optional<std::uint32_t>(0)) << "run_zok_reconnect in the copy";
}

// Runs as scratch\app\zok-tray.exe.
TEST(Inner, ide_connection) {
  TrayShell shell;
  // 3221225477 is 0xC0000005. Statuses with bit 31 set are shown in hex, smaller ones in decimal.
  set_env("STAND_IN_NODE_INSTALL_EXIT", "3221225477");
  set_env("STAND_IN_NODE_INSTALL_ERR",
          "\r\n\r\n   \r\n  설치 중 오류: 권한 없음  \r\nnext line\r\n");
  auto reply = shell.call("run_zok_reconnect");
  EXPECT_EQ(reply.ok, false) << "a failed install step";
  // Blank lines are skipped and the first line with text is taken, without its line end but with
  // its own blanks. Its two trailing blanks and the one before the bracket make three.
  EXPECT_EQ(reply.json, json_text("  설치 중 오류: 권한 없음   (exit code: 0xc0000005)"))
      << "the failure line with the status in the 0x form";
  // 2147483648 is 0x80000000, the lowest status shown in hex. The error text is unset so the
  // earlier message cannot come back, and with no output the fixed line is used.
  set_env("STAND_IN_NODE_INSTALL_EXIT", "2147483648");
  set_env("STAND_IN_NODE_INSTALL_ERR", std::nullopt);
  reply = shell.call("run_zok_reconnect");
  EXPECT_EQ(reply.json,
            json_text(std::string(tray::MSG_INSTALL_FAILED_LINE) + " (exit code: 0x80000000)"))
      << "bit 31 alone, nothing printed";
  set_env("STAND_IN_NODE_INSTALL_EXIT", "2147483647");
  // Standard output supplies the line when standard error is empty. 2147483647 is 0x7FFFFFFF, so
  // it stays decimal.
  set_env("STAND_IN_NODE_INSTALL_OUT", "out line\r\n");
  reply = shell.call("run_zok_reconnect");
  EXPECT_EQ(reply.json, json_text("out line (exit code: 2147483647)")) << "just below bit 31";
  // STAND_IN_NODE_INSTALL_OUT is still set, so this also shows that a zero status ignores what was
  // printed.
  set_env("STAND_IN_NODE_INSTALL_EXIT", "0");
  reply = shell.call("run_zok_reconnect");
  EXPECT_EQ(reply.json, json_text(tray::MSG_IDE_CONNECTED)) << "a clean install step";

  const auto runs = records();
  // One run for each call: reconnecting neither probes node's version nor starts the daemon.
  ASSERT_EQ(runs.size(), 4) << "four install steps";
  const std::string app = scratch("app");
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"--experimental-strip-types",
                                                    app + "\\runtime/src/cli/zok.ts", "install"}))
      << "the install step's arguments: " + runs[0].at("line");
  EXPECT_EQ(runs[0].at("cwd"), app + "\\runtime") << "the install step runs in the root";
  EXPECT_EQ(runs[0].at("stdin"), "null") << "the install step's standard input";
  EXPECT_EQ(runs[0].at("stdout") + " " + runs[0].at("stderr"), "pipe pipe")
      << "the install step's output captured";
  EXPECT_EQ(runs[0].at("console"), "own") << "the install step runs without a window";
}

TEST(Setup, first_run_marker_under_localappdata) {
  keep_records();
  lay_out_runtime();
  install_stand_in(scratch("local\\Programs\\nodejs\\node.exe"));
  const auto code = run_copy(scratch("app\\zok-tray.exe"), "first_run");
  EXPECT_EQ(code, std::optional<std::uint32_t>(0)) << "install_runtime_once in the copy";
}

// Runs as scratch\app\zok-tray.exe.
TEST(Inner, first_run) {
  const std::string marker = scratch("local\\ProjectZOK\\.installed-v1.2.0");
  const std::string runtime = scratch("app\\runtime");
  set_env("STAND_IN_NODE_INSTALL_EXIT", "1");
  // Called directly, without a shell. The marker is checked right after, so the call has to return
  // only when the step has ended.
  tray::install_runtime_once();
  EXPECT_FALSE(os::path_exists(marker)) << "no marker after a failed step";
  set_env("STAND_IN_NODE_INSTALL_EXIT", "0");
  tray::install_runtime_once();
  EXPECT_EQ(read_text(marker), std::optional<std::string>("")) << "an empty marker";
  EXPECT_FALSE(os::path_exists(scratch("data\\.installed-v1.2.0"))) << "ZOK_DATA_DIR moves nothing";
  // The marker now exists, so this third call must start nothing; the records then hold only the
  // failed run and the good one.
  tray::install_runtime_once();

  const auto runs = records();
  EXPECT_EQ(runs.size(), std::size_t{2}) << "the step ran until it succeeded, then no more";
  for (const auto& r : runs) {
    EXPECT_EQ(r.args, (std::vector<std::string>{"--experimental-strip-types",
                                                runtime + "\\src/cli/zok.ts", "install"}))
        << "the step's arguments: " + r.at("line");
    EXPECT_EQ(r.at("cwd"), runtime) << "the step runs in the runtime folder";
    for (const char* stream : {"stdin", "stdout", "stderr"})
      EXPECT_EQ(r.at(stream), "null") << std::string("the step's ") + stream;
    // CREATE_NO_WINDOW only: a console of its own, not detached.
    EXPECT_EQ(r.at("console"), "own") << "the step's console";
  }
}

// The harness made these links in the scratch folder, as the system's own links.
TEST(Setup, existence_checks_follow_links) {
  const std::string links = scratch("links");
  struct Link {
    const char* name;
    bool exists;
    bool file;
  };
  // The answers are the target's, not the link's: a link to nothing does not exist, and a link to
  // a folder exists but is no regular file.
  const Link table[] = {
      {"dangling", false, false},
      {"to_file", true, true},
      {"to_dir", true, false},
  };
  for (const auto& l : table) {
    const std::string path = os::path_join(links, l.name);
    EXPECT_EQ(os::path_exists(path), l.exists) << std::string("something at ") + l.name;
    EXPECT_EQ(os::is_regular_file(path), l.file) << std::string("a file at ") + l.name;
  }
  // node.exe, cli.ts and the marker as dangling links.
  set_env("LOCALAPPDATA", scratch("dangling local"));
  EXPECT_EQ(tray::find_node_exe(), "node") << "a dangling node.exe";
  const os::EnvValue root{os::EnvValue::text, scratch("dangling app")};
  EXPECT_EQ(tray::find_daemon_script(root, std::nullopt), std::optional<std::string>())
      << "a dangling cli.ts";
  EXPECT_FALSE(os::path_exists(scratch("dangling local\\ProjectZOK\\.installed-v1.2.0")))
      << "a dangling marker";
  set_env("LOCALAPPDATA", scratch("linked local"));
  EXPECT_EQ(tray::find_node_exe(), scratch("linked local\\Programs\\nodejs\\node.exe"))
      << "a node.exe linked to a file";
}

// A node installed for every user comes before the user's own. Alone: no other case may see it.
TEST(Setup, find_node_exe_takes_the_machine_install_first) {
  const std::string machine = "C:\\Program Files\\nodejs\\node.exe";
  const std::string user = scratch("local\\Programs\\nodejs\\node.exe");
  set_env("LOCALAPPDATA", scratch("local"));
  install_stand_in(user);
  install_stand_in(machine);
  // EXPECT, not ASSERT: a mismatch must still reach the deletes below, because this node.exe lies
  // outside the scratch folder and later cases could find it.
  EXPECT_EQ(tray::find_node_exe(), machine) << "the machine's node";
  ::DeleteFileW(L"C:\\Program Files\\nodejs\\node.exe");
  ::RemoveDirectoryW(L"C:\\Program Files\\nodejs");
  EXPECT_EQ(tray::find_node_exe(), user) << "the user's node once the machine's is gone";
}

} // namespace

} // namespace wine_test
