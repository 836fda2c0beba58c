// The setup step on the headless shell: the first-run thread, the settings and the window
// restored from "tray-state.json" or not, and the tray icon with its menu.
#include <gtest/gtest.h>

#include "daemon_link/first_run.h"
#include "tray_app_fixture.h"
#include "tray_shell/messages.h"
#include "tray_shell/settings_commands.h"
#include "tray_shell/settings_store.h"

namespace {

using shell::PhysicalPosition;
using shell::PhysicalSize;
using Calls = std::vector<std::string>;

// Runs the setup step once per test on the headless backend and reads the outcome from the
// process-wide settings, the tray config and the recorded window calls. A test arranges its record
// file, icon or failing operations first, because start() is what consumes them. The results also
// pin the order inside the step: the first-run thread and the stored settings come before the
// tray, and the window is placed and shown last. A failed thread or tray therefore ends the
// process with the window untouched, while failed window operations do not.
std::vector<std::pair<std::string, std::string>> menu_of(const shell::TrayConfig& tray) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& entry : tray.menu) {
    EXPECT_TRUE(entry.enabled) << entry.id;
    items.emplace_back(entry.id, entry.text);
  }
  return items;
}

class Setup : public tray_test::TrayAppTest {
protected:
  // The value is global and outlives a test, so one left by an earlier test in the same process
  // could satisfy a later check.
  Setup() {
    // The style is set by the setup step in any case; nothing else may have set it before.
    *tray::HUD_OPACITY.lock_ignoring_poison() = "";
  }
  std::string hud_opacity() const { return *tray::HUD_OPACITY.lock_ignoring_poison(); }
  // Returns a reference in either case, so the fallback has to be static to outlive the call.
  // Tests that need a real tray assert backend().tray() first, otherwise they would compare
  // against an empty config.
  const shell::TrayConfig& tray() const {
    static const shell::TrayConfig none;
    return backend().tray() ? *backend().tray() : none;
  }
};

TEST_F(Setup, FirstStartWithoutARecord) {
  start();
  ASSERT_FALSE(backend().exit_requested());
  // The first-run step, on a thread of its own.
  ASSERT_EQ(install_threads.size(), 1u);
  // target() gives null unless the stored callable is exactly a plain function pointer, so
  // wrapping the step in a lambda would fail here. The pointer is only compared, not called.
  const auto* body = install_threads[0].target<void (*)()>();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(*body, &tray::install_runtime_once);

  EXPECT_EQ(hud_opacity(), "translucent");
  EXPECT_TRUE(tray::SNAP_ENABLED.load());
  EXPECT_EQ(tray::BOTTOM_CENTER_MARGIN.load(), 104);
  EXPECT_EQ(tray::AUTO_COLLAPSE_SEC.load(), 4u);
  EXPECT_FALSE(mini_state().mini.load());

  ASSERT_TRUE(backend().tray());
  EXPECT_EQ(menu_of(tray()), (std::vector<std::pair<std::string, std::string>>{
                                 {"open", "대시보드 열기 (420×560)"},
                                 {"mini", "작게/크게 보기 (380×44 · 항상 위)"},
                                 {"snap_toggle", "자석 스냅: 켜짐"},
                                 {"abort", "비상 중단 (실행 중 작업 취소)"},
                                 {"quit", "종료"}}));
  EXPECT_EQ(tray().tooltip, "VARNO · Multi-AI & Token Monitor");
  EXPECT_FALSE(tray().menu_on_left_click);
  EXPECT_FALSE(tray().icon);

  // Centred at its configured size, then shown in front; the mode is left alone.
  EXPECT_EQ(main().calls, (Calls{"center", "show", "unminimize", "set_focus"}));
  // The height is that of the work area, 1040, so the result is (750, 240).
  EXPECT_EQ(main().position, (PhysicalPosition{(1920 - 420) / 2, (1040 - 560) / 2}));
  EXPECT_EQ(main().size, (PhysicalSize{420, 560}));
  EXPECT_TRUE(main().visible);
  EXPECT_TRUE(main().focused);
  // Centring only queues a snap worker, and it is the worker that would save a position. This test
  // runs none.
  EXPECT_FALSE(std::filesystem::exists(dir.at("tray-state.json")));
}

// The characters the texts carry: "×" is U+00D7 and "·" U+00B7, two bytes each.
TEST_F(Setup, TheTrayTextsInBytes) {
  // Counts are in UTF-8 bytes, with three for each Hangul syllable: the snap label is six
  // syllables, two spaces and a colon, 18 + 3 = 21.
  const std::pair<const char*, std::size_t> texts[] = {
      {tray::LABEL_OPEN, 30},     {tray::LABEL_MINI, 44},  {tray::LABEL_SNAP_ON, 21},
      {tray::LABEL_SNAP_OFF, 21}, {tray::LABEL_ABORT, 40}, {tray::LABEL_QUIT, 6},
      {tray::TRAY_TOOLTIP, 33}};
  for (const auto& [text, bytes] : texts)
    EXPECT_EQ(std::string_view(text).size(), bytes) << text;
}

TEST_F(Setup, ARecordRestoresTheSettingsAsSavedAndTheWindowInItsMode) {
  write_record(R"({"x": 100, "y": 200, "mini": true, "snap_enabled": true,
                   "bottom_center_margin": 500, "auto_collapse_sec": 7, "hud_opacity": "neon"})");
  start();
  EXPECT_EQ(hud_opacity(), "neon");
  // Loading keeps 500 as it is. The snap limits it to 200 only where it computes the anchors, so
  // clamping on load would change what the page reads back.
  EXPECT_EQ(tray::BOTTOM_CENTER_MARGIN.load(), 500);
  EXPECT_EQ(tray::AUTO_COLLAPSE_SEC.load(), 7u);
  EXPECT_TRUE(mini_state().mini.load());
  // Position, size and mode are applied before the window is shown, so it does not appear in its
  // old place first.
  EXPECT_EQ(main().calls, (Calls{"set_position 100,200", "set_size 380x44",
                                 "set_always_on_top true", "show", "unminimize", "set_focus"}));
  EXPECT_EQ(main().position, (PhysicalPosition{100, 200}));
  EXPECT_EQ(main().size, (PhysicalSize{380, 44}));
  EXPECT_TRUE(main().always_on_top);

  // The page reads them back unchanged until it changes them.
  const auto [ok, reply] = invoke("get_tray_ui_state", nlohmann::json::object());
  ASSERT_TRUE(ok) << reply;
  // Compared as text, so the key order and the absence of spaces count too.
  EXPECT_EQ(reply, R"({"x":100,"y":200,"mini":true,"snap_enabled":true,)"
                   R"("bottom_center_margin":500,"auto_collapse_sec":7,"hud_opacity":"neon"})");
}

TEST_F(Setup, ARecordOffEveryMonitorIsCentredThenSwitchedToItsMode) {
  // The headless monitor is 1920 wide, so x = 5000 lies outside it. Unlike a start without a
  // record, the saved mode is still applied, even when it is not mini.
  write_record(R"({"x": 5000, "y": 200, "mini": false, "snap_enabled": true})");
  start();
  EXPECT_FALSE(mini_state().mini.load());
  // Centred (750, 240) at 420 x 560, then the panel 400 high, which fits there.
  EXPECT_EQ(main().calls, (Calls{"center", "set_size 420x400", "set_always_on_top false", "show",
                                 "unminimize", "set_focus"}));
  // 240 + 400 = 640 stays within the 1040 of the work area, so the resize needs no further move.
  EXPECT_EQ(main().position, (PhysicalPosition{750, 240}));
  // The centred position has replaced the saved 5000.
  EXPECT_EQ(saved_position(), (PhysicalPosition{750, 240}));
}

TEST_F(Setup, ARecordWithSnappingOffLabelsTheItemOff) {
  write_record(R"({"x": 100, "y": 200, "mini": false, "snap_enabled": false})");
  start();
  EXPECT_FALSE(tray::SNAP_ENABLED.load());
  ASSERT_TRUE(backend().tray());
  // Index 2 is the snap item. Its text follows the loaded setting, so the settings must be in
  // place before the menu is built.
  EXPECT_EQ(tray().menu.at(2).text, "자석 스냅: 꺼짐");
  // Missing optional fields take their defaults.
  EXPECT_EQ(hud_opacity(), "translucent");
  EXPECT_EQ(tray::BOTTOM_CENTER_MARGIN.load(), 104);
}

TEST_F(Setup, AnUnreadableRecordCountsAsNone) {
  // A number where a boolean belongs rejects the whole record, not just that field: the valid
  // position and "snap_enabled": false are ignored as well.
  write_record(R"({"x": 100, "y": 200, "mini": 1, "snap_enabled": false})");
  start();
  EXPECT_TRUE(tray::SNAP_ENABLED.load());
  EXPECT_EQ(hud_opacity(), "translucent");
  EXPECT_EQ(main().calls, (Calls{"center", "show", "unminimize", "set_focus"}));
}

// The item is registered for "update_tray_settings", which relabels it.
TEST_F(Setup, TheSnapItemIsTheOneTheSettingsRelabel) {
  start();
  const auto* item = app->app->try_state<tray::SnapMenuItem>();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->item.id(), "snap_toggle");
  EXPECT_TRUE(invoke("update_tray_settings", {{"snapEnabled", false},
                                              {"bottomCenterMargin", 104},
                                              {"autoCollapseSec", 4},
                                              {"hudOpacity", "solid"}})
                  .first);
  // Read from the backend again, so the new text must have reached the tray's menu.
  EXPECT_EQ(tray().menu.at(2).text, "자석 스냅: 꺼짐");
}

TEST_F(Setup, TheTrayIconShowsTheDefaultWindowIcon) {
  // Set before start(), with four bytes for each of the 2 x 2 pixels, 16 in all.
  icon = shell::RgbaImage{std::vector<std::uint8_t>(2 * 2 * 4, 0x7f), 2, 2};
  start();
  ASSERT_TRUE(backend().tray());
  ASSERT_TRUE(tray().icon);
  EXPECT_EQ(tray().icon->rgba, icon->rgba);
  EXPECT_EQ(tray().icon->width, 2u);
}

// Window errors are dropped: the setup step still succeeds.
TEST_F(Setup, WindowErrorsAreDropped) {
  write_record(R"({"x": 5000, "y": 200, "mini": true, "snap_enabled": true})");
  // The position off the monitor leads through "center", so the failures cover placing and
  // resizing as well as showing.
  for (const char* op : {"center", "set_size", "show", "unminimize", "set_focus"})
    failing.emplace_back(op, "the window system refused");
  start();
  EXPECT_FALSE(backend().exit_requested());
  EXPECT_TRUE(backend().tray());
  // The flag follows the record even though the resize failed.
  EXPECT_TRUE(mini_state().mini.load());
}

TEST_F(Setup, WithoutAThreadForTheFirstRunStepTheProcessEnds) {
  install_start_error = "Resource temporarily unavailable";
  start();
  EXPECT_TRUE(backend().exit_requested());
  EXPECT_EQ(backend().exit_code(), 101);
  EXPECT_FALSE(backend().tray());
  EXPECT_EQ(main().calls, Calls{});
}

// The settings loaded before stay stored, but the process ends.
TEST_F(Setup, WithoutTheTrayIconTheProcessEnds) {
  write_record(R"({"x": 100, "y": 200, "mini": false, "snap_enabled": false})");
  failing.emplace_back("create_tray", "no tray");
  start();
  EXPECT_TRUE(backend().exit_requested());
  EXPECT_EQ(backend().exit_code(), 101);
  // The first-run thread was already started when the tray failed.
  EXPECT_EQ(install_threads.size(), 1u);
  EXPECT_FALSE(tray::SNAP_ENABLED.load());
  EXPECT_EQ(main().calls, Calls{});
}

} // namespace
