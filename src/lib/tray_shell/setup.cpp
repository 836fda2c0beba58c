// The setup step.
#include "tray_shell/setup.h"

#include <utility>
#include <vector>

#include "daemon_link/first_run.h"
#include "tray_shell/messages.h"
#include "tray_shell/mini_state.h"
#include "tray_shell/placement.h"
#include "tray_shell/settings_commands.h"
#include "tray_shell/settings_store.h"
#include "tray_shell/tray_menu.h"

namespace tray {
namespace {

// The settings of the saved record, or the defaults; only the style is set without a record.
void restore_settings(const std::optional<TrayUiState>& saved) {
  *HUD_OPACITY.lock_ignoring_poison() = saved ? saved->hud_opacity : default_hud_opacity();
  if (!saved) return;
  SNAP_ENABLED.store(saved->snap_enabled);
  // As saved: the snap clamps the margin where it uses it, and the page checks the delay.
  BOTTOM_CENTER_MARGIN.store(saved->bottom_center_margin);
  AUTO_COLLAPSE_SEC.store(saved->auto_collapse_sec);
}

// Where the record left the window, in the mode it was in; centred when the record's position
// is on no monitor any more, or there is no record. Window errors are dropped.
void restore_window(const shell::App& app, const shell::Window& window,
                    const std::optional<TrayUiState>& saved) {
  if (!saved) {
    (void)window.center();
    return;
  }
  if (point_on_any_monitor(window, saved->x, saved->y))
    (void)window.set_position({saved->x, saved->y});
  else
    (void)window.center();
  if (auto* state = app.try_state<MiniState>()) state->mini.store(saved->mini);
  (void)apply_window_mode(window, saved->mini);
}

Result<void> build_tray(shell::App& app) {
  const auto item = [&app](const char* id, const char* text) {
    return shell::MenuItem::create(app, id, text, true);
  };
  auto open = item(ITEM_OPEN, LABEL_OPEN);
  if (!open) return Result<void>::fail(open.error());
  auto mini = item(ITEM_MINI, LABEL_MINI);
  if (!mini) return Result<void>::fail(mini.error());
  auto snap = item(ITEM_SNAP_TOGGLE, snap_label(SNAP_ENABLED.load()));
  if (!snap) return Result<void>::fail(snap.error());
  // For "update_tray_settings"; a handle registered before stays.
  (void)app.manage(SnapMenuItem{snap.value()});
  auto abort = item(ITEM_ABORT, LABEL_ABORT);
  if (!abort) return Result<void>::fail(abort.error());
  auto quit = item(ITEM_QUIT, LABEL_QUIT);
  if (!quit) return Result<void>::fail(quit.error());
  auto menu = shell::Menu::with_items(
      app, {open.value(), mini.value(), snap.value(), abort.value(), quit.value()});
  if (!menu) return Result<void>::fail(menu.error());

  shell::TrayIconBuilder tray;
  tray.menu(std::move(menu).value());
  set_tray_tooltip(tray);
  tray.menu_on_left_click(false)
      .on_menu_event([snap_item = snap.value()](const shell::App& a, const shell::MenuEvent& e) {
        handle_tray_menu_event(a, e, snap_item);
      })
      .on_tray_icon_event(handle_tray_icon_click);
  if (const auto& icon = app.default_window_icon()) tray.icon(*icon);
  return tray.build(app);
}

} // namespace

Result<void> setup_app(shell::App& app, const DetachedStart& start_thread) {
  // Nobody waits for it and nothing reads its outcome.
  if (auto started = start_thread(install_runtime_once); !started) return started;

  const auto saved = load_tray_ui_state();
  restore_settings(saved);
  if (auto tray = build_tray(app); !tray) return tray;

  const auto window = main_window(app);
  if (!window) return Result<void>::ok();
  restore_window(app, *window, saved);
  bring_forward(*window);
  return Result<void>::ok();
}

} // namespace tray
