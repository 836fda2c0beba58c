// The command table: one row per command, its arguments read in order, bodies only on success.
#include "tray_shell/commands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "shell/args.h"
#include "tray_shell/mini_state.h"
#include "tray_shell/settings_commands.h"
#include "tray_shell/tray_ui_state.h"
#include "tray_shell/window_commands.h"

namespace tray {
namespace {

using shell::InvokeRequest;

void answer_null(const InvokeRequest& request, const Result<void>& done) {
  if (done)
    request.resolver.resolve(nullptr);
  else
    request.resolver.reject(done.error());
}

// Reads the arguments in the order of keys; the first that fails answers the call with the
// shell's argument error, and the later ones are not read.
template <class... Args, std::size_t... I>
bool read_args(const InvokeRequest& request,
               const std::array<std::string_view, sizeof...(Args)>& keys, std::tuple<Args...>& out,
               std::index_sequence<I...>) {
  const auto read_one = [&](auto& slot, std::string_view key) {
    auto value = shell::arg<std::decay_t<decltype(slot)>>(request, key);
    if (!value) {
      request.resolver.reject(value.error());
      return false;
    }
    slot = std::move(value).value();
    return true;
  };
  (void)read_one; // a command without arguments reads none
  return (read_one(std::get<I>(out), keys[I]) && ...);
}

// A UI-thread command: its arguments read by key, then body, answering null on success.
template <class... Args, class... Keys>
CommandHandler on_ui_thread(Result<void> (*body)(const shell::Window&, Args...), Keys... keys) {
  static_assert(sizeof...(Args) == sizeof...(Keys), "one key per argument");
  const std::array<std::string_view, sizeof...(Args)> names{keys...};
  return [body, names](InvokeRequest&& request) {
    std::tuple<std::decay_t<Args>...> args;
    if (!read_args(request, names, args, std::index_sequence_for<Args...>{})) return;
    answer_null(request, std::apply([&](auto&... a) { return body(request.window, a...); }, args));
  };
}

// "set_window_mode" also takes the managed mini-mode flag, ahead of its argument.
void set_window_mode_command(InvokeRequest&& request) {
  auto state = shell::state_arg<MiniState>(request, "state");
  if (!state) return request.resolver.reject(state.error());
  auto mini = shell::arg<bool>(request, "mini");
  if (!mini) return request.resolver.reject(mini.error());
  answer_null(request, set_window_mode(request.window, *state.value(), mini.value()));
}

// "get_tray_ui_state" is written as JSON text, so that its keys keep their order.
void get_tray_ui_state_command(InvokeRequest&& request) {
  request.resolver.resolve_json_text(tray_ui_state_json(get_tray_ui_state(request.window)));
}

} // namespace

CommandTable make_command_table(shell::Runtime& runtime, AsyncRoutines routines) {
  const auto r = std::make_shared<const AsyncRoutines>(std::move(routines));
  using enum CommandKind;
  return {
      {"start_drag", UiThread, on_ui_thread(&start_drag)},
      {"hide_window", UiThread, on_ui_thread(&hide_window)},
      {"nudge_window", UiThread, on_ui_thread(&nudge_window, "dx", "dy")},
      {"fit_window_height", UiThread, on_ui_thread(&fit_window_height, "height")},
      {"set_window_mode", UiThread, set_window_mode_command},
      {"get_tray_ui_state", UiThread, get_tray_ui_state_command},
      {"update_tray_settings", UiThread,
       on_ui_thread(&apply_tray_settings, "snapEnabled", "bottomCenterMargin", "autoCollapseSec",
                    "hudOpacity")},
      {"get_daemon_info", BlockingJob, async_handler(runtime, r, get_daemon_info)},
      {"emergency_abort", BlockingJob, async_handler(runtime, r, emergency_abort)},
      {"run_zok_reconnect", BlockingJob, async_handler(runtime, r, run_zok_reconnect)},
      {"check_environment", BlockingJob, async_handler(runtime, r, check_environment)},
      {"run_auto_env_setup", BlockingJob, async_handler(runtime, r, run_auto_env_setup)},
  };
}

const CommandTable& command_table() {
  static const CommandTable table = make_command_table(shell::shared_runtime(), system_routines());
  return table;
}

bool dispatch_command_with(InvokeRequest&& request, const CommandTable& table) {
  const auto row = std::find_if(table.begin(), table.end(),
                                [&](const Command& c) { return c.name == request.command; });
  if (row == table.end()) return false;
  row->handler(std::move(request));
  return true;
}

bool dispatch_command(InvokeRequest&& request) {
  return dispatch_command_with(std::move(request), command_table());
}

} // namespace tray
