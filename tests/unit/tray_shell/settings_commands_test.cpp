// "get_tray_ui_state" and "update_tray_settings" through the page's command bridge.
#include <gtest/gtest.h>

#include "tray_shell/messages.h"
#include "tray_shell/settings_commands.h"
#include "tray_shell_fixture.h"

namespace {

using nlohmann::json;
using zok_test::read_text;
using zok_test::ScopedEnv;

// Arguments under the key names the command expects. `collapse` is 64 bits wide so that a case can
// send 4294967295, which a signed 32-bit value cannot hold.
json settings(bool snap, std::int32_t margin, std::int64_t collapse, const std::string& hud) {
  return {{"snapEnabled", snap},
          {"bottomCenterMargin", margin},
          {"autoCollapseSec", collapse},
          {"hudOpacity", hud}};
}

class SettingsCommands : public tray_test::TrayShellTest {
protected:
  // The menu and the managed `SnapMenuItem` are given the same item, so a label changed through
  // the managed one shows in the tray's menu. The window position 300, 700 is the one the saved
  // records must carry.
  SettingsCommands() {
    auto item = shell::MenuItem::create(*app.app, "snap_toggle", tray::snap_label(true), true);
    auto menu = shell::Menu::with_items(*app.app, {item.value()});
    EXPECT_TRUE(shell::TrayIconBuilder().menu(menu.value()).build(*app.app));
    app.app->manage(tray::SnapMenuItem{item.value()});
    place({300, 700}, {380, 44});
  }

  // Reads the label from the tray's own menu instead of the item handle, so a change that does not
  // reach the menu is noticed.
  std::string snap_item_text() const { return backend().tray()->menu.at(0).text; }

  std::optional<tray::TrayUiState> saved() const { return tray::load_tray_ui_state(); }
};

// A margin outside 60 to 200 is no error: it moves to the nearer limit, so 10 is stored as 60 and
// 500 as 200. The file gets the clamped value too.
TEST_F(SettingsCommands, MarginsAreClampedWhenStoredAndSaved) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{10, 60},   {-5, 60},   {60, 60},
                                                         {200, 200}, {500, 200}, {104, 104}};
  for (const auto& [given, stored] : cases) {
    const auto [ok, reply] = invoke("update_tray_settings", settings(true, given, 4, "solid"));
    ASSERT_TRUE(ok) << reply;
    EXPECT_EQ(reply, "null");
    EXPECT_EQ(tray::BOTTOM_CENTER_MARGIN.load(), stored) << given;
    EXPECT_EQ(saved()->bottom_center_margin, stored) << given;
  }
}

TEST_F(SettingsCommands, AnAcceptedUpdateStoresRelabelsAndSavesAtTheWindow) {
  mini_state().mini = true;
  const auto generation = tray::SNAP_GENERATION.load();
  const auto [ok, reply] = invoke("update_tray_settings", settings(false, 150, 0, "transparent"));
  ASSERT_TRUE(ok) << reply;
  EXPECT_FALSE(tray::SNAP_ENABLED.load());
  EXPECT_EQ(tray::AUTO_COLLAPSE_SEC.load(), 0u);
  EXPECT_EQ(*tray::HUD_OPACITY.lock_ignoring_poison(), "transparent");
  EXPECT_EQ(tray::SNAP_GENERATION.load(), generation + 1) << "a pending snap must give up";
  EXPECT_EQ(snap_item_text(), tray::LABEL_SNAP_OFF);
  // Position and mode do not come from the arguments: the first is read from the window, the
  // second from `MiniState`.
  EXPECT_EQ(saved(), (tray::TrayUiState{300, 700, true, false, 150, 0, "transparent"}));

  ASSERT_TRUE(invoke("update_tray_settings", settings(true, 150, 10, "translucent")).first);
  EXPECT_EQ(snap_item_text(), tray::LABEL_SNAP_ON);
}

// Styles must match exactly, including case, and a collapse time must be one of the offered
// values: 5 and 1 fail where 0, 4 and 10 pass. Every case also carries snap off and a margin of
// 150, so a value stored before the checks are done would show below.
TEST_F(SettingsCommands, ARejectedUpdateChangesNothing) {
  const std::string earlier = "{\"earlier\": 1}";
  dir.write("tray-state.json", earlier);
  const json rejected[] = {
      settings(false, 150, 4, "Solid"),  settings(false, 150, 4, ""),
      settings(false, 150, 4, "opaque"), settings(false, 150, 5, "solid"),
      settings(false, 150, 1, "solid"),  settings(false, 150, 4294967295, "solid"),
  };
  for (const auto& args : rejected) {
    const auto [ok, reply] = invoke("update_tray_settings", args);
    EXPECT_FALSE(ok) << args;
    EXPECT_EQ(reply, json(tray::MSG_UNSUPPORTED_DISPLAY_SETTING).dump());
  }
  EXPECT_TRUE(tray::SNAP_ENABLED.load());
  EXPECT_EQ(tray::BOTTOM_CENTER_MARGIN.load(), 104);
  EXPECT_EQ(tray::AUTO_COLLAPSE_SEC.load(), 4u);
  EXPECT_EQ(*tray::HUD_OPACITY.lock_ignoring_poison(), "translucent");
  EXPECT_EQ(tray::SNAP_GENERATION.load(), 0u);
  EXPECT_EQ(snap_item_text(), tray::LABEL_SNAP_ON);
  // Compared as text: a rejected update must not rewrite the file, not even with equal settings.
  EXPECT_EQ(read_text(state_file()), earlier);
}

// The position is needed for the save at the end but is read first, so this failure cannot leave
// the settings half changed.
TEST_F(SettingsCommands, AnUnreadablePositionFailsBeforeAnyChange) {
  backend().fail_operation("outer_position", "position unknown");
  const auto [ok, reply] = invoke("update_tray_settings", settings(false, 150, 10, "solid"));
  EXPECT_FALSE(ok);
  EXPECT_EQ(reply, json("position unknown").dump());
  EXPECT_TRUE(tray::SNAP_ENABLED.load());
  EXPECT_EQ(tray::BOTTOM_CENTER_MARGIN.load(), 104);
  EXPECT_EQ(snap_item_text(), tray::LABEL_SNAP_ON);
  EXPECT_FALSE(state_file_exists());
}

// Shows the order of the stores: snap, margin and collapse time, then the style, whose lock
// refuses. The earlier three are not rolled back (the margin 10 is already clamped to 60), while
// the generation, the label and the save come later and are not reached.
TEST_F(SettingsCommands, APoisonedStyleKeepsTheFirstThreeAndSavesNothing) {
  tray_test::poison(tray::HUD_OPACITY);
  const auto [ok, reply] = invoke("update_tray_settings", settings(false, 10, 10, "solid"));
  EXPECT_FALSE(ok);
  EXPECT_EQ(reply, json(tray::MSG_POISONED_LOCK).dump());
  EXPECT_FALSE(tray::SNAP_ENABLED.load());
  EXPECT_EQ(tray::BOTTOM_CENTER_MARGIN.load(), 60);
  EXPECT_EQ(tray::AUTO_COLLAPSE_SEC.load(), 10u);
  EXPECT_EQ(*tray::HUD_OPACITY.lock_ignoring_poison(), "translucent");
  EXPECT_EQ(tray::SNAP_GENERATION.load(), 0u);
  EXPECT_EQ(snap_item_text(), tray::LABEL_SNAP_ON);
  EXPECT_FALSE(state_file_exists());
}

// With the path unknown the last step fails, and its message becomes the reply.
TEST_F(SettingsCommands, ASaveErrorIsTheReply) {
  ScopedEnv no_data("ZOK_DATA_DIR", std::nullopt);
  ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  ScopedEnv blank_home("HOME", "");
  const auto [ok, reply] = invoke("update_tray_settings", settings(false, 150, 10, "solid"));
  EXPECT_FALSE(ok);
  EXPECT_EQ(reply, json(tray::MSG_TRAY_STATE_PATH_UNKNOWN).dump());
  EXPECT_FALSE(tray::SNAP_ENABLED.load()) << "the values are stored before the save";
}

TEST_F(SettingsCommands, WithoutTheSnapItemTheUpdateStillSaves) {
  // A second app that has the command handler but neither the managed snap item nor `MiniState`.
  // Both are optional for the update.
  HeadlessApp bare{tray::dispatch_command, [](std::string_view, std::string_view) { return true; }};
  // Sent to this app's backend directly, because `invoke` talks to the fixture's own app.
  bare.backend->page_invoke(1, "main", "update_tray_settings", settings(false, 150, 10, "solid"));
  ASSERT_EQ(bare.replies().size(), 1u);
  EXPECT_TRUE(bare.replies()[0].ok) << bare.replies()[0].json;
  EXPECT_FALSE(saved()->mini) << "no MiniState counts as the panel";
}

// An update would refuse 7 and "neon" and raise the margin 5 to 60. The reply passes them on as
// loaded, so reading the state must not validate or repair it.
TEST_F(SettingsCommands, TheReplyReportsLoadedValuesUnclampedInKeyOrder) {
  dir.write("tray-state.json", R"({"hud_opacity":"neon","auto_collapse_sec":7,"x":1,"y":2,)"
                               R"("mini":true,"snap_enabled":false,"bottom_center_margin":5})");
  // As the setup step stores a loaded record.
  const auto loaded = tray::load_tray_ui_state();
  ASSERT_TRUE(loaded);
  *tray::HUD_OPACITY.lock_ignoring_poison() = loaded->hud_opacity;
  tray::SNAP_ENABLED = loaded->snap_enabled;
  tray::BOTTOM_CENTER_MARGIN = loaded->bottom_center_margin;
  tray::AUTO_COLLAPSE_SEC = loaded->auto_collapse_sec;
  mini_state().mini = loaded->mini;

  const auto [ok, reply] = invoke("get_tray_ui_state", json::object());
  ASSERT_TRUE(ok);
  // Compared as raw text, since comparing parsed JSON would not notice a changed key order. The
  // position is the window's 300, 700, not the file's 1, 2.
  EXPECT_EQ(reply, R"({"x":300,"y":700,"mini":true,"snap_enabled":false,)"
                   R"("bottom_center_margin":5,"auto_collapse_sec":7,"hud_opacity":"neon"})");

  // Here an unknown position becomes 0, 0 and the reply still comes, while the update command
  // fails on it. The 13 characters cover just the two coordinates.
  backend().fail_operation("outer_position", "gone");
  EXPECT_EQ(invoke("get_tray_ui_state", json::object()).second.substr(0, 13), R"({"x":0,"y":0,)");
}

} // namespace
