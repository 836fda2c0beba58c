// PermissionTable: the permission manifests and the grant table of window "main".
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace context {

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
};

struct PermissionManifest {
  std::string name; // "" for our own commands, else the shell group's name
  std::vector<Permission> permissions;
  std::vector<std::string> default_set; // permission identifiers; empty when there is none
  bool has_default_set = false;
  const Permission* find(std::string_view identifier) const;
};

enum class ExecutionContext { local, remote };

struct CommandKey {
  std::string command;
  ExecutionContext context = ExecutionContext::local;
  auto operator<=>(const CommandKey&) const = default;
};

struct GrantEntry {
  std::vector<std::string> windows;  // window label patterns
  std::vector<std::string> webviews; // webview label patterns
  std::optional<std::uint64_t> scope_id;
  bool operator==(const GrantEntry&) const = default;
};

// The twelve commands the page calls.
inline constexpr std::string_view OWN_COMMANDS[] = {
    "check_environment",  "emergency_abort", "fit_window_height", "get_daemon_info",
    "get_tray_ui_state",  "hide_window",     "nudge_window",      "run_zok_reconnect",
    "run_auto_env_setup", "set_window_mode", "start_drag",        "update_tray_settings",
};

// A shell operation's command name: "<group>|<operation>", e.g. "event|listen".
std::string shell_command(std::string_view group, std::string_view operation);

struct PermissionTable {
  PermissionManifest own;
  std::string combined_default_name;             // "core:default"
  std::vector<std::string> combined_default_set; // the nine groups' default sets
  std::vector<PermissionManifest> groups;        // the shell's nine operation groups
  std::map<CommandKey, std::vector<GrantEntry>> grants;

  // Whether a page served from our own assets in this window may invoke this command. Labels
  // match exactly: the patterns carry no wildcards.
  bool is_granted(std::string_view window_label, std::string_view command,
                  std::string_view webview_label = {}) const;
  const PermissionManifest* group(std::string_view name) const;
};

PermissionTable build_permission_table();

} // namespace context
