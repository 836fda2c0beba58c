// The snap on the headless shell: which moves start a worker, what a worker does once the window
// rests, and the close request. Workers run here, on the UI thread, when the test says so.
#include <gtest/gtest.h>

#include <thread>

#include "tray_app_fixture.h"
#include "tray_shell/placement_state.h"
#include "tray_shell/settings_store.h"

namespace {

using shell::PhysicalPosition;
using shell::PhysicalSize;
using Calls = std::vector<std::string>;

const PhysicalSize MINI{380, 44};
// Rests inside the bottom-centre zone; its anchor is (770, 892) on the 0, 0, 1920, 1040 work
// area of the headless monitor.
const PhysicalPosition NEAR_BOTTOM_CENTRE{700, 960};
const PhysicalPosition BOTTOM_CENTRE{770, 892};

const tray::MonotonicInstant FAKE_START = tray::MonotonicInstant{} + std::chrono::hours(1);

class Snap : public tray_test::TrayAppTest {
public:
  void SetUp() override {
    start();
    snap_workers.clear(); // the setup step's centring
    tray::SNAP_GENERATION = 0;
    place(NEAR_BOTTOM_CENTRE, MINI);
    std::filesystem::remove(state_file());
  }

  std::string state_file() const { return dir.at("tray-state.json"); }
  bool saved_nothing() const { return !std::filesystem::exists(state_file()); }

  void user_move(PhysicalPosition to) { backend().user_move("main", to); }
};

TEST_F(Snap, AUserMoveSnapsAfterTheSettleDelayAndSavesTheAnchor) {
  user_move(NEAR_BOTTOM_CENTRE);
  ASSERT_EQ(snap_workers.size(), 1u);
  EXPECT_EQ(tray::SNAP_GENERATION.load(), 1u);
  run_snap_workers();
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(140)});
  EXPECT_EQ(take_calls(), Calls{"set_position 770,892"});
  EXPECT_EQ(saved_position(), BOTTOM_CENTRE);
  // The snap's own echo was swallowed: no further worker, nothing left expected.
  EXPECT_TRUE(snap_workers.empty());
  EXPECT_FALSE(tray::PROGRAMMATIC_MOVE.load());
  EXPECT_FALSE(expected_move());
  EXPECT_EQ(tray::SNAP_GENERATION.load(), 1u);
}

TEST_F(Snap, TheEchoOfAProgrammaticMoveIsSwallowed) {
  *tray::EXPECTED_MOVE.lock_ignoring_poison() = PhysicalPosition{100, 200};
  tray::PROGRAMMATIC_MOVE = true;
  user_move({100, 200});
  EXPECT_TRUE(snap_workers.empty());
  EXPECT_FALSE(tray::PROGRAMMATIC_MOVE.load());
  EXPECT_FALSE(expected_move());
  EXPECT_EQ(tray::SNAP_GENERATION.load(), 0u);
}

TEST_F(Snap, AMismatchedEchoIsAUserMoveAndKeepsTheTarget) {
  *tray::EXPECTED_MOVE.lock_ignoring_poison() = PhysicalPosition{100, 200};
  tray::PROGRAMMATIC_MOVE = true;
  user_move({101, 200});
  EXPECT_EQ(snap_workers.size(), 1u);
  EXPECT_FALSE(tray::PROGRAMMATIC_MOVE.load());
  EXPECT_EQ(expected_move(), (PhysicalPosition{100, 200}));
  EXPECT_EQ(tray::SNAP_GENERATION.load(), 1u);

  // Without a pending programmatic move even the expected position is a user move.
  user_move({100, 200});
  EXPECT_EQ(snap_workers.size(), 2u);
}

TEST_F(Snap, APoisonedExpectedMoveIsNeverAnEcho) {
  *tray::EXPECTED_MOVE.lock_ignoring_poison() = PhysicalPosition{100, 200};
  tray_test::poison(tray::EXPECTED_MOVE);
  tray::PROGRAMMATIC_MOVE = true;
  user_move({100, 200});
  EXPECT_EQ(snap_workers.size(), 1u);
  EXPECT_FALSE(tray::PROGRAMMATIC_MOVE.load());
}

// A worker acts only while no counted event came after its move: not even a save.
TEST_F(Snap, ANewerMoveCancelsThePendingSnap) {
  user_move({690, 960});
  user_move(NEAR_BOTTOM_CENTRE);
  ASSERT_EQ(snap_workers.size(), 2u);
  auto first = std::move(snap_workers.front());
  first();
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_TRUE(saved_nothing());
}

struct CancelCase {
  const char* name;
  std::function<void(Snap&)> event;
};

void PrintTo(const CancelCase& c, std::ostream* os) {
  *os << c.name;
}

class SnapCancelled : public Snap, public testing::WithParamInterface<CancelCase> {};

TEST_P(SnapCancelled, ByAnEventAfterTheMove) {
  user_move(NEAR_BOTTOM_CENTRE);
  ASSERT_EQ(snap_workers.size(), 1u);
  auto worker = std::move(snap_workers.front());
  snap_workers.clear();
  GetParam().event(*this);
  const auto saved_before = saved_position();
  take_calls();
  worker();
  EXPECT_EQ(take_calls(), Calls{}) << "the cancelled worker moved the window";
  EXPECT_EQ(saved_position(), saved_before) << "the cancelled worker saved";
}

const CancelCase CANCEL_CASES[] = {
    {"settings_update",
     [](Snap& t) {
       EXPECT_TRUE(t.invoke("update_tray_settings", {{"snapEnabled", true},
                                                     {"bottomCenterMargin", 104},
                                                     {"autoCollapseSec", 4},
                                                     {"hudOpacity", "solid"}})
                       .first);
     }},
    {"nudge",
     [](Snap& t) {
       EXPECT_TRUE(t.invoke("nudge_window", {{"dx", 8}, {"dy", 0}}).first);
     }},
    {"mode_switch",
     [](Snap& t) {
       EXPECT_TRUE(t.invoke("set_window_mode", {{"mini", false}}).first);
     }},
    {"tray_snap_switch", [](Snap& t) { t.backend().click_menu("snap_toggle"); }},
};

INSTANTIATE_TEST_SUITE_P(Events, SnapCancelled, testing::ValuesIn(CANCEL_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Snap, SnappingOffStillSavesTheRestPosition) {
  tray::SNAP_ENABLED = false;
  user_move(NEAR_BOTTOM_CENTRE);
  run_snap_workers();
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_EQ(saved_position(), NEAR_BOTTOM_CENTRE);
}

// A nudge holds the snap off for 700 ms; at that instant the hold-off is over.
TEST_F(Snap, WithinTheNudgeHoldOffTheRestPositionIsSaved) {
  zok_test::FakeClock clock{FAKE_START};
  tray::MONOTONIC_NOW = &zok_test::FakeClock::now;
  EXPECT_TRUE(invoke("nudge_window", {{"dx", 0}, {"dy", 1}}).first);
  take_calls();
  // The system put the nudged window a little elsewhere: its echo is a user move.
  user_move(NEAR_BOTTOM_CENTRE);
  ASSERT_EQ(snap_workers.size(), 1u);
  clock.advance(std::chrono::milliseconds(699));
  run_snap_workers();
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_EQ(saved_position(), NEAR_BOTTOM_CENTRE);

  user_move(NEAR_BOTTOM_CENTRE);
  clock.advance(std::chrono::milliseconds(1));
  run_snap_workers();
  EXPECT_EQ(take_calls(), Calls{"set_position 770,892"});
  EXPECT_EQ(saved_position(), BOTTOM_CENTRE);
}

TEST_F(Snap, APoisonedHoldOffHoldsNothingOff) {
  zok_test::FakeClock clock{FAKE_START};
  tray::MONOTONIC_NOW = &zok_test::FakeClock::now;
  *tray::SNAP_SUPPRESS_UNTIL.lock_ignoring_poison() = clock.now() + std::chrono::seconds(10);
  tray_test::poison(tray::SNAP_SUPPRESS_UNTIL);
  user_move(NEAR_BOTTOM_CENTRE);
  run_snap_workers();
  EXPECT_EQ(saved_position(), BOTTOM_CENTRE);
}

TEST_F(Snap, WithoutAMonitorTheRestPositionIsSaved) {
  backend().fail_operation("current_monitor", "no screen information");
  user_move(NEAR_BOTTOM_CENTRE);
  run_snap_workers();
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_EQ(saved_position(), NEAR_BOTTOM_CENTRE);

  // Off every monitor: no current monitor at all.
  backend().restore_operation("current_monitor");
  user_move({5000, 5000});
  run_snap_workers();
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_EQ(saved_position(), (PhysicalPosition{5000, 5000}));
}

TEST_F(Snap, FarFromEveryAnchorOrTooTallTheRestPositionIsSaved) {
  user_move({400, 400});
  run_snap_workers();
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_EQ(saved_position(), (PhysicalPosition{400, 400}));

  // The panel 1000 high has no anchors on a work area 1040 high.
  place({14, 20}, {420, 1000});
  user_move({14, 20});
  run_snap_workers();
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_EQ(saved_position(), (PhysicalPosition{14, 20}));
}

TEST_F(Snap, AWindowOnItsAnchorIsNotMovedAgain) {
  user_move(BOTTOM_CENTRE);
  run_snap_workers();
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_EQ(saved_position(), BOTTOM_CENTRE);
}

// The anchor comes from the window's own monitor, its work area and its scale.
TEST_F(Snap, TheAnchorIsOnTheWindowsOwnScaledMonitor) {
  backend().set_monitors(
      {shell::Monitor{"left", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0},
       shell::Monitor{"right", {1920, 0}, {2880, 1620}, {1920, 0}, {2880, 1560}, 1.5}});
  place({1920 + 1100, 1500}, {570, 66});
  user_move({1920 + 1100, 1500});
  run_snap_workers();
  EXPECT_EQ(take_calls(), Calls{"set_position 3075,1338"});
  EXPECT_EQ(saved_position(), (PhysicalPosition{3075, 1338}));
}

TEST_F(Snap, AFailedSnapMoveStillSavesTheAnchorAndExpectsNothing) {
  backend().fail_operation("set_position", "the window system refused");
  user_move(NEAR_BOTTOM_CENTRE);
  run_snap_workers();
  EXPECT_EQ(saved_position(), BOTTOM_CENTRE);
  EXPECT_FALSE(tray::PROGRAMMATIC_MOVE.load());
  EXPECT_FALSE(expected_move());
}

struct QuietCase {
  const char* name;
  std::function<void(Snap&)> arrange;
};

void PrintTo(const QuietCase& c, std::ostream* os) {
  *os << c.name;
}

class SnapQuiet : public Snap, public testing::WithParamInterface<QuietCase> {};

// A window whose state cannot be read, or that is not shown normally, is neither snapped nor
// saved.
TEST_P(SnapQuiet, NeitherSnapsNorSaves) {
  user_move(NEAR_BOTTOM_CENTRE);
  GetParam().arrange(*this);
  take_calls();
  run_snap_workers();
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_TRUE(saved_nothing());
}

const QuietCase QUIET_CASES[] = {
    {"hidden", [](Snap& t) { t.main().visible = false; }},
    {"visibility_unknown", [](Snap& t) { t.backend().fail_operation("is_visible", "no answer"); }},
    {"minimized", [](Snap& t) { t.main().minimized = true; }},
    {"maximized", [](Snap& t) { t.main().maximized = true; }},
    {"fullscreen", [](Snap& t) { t.main().fullscreen = true; }},
    {"position_unknown",
     [](Snap& t) { t.backend().fail_operation("outer_position", "no answer"); }},
    {"size_unknown", [](Snap& t) { t.backend().fail_operation("outer_size", "no answer"); }},
};

INSTANTIATE_TEST_SUITE_P(States, SnapQuiet, testing::ValuesIn(QUIET_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The three state questions that fail count as no.
TEST_F(Snap, UnansweredStateQuestionsCountAsNo) {
  for (const char* op : {"is_minimized", "is_maximized", "is_fullscreen"})
    backend().fail_operation(op, "no answer");
  user_move(NEAR_BOTTOM_CENTRE);
  run_snap_workers();
  EXPECT_EQ(saved_position(), BOTTOM_CENTRE);
}

TEST_F(Snap, AWorkerThatCannotStartDropsItsSnap) {
  snap_start_error = "Resource temporarily unavailable";
  user_move(NEAR_BOTTOM_CENTRE);
  EXPECT_TRUE(snap_workers.empty());
  EXPECT_EQ(tray::SNAP_GENERATION.load(), 1u);
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_TRUE(saved_nothing());
}

TEST_F(Snap, OtherWindowEventsStartNothing) {
  for (const auto kind : {shell::WindowEvent::Kind::Resized, shell::WindowEvent::Kind::Focused,
                          shell::WindowEvent::Kind::Unfocused})
    tray::handle_window_event(window(), shell::WindowEvent::other(kind), workers());
  EXPECT_TRUE(snap_workers.empty());
  EXPECT_EQ(take_calls(), Calls{});
  EXPECT_EQ(tray::SNAP_GENERATION.load(), 0u);
}

TEST_F(Snap, ACloseRequestHidesTheWindowInstead) {
  backend().user_close("main");
  ASSERT_NE(backend().window("main"), nullptr) << "the window was closed";
  EXPECT_FALSE(main().visible);
  EXPECT_EQ(take_calls(), Calls{"hide"});

  // A failed hide leaves the window open, and still not closed.
  main().visible = true;
  backend().fail_operation("hide", "the window system refused");
  backend().user_close("main");
  ASSERT_NE(backend().window("main"), nullptr) << "the window was closed";
  EXPECT_TRUE(main().visible);
}

// On a thread of its own the worker's window operations come to the UI thread, which the test
// pumps until the snap arrives.
TEST_F(Snap, AWorkerOnItsOwnThreadSnapsThroughTheUiThread) {
  real_threads = true;
  user_move(NEAR_BOTTOM_CENTRE);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (saved_position() != BOTTOM_CENTRE) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "no snap after 20 s; the window is at " << main().position.x << "," << main().position.y;
    backend().pump();
    std::this_thread::yield();
  }
  EXPECT_EQ(main().position, BOTTOM_CENTRE);
  EXPECT_FALSE(tray::PROGRAMMATIC_MOVE.load());
}

} // namespace
