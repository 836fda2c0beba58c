// The window commands: drag, hide, nudge, fit and mode.
#include "tray_shell/window_commands.h"

#include <algorithm>

#include "tray_shell/messages.h"
#include "tray_shell/placement.h"
#include "tray_shell/placement_state.h"
#include "tray_shell/scaling.h"
#include "tray_shell/settings_store.h"
#include "tray_shell/snap.h"

namespace tray {

// Turns the page's window requests into calls on the shell window and reports failures as error
// text in the Result. nudge_window holds the snap off before it moves, and set_window_mode writes
// the mini flag that fit_window_height reads.
Result<void> start_drag(const shell::Window& window) {
  if (auto dragging = window.start_dragging(); !dragging)
    return Result<void>::fail(MSG_DRAG_FAILED + dragging.error());
  return Result<void>::ok();
}

Result<void> hide_window(const shell::Window& window) {
  if (auto hidden = window.hide(); !hidden)
    return Result<void>::fail(MSG_HIDE_FAILED + hidden.error());
  return Result<void>::ok();
}

Result<void> nudge_window(const shell::Window& window, std::int32_t dx, std::int32_t dy) {
  if (dx == 0 && dy == 0) return Result<void>::ok();
  const auto pos = window.outer_position();
  if (!pos) return Result<void>::fail(pos.error());
  const auto scale = window.scale_factor();
  if (!scale) return Result<void>::fail(scale.error());
  const double s = sanitize_scale(scale.value());
  const shell::PhysicalPosition target{add_sat(pos.value().x, scaled(dx, s)),
                                       add_sat(pos.value().y, scaled(dy, s))};

  // Done before the move, so that its echo already finds the snap held off. A poisoned lock skips
  // the hold-off but not the nudge.
  SNAP_GENERATION.fetch_add(1);
  if (auto until = SNAP_SUPPRESS_UNTIL.lock_unless_poisoned())
    **until = monotonic_now() + NUDGE_SNAP_HOLD_OFF;
  // The target is saved only after a successful move; a failed save does not fail the nudge.
  if (auto moved = move_window_expected(window, target); !moved) return moved;
  (void)save_tray_state(window.app(), target.x, target.y);
  return Result<void>::ok();
}

Result<void> fit_window_height(const shell::Window& window, double height) {
  // Without a registered MiniState the window counts as not mini. A height of 100 then becomes
  // 280, and 900 becomes 560.
  const MiniState* state = window.app().try_state<MiniState>();
  if (state != nullptr && state->mini.load()) return Result<void>::ok();
  return resize_within_work_area(window, std::clamp(height, PANEL_MIN_HEIGHT, PANEL_MAX_HEIGHT),
                                 false);
}

Result<void> set_window_mode(const shell::Window& window, MiniState& state, bool mini) {
  // Stored first, so a fit request during the change already follows the new mode.
  state.mini.store(mini);
  return apply_window_mode(window, mini);
}

} // namespace tray
