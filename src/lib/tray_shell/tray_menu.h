// The tray icon's two handlers, its menu's items and the events the menu sends to the page.
#pragma once

#include <optional>

#include "result.h"
#include "shell/app.h"

namespace tray {

inline constexpr const char* MAIN_WINDOW_LABEL = "main";

// The menu's items, in the menu's order.
inline constexpr const char* ITEM_OPEN = "open";
inline constexpr const char* ITEM_MINI = "mini";
inline constexpr const char* ITEM_SNAP_TOGGLE = "snap_toggle";
inline constexpr const char* ITEM_ABORT = "abort";
inline constexpr const char* ITEM_QUIT = "quit";

// To every listener: {"mini": bool} after the menu switched the mode; the new snap state as a
// bare bool after it switched snapping.
inline constexpr const char* EVENT_MODE = "zok://mode";
inline constexpr const char* EVENT_SNAP = "zok://snap";

// Window "main", if it exists.
std::optional<shell::Window> main_window(const shell::App& app);

// Shows, restores and focuses the window; best effort, the results are not looked at.
void bring_forward(const shell::Window& window);

Result<void> emit_mode_changed(const shell::App& app, bool mini);

// The menu's handler; snap_item is the "snap_toggle" item it relabels.
void handle_tray_menu_event(const shell::App& app, const shell::MenuEvent& event,
                            const shell::MenuItem& snap_item);

// A released left click hides a visible window and shows any other; nothing else counts.
void handle_tray_icon_click(const shell::App& app, const shell::TrayIconEvent& event);

shell::TrayIconBuilder& set_tray_tooltip(shell::TrayIconBuilder& builder);

} // namespace tray
