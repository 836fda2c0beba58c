// A headless window "main" with zok-tray's command table, a private folder for "tray-state.json"
// and the tray shell's process-wide values back at their start values.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "headless_app.h"
#include "test_support.h"
#include "tray_shell/commands.h"
#include "tray_shell/mini_state.h"
#include "tray_shell/placement_state.h"
#include "tray_shell/settings_store.h"

namespace shell {
inline void PrintTo(const PhysicalPosition& p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ")";
}
inline void PrintTo(const PhysicalSize& s, std::ostream* os) {
  *os << s.width << "x" << s.height;
}
} // namespace shell

namespace tray_test {

inline void reset_tray_shell_values() {
  tray::SNAP_GENERATION = 0;
  tray::EXPECTED_MOVE.clear_poison();
  *tray::EXPECTED_MOVE.lock_ignoring_poison() = std::nullopt;
  tray::PROGRAMMATIC_MOVE = false;
  tray::MINI_RESTORE_POS.clear_poison();
  *tray::MINI_RESTORE_POS.lock_ignoring_poison() = std::nullopt;
  tray::GROW_UPWARD = false;
  tray::SNAP_SUPPRESS_UNTIL.clear_poison();
  *tray::SNAP_SUPPRESS_UNTIL.lock_ignoring_poison() = std::nullopt;
  tray::MONOTONIC_NOW = &tray::MonotonicClock::now;
  tray::SNAP_ENABLED = true;
  tray::HUD_OPACITY.clear_poison();
  *tray::HUD_OPACITY.lock_ignoring_poison() = "translucent";
  tray::AUTO_COLLAPSE_SEC = 4;
  tray::BOTTOM_CENTER_MARGIN = 104;
  tray::TRAY_STATE_FILE_LOCK.clear_poison();
}

// Leaves a holder by an exception, as a failing task would.
template <class T> void poison(tray::PoisonMutex<T>& mutex) {
  try {
    auto held = mutex.lock_ignoring_poison();
    throw std::runtime_error("a task failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

// What both fixtures reach through their app: window "main", its backend, the page's calls.
class MainWindowAccess : public ::testing::Test {
public:
  shell::Window window() const { return *headless().app->get_webview_window("main"); }
  shell::HeadlessBackend& backend() const { return *headless().backend; }
  shell::HeadlessBackend::WindowState& main() const { return *headless().backend->window("main"); }
  tray::MiniState& mini_state() const { return *headless().app->try_state<tray::MiniState>(); }
  std::vector<std::string> take_calls() const { return std::exchange(main().calls, {}); }
  std::optional<shell::PhysicalPosition> expected_move() const {
    return *tray::EXPECTED_MOVE.lock_ignoring_poison();
  }

  // Places the window and forgets the calls that got it there.
  void place(shell::PhysicalPosition position, shell::PhysicalSize size) const {
    main().position = position;
    main().size = size;
    main().calls.clear();
  }

  // The page's call, answered: ok and the reply as JSON text.
  std::pair<bool, std::string> invoke(const std::string& command, const nlohmann::json& args) {
    const std::size_t before = backend().replies().size();
    backend().page_invoke(static_cast<int>(before) + 1, "main", command, args);
    const auto& replies = headless().replies();
    EXPECT_EQ(replies.size(), before + 1) << command << " was not answered";
    if (replies.size() != before + 1) return {false, ""};
    return {replies.back().ok, replies.back().json};
  }

protected:
  MainWindowAccess() { reset_tray_shell_values(); }
  ~MainWindowAccess() override { reset_tray_shell_values(); }

  // The app, once built.
  virtual HeadlessApp& headless() const = 0;
};

class TrayShellTest : public MainWindowAccess {
protected:
  HeadlessApp& headless() const override { return app; }

  std::string state_file() const { return dir.at("tray-state.json"); }
  bool state_file_exists() const { return std::filesystem::exists(state_file()); }

  zok_test::ScratchDir dir;
  zok_test::ScopedEnv no_lock_override{"ZOK_DAEMON_LOCK", std::nullopt};
  zok_test::ScopedEnv data_dir{"ZOK_DATA_DIR", dir.path()};
  mutable HeadlessApp app{tray::dispatch_command,
                          [](std::string_view, std::string_view) { return true; },
                          [](shell::Builder& b) { b.manage(tray::MiniState{false}); }};
};

} // namespace tray_test
