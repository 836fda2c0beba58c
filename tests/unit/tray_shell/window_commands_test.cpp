// The window commands: drag, hide and the nudge, with its snap hold-off and saturation.
#include <gtest/gtest.h>

#include <limits>

#include "tray_shell/messages.h"
#include "tray_shell/window_commands.h"
#include "tray_shell_fixture.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell::Monitor;
using shell::PhysicalPosition;

constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();

// The hold-off deadline is compared for equality with this instant plus 700 ms, which works only
// while the clock stands still during a command.
const tray::MonotonicInstant FAKE_NOW = tray::MonotonicInstant{} + 1000h;

Monitor whole_plane(double scale) {
  // Covers every 32-bit position, so the headless window always has this monitor's scale.
  return Monitor{"m", {MIN, MIN}, {4294967295u, 4294967295u}, {0, 0}, {1920, 1040}, scale};
}

class WindowCommands : public tray_test::TrayShellTest {
protected:
  // The clock member is initialised before this body runs, so the fake exists by the time the
  // shell's time source points at it.
  WindowCommands() { tray::MONOTONIC_NOW = &zok_test::FakeClock::now; }

  zok_test::FakeClock clock{FAKE_NOW};

  // Returns a copy, so the lock is held only for this expression. It also has to read a poisoned
  // lock, because one test poisons this value and then checks that it stayed empty.
  std::optional<tray::MonotonicInstant> suppress_until() const {
    return *tray::SNAP_SUPPRESS_UNTIL.lock_ignoring_poison();
  }
};

TEST_F(WindowCommands, NudgeScalesSaturatesHoldsOffTheSnapAndSaves) {
  // The offset is multiplied by the scale, rounded with halves going away from zero, then added
  // with saturation. At 1.5 an offset of 1 gives 1.5, so 2, and 100 becomes 102; -1 gives 98. At
  // 1.25, -1 and 3 give -1.25 and 3.75, so -1 and 4. From MAX - 3 a step of 8 stops at MAX.
  const struct {
    double scale;
    PhysicalPosition from;
    std::int32_t dx, dy;
    PhysicalPosition to;
  } cases[] = {
      {1.5, {100, 100}, 1, 0, {102, 100}},
      {1.5, {100, 100}, -1, 0, {98, 100}},
      {1.5, {100, 100}, 0, -8, {100, 88}},
      {1.0, {100, 100}, 8, 8, {108, 108}},
      {1.25, {0, 0}, -1, 3, {-1, 4}},
      {0.0, {5, 5}, 1, 1, {6, 6}}, // not a usable factor: counts as 1
      {-2.0, {5, 5}, 8, 0, {13, 5}},
      {1.0, {MAX - 3, MIN + 2}, 8, -8, {MAX, MIN}},
      {1.5, {MAX, MAX}, MAX, MAX, {MAX, MAX}},
      {1.5, {MIN, 0}, MIN, 0, {MIN, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy) + " at " +
                 std::to_string(c.scale));
    // Each row expects a snap generation of exactly 1, so nothing may carry over from the row
    // before. The fake clock is then set again, so the row does not depend on what the reset
    // leaves there.
    tray_test::reset_tray_shell_values();
    tray::MONOTONIC_NOW = &zok_test::FakeClock::now;
    backend().set_monitors({whole_plane(c.scale)});
    place(c.from, {380, 44});
    const auto [ok, reply] = invoke("nudge_window", {{"dx", c.dx}, {"dy", c.dy}});
    ASSERT_TRUE(ok) << reply;
    EXPECT_EQ(reply, "null");
    EXPECT_EQ(main().position, c.to);
    EXPECT_EQ(tray::SNAP_GENERATION.load(), 1u);
    EXPECT_EQ(suppress_until(), FAKE_NOW + 700ms);
    EXPECT_EQ(expected_move(), c.to);
    EXPECT_TRUE(tray::PROGRAMMATIC_MOVE.load());
    // Reads the state back through the loader, so the row checks what was stored and not just what
    // the window was told.
    const auto saved = tray::load_tray_ui_state();
    ASSERT_TRUE(saved);
    EXPECT_EQ((PhysicalPosition{saved->x, saved->y}), c.to);
  }
}

// A zero offset still answers with success, but it stops before any side effect: no window call,
// no new snap generation, no hold-off and no saved state.
TEST_F(WindowCommands, AZeroNudgeDoesNothing) {
  place({100, 100}, {380, 44});
  const auto [ok, reply] = invoke("nudge_window", {{"dx", 0}, {"dy", 0}});
  EXPECT_TRUE(ok);
  EXPECT_EQ(reply, "null");
  EXPECT_TRUE(main().calls.empty());
  EXPECT_EQ(tray::SNAP_GENERATION.load(), 0u);
  EXPECT_FALSE(suppress_until());
  EXPECT_FALSE(state_file_exists());
}

TEST_F(WindowCommands, AFailedNudgeForgetsItsTargetAndSavesNothing) {
  place({100, 100}, {380, 44});
  backend().fail_operation("set_position", "refused");
  const auto [ok, reply] = invoke("nudge_window", {{"dx", 8}, {"dy", 0}});
  EXPECT_FALSE(ok);
  // Errors travel as JSON strings, so the expected text is the dumped form, quotes included.
  EXPECT_EQ(reply, json("refused").dump());
  EXPECT_FALSE(tray::PROGRAMMATIC_MOVE.load());
  EXPECT_FALSE(expected_move());
  EXPECT_FALSE(state_file_exists());

  for (const char* unreadable : {"outer_position", "scale_factor"}) {
    // The move works again here, so the failing read is the only possible cause of the error.
    backend().restore_operation("set_position");
    backend().fail_operation(unreadable, "unknown");
    const auto [failed, text] = invoke("nudge_window", {{"dx", 8}, {"dy", 0}});
    // Restored before the checks, so the next round has a single failing operation.
    backend().restore_operation(unreadable);
    EXPECT_FALSE(failed) << unreadable;
    EXPECT_EQ(text, json("unknown").dump());
    EXPECT_EQ(main().position, (PhysicalPosition{100, 100}));
  }
}

TEST_F(WindowCommands, PoisonedBookkeepingIsSkippedButTheNudgeStillMoves) {
  place({100, 100}, {380, 44});
  // With both locks poisoned, the deadline and the expected target are not written and stay empty.
  // The move flag, the window move and the save do not depend on them.
  tray_test::poison(tray::SNAP_SUPPRESS_UNTIL);
  tray_test::poison(tray::EXPECTED_MOVE);
  const auto [ok, reply] = invoke("nudge_window", {{"dx", 8}, {"dy", 0}});
  EXPECT_TRUE(ok) << reply;
  EXPECT_EQ(main().position, (PhysicalPosition{108, 100}));
  EXPECT_FALSE(suppress_until());
  EXPECT_FALSE(expected_move());
  EXPECT_TRUE(tray::PROGRAMMATIC_MOVE.load());
  EXPECT_EQ(tray::load_tray_ui_state()->x, 108);
}

TEST_F(WindowCommands, DragAndHideCarryTheirPrefixes) {
  EXPECT_EQ(invoke("start_drag", json::object()), std::make_pair(true, std::string("null")));
  EXPECT_EQ(invoke("hide_window", json::object()), std::make_pair(true, std::string("null")));
  EXPECT_EQ(main().calls, (std::vector<std::string>{"start_dragging", "hide"}));
  EXPECT_FALSE(main().visible);

  // The failures are set up only after the successful calls were checked. Each reply must be the
  // command's own prefix followed by the backend's text.
  backend().fail_operation("start_dragging", "no pointer");
  backend().fail_operation("hide", "no window");
  EXPECT_EQ(invoke("start_drag", json::object()).second,
            json(std::string(tray::MSG_DRAG_FAILED) + "no pointer").dump());
  EXPECT_EQ(invoke("hide_window", json::object()).second,
            json(std::string(tray::MSG_HIDE_FAILED) + "no window").dump());
}

// Every sync name of the table reaches its own body.
TEST_F(WindowCommands, EverySyncCommandRunsItsBody) {
  const struct {
    const char* command;
    json args;
    std::vector<std::string> calls;
  } cases[] = {
      {"start_drag", json::object(), {"start_dragging"}},
      {"hide_window", json::object(), {"hide"}},
      {"nudge_window", {{"dx", 1}, {"dy", 2}}, {"set_position 101,102"}},
      {"fit_window_height", {{"height", 100.0}}, {"set_size 420x280"}},
      {"set_window_mode", {{"mini", true}}, {"set_size 380x44", "set_always_on_top true"}},
      {"get_tray_ui_state", json::object(), {}},
      {"update_tray_settings",
       {{"snapEnabled", false},
        {"bottomCenterMargin", 80},
        {"autoCollapseSec", 0},
        {"hudOpacity", "solid"}},
       {}},
  };
  std::size_t sync = 0;
  // Ties the table above to the real one: a new command of the UiThread kind fails the count until
  // it gets a row here.
  for (const auto& row : tray::command_table())
    sync += row.kind == tray::CommandKind::UiThread;
  EXPECT_EQ(sync, std::size(cases));
  for (const auto& c : cases) {
    // The calls are compared as a whole list, so each row has to begin with an empty one.
    place({100, 100}, {420, 300});
    const auto [ok, reply] = invoke(c.command, c.args);
    EXPECT_TRUE(ok) << c.command << ": " << reply;
    EXPECT_EQ(main().calls, c.calls) << c.command;
  }
  // The rows share one state, and this reads what they left: mini from set_window_mode, the last
  // four members from update_tray_settings, and the position from the final placement.
  EXPECT_EQ(invoke("get_tray_ui_state", json::object()).second,
            R"({"x":100,"y":100,"mini":true,"snap_enabled":false,"bottom_center_margin":80,)"
            R"("auto_collapse_sec":0,"hud_opacity":"solid"})");
}

} // namespace
