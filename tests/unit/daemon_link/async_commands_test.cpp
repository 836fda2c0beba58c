// The five asynchronous commands through dispatch_command: replies, prefixes, job failures and
// that a slow job never holds up the UI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>

#include "daemon_link/async_commands.h"
#include "daemon_link/messages.h"
#include "daemon_link/status_json.h"
#include "headless_app.h"
#include "test_support.h"
#include "tray_shell/commands.h"
#include "tray_shell/mini_state.h"

namespace {

using nlohmann::json;
using tray::EnvironmentStatus;
using tray::LockFile;
using StrResult = tray::Result<std::string>;
using LockResult = tray::Result<LockFile>;

// Routines that answer as scripted and count their runs.
struct Script {
  std::function<LockResult()> ensure = [] {
    return LockResult::ok({4567, "tok\"en-0123456789ab"});
  };
  std::function<StrResult()> abort = [] { return StrResult::ok("HTTP/1.1 200 OK\r\n\r\n{}"); };
  std::function<StrResult()> ide = [] { return StrResult::ok(tray::MSG_IDE_CONNECTED); };
  std::function<EnvironmentStatus()> probe = [] { return EnvironmentStatus{}; };
  std::function<bool()> node = [] { return true; };
  // Atomic because the routines may run on a job's thread while the test reads the counts from its
  // own.
  std::atomic<int> ensure_runs{0}, ide_runs{0}, node_runs{0};

  // The callables capture this, so the Script must stay where it is for as long as the returned
  // routines can run.
  tray::AsyncRoutines routines() {
    return {.ensure_daemon_running =
                [this] {
                  // Counted before the scripted function runs, so a run that throws counts too.
                  ++ensure_runs;
                  return ensure();
                },
            .send_emergency_abort = [this] { return abort(); },
            .register_ide_connection =
                [this] {
                  ++ide_runs;
                  return ide();
                },
            .probe_environment = [this] { return probe(); },
            .install_node_lts =
                [this] {
                  ++node_runs;
                  return node();
                }};
  }
};

// Member order matters. The table is built from runtime and script, and the app's handler uses the
// table, so app comes last. Destruction runs the other way, which ends the app before the things
// its handler reaches.
struct Harness {
  shell::Runtime runtime;
  Script script;
  // The routines read the script when they run, so a test may change it after this.
  tray::CommandTable table = tray::make_command_table(runtime, script.routines());
  // Sends requests to this harness's table instead of the program's own, lets only the window
  // "main" through and puts a MiniState under management.
  HeadlessApp app{
      [this](shell::InvokeRequest&& r) { return tray::dispatch_command_with(std::move(r), table); },
      [](std::string_view label, std::string_view) { return label == "main"; },
      [](shell::Builder& b) { b.manage(tray::MiniState{false}); }};

  // The page's answer to one call, once its task has replied.
  shell::HeadlessBackend::PageReply call(const std::string& command) {
    // The count before the call gives both the new id and the number of replies to wait for. Calls
    // must therefore go one at a time: with another still pending, the last reply might not belong
    // to this command.
    const std::size_t before = app.replies().size();
    app.backend->page_invoke(static_cast<int>(before) + 1, "main", command, json::object());
    const auto arrived = app.wait_for_replies(before + 1);
    if (!arrived) {
      // ASSERT can't be used in a function that returns a value, so the failure is recorded and a
      // failed reply is handed back.
      ADD_FAILURE() << command << ": " << arrived.message();
      return {0, false, "no reply"};
    }
    return app.backend->replies().back();
  }
};

// Replies are compared as JSON text, so an expected message needs the same quoting and escaping.
std::string text(const std::string& s) {
  return json(s).dump();
}

TEST(AsyncCommands, ReplyShapes) {
  Harness h;
  h.script.probe = [] {
    return EnvironmentStatus{true, "v22.1.0", false, true, 200, "Claude Max 20× ($200)"};
  };
  struct Case {
    const char* command;
    bool ok;
    std::string json;
  };
  // Comparing text also fixes the order of the keys. The delimiter j is needed because the plan
  // label ends in )" and would close a plain raw string early. The quote inside the token shows
  // that replies are escaped.
  const Case cases[] = {
      {"get_daemon_info", true, R"({"port":4567,"token":"tok\"en-0123456789ab"})"},
      {"emergency_abort", true, text("HTTP/1.1 200 OK\r\n\r\n{}")},
      {"run_zok_reconnect", true, text(tray::MSG_IDE_CONNECTED)},
      {"check_environment", true,
       R"j({"node_ok":true,"node_version":"v22.1.0","winget_ok":false,"daemon_ok":true,)j"
       R"j("detected_plan_usd":200,"detected_plan_label":"Claude Max 20× ($200)"})j"},
      {"run_auto_env_setup", true, text(tray::MSG_ENV_SETUP_DONE)},
  };
  for (const auto& c : cases) {
    const auto reply = h.call(c.command);
    EXPECT_EQ(reply.ok, c.ok) << c.command;
    EXPECT_EQ(reply.json, c.json) << c.command;
  }
}

TEST(AsyncCommands, RoutineMessagesPassOnUnchanged) {
  Harness h;
  // A routine that returns a failure has its message passed on with no prefix. A routine that
  // throws gets one, as a later test shows.
  h.script.ensure = [] { return LockResult::fail(tray::MSG_DAEMON_START_TIMEOUT); };
  h.script.abort = [] { return StrResult::fail(tray::MSG_NO_LOCK_PATH); };
  h.script.ide = [] { return StrResult::fail(tray::MSG_CLI_NOT_FOUND); };
  EXPECT_EQ(h.call("get_daemon_info").json, text(tray::MSG_DAEMON_START_TIMEOUT));
  EXPECT_EQ(h.call("emergency_abort").json, text(tray::MSG_NO_LOCK_PATH));
  EXPECT_EQ(h.call("run_zok_reconnect").json, text(tray::MSG_CLI_NOT_FOUND));
  EXPECT_FALSE(h.app.backend->replies().back().ok);
}

TEST(AsyncCommands, EnvironmentSetupStopsAtTheFirstFailingStep) {
  struct Case {
    const char* name;
    bool node_ok;
    bool ide_ok;
    bool daemon_ok;
    std::string reply;
    int ide_runs, ensure_runs;
  };
  const std::string ide_failure = "zok.ts 실패 (exit code: 1)";
  // The steps run in the order node, IDE, daemon, and the counts show where the run stopped: 0 and
  // 0 after node fails, 1 and 0 after the IDE step, 1 and 1 when the daemon fails. The IDE failure
  // gets a prefix before its text, while the daemon message passes through as it is.
  const Case cases[] = {
      {"node missing", false, true, true, text(tray::MSG_NODE_REQUIRED), 0, 0},
      {"ide fails", true, false, true,
       text(std::string(tray::MSG_IDE_CONNECT_FAILED) + ide_failure), 1, 0},
      {"daemon fails", true, true, false, text(tray::MSG_DAEMON_START_TIMEOUT), 1, 1},
  };
  for (const auto& c : cases) {
    // A new harness for each case starts the run counts at zero.
    Harness h;
    h.script.node = [&] { return c.node_ok; };
    h.script.ide = [&] {
      return c.ide_ok ? StrResult::ok(tray::MSG_IDE_CONNECTED) : StrResult::fail(ide_failure);
    };
    h.script.ensure = [&] {
      return c.daemon_ok ? LockResult::ok({1, "0123456789abcdef"})
                         : LockResult::fail(tray::MSG_DAEMON_START_TIMEOUT);
    };
    const auto reply = h.call("run_auto_env_setup");
    EXPECT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(reply.json, c.reply) << c.name;
    EXPECT_EQ(h.script.node_runs, 1) << c.name;
    EXPECT_EQ(h.script.ide_runs, c.ide_runs) << c.name;
    EXPECT_EQ(h.script.ensure_runs, c.ensure_runs) << c.name;
  }
}

TEST(AsyncCommands, AJobThatThrowsGivesItsPrefixAndTheRuntimeText) {
  Harness h;
  h.script.ensure = []() -> LockResult { throw std::runtime_error("boom"); };
  h.script.abort = []() -> StrResult { throw std::runtime_error("boom"); };
  h.script.ide = []() -> StrResult { throw std::runtime_error("boom"); };
  h.script.probe = []() -> EnvironmentStatus { throw std::runtime_error("boom"); };
  struct Case {
    const char* command;
    std::string reply;
  };
  // Each reply is the command's prefix followed by the failure text, which is built from the job's
  // name and the exception's message. The first two commands share a prefix, so the job name is
  // what tells them apart.
  const Case cases[] = {
      {"get_daemon_info", std::string(tray::MSG_BACKGROUND_JOB_ERROR) +
                              shell::job_failure_text("ensure_daemon_running", "boom")},
      {"emergency_abort", std::string(tray::MSG_BACKGROUND_JOB_ERROR) +
                              shell::job_failure_text("emergency_abort_job", "boom")},
      {"run_zok_reconnect", std::string(tray::MSG_RECONNECT_JOB_ERROR) +
                                shell::job_failure_text("register_ide_connection", "boom")},
      {"check_environment", std::string(tray::MSG_ENV_CHECK_JOB_ERROR) +
                                shell::job_failure_text("probe_environment", "boom")},
  };
  for (const auto& c : cases) {
    const auto reply = h.call(c.command);
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.json, text(c.reply)) << c.command;
  }

  // In the setup command a throw in the node step takes the setup prefix.
  Harness setup;
  setup.script.node = []() -> bool { throw std::runtime_error("boom"); };
  EXPECT_EQ(setup.call("run_auto_env_setup").json,
            text(std::string(tray::MSG_ENV_SETUP_JOB_ERROR) +
                 shell::job_failure_text("install_node_lts", "boom")));
  // A throw in the IDE step collects two prefixes: the reconnect job's own inside and the setup
  // step's outside. The same throw through run_zok_reconnect gives the inner part alone.
  Harness reconnect;
  reconnect.script.ide = []() -> StrResult { throw std::runtime_error("boom"); };
  EXPECT_EQ(reconnect.call("run_auto_env_setup").json,
            text(std::string(tray::MSG_IDE_CONNECT_FAILED) + tray::MSG_RECONNECT_JOB_ERROR +
                 shell::job_failure_text("register_ide_connection", "boom")));
}

TEST(AsyncCommands, ASlowJobNeverHoldsUpTheUiThread) {
  Harness h;
  // Declared after h, so an early return from a failed assertion destroys the promise first. That
  // makes the shared state ready and releases the waiting job before h is torn down.
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  // The probe holds its own copy of the shared future and blocks until the promise is set.
  h.script.probe = [gate] {
    gate.wait();
    return EnvironmentStatus{};
  };
  h.app.backend->page_invoke(1, "main", "check_environment", json::object());
  // A sync command sent after it is answered while the job still waits.
  h.app.backend->page_invoke(2, "main", "hide_window", json::object());
  // There is no wait here: the reply to hide_window must already be present when page_invoke
  // returns, and the blocked check must not have answered.
  ASSERT_EQ(h.app.replies().size(), 1u);
  EXPECT_EQ(h.app.backend->replies()[0].id, 2);
  // Must come before the wait below, as the first command can't reply until the gate opens.
  open.set_value();
  ASSERT_TRUE(h.app.wait_for_replies(2));
  // Replies are stored in the order they arrive, so call 1 comes second although it was sent
  // first.
  EXPECT_EQ(h.app.backend->replies()[1].id, 1);
  EXPECT_TRUE(h.app.backend->replies()[1].ok);
}

// The program's own table runs the system's routines: on a machine with no node, winget or
// daemon the reply is the machine check itself.
TEST(AsyncCommands, TheProgramsTableRunsTheSystemRoutines) {
  // These guards come before the app, so the probe sees the changed environment and the old values
  // return only after the app is gone. With PATH set to the scratch directory, no installed
  // program can be found by name.
  const zok_test::ScratchDir dir;
  const zok_test::ScopedEnv path("PATH", dir.path());
  const zok_test::ScopedEnv home("HOME", dir.path());
  const zok_test::ScopedEnv data("ZOK_DATA_DIR", dir.path());
  const zok_test::ScopedEnv no_lock("ZOK_DAEMON_LOCK", std::nullopt);
  const zok_test::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);

  bool known = false;
  // Keeps the dispatcher's result in known as well as returning it, so the test can check that the
  // program's own table recognised the command.
  HeadlessApp app(
      [&](shell::InvokeRequest&& r) { return known = tray::dispatch_command(std::move(r)); });
  app.backend->page_invoke(1, "main", "check_environment", json::object());
  const auto arrived = app.wait_for_replies(1);
  // Probes again directly under the same environment, so both results should describe the same
  // machine state.
  const auto direct = tray::environment_status_json(tray::probe_environment());

  EXPECT_TRUE(known);
  ASSERT_TRUE(arrived);
  EXPECT_TRUE(app.backend->replies()[0].ok);
  EXPECT_EQ(app.backend->replies()[0].json, direct);
  // Agreement alone could also come from two probes that both found node. This shows that the
  // changed PATH took effect.
  EXPECT_EQ(json::parse(direct)["node_ok"], false);
}

} // namespace
