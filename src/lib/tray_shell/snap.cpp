// The snap workers and the window-event handler.
#include "tray_shell/snap.h"

#include <thread>

#include "tray_shell/placement_state.h"
#include "tray_shell/settings_store.h"
#include "tray_shell/snap_anchors.h"

namespace tray {
namespace {

// A question that fails counts as no.
bool yes(const Result<bool>& answer) {
  return answer && answer.value();
}

// Within the hold-off after a nudge. A poisoned or empty deadline holds nothing off.
bool snap_held_off() {
  const auto held = SNAP_SUPPRESS_UNTIL.lock_unless_poisoned();
  if (!held) return false;
  const std::optional<MonotonicInstant>& until = **held;
  return until && monotonic_now() < *until;
}

// The anchor of the window's current monitor that (x, y) snaps to; none without a monitor.
std::optional<shell::PhysicalPosition> anchor_on_current_monitor(const shell::Window& window,
                                                                 shell::PhysicalPosition at,
                                                                 shell::PhysicalSize size) {
  const auto monitor = window.current_monitor();
  if (!monitor || !monitor.value()) return std::nullopt;
  const shell::Monitor& m = *monitor.value();
  const auto target =
      pick_snap_target(at.x, at.y, static_cast<std::int32_t>(size.width),
                       static_cast<std::int32_t>(size.height), work_area_of(m), m.scale_factor);
  if (!target) return std::nullopt;
  return target->position;
}

} // namespace

void sleep_on_this_thread(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

void handle_window_event(const shell::Window& window, const shell::WindowEvent& event,
                         const SnapWorkers& workers) {
  switch (event.kind()) {
  case shell::WindowEvent::Kind::Moved:
    on_window_moved(window, event.position().x, event.position().y, workers);
    break;
  case shell::WindowEvent::Kind::CloseRequested:
    event.prevent_close();
    (void)window.hide();
    break;
  default:
    break;
  }
}

void on_window_moved(const shell::Window& window, std::int32_t x, std::int32_t y,
                     const SnapWorkers& workers) {
  if (PROGRAMMATIC_MOVE.load()) {
    bool echo = false;
    if (auto expected = EXPECTED_MOVE.lock_unless_poisoned();
        expected && **expected == shell::PhysicalPosition{x, y}) {
      **expected = std::nullopt;
      echo = true;
    }
    // Whatever it was, the program's move has had its one answer; a mismatched target stays.
    PROGRAMMATIC_MOVE.store(false);
    if (echo) return;
  }
  const std::uint64_t seq = SNAP_GENERATION.fetch_add(1) + 1;
  (void)workers.start(
      [window, seq, sleep = workers.sleep] { snap_after_move(window, seq, sleep); });
}

void snap_after_move(const shell::Window& window, std::uint64_t seq, const SnapSleep& sleep) {
  sleep(SNAP_SETTLE_DELAY);
  // A later move, a programmatic change or a settings change came in between.
  if (SNAP_GENERATION.load() != seq) return;
  if (!yes(window.is_visible())) return;
  if (yes(window.is_minimized()) || yes(window.is_maximized()) || yes(window.is_fullscreen()))
    return;
  const auto pos = window.outer_position();
  if (!pos) return;
  const auto size = window.outer_size();
  if (!size) return;
  const auto saved = window.app().get_webview_window(window.label());

  shell::PhysicalPosition keep = pos.value();
  if (SNAP_ENABLED.load() && !snap_held_off()) {
    if (const auto anchor = anchor_on_current_monitor(window, keep, size.value())) {
      if (*anchor != keep) (void)move_window_expected(window, *anchor);
      // Kept even when the move failed: the anchor is where the window belongs.
      keep = *anchor;
    }
  }
  save_tray_state_if_ok(saved, keep);
}

Result<void> move_window_expected(const shell::Window& window, shell::PhysicalPosition target) {
  if (auto expected = EXPECTED_MOVE.lock_unless_poisoned()) **expected = target;
  PROGRAMMATIC_MOVE.store(true);
  auto moved = window.set_position(target);
  if (!moved) {
    PROGRAMMATIC_MOVE.store(false);
    if (auto expected = EXPECTED_MOVE.lock_unless_poisoned()) **expected = std::nullopt;
  }
  return moved;
}

void save_tray_state_if_ok(const std::optional<shell::Window>& window,
                           shell::PhysicalPosition position) {
  if (window) (void)save_tray_state(window->app(), position.x, position.y);
}

} // namespace tray
