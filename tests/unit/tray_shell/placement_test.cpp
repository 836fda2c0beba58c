// Placement and display modes on a scripted monitor: where the window goes, in which order, and
// the move bookkeeping left for the snap.
#include <gtest/gtest.h>

#include <limits>

#include "tray_shell/messages.h"
#include "tray_shell/placement.h"
#include "tray_shell_fixture.h"

namespace {

using nlohmann::json;
using shell::Monitor;
using shell::PhysicalPosition;
using shell::PhysicalSize;
using Calls = std::vector<std::string>;

constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();

// The sizes and positions are physical pixels; `scale` is the factor from logical to physical
// ones. At the default 1.0 both agree, so the cases can be worked out without a conversion.
Monitor monitor(PhysicalPosition at, PhysicalSize size, PhysicalPosition work_at, PhysicalSize work,
                double scale = 1.0) {
  return Monitor{"m", at, size, work_at, work, scale};
}

// 1920 x 1080 with a 40-pixel panel at the bottom: the work area is 0, 0, 1920, 1040.
const Monitor FULL_HD = monitor({0, 0}, {1920, 1080}, {0, 0}, {1920, 1040});

// Commands go through the same bridge the page uses, against a backend that records window calls.
// The tests compare that record in full, so an extra call or a changed order fails them.
class Placement : public tray_test::TrayShellTest {
protected:
  Placement() { backend().set_monitors({FULL_HD}); }

  // Copies the value while the lock is held. The read passes over a poison mark, so it also works
  // in the test that poisons this lock.
  std::optional<PhysicalPosition> mini_restore() const {
    return *tray::MINI_RESTORE_POS.lock_ignoring_poison();
  }
  PhysicalPosition position() const { return main().position; }
  PhysicalSize size() const { return main().size; }

  // For commands that must succeed and have nothing to report: the page then gets the JSON text
  // `null`.
  void ok(const std::string& command, const json& args) {
    const auto [done, reply] = invoke(command, args);
    EXPECT_TRUE(done) << command << ": " << reply;
    EXPECT_EQ(reply, "null");
  }
};

// The mini bar resting on its bottom-centre anchor opens the panel, fits it twice and folds
// back: the panel meets the bottom margin, so it grows and shrinks upwards.
TEST_F(Placement, MiniBarToPanelGrowingUpwardAndBack) {
  // The anchor: x = (1920 - 380) / 2 = 770, and y = 1040 - 104 - 44 = 892 with the bottom-centre
  // margin of 104.
  place({770, 892}, {380, 44});
  mini_state().mini = true;

  ok("set_window_mode", {{"mini", false}});
  EXPECT_FALSE(mini_state().mini.load());
  // bottom margin 1040 - 12 = 1028; the mini bar's bottom edge 936 stays; 936 - 400 = 536.
  EXPECT_EQ(take_calls(),
            (Calls{"set_position 770,536", "set_size 420x400", "set_always_on_top false"}));
  // Opening the panel remembers where the mini bar stood, since the panel's own position is no way
  // back to it.
  EXPECT_EQ(mini_restore(), (PhysicalPosition{770, 892}));
  EXPECT_TRUE(tray::GROW_UPWARD.load());
  // The switch saves by itself. The record holds the panel's position after the move, not the mini
  // bar's.
  EXPECT_EQ(tray::load_tray_ui_state(),
            (tray::TrayUiState{770, 536, false, true, 104, 4, "translucent"}));

  // The bottom edge stays at 536 + 400 = 936, so the new top is 936 - 560 = 376.
  ok("fit_window_height", {{"height", 560}});
  EXPECT_EQ(take_calls(), (Calls{"set_position 770,376", "set_size 420x560"}));

  // Room below now, but the panel keeps its bottom edge until the mini bar shows again.
  ok("fit_window_height", {{"height", 300}});
  // Shrinking keeps the same edge: 936 - 300 = 636. Without the upward flag the top would have
  // stayed at 376.
  EXPECT_EQ(take_calls(), (Calls{"set_position 770,636", "set_size 420x300"}));

  ok("set_window_mode", {{"mini", true}});
  // The order is the reverse of opening: the size comes first here, then the move to the
  // remembered place.
  EXPECT_EQ(take_calls(),
            (Calls{"set_size 380x44", "set_position 770,892", "set_always_on_top true"}));
  EXPECT_EQ(size(), (PhysicalSize{380, 44}));
  // Going back uses up the remembered place and ends upward growth, so the next opening starts
  // afresh from wherever the mini bar then is.
  EXPECT_FALSE(mini_restore());
  EXPECT_FALSE(tray::GROW_UPWARD.load());
  EXPECT_EQ(tray::load_tray_ui_state(),
            (tray::TrayUiState{770, 892, true, true, 104, 4, "translucent"}));

  // Mini bar shown: fitting does nothing.
  ok("fit_window_height", {{"height", 500}});
  EXPECT_EQ(take_calls(), Calls{});
}

// One call of `resize_within_work_area`: `from`, `size` and `grow_upward` are the state before it,
// `to` and `anchored` what must hold after it.
struct PanelCase {
  const char* name;
  Monitor monitor;
  PhysicalPosition from;
  PhysicalSize size;
  // The requested height in logical pixels; the panel's width is fixed at 420.
  double height;
  bool grow_upward;
  std::optional<PhysicalPosition> to; // none: no move
  // The value of `GROW_UPWARD` afterwards: true when the bottom edge decided the panel's top, even
  // if the top margin then overrode it.
  bool anchored;
};

// The margin is 12 logical pixels on each side. On the plain monitor the right limit gives x =
// 1920 - 12 - 420 = 1488 and the bottom one y = 1028 - 400 = 628. A panel that would cross the
// bottom margin hangs from the old bottom edge, cut to the margin: from y 1035 the edge 1079
// becomes 1028. At scale 1.5 the panel needs 600 pixels and the margin is 18; the edge 1338 + 66 =
// 1404 lies above 1542, so y = 1404 - 600 = 804. The left and top margins win when the panel is
// too large.
const PanelCase PANEL_CASES[] = {
    {"room all round: no move", FULL_HD, {100, 100}, {380, 44}, 400, false, std::nullopt, false},
    {"left of the margin",
     FULL_HD,
     {5, 100},
     {380, 44},
     400,
     false,
     PhysicalPosition{12, 100},
     false},
    {"past the right margin",
     FULL_HD,
     {1700, 100},
     {380, 44},
     400,
     false,
     PhysicalPosition{1488, 100},
     false},
    {"above the top margin",
     FULL_HD,
     {100, 3},
     {380, 44},
     400,
     false,
     PhysicalPosition{100, 12},
     false},
    {"below the bottom margin: bottom edge onto the margin",
     FULL_HD,
     {100, 1035},
     {380, 44},
     400,
     false,
     PhysicalPosition{100, 628},
     true},
    {"just fits above the margin", FULL_HD, {100, 628}, {380, 44}, 400, false, std::nullopt, false},
    {"one pixel over",
     FULL_HD,
     {100, 629},
     {420, 400},
     400,
     false,
     PhysicalPosition{100, 628},
     true},
    {"growing upward although there is room",
     FULL_HD,
     {100, 100},
     {420, 300},
     280,
     true,
     PhysicalPosition{100, 120},
     true},
    {"taller than the work area: held at the top margin",
     FULL_HD,
     {100, 500},
     {420, 400},
     1100,
     false,
     PhysicalPosition{100, 12},
     true},
    {"wider than the work area: at the left margin",
     monitor({0, 0}, {400, 1080}, {0, 0}, {400, 1040}),
     {50, 100},
     {380, 44},
     400,
     false,
     PhysicalPosition{12, 100},
     false},
    {"work area offset by a left panel",
     monitor({0, 0}, {1920, 1080}, {64, 30}, {1856, 1050}),
     {10, 10},
     {380, 44},
     400,
     false,
     PhysicalPosition{76, 42},
     false},
    {"scale 1.5: 630 x 600 physical",
     monitor({0, 0}, {2880, 1620}, {0, 0}, {2880, 1560}, 1.5),
     {1155, 1338},
     {570, 66},
     400,
     false,
     PhysicalPosition{1155, 804},
     true},
    {"second monitor left of the first",
     monitor({-1280, 0}, {1280, 1024}, {-1280, 0}, {1280, 984}),
     {-20, 900},
     {380, 44},
     400,
     false,
     PhysicalPosition{-432, 544},
     true},
    // Sums near the 32-bit limits saturate instead of wrapping to the other end of the range.
    {"work area near the largest coordinate",
     monitor({0, MAX - 50}, {1920, 1000}, {0, MAX - 50}, {1920, 1000}),
     {0, MAX - 40},
     {380, 44},
     400,
     false,
     PhysicalPosition{12, MAX - 38},
     false},
    {"a height beyond the 32-bit range",
     monitor({0, -1000}, {1920, 1080}, {0, -1000}, {1920, 1040}),
     {100, -990},
     {420, 400},
     3e9,
     false,
     PhysicalPosition{100, -988},
     true},
};

TEST_F(Placement, PanelStaysInsideTheWorkArea) {
  for (const auto& c : PANEL_CASES) {
    SCOPED_TRACE(c.name);
    // The flags, the generation and the expected move are globals, so what one case leaves would
    // otherwise decide the next.
    tray_test::reset_tray_shell_values();
    backend().set_monitors({c.monitor});
    place(c.from, c.size);
    tray::GROW_UPWARD = c.grow_upward;
    const auto generation = tray::SNAP_GENERATION.load();

    // Called directly because the fit command clamps heights to 280 through 560; 1100 and 3e9
    // would not get through it.
    const auto done = tray::resize_within_work_area(window(), c.height, false);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(position(), c.to.value_or(c.from));
    EXPECT_EQ(tray::GROW_UPWARD.load(), c.anchored);
    // The generation rises by one even when the panel stays where it is.
    EXPECT_EQ(tray::SNAP_GENERATION.load(), generation + 1);
    EXPECT_EQ(expected_move(), c.to);
    // The echo of a move clears the flag; without a move nothing else would.
    EXPECT_EQ(tray::PROGRAMMATIC_MOVE.load(), c.to.has_value());
    const Calls calls = take_calls();
    // Must stop here when empty: `front()` and `back()` on an empty vector are undefined.
    ASSERT_FALSE(calls.empty());
    if (c.to) {
      EXPECT_EQ(calls.front().rfind("set_position", 0), 0u) << "the panel moves first";
    }
    // The prefix is 420 in the scale 1.5 case too: the size is handed over in logical pixels,
    // while the positions are physical.
    EXPECT_EQ(calls.back().rfind("set_size 420x", 0), 0u);
  }
}

// The first opening moves the panel to y = 950 + 44 - 400 = 594. If the second one stored the
// place again, the mini bar would come back at 594 instead of 950.
TEST_F(Placement, OpeningThePanelTwiceKeepsTheFirstMiniPosition) {
  place({700, 950}, {380, 44});
  ok("set_window_mode", {{"mini", false}});
  ok("set_window_mode", {{"mini", false}});
  EXPECT_EQ(mini_restore(), (PhysicalPosition{700, 950}));
  ok("set_window_mode", {{"mini", true}});
  EXPECT_EQ(position(), (PhysicalPosition{700, 950}));
}

// Both values are plain positions that a failed holder cannot leave half usable for the switch, so
// the mode change reads and writes them in spite of the mark, in both directions.
TEST_F(Placement, PoisonedPlacementLocksAreStillUsed) {
  tray_test::poison(tray::MINI_RESTORE_POS);
  tray_test::poison(tray::EXPECTED_MOVE);
  place({770, 892}, {380, 44});
  ok("set_window_mode", {{"mini", false}});
  EXPECT_EQ(mini_restore(), (PhysicalPosition{770, 892}));
  EXPECT_EQ(expected_move(), (PhysicalPosition{770, 536}));
  ok("set_window_mode", {{"mini", true}});
  EXPECT_EQ(position(), (PhysicalPosition{770, 892}));
  EXPECT_EQ(expected_move(), (PhysicalPosition{770, 892}));
}

// With nothing remembered there is no move, hence no expected target and no raised flag that would
// wait for an echo. The mode still changes, and the present position is saved.
TEST_F(Placement, MiniBarWithoutARememberedPlaceStaysPut) {
  place({100, 100}, {420, 560});
  ok("set_window_mode", {{"mini", true}});
  EXPECT_EQ(take_calls(), (Calls{"set_size 380x44", "set_always_on_top true"}));
  EXPECT_FALSE(tray::PROGRAMMATIC_MOVE.load());
  EXPECT_FALSE(expected_move());
  EXPECT_EQ(tray::load_tray_ui_state()->y, 100);
}

// The switch skips the geometry and still sets always-on-top; fitting makes no window call at all.
// No mini position is remembered either, so a later return to the mini bar has no false place to
// go to.
TEST_F(Placement, AMinimizedWindowIsNeverResized) {
  place({770, 892}, {380, 44});
  main().minimized = true;
  ok("set_window_mode", {{"mini", false}});
  ok("fit_window_height", {{"height", 500}});
  EXPECT_EQ(take_calls(), (Calls{"set_always_on_top false"}));
  EXPECT_FALSE(mini_restore());
  EXPECT_FALSE(state_file_exists()) << "a minimized window's position is not saved";
}

// The point 5000, 5000 lies outside the one monitor. Without a work area there are no margins to
// keep, so the upward flag is neither used nor recomputed.
TEST_F(Placement, WithoutAMonitorThePanelIsOnlyResized) {
  place({5000, 5000}, {380, 44});
  tray::GROW_UPWARD = true;
  ok("fit_window_height", {{"height", 450}});
  EXPECT_EQ(take_calls(), (Calls{"set_size 420x450"}));
  EXPECT_TRUE(tray::GROW_UPWARD.load()) << "left as it was";
  EXPECT_FALSE(tray::PROGRAMMATIC_MOVE.load());
}

// The limits are 280 and 560, both allowed. A fraction inside them is rounded: 333.4 gives 333.
TEST_F(Placement, FitClampsTheHeight) {
  const std::pair<double, const char*> cases[] = {{100, "set_size 420x280"},
                                                  {900, "set_size 420x560"},
                                                  {333.4, "set_size 420x333"},
                                                  {280, "set_size 420x280"},
                                                  {560, "set_size 420x560"}};
  for (const auto& [asked, call] : cases) {
    // Placed anew for each height, high enough that even 560 ends at 660, far above the margin at
    // 1028. So no move joins the recorded calls.
    place({100, 100}, {420, 300});
    ok("fit_window_height", {{"height", asked}});
    EXPECT_EQ(take_calls(), Calls{call}) << asked;
  }
}

// `operation` is the backend call made to fail, `mini` the mode asked for, and `reply` the error
// text before it is encoded as JSON.
struct FailCase {
  const char* operation;
  const char* command;
  bool mini;
  std::string reply;
};

// Reading the geometry, moving and resizing can each end the switch, and the page gets the
// backend's text without a prefix.
TEST_F(Placement, WindowErrorsEndTheSwitch) {
  const FailCase cases[] = {
      {"set_position", "set_window_mode", false, "no move"},
      {"set_size", "set_window_mode", false, "no move"},
      {"set_size", "set_window_mode", true, "no move"},
      {"set_position", "set_window_mode", true, "no move"},
      {"outer_position", "set_window_mode", false, "no move"},
      {"outer_size", "set_window_mode", false, "no move"},
      {"current_monitor", "set_window_mode", false, "no move"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + (c.mini ? " to mini" : " to panel"));
    tray_test::reset_tray_shell_values();
    // A file written by one case must not count against the next.
    std::filesystem::remove(state_file());
    place({770, 892}, {380, 44});
    *tray::MINI_RESTORE_POS.lock_ignoring_poison() = PhysicalPosition{700, 900};
    backend().fail_operation(c.operation, "no move");
    const auto [done, reply] = invoke(c.command, {{"mini", c.mini}});
    // Lifted before the checks, so the following case has just its own operation failing.
    backend().restore_operation(c.operation);
    EXPECT_FALSE(done);
    EXPECT_EQ(reply, json(c.reply).dump());
    // Must be down after any of these failures, or the next move by the user would be taken for
    // the program's own.
    EXPECT_FALSE(tray::PROGRAMMATIC_MOVE.load());
    // Opening from here would anchor the panel, and with `set_size` failing the move has already
    // gone through. The flag is still false, so it is set only once both calls succeed.
    EXPECT_FALSE(tray::GROW_UPWARD.load());
    EXPECT_FALSE(state_file_exists());
  }
}

// The target is stored before the window is asked to move and is not taken back when that fails. A
// reader must therefore go by the flag, not by the presence of a target.
TEST_F(Placement, AFailedMoveKeepsTheStaleExpectedTarget) {
  place({770, 892}, {380, 44});
  backend().fail_operation("set_position", "no move");
  EXPECT_FALSE(tray::apply_window_mode(window(), false));
  EXPECT_EQ(expected_move(), (PhysicalPosition{770, 536}));
  EXPECT_FALSE(tray::PROGRAMMATIC_MOVE.load());
}

// Always-on-top follows the geometry, and its failure undoes nothing: the panel keeps its new
// place, size and upward flag.
TEST_F(Placement, AFailedAlwaysOnTopLeavesTheNewGeometry) {
  place({770, 892}, {380, 44});
  backend().fail_operation("set_always_on_top", "refused");
  EXPECT_FALSE(tray::apply_window_mode(window(), false));
  EXPECT_EQ(position(), (PhysicalPosition{770, 536}));
  EXPECT_EQ(size(), (PhysicalSize{420, 400}));
  EXPECT_TRUE(tray::GROW_UPWARD.load());
  const auto [done, reply] = invoke("set_window_mode", {{"mini", true}});
  EXPECT_FALSE(done);
  // Unlike a failed move, this error reaches the page with a message of the shell in front of the
  // backend's text.
  EXPECT_EQ(reply, json(std::string(tray::MSG_ALWAYS_ON_TOP_FAILED) + "refused").dump());
  EXPECT_FALSE(state_file_exists()) << "the position is saved only after always-on-top";
}

TEST_F(Placement, SaveUnlessMinimized) {
  place({11, 22}, {380, 44});
  main().minimized = true;
  tray::save_position_unless_minimized(window());
  EXPECT_FALSE(state_file_exists());
  // A window that cannot tell whether it is minimized counts as not minimized.
  backend().fail_operation("is_minimized", "unknown");
  tray::save_position_unless_minimized(window());
  EXPECT_EQ(tray::load_tray_ui_state()->x, 11);
  // Removed so that the last check sees what the third call does, not the file of the second.
  std::filesystem::remove(state_file());
  // `is_minimized` still fails, so the save goes ahead as far as reading the position and gives up
  // there without a file.
  backend().fail_operation("outer_position", "unknown");
  tray::save_position_unless_minimized(window());
  EXPECT_FALSE(state_file_exists());
}

// The work areas count, not the whole monitors: 1919, 1040 is on the first screen but in its panel
// strip, and -50, 2050 is on a monitor whose work area has no width.
TEST_F(Placement, PointOnAnyMonitorExcludesRightAndBottomEdges) {
  backend().set_monitors({
      FULL_HD,
      monitor({1920, 0}, {1280, 1024}, {1920, 0}, {1280, 984}),
      monitor({-100, 2000}, {100, 100}, {-100, 2000}, {0, 100}), // empty work area
      monitor({MAX - 10, 0}, {100, 100}, {MAX - 10, 0}, {100, 100}),
  });
  // The last monitor's right edge is MAX + 90, beyond 32 bits. The point at MAX must be inside, so
  // the edge may neither wrap nor be cut to MAX, since x < MAX would then fail.
  const struct {
    std::int32_t x, y;
    bool want;
  } cases[] = {
      {0, 0, true},      {1919, 1039, true}, {1919, 1040, false}, {1920, 500, true},
      {3199, 983, true}, {3200, 10, false},  {3199, 984, false},  {-1, 0, false},
      {0, -1, false},    {-50, 2050, false}, {MAX, 50, true},     {MAX - 11, 50, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tray::point_on_any_monitor(window(), c.x, c.y), c.want) << c.x << "," << c.y;

  // The point 10, 10 lies in the first work area; only the failed listing makes the answer false.
  backend().fail_operation("available_monitors", "gone");
  EXPECT_FALSE(tray::point_on_any_monitor(window(), 10, 10));
}

} // namespace
