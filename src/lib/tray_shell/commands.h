// The page's twelve commands: the table, the argument reading and the dispatcher.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "tray_shell/mini_state.h"
#include "tray_shell/tray_ui_state.h"

namespace tray {

enum class CommandKind { Sync, Async };

struct CommandName {
  std::string_view name;
  CommandKind kind;
};

inline constexpr std::array<CommandName, 12> COMMAND_TABLE = {{
    {"start_drag", CommandKind::Sync},
    {"hide_window", CommandKind::Sync},
    {"nudge_window", CommandKind::Sync},
    {"fit_window_height", CommandKind::Sync},
    {"set_window_mode", CommandKind::Sync},
    {"get_tray_ui_state", CommandKind::Sync},
    {"update_tray_settings", CommandKind::Sync},
    {"get_daemon_info", CommandKind::Async},
    {"emergency_abort", CommandKind::Async},
    {"run_zok_reconnect", CommandKind::Async},
    {"check_environment", CommandKind::Async},
    {"run_auto_env_setup", CommandKind::Async},
}};

using Reply = shell::Result<nlohmann::json>;
using Launcher = std::function<void(shell::InvokeRequest&&)>;

// The bodies behind the names, each receiving the arguments already read.
struct CommandBodies {
  std::function<Reply(const shell::Window&)> start_drag;
  std::function<Reply(const shell::Window&)> hide_window;
  std::function<Reply(const shell::Window&, std::int32_t dx, std::int32_t dy)> nudge_window;
  std::function<Reply(const shell::Window&, double height)> fit_window_height;
  std::function<Reply(const shell::Window&, MiniState& state, bool mini)> set_window_mode;
  // Written by the dispatcher as JSON text, so that the keys keep their order.
  std::function<TrayUiState(const shell::Window&)> get_tray_ui_state;
  std::function<Reply(const shell::Window&, bool snap_enabled, std::int32_t bottom_center_margin,
                      std::uint32_t auto_collapse_sec, std::string hud_opacity)>
      update_tray_settings;
  Launcher launch_get_daemon_info;
  Launcher launch_emergency_abort;
  Launcher launch_run_zok_reconnect;
  Launcher launch_check_environment;
  Launcher launch_run_auto_env_setup;
};

// The real bodies of all twelve commands.
const CommandBodies& built_command_bodies();

// True when the request names one of the twelve commands (it is then answered); false leaves it
// to the shell's unknown-command error.
bool dispatch_command(shell::InvokeRequest&& request);
bool dispatch_command_with(shell::InvokeRequest&& request, const CommandBodies& bodies);

} // namespace tray
