// The settings commands of the page.
#include "tray_shell/settings_commands.h"

#include <algorithm>

#include "tray_shell/messages.h"
#include "tray_shell/placement_state.h"
#include "tray_shell/settings_store.h"

namespace tray {
namespace {

bool is_hud_style(const std::string& s) {
  return s == "solid" || s == "transparent" || s == "translucent";
}

// Exactly these three delays pass; 5, for example, is refused, not rounded.
bool is_collapse_delay(std::uint32_t sec) {
  return sec == 0 || sec == 4 || sec == 10;
}

} // namespace

const char* snap_label(bool snap_enabled) {
  return snap_enabled ? LABEL_SNAP_ON : LABEL_SNAP_OFF;
}

// An unreadable position does not fail the call: the page still gets the stored settings.
TrayUiState get_tray_ui_state(const shell::Window& window) {
  const auto pos = window.outer_position();
  return pos ? snapshot_tray_ui_state(window.app(), pos.value().x, pos.value().y)
             : snapshot_tray_ui_state(window.app(), 0, 0);
}

Result<void> apply_tray_settings(const shell::Window& window, bool snap_enabled,
                                 std::int32_t bottom_center_margin, std::uint32_t auto_collapse_sec,
                                 const std::string& hud_opacity) {
  // Both checks and the position read come before the first store, so a call refused here changes
  // no setting.
  if (!is_hud_style(hud_opacity) || !is_collapse_delay(auto_collapse_sec))
    return Result<void>::fail(MSG_UNSUPPORTED_DISPLAY_SETTING);
  const auto pos = window.outer_position();
  if (!pos) return Result<void>::fail(pos.error());

  SNAP_ENABLED.store(snap_enabled);
  // Unlike the style and the delay, a margin out of range is pulled in: 20 becomes 60, 500 becomes
  // 200.
  BOTTOM_CENTER_MARGIN.store(
      std::clamp(bottom_center_margin, MIN_BOTTOM_CENTER_MARGIN, MAX_BOTTOM_CENTER_MARGIN));
  AUTO_COLLAPSE_SEC.store(auto_collapse_sec);
  {
    // This scope must end before the save, which locks HUD_OPACITY again for its snapshot; the
    // mutex is not recursive, so holding it would deadlock.
    auto hud = HUD_OPACITY.lock_unless_poisoned();
    if (!hud) return Result<void>::fail(MSG_POISONED_LOCK);
    **hud = hud_opacity;
  }
  // A snap started before the change gives up.
  SNAP_GENERATION.fetch_add(1);
  const shell::App app = window.app();
  // A missing menu item or a failed relabel does not stop the save.
  if (const SnapMenuItem* snap = app.try_state<SnapMenuItem>())
    (void)snap->item.set_text(snap_label(snap_enabled));
  return save_tray_state(app, pos.value().x, pos.value().y);
}

} // namespace tray
