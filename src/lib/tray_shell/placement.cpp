// Window placement and display modes.
#include "tray_shell/placement.h"

#include <algorithm>
#include <utility>

#include "tray_shell/messages.h"
#include "tray_shell/placement_state.h"
#include "tray_shell/scaling.h"
#include "tray_shell/settings_store.h"

namespace tray {
namespace {

// A change that fails partway must not leave an echo marked as pending, so the flag is cleared
// before the window's error is passed on.
Result<void> programmatic_change_failed(const std::string& error) {
  PROGRAMMATIC_MOVE.exchange(false);
  return Result<void>::fail(error);
}

bool minimized(const shell::Window& window) {
  const auto m = window.is_minimized();
  return m && m.value(); // a failure to tell counts as not minimized
}

} // namespace

Result<void> apply_window_geometry(const shell::Window& window, double width, double height,
                                   std::optional<shell::PhysicalPosition> target) {
  // The generation goes up first, so a pending snap gives up before the window changes. The target
  // is stored before the flag is raised: whoever sees the flag set finds the matching target.
  SNAP_GENERATION.fetch_add(1);
  *EXPECTED_MOVE.lock_ignoring_poison() = target;
  PROGRAMMATIC_MOVE.exchange(true);
  // The window never reaches past the work area on the way: the panel moves to its place
  // before it grows, the mini bar shrinks before it moves back.
  const bool move_first = width == PANEL_WIDTH;
  if (target && move_first)
    if (auto moved = window.set_position(*target); !moved)
      return programmatic_change_failed(moved.error());
  if (auto sized = window.set_size({width, height}); !sized)
    return programmatic_change_failed(sized.error());
  if (target && !move_first)
    if (auto moved = window.set_position(*target); !moved)
      return programmatic_change_failed(moved.error());
  // Without a move no echo comes to clear the flag.
  if (!target) PROGRAMMATIC_MOVE.exchange(false);
  return Result<void>::ok();
}

Result<void> resize_within_work_area(const shell::Window& window, double height, bool remember) {
  const auto pos = window.outer_position();
  if (!pos) return Result<void>::fail(pos.error());
  const auto size = window.outer_size();
  if (!size) return Result<void>::fail(size.error());
  if (minimized(window)) return Result<void>::ok();
  if (remember) {
    // Only the first position is kept. A second panel resize before the mini bar returns would
    // otherwise overwrite the bar's place with the panel's.
    auto restore = MINI_RESTORE_POS.lock_ignoring_poison();
    if (!*restore) *restore = pos.value();
  }
  const auto monitor = window.current_monitor();
  if (!monitor) return Result<void>::fail(monitor.error());
  // Without a monitor there is no work area to fit into: the panel is resized where it stands and
  // GROW_UPWARD keeps its value.
  if (!monitor.value()) return apply_window_geometry(window, PANEL_WIDTH, height, std::nullopt);

  const shell::Monitor& m = *monitor.value();
  const std::int32_t w = scaled(PANEL_WIDTH, m.scale_factor);
  const std::int32_t h = scaled(height, m.scale_factor);
  // Held in 64 bits so that the sums below cannot overflow before add_sat saturates them.
  const std::int64_t wx = m.work_area_position.x, wy = m.work_area_position.y;
  const std::int32_t left = add_sat(wx, WORK_AREA_MARGIN);
  const std::int32_t top = add_sat(wy, WORK_AREA_MARGIN);
  const std::int32_t bottom = add_sat(wy + m.work_area_size.height, -WORK_AREA_MARGIN);
  // The largest x for the panel's left edge: a work area 1920 wide at 0 and scale 1 gives 1920 -
  // 420 - 12 = 1488.
  const std::int32_t right = add_sat(wx + m.work_area_size.width - w, -WORK_AREA_MARGIN);

  const shell::PhysicalPosition from = pos.value();
  // Once set, GROW_UPWARD keeps the bottom edge fixed for later heights too. With bottom 1028, a
  // bar 44 high at y 900 opening to 400 would reach 1300, so its lower edge 944 is kept and y
  // becomes 544; growing on to 560 gives 384.
  const bool anchored = GROW_UPWARD.load() || add_sat(from.y, h) > bottom;
  shell::PhysicalPosition to = from;
  // In a work area too narrow for the panel, right falls below left and the left margin wins;
  // std::clamp would not allow such bounds.
  to.x = from.x < left ? left : std::min(from.x, std::max(right, left));
  if (anchored) to.y = add_sat(std::min(add_sat(from.y, size.value().height), bottom), -h);
  // Applied last, so a panel taller than the work area keeps its top edge visible.
  to.y = std::max(to.y, top);

  // An unchanged position is passed as no target, since a move to the same place may bring no echo
  // to clear the flag.
  const auto target = to == from ? std::nullopt : std::optional(to);
  auto applied = apply_window_geometry(window, PANEL_WIDTH, height, target);
  if (applied) GROW_UPWARD.exchange(anchored);
  return applied;
}

Result<void> apply_window_mode(const shell::Window& window, bool mini) {
  if (mini) {
    // Taking the position out lets the next panel opening record a new one. With none kept, the
    // bar shrinks where it stands.
    const auto restore = std::exchange(*MINI_RESTORE_POS.lock_ignoring_poison(), std::nullopt);
    if (auto applied = apply_window_geometry(window, MINI_WIDTH, MINI_HEIGHT, restore); !applied)
      return applied;
    GROW_UPWARD.exchange(false);
  } else if (auto resized = resize_within_work_area(window, PANEL_OPEN_HEIGHT, true); !resized) {
    return resized;
  }
  if (auto on_top = window.set_always_on_top(mini); !on_top)
    return Result<void>::fail(MSG_ALWAYS_ON_TOP_FAILED + on_top.error());
  save_position_unless_minimized(window);
  return Result<void>::ok();
}

void save_position_unless_minimized(const shell::Window& window) {
  if (minimized(window)) return;
  const auto pos = window.outer_position();
  if (!pos) return;
  (void)save_tray_state(window.app(), pos.value().x, pos.value().y);
}

bool point_on_any_monitor(const shell::Window& window, std::int32_t x, std::int32_t y) {
  const auto monitors = window.available_monitors();
  // Unreadable monitors count as no match, which makes the start-up centre the window.
  if (!monitors) return false;
  for (const auto& m : monitors.value()) {
    const std::int64_t wx = m.work_area_position.x, wy = m.work_area_position.y;
    const std::int64_t ww = m.work_area_size.width, wh = m.work_area_size.height;
    // Half-open: an empty work area holds no point at all.
    if (wx <= x && x < wx + ww && wy <= y && y < wy + wh) return true;
  }
  return false;
}

} // namespace tray
