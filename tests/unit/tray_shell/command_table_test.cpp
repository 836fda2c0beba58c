// The command table: exact names, arguments read in order, bodies only on success.
#include <gtest/gtest.h>

#include <set>

#include "tray_shell/commands.h"
#include "tray_shell_fixture.h"

namespace {

using nlohmann::json;

// Gives these tests their own suite name on top of the shared fixture, which supplies the window,
// the state file and invoke.
class CommandTable : public tray_test::TrayShellTest {};

struct Case {
  const char* command;
  const char* args;
  std::vector<std::string> calls; // what the body did to the window; none after an error
  const char* error_names;        // for an argument error: the key it must name
};

TEST_F(CommandTable, ReadsArgumentsInOrderAndRunsBodiesOnlyOnSuccess) {
  // Successful rows are judged by their effect on a window at 100,100 of size 420x300. A nudge by
  // -3,4 gives 97,104, and a height of 312 keeps the width, giving 420x312. The last row has two
  // faults, a number for snapEnabled and no autoCollapseSec, and must name the one read first.
  const Case cases[] = {
      {"start_drag", "{}", {"start_dragging"}, nullptr},
      {"nudge_window", R"({"dx":-3,"dy":4,"dz":1})", {"set_position 97,104"}, nullptr},
      {"nudge_window", R"({"dx":1.5,"dy":0})", {}, "dx"},
      {"nudge_window", R"({"dy":0})", {}, "dx"},
      // dy is not read once dx failed: the error names dx although dy is bad too.
      {"nudge_window", R"({"dx":"1","dy":"x"})", {}, "dx"},
      {"nudge_window", R"({"dx":1,"dy":2147483648})", {}, "dy"},
      {"fit_window_height", R"({"height":312})", {"set_size 420x312"}, nullptr},
      {"set_window_mode",
       R"({"mini":true,"extra":"ignored"})",
       {"set_size 380x44", "set_always_on_top true"},
       nullptr},
      {"set_window_mode", R"({"mini":1})", {}, "mini"},
      {"update_tray_settings",
       R"({"snapEnabled":true,"bottomCenterMargin":104,"autoCollapseSec":-1,"hudOpacity":"solid"})",
       {},
       "autoCollapseSec"},
      {"update_tray_settings",
       R"({"snapEnabled":true,"bottomCenterMargin":104})",
       {},
       "autoCollapseSec"},
      {"update_tray_settings", R"({"snapEnabled":1,"bottomCenterMargin":104})", {}, "snapEnabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    tray_test::reset_tray_shell_values();
    // The rows share one fixture. A state file left by an earlier row would look like a body that
    // ran after an argument error.
    std::filesystem::remove(state_file());
    mini_state().mini = false;
    place({100, 100}, {420, 300});
    const auto [ok, reply] = invoke(c.command, json::parse(c.args));
    // The match is exact, so calls must hold nothing from the setup above, and a failed row must
    // leave the window untouched.
    EXPECT_EQ(main().calls, c.calls);
    EXPECT_EQ(ok, c.error_names == nullptr) << reply;
    if (c.error_names) {
      EXPECT_NE(reply.find("`" + std::string(c.error_names) + "`"), std::string::npos) << reply;
      EXPECT_FALSE(state_file_exists()) << "a body ran after an argument error";
    }
  }
}

// Sends values that can be told apart and reads them back through a second command, so a swap of
// the two numbers, 150 and 10, would show.
TEST_F(CommandTable, SettingsArgumentsReachTheStoreInOrder) {
  place({100, 100}, {420, 300});
  const auto [ok, reply] = invoke("update_tray_settings", {{"snapEnabled", false},
                                                           {"bottomCenterMargin", 150},
                                                           {"autoCollapseSec", 10},
                                                           {"hudOpacity", "transparent"}});
  ASSERT_TRUE(ok) << reply;
  // Compared as text, which fixes the order and spelling of the keys as well as the values.
  EXPECT_EQ(invoke("get_tray_ui_state", json::object()).second,
            R"({"x":100,"y":100,"mini":false,"snap_enabled":false,"bottom_center_margin":150,)"
            R"("auto_collapse_sec":10,"hud_opacity":"transparent"})");
}

TEST_F(CommandTable, UnknownAndCaseChangedNamesAreLeftToTheShell) {
  for (const char* name :
       {"Start_drag", "START_DRAG", "start_drag ", "start", "", "nudge-window"}) {
    // The request is built by hand and given straight to the table, with a resolver that drops any
    // reply. What counts is the returned false, which leaves the name to the shell.
    shell::InvokeRequest request{name, json::object(), window(),
                                 shell::Resolver([](bool, std::string) {})};
    EXPECT_FALSE(tray::dispatch_command(std::move(request))) << name;
  }
  EXPECT_TRUE(main().calls.empty());
}

TEST_F(CommandTable, RawPayloadIsAnArgumentError) {
  place({100, 100}, {420, 300});
  // The application belongs to the fixture, so the test counts from the replies already there
  // instead of assuming none.
  const std::size_t before = backend().replies().size();
  backend().page_invoke(1, "main", "nudge_window", std::vector<std::uint8_t>{'{', '}'});
  const auto& replies = app.replies();
  ASSERT_EQ(replies.size(), before + 1);
  EXPECT_FALSE(replies.back().ok);
  EXPECT_NE(replies.back().json.find("`dx`"), std::string::npos);
  EXPECT_TRUE(main().calls.empty());
}

// Uses its own application with the real dispatch function, since the grants are what is tested.
// "main2" exists but is not granted, so its window must record no call.
TEST(CommandTableGrants, ARefusedWindowNeverReachesTheTable) {
  HeadlessApp app{tray::dispatch_command,
                  [](std::string_view label, std::string_view) { return label == "main"; },
                  [](shell::Builder& b) { b.manage(tray::MiniState{false}); }};
  app.backend->page_invoke(1, "main2", "start_drag", json::object());
  ASSERT_EQ(app.replies().size(), 1u);
  EXPECT_FALSE(app.replies()[0].ok);
  EXPECT_TRUE(app.backend->window("main2")->calls.empty());
}

// A set drops duplicates, so equal sizes mean that no name occurs twice.
TEST_F(CommandTable, EachNameIsOneRow) {
  const auto& table = tray::command_table();
  std::set<std::string_view> names;
  for (const auto& row : table)
    names.insert(row.name);
  EXPECT_EQ(names.size(), table.size());
  // Fixes the number of commands: adding or removing a row means changing this figure too.
  EXPECT_EQ(table.size(), 12u);
}

} // namespace
