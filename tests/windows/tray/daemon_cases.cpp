// The daemon link on Windows: the lock-file rule with Windows paths, and the road through the
// command table: the detached daemon start, the fast path, the abort and the machine check.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/lock_path.h"
#include "daemon_link/lock_file.h"
#include "os/process.h"
#include "support.h"
#include "win.h"

namespace wine_test {
namespace {

// Cleared before each rule, so a value left by the rule before it, or inherited by the driver,
// cannot decide the result. A variable the rules table starts to use must be added here too.
constexpr const char* LOCK_VARIABLES[] = {"ZOK_DAEMON_LOCK", "ZOK_DATA_DIR", "LOCALAPPDATA", "HOME",
                                          "USERPROFILE"};

TEST(Daemon, lock_path_rules_with_windows_paths) {
  // A value no UTF-8 can carry: a lone high surrogate.
  const std::wstring lone = std::wstring(L"C:\\x") + wchar_t(0xD800);
  struct Setting {
    const char* name;
    std::string value;
    bool not_unicode = false;
  };
  struct Rule {
    std::vector<Setting> env;
    std::optional<std::string> path;
  };
  const Rule rules[] = {
      {{{"LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local"}},
       "C:\\Users\\u\\AppData\\Local\\ProjectZOK\\daemon.lock"},
      {{{"LOCALAPPDATA", " \t C:\\Users\\u\\AppData\\Local\\ \t"}},
       "C:\\Users\\u\\AppData\\Local\\ProjectZOK\\daemon.lock"},
      {{{"LOCALAPPDATA", "\xe3\x80\x80"
                         "C:\\L"
                         "\xc2\xa0"}},
       "C:\\L\\ProjectZOK\\daemon.lock"},
      {{{"USERPROFILE", "C:\\Users\\u"}}, "C:\\Users\\u\\.local\\share\\ProjectZOK\\daemon.lock"},
      {{{"LOCALAPPDATA", "   "}, {"USERPROFILE", "C:\\Users\\u"}},
       "C:\\Users\\u\\.local\\share\\ProjectZOK\\daemon.lock"},
      {{{"HOME", "C:\\h"}, {"USERPROFILE", "C:\\Users\\u"}},
       "C:\\h\\.local\\share\\ProjectZOK\\daemon.lock"},
      {{{"HOME", "  "}, {"USERPROFILE", "C:\\Users\\u"}}, std::nullopt},
      {{{"HOME", "", true}, {"USERPROFILE", "C:\\Users\\u"}},
       "C:\\Users\\u\\.local\\share\\ProjectZOK\\daemon.lock"},
      {{{"ZOK_DATA_DIR", "D:\\data\\"}}, "D:\\data\\daemon.lock"},
      {{{"ZOK_DATA_DIR", "D:/data/"}}, "D:/data/daemon.lock"},
      {{{"ZOK_DATA_DIR", "D:"}}, "D:daemon.lock"},
      {{{"ZOK_DATA_DIR", "", true}, {"LOCALAPPDATA", "C:\\L"}}, "C:\\L\\ProjectZOK\\daemon.lock"},
      {{{"ZOK_DAEMON_LOCK", "  x.lock\t"}, {"ZOK_DATA_DIR", "D:\\data"}}, "x.lock"},
      {{{"ZOK_DAEMON_LOCK", "   "}, {"ZOK_DATA_DIR", "D:\\data"}}, "D:\\data\\daemon.lock"},
      {{}, std::nullopt},
  };
  for (const auto& rule : rules) {
    std::string described;
    for (const char* name : LOCK_VARIABLES)
      set_env(name, std::nullopt);
    for (const auto& s : rule.env) {
      if (s.not_unicode)
        set_env_wide(os::win::to_wide(s.name).value(), lone);
      else
        set_env(s.name, s.value);
      described += std::string(s.name) + "=" + (s.not_unicode ? "<lone surrogate>" : s.value) + " ";
    }
    EXPECT_EQ(common::daemon_lock_path(), rule.path) << "lock path with " + described;
  }
}

std::string current_folder() {
  return os::current_dir().value_or("");
}

TEST(Daemon, daemon_road_through_the_command_table) {
  keep_records();
  EndDaemons end_daemons;
  // The blank in "app root" makes this path need quotes, which the check of the whole command line
  // below pins: paths with a blank are quoted, plain arguments are not.
  const std::string script = scratch("app root\\src\\daemon\\cli.ts");
  write_text(script, "// the daemon's script\n");
  set_env("ZOK_APP_ROOT", scratch("app root"));
  make_dirs(scratch("data dir"));
  set_env("ZOK_DATA_DIR", scratch("data dir"));
  const std::string lock_path = scratch("data dir\\daemon.lock");
  set_env("LOCALAPPDATA", scratch("local app"));
  const std::string node = install_stand_in(scratch("local app\\Programs\\nodejs\\node.exe"));
  install_stand_in(scratch("bin\\winget.exe"));
  // With PATH reduced to this folder, winget can come only from here, and node, which is not in
  // it, has to be found through LOCALAPPDATA.
  set_env("PATH", scratch("bin"));
  set_env("USERPROFILE", scratch("home"));
  write_text(scratch("home\\.claude\\.credentials.json"),
             R"({"claudeAiOauth":{"subscriptionType":"max","rateLimitTier":"default_max_20x"}})");
  set_env("STAND_IN_NODE_V_OUT", " v22.4.1\r\n");
  set_env("STAND_IN_WINGET_V_OUT", "v1.7.10861\r\n");
  TrayShell shell;

  const auto info = shell.call("get_daemon_info");
  ASSERT_TRUE(info.ok) << "get_daemon_info: " + info.json;
  const auto lock = read_text(lock_path);
  ASSERT_TRUE(lock.has_value()) << "the stand-in wrote its lock file";
  const auto written = nlohmann::json::parse(*lock);
  const auto port = written["port"].get<int>();
  const std::string token = written["token"].get<std::string>();
  // nlohmann::json sorts object keys, so dump gives port before token. The lock file's third key,
  // pipePath, must not reach the reply.
  EXPECT_EQ(info.json, (nlohmann::json{{"port", port}, {"token", token}}.dump()))
      << "the reply is the lock file's record";

  auto runs = records();
  ASSERT_EQ(runs.size(), 1) << "one daemon start";
  const Record& daemon = runs[0];
  EXPECT_EQ(daemon.at("role"), "DAEMON") << "started as the daemon";
  EXPECT_EQ(daemon.args,
            (std::vector<std::string>{"--experimental-strip-types", script, "--lock", lock_path}))
      << "the daemon's arguments: " + daemon.at("line");
  EXPECT_EQ(daemon.at("line"), "\"" + node + "\" --experimental-strip-types \"" + script +
                                   "\" --lock \"" + lock_path + "\"")
      << "the daemon's command line";
  // CREATE_NO_WINDOW | DETACHED_PROCESS: no console at all; every stream on the null device.
  EXPECT_EQ(daemon.at("console"), "none") << "the daemon's console";
  for (const char* stream : {"stdin", "stdout", "stderr"})
    EXPECT_EQ(daemon.at(stream), "null") << std::string("the daemon's ") + stream;
  EXPECT_EQ(daemon.at("cwd"), current_folder()) << "the daemon's working folder";

  // The lock file now names a daemon that answers, so no second process may start; a second start
  // would leave another record.
  const auto again = shell.call("get_daemon_info");
  EXPECT_EQ(again.json, info.json) << "the fast path gives the same record";
  EXPECT_EQ(records().size(), std::size_t{1}) << "the fast path starts nothing";

  const auto abort = shell.call("emergency_abort");
  EXPECT_EQ(abort.ok, true) << "emergency_abort answers";
  EXPECT_EQ(abort.json,
            json_text("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Content-Length: 16\r\nConnection: close\r\n\r\n{\"aborted\":true}"))
      << "the daemon's raw reply";
  EXPECT_EQ(read_text(records_dir() + "\\abort.txt"),
            std::optional<std::string>("POST /abort HTTP/1.1\r\nHost: 127.0.0.1:" +
                                       std::to_string(port) + "\r\nAuthorization: Bearer " + token +
                                       "\r\nContent-Type: application/json\r\n"
                                       "Content-Length: 2\r\nConnection: close\r\n\r\n{}"))
      << "the abort request";

  const auto status = shell.call("check_environment");
  EXPECT_EQ(status.json,
            std::string(R"j({"node_ok":true,"node_version":"v22.4.1","winget_ok":true,)j"
                        R"j("daemon_ok":true,"detected_plan_usd":200,)j"
                        R"j("detected_plan_label":"Claude Max 20× ($200)"})j"))
      << "check_environment";
  // Records are numbered in order of start: 0 is the daemon from the first call, 1 and 2 are the
  // version probes. The health and abort requests start no process.
  runs = records();
  ASSERT_EQ(runs.size(), 3) << "node and winget asked for their versions";
  EXPECT_EQ(runs[1].at("program"), node) << "the node found under LOCALAPPDATA";
  EXPECT_EQ(runs[1].args, std::vector<std::string>{"-v"}) << "node -v";
  EXPECT_EQ(runs[2].at("program"), scratch("bin\\winget.exe")) << "winget from PATH";
  EXPECT_EQ(runs[2].args, std::vector<std::string>{"--version"}) << "winget --version";
}

} // namespace

} // namespace wine_test
