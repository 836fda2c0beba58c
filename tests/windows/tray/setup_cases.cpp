// Preparing the machine on Windows: which node runs, the bounded version probes, the winget
// install, the IDE connection, the first-run step and its marker, and links followed.
#include <chrono>
#include <string>
#include <vector>

#include "check.h"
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

void find_node_exe_keeps_a_trailing_blank(Check& check) {
  const std::string local = scratch("local ");
  for (const char* part : {"", "\\Programs", "\\Programs\\nodejs"})
    make_dir_verbatim(local + part);
  set_env("LOCALAPPDATA", local);
  const std::string node = local + "\\Programs\\nodejs\\node.exe";
  check.equal(tray::find_node_exe(), "node", "nothing installed");
  make_dir_verbatim(node);
  check.equal(tray::find_node_exe(), "node", "a folder named node.exe");
  ::RemoveDirectoryW(os::win::to_wide(node).value().c_str());
  install_stand_in(node);
  check.that(!os::path_exists(scratch("local")), "no folder without the blank");
  check.equal(tray::find_node_exe(), node, "the node under LOCALAPPDATA, blank kept");

  struct Probe {
    const char* out;
    const char* exit;
    bool ok;
    const char* version;
  };
  const Probe probes[] = {
      {" v22.0.0 \r\n", "0", true, "v22.0.0"},
      {"v21.9.0\r\n", "0", false, "v21.9.0"},
      {"v22.1.0\r\n", "1", false, ""},
  };
  for (const auto& p : probes) {
    set_env("STAND_IN_NODE_V_OUT", p.out);
    set_env("STAND_IN_NODE_V_EXIT", p.exit);
    const tray::NodeProbe probe = tray::probe_node_version();
    check.equal(probe.ok, p.ok, std::string("ok for ") + quote_text(p.out) + " exit " + p.exit);
    check.equal(probe.version, p.version, std::string("version for ") + quote_text(p.out));
  }
}

void version_probes_hold_their_bound(Check& check) {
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
  const auto status = shell.call("check_environment", check, 55s);
  const auto took = Clock::now() - start;
  check.equal(status.json,
              std::string(R"({"node_ok":false,"node_version":"","winget_ok":false,)"
                          R"("daemon_ok":false,"detected_plan_usd":0,"detected_plan_label":""})"),
              "both probes count as not started");
  check.that(took < 45s, "both bounds held, well before the grandchildren's 60 s");
  const auto runs = records();
  check.require(runs.size() == 2, "node and winget each ran once");
  for (const auto& r : runs) {
    const auto pid = static_cast<std::uint32_t>(std::stoul(r.at("grandchild")));
    check.that(pid != 0 && process_ends(pid, 10s),
               "the grandchild of " + r.at("program") + " ended with its job");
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

void auto_env_setup_road(Check& check) {
  keep_records();
  lay_out_runtime();
  // No node yet: the winget install puts one where find_node_exe looks.
  set_env("STAND_IN_WINGET_INSTALL_PUTS", scratch("local\\Programs\\nodejs\\node.exe"));
  set_env("STAND_IN_NODE_V_OUT", "v22.11.0\r\n");
  const auto code = run_copy(scratch("app\\zok-tray.exe"), "auto_env_setup_inner");
  check.equal(code, std::optional<std::uint32_t>(0), "run_auto_env_setup in the copy");
}

// Runs as scratch\app\zok-tray.exe.
void auto_env_setup_inner(Check& check) {
  const std::string app = scratch("app");
  const std::string node = scratch("local\\Programs\\nodejs\\node.exe");
  EndDaemons end_daemons;
  TrayShell shell;
  const auto reply = shell.call("run_auto_env_setup", check, 50s);
  check.equal(reply.json, json_text(tray::MSG_ENV_SETUP_DONE), "run_auto_env_setup");

  const auto runs = records();
  check.require(runs.size() == 4, "winget install, node -v, the install step, the daemon");
  const Record& winget = runs[0];
  check.equal(winget.at("program"), scratch("bin\\winget.exe"), "winget from PATH");
  check.that(winget.args == std::vector<std::string>(tray::WINGET_INSTALL_ARGS.begin(),
                                                     tray::WINGET_INSTALL_ARGS.end()),
             "winget's arguments: " + winget.at("line"));
  check.equal(winget.at("line"),
              "winget install -e --id OpenJS.NodeJS.LTS --accept-source-agreements "
              "--accept-package-agreements",
              "winget's command line");
  check.equal(winget.at("stdin"), "null", "winget's standard input");
  check.equal(winget.at("stdout") + " " + winget.at("stderr"), "pipe pipe", "winget's output");
  check.equal(winget.at("console"), "own", "winget runs without a window");

  check.equal(runs[1].at("program"), node, "the new node answers");
  check.that(runs[1].args == std::vector<std::string>{"-v"}, "node -v");

  const Record& install = runs[2];
  const std::string cli = app + "\\runtime/src/cli/zok.ts";
  check.that(install.args == std::vector<std::string>{"--experimental-strip-types", cli, "install"},
             "the install step's arguments: " + install.at("line"));
  check.equal(install.at("cwd"), app + "\\runtime", "the install step runs in the root");

  const Record& daemon = runs[3];
  check.that(daemon.args == std::vector<std::string>{"--experimental-strip-types",
                                                     app + "\\runtime\\src\\daemon\\cli.ts",
                                                     "--lock", scratch("data\\daemon.lock")},
             "the daemon's arguments: " + daemon.at("line"));
  check.equal(daemon.at("console"), "none", "the daemon is detached");
}

void ide_connection_reports_a_high_status(Check& check) {
  keep_records();
  lay_out_runtime();
  install_stand_in(scratch("local\\Programs\\nodejs\\node.exe"));
  const auto code = run_copy(scratch("app\\zok-tray.exe"), "ide_connection_inner");
  check.equal(code, std::optional<std::uint32_t>(0), "run_zok_reconnect in the copy");
}

// Runs as scratch\app\zok-tray.exe.
void ide_connection_inner(Check& check) {
  TrayShell shell;
  set_env("STAND_IN_NODE_INSTALL_EXIT", "3221225477");
  set_env("STAND_IN_NODE_INSTALL_ERR",
          "\r\n\r\n   \r\n  설치 중 오류: 권한 없음  \r\nnext line\r\n");
  auto reply = shell.call("run_zok_reconnect", check);
  check.equal(reply.ok, false, "a failed install step");
  check.equal(reply.json, json_text("  설치 중 오류: 권한 없음   (exit code: 0xc0000005)"),
              "the failure line with the status in the 0x form");
  set_env("STAND_IN_NODE_INSTALL_EXIT", "2147483648");
  set_env("STAND_IN_NODE_INSTALL_ERR", std::nullopt);
  reply = shell.call("run_zok_reconnect", check);
  check.equal(reply.json,
              json_text(std::string(tray::MSG_INSTALL_FAILED_LINE) + " (exit code: 0x80000000)"),
              "bit 31 alone, nothing printed");
  set_env("STAND_IN_NODE_INSTALL_EXIT", "2147483647");
  set_env("STAND_IN_NODE_INSTALL_OUT", "out line\r\n");
  reply = shell.call("run_zok_reconnect", check);
  check.equal(reply.json, json_text("out line (exit code: 2147483647)"), "just below bit 31");
  set_env("STAND_IN_NODE_INSTALL_EXIT", "0");
  reply = shell.call("run_zok_reconnect", check);
  check.equal(reply.json, json_text(tray::MSG_IDE_CONNECTED), "a clean install step");

  const auto runs = records();
  check.require(runs.size() == 4, "four install steps");
  const std::string app = scratch("app");
  check.that(runs[0].args == std::vector<std::string>{"--experimental-strip-types",
                                                      app + "\\runtime/src/cli/zok.ts", "install"},
             "the install step's arguments: " + runs[0].at("line"));
  check.equal(runs[0].at("cwd"), app + "\\runtime", "the install step runs in the root");
  check.equal(runs[0].at("stdin"), "null", "the install step's standard input");
  check.equal(runs[0].at("stdout") + " " + runs[0].at("stderr"), "pipe pipe",
              "the install step's output captured");
  check.equal(runs[0].at("console"), "own", "the install step runs without a window");
}

void first_run_marker_under_localappdata(Check& check) {
  keep_records();
  lay_out_runtime();
  install_stand_in(scratch("local\\Programs\\nodejs\\node.exe"));
  const auto code = run_copy(scratch("app\\zok-tray.exe"), "first_run_inner");
  check.equal(code, std::optional<std::uint32_t>(0), "install_runtime_once in the copy");
}

// Runs as scratch\app\zok-tray.exe.
void first_run_inner(Check& check) {
  const std::string marker = scratch("local\\ProjectZOK\\.installed-v1.2.0");
  const std::string runtime = scratch("app\\runtime");
  set_env("STAND_IN_NODE_INSTALL_EXIT", "1");
  tray::install_runtime_once();
  check.that(!os::path_exists(marker), "no marker after a failed step");
  set_env("STAND_IN_NODE_INSTALL_EXIT", "0");
  tray::install_runtime_once();
  check.equal(read_text(marker), std::optional<std::string>(""), "an empty marker");
  check.that(!os::path_exists(scratch("data\\.installed-v1.2.0")), "ZOK_DATA_DIR moves nothing");
  tray::install_runtime_once();

  const auto runs = records();
  check.equal(runs.size(), std::size_t{2}, "the step ran until it succeeded, then no more");
  for (const auto& r : runs) {
    check.that(r.args == std::vector<std::string>{"--experimental-strip-types",
                                                  runtime + "\\src/cli/zok.ts", "install"},
               "the step's arguments: " + r.at("line"));
    check.equal(r.at("cwd"), runtime, "the step runs in the runtime folder");
    for (const char* stream : {"stdin", "stdout", "stderr"})
      check.equal(r.at(stream), "null", std::string("the step's ") + stream);
    // CREATE_NO_WINDOW only: a console of its own, not detached.
    check.equal(r.at("console"), "own", "the step's console");
  }
}

// The harness made these links in the scratch folder, as the system's own links.
void existence_checks_follow_links(Check& check) {
  const std::string links = scratch("links");
  struct Link {
    const char* name;
    bool exists;
    bool file;
  };
  const Link table[] = {
      {"dangling", false, false},
      {"to_file", true, true},
      {"to_dir", true, false},
  };
  for (const auto& l : table) {
    const std::string path = os::path_join(links, l.name);
    check.equal(os::path_exists(path), l.exists, std::string("something at ") + l.name);
    check.equal(os::is_regular_file(path), l.file, std::string("a file at ") + l.name);
  }
  // node.exe, cli.ts and the marker as dangling links.
  set_env("LOCALAPPDATA", scratch("dangling local"));
  check.equal(tray::find_node_exe(), "node", "a dangling node.exe");
  const os::EnvValue root{os::EnvValue::text, scratch("dangling app")};
  check.equal(tray::find_daemon_script(root, std::nullopt), std::optional<std::string>(),
              "a dangling cli.ts");
  check.that(!os::path_exists(scratch("dangling local\\ProjectZOK\\.installed-v1.2.0")),
             "a dangling marker");
  set_env("LOCALAPPDATA", scratch("linked local"));
  check.equal(tray::find_node_exe(), scratch("linked local\\Programs\\nodejs\\node.exe"),
              "a node.exe linked to a file");
}

// A node installed for every user comes before the user's own. Alone: no other case may see it.
void find_node_exe_takes_the_machine_install_first(Check& check) {
  const std::string machine = "C:\\Program Files\\nodejs\\node.exe";
  const std::string user = scratch("local\\Programs\\nodejs\\node.exe");
  set_env("LOCALAPPDATA", scratch("local"));
  install_stand_in(user);
  install_stand_in(machine);
  check.equal(tray::find_node_exe(), machine, "the machine's node");
  ::DeleteFileW(L"C:\\Program Files\\nodejs\\node.exe");
  ::RemoveDirectoryW(L"C:\\Program Files\\nodejs");
  check.equal(tray::find_node_exe(), user, "the user's node once the machine's is gone");
}

constexpr Case CASES[] = {
    {"find_node_exe_keeps_a_trailing_blank", find_node_exe_keeps_a_trailing_blank},
    {"version_probes_hold_their_bound", version_probes_hold_their_bound},
    {"auto_env_setup_road", auto_env_setup_road},
    {"auto_env_setup_inner", auto_env_setup_inner, {}, true},
    {"ide_connection_reports_a_high_status", ide_connection_reports_a_high_status},
    {"ide_connection_inner", ide_connection_inner, {}, true},
    {"first_run_marker_under_localappdata", first_run_marker_under_localappdata},
    {"first_run_inner", first_run_inner, {}, true},
    {"existence_checks_follow_links", existence_checks_follow_links, "links"},
    {"find_node_exe_takes_the_machine_install_first", find_node_exe_takes_the_machine_install_first,
     "alone"},
};

} // namespace

std::span<const Case> setup_cases() {
  return CASES;
}

} // namespace wine_test
