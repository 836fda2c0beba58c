// The command table: exact names, arguments read in table order, sync bodies on the UI thread.
#include "tray_shell/commands.h"

#include "daemon_link/async_commands.h"
#include "shell/args.h"
#include "tray_shell/settings_commands.h"
#include "tray_shell/window_commands.h"

namespace tray {
namespace {

// The sync bodies answer null on success.
template <class... Args> auto null_reply(Result<void> (*body)(const shell::Window&, Args...)) {
  return [body](const shell::Window& window, Args... args) -> Reply {
    auto done = body(window, std::forward<Args>(args)...);
    return done ? Reply::ok(nullptr) : Reply::fail(done.error());
  };
}

void answer(const shell::InvokeRequest& request, const Reply& reply) {
  if (reply)
    request.resolver.resolve(reply.value());
  else
    request.resolver.reject(reply.error());
}

// Reads one argument into out; on failure answers the call with the shell's argument error.
template <class T> bool read(const shell::InvokeRequest& request, std::string_view key, T& out) {
  auto value = shell::arg<T>(request, key);
  if (!value) {
    request.resolver.reject(value.error());
    return false;
  }
  out = std::move(value).value();
  return true;
}

void run_sync(shell::InvokeRequest& request, const CommandBodies& bodies) {
  const std::string_view name = request.command;
  const shell::Window& window = request.window;
  if (name == "start_drag") return answer(request, bodies.start_drag(window));
  if (name == "hide_window") return answer(request, bodies.hide_window(window));
  if (name == "nudge_window") {
    std::int32_t dx = 0, dy = 0;
    if (!read(request, "dx", dx) || !read(request, "dy", dy)) return;
    return answer(request, bodies.nudge_window(window, dx, dy));
  }
  if (name == "fit_window_height") {
    double height = 0;
    if (!read(request, "height", height)) return;
    return answer(request, bodies.fit_window_height(window, height));
  }
  if (name == "set_window_mode") {
    auto state = shell::state_arg<MiniState>(request, "state");
    if (!state) return request.resolver.reject(state.error());
    bool mini = false;
    if (!read(request, "mini", mini)) return;
    return answer(request, bodies.set_window_mode(window, *state.value(), mini));
  }
  if (name == "get_tray_ui_state")
    return request.resolver.resolve_json_text(tray_ui_state_json(bodies.get_tray_ui_state(window)));
  if (name == "update_tray_settings") {
    bool snap_enabled = false;
    std::int32_t margin = 0;
    std::uint32_t auto_collapse = 0;
    std::string hud_opacity;
    if (!read(request, "snapEnabled", snap_enabled) ||
        !read(request, "bottomCenterMargin", margin) ||
        !read(request, "autoCollapseSec", auto_collapse) ||
        !read(request, "hudOpacity", hud_opacity))
      return;
    return answer(request, bodies.update_tray_settings(window, snap_enabled, margin, auto_collapse,
                                                       std::move(hud_opacity)));
  }
}

const Launcher* launcher_for(std::string_view name, const CommandBodies& bodies) {
  if (name == "get_daemon_info") return &bodies.launch_get_daemon_info;
  if (name == "emergency_abort") return &bodies.launch_emergency_abort;
  if (name == "run_zok_reconnect") return &bodies.launch_run_zok_reconnect;
  if (name == "check_environment") return &bodies.launch_check_environment;
  if (name == "run_auto_env_setup") return &bodies.launch_run_auto_env_setup;
  return nullptr;
}

} // namespace

const CommandBodies& built_command_bodies() {
  static const CommandBodies bodies{
      null_reply(&start_drag),          null_reply(&hide_window),     null_reply(&nudge_window),
      null_reply(&fit_window_height),   null_reply(&set_window_mode), &get_tray_ui_state,
      null_reply(&apply_tray_settings), launch_get_daemon_info,       launch_emergency_abort,
      launch_run_zok_reconnect,         launch_check_environment,     launch_run_auto_env_setup,
  };
  return bodies;
}

bool dispatch_command(shell::InvokeRequest&& request) {
  return dispatch_command_with(std::move(request), built_command_bodies());
}

bool dispatch_command_with(shell::InvokeRequest&& request, const CommandBodies& bodies) {
  // Exact bytes: a name that differs only in case is unknown.
  const CommandName* entry = nullptr;
  for (const auto& c : COMMAND_TABLE)
    if (c.name == request.command) entry = &c;
  if (!entry) return false;
  if (entry->kind == CommandKind::Async) {
    // The launcher moves the request into a task on the async runtime and returns at once.
    const Launcher* launch = launcher_for(entry->name, bodies);
    (*launch)(std::move(request));
    return true;
  }
  run_sync(request, bodies);
  return true;
}

} // namespace tray
