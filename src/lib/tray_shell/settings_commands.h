// The page's two settings commands and the tray menu's snap label.
#pragma once

#include <cstdint>
#include <string>

#include "result.h"
#include "shell/app.h"
#include "tray_shell/tray_ui_state.h"

namespace tray {

// The tray menu's "snap_toggle" item, registered by the setup step; a lookup may find it absent.
struct SnapMenuItem {
  shell::MenuItem item;
};

const char* snap_label(bool snap_enabled);

// "get_tray_ui_state": the record at the window's outer position, (0, 0) when it is unreadable.
TrayUiState get_tray_ui_state(const shell::Window& window);

// "update_tray_settings": checks, stores, relabels the snap item and saves.
Result<void> apply_tray_settings(const shell::Window& window, bool snap_enabled,
                                 std::int32_t bottom_center_margin, std::uint32_t auto_collapse_sec,
                                 const std::string& hud_opacity);

} // namespace tray
