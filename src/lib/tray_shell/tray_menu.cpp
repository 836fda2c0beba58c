// The tray menu's items and the tray icon's click.
#include "tray_shell/tray_menu.h"

#include <string_view>

#include "daemon_link/daemon_client.h"
#include "tray_shell/messages.h"
#include "tray_shell/mini_state.h"
#include "tray_shell/placement.h"
#include "tray_shell/placement_state.h"
#include "tray_shell/settings_commands.h"
#include "tray_shell/settings_store.h"

namespace tray {
namespace {

// The display mode the menu chose, for the window and the page; the page follows the event.
void switch_mode(const shell::App& app, const shell::Window& window, bool mini) {
  if (auto* state = app.try_state<MiniState>()) state->mini.store(mini);
  (void)apply_window_mode(window, mini);
  (void)emit_mode_changed(app, mini);
  bring_forward(window);
}

bool flip_snap_enabled() {
  bool was = SNAP_ENABLED.load();
  while (!SNAP_ENABLED.compare_exchange_weak(was, !was)) {
  }
  return !was;
}

} // namespace

std::optional<shell::Window> main_window(const shell::App& app) {
  return app.get_webview_window(MAIN_WINDOW_LABEL);
}

void bring_forward(const shell::Window& window) {
  (void)window.show();
  (void)window.unminimize();
  (void)window.set_focus();
}

Result<void> emit_mode_changed(const shell::App& app, bool mini) {
  return app.emit(EVENT_MODE, nlohmann::json{{"mini", mini}});
}

void handle_tray_menu_event(const shell::App& app, const shell::MenuEvent& event,
                            const shell::MenuItem& snap_item) {
  const std::string_view id = event.id;
  if (id == ITEM_OPEN) {
    if (const auto window = main_window(app)) switch_mode(app, *window, false);
  } else if (id == ITEM_MINI) {
    const auto window = main_window(app);
    if (!window) return;
    // From the native flag, whatever the page shows.
    const auto* state = app.try_state<MiniState>();
    switch_mode(app, *window, !(state != nullptr && state->mini.load()));
  } else if (id == ITEM_SNAP_TOGGLE) {
    const bool enabled = flip_snap_enabled();
    // A snap pending from an earlier move gives up.
    SNAP_GENERATION.fetch_add(1);
    (void)snap_item.set_text(snap_label(enabled));
    const auto window = main_window(app);
    if (!window) return;
    (void)app.emit(EVENT_SNAP, enabled);
    save_position_unless_minimized(*window);
  } else if (id == ITEM_ABORT) {
    // On the UI thread, within the connect and one read time-out; nothing is shown either way.
    (void)send_emergency_abort(MENU_ABORT_BOUNDS);
  } else if (id == ITEM_QUIT) {
    app.exit(0);
  }
}

void handle_tray_icon_click(const shell::App& app, const shell::TrayIconEvent& event) {
  if (event.kind != shell::TrayIconEvent::Kind::Click || event.button != shell::MouseButton::Left ||
      event.state != shell::ButtonState::Released)
    return;
  const auto window = main_window(app);
  if (!window) return;
  // A minimized window counts as visible; a question that fails, as hidden.
  if (const auto visible = window->is_visible(); visible && visible.value())
    (void)window->hide();
  else
    bring_forward(*window);
}

shell::TrayIconBuilder& set_tray_tooltip(shell::TrayIconBuilder& builder) {
  return builder.tooltip(TRAY_TOOLTIP);
}

} // namespace tray
