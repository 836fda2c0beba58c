// The permission manifests (ours and the shell's nine groups) and the grant table of "main".
#include "context/permissions.h"

#include <algorithm>
#include <span>

namespace context {
namespace {

// Builds the table that says which commands window "main" may call, and answers lookups against
// it. Static lists of operation names become manifests of named permissions;
// build_permission_table then turns the allow permissions into grants keyed by command and
// execution context. is_granted reads only those grants, so a manifest entry has no effect until
// grant has processed it. A command without a grant is refused.
constexpr std::string_view MAIN_WINDOW = "main";
// Recorded in the table as a name only; the grants themselves come from walking the group
// manifests.
constexpr std::string_view COMBINED_DEFAULT = "core:default";

// Both members are views onto constant data with static storage, so copying a group copies no
// strings and nothing can dangle.
struct OperationGroup {
  std::string_view name;
  std::span<const std::string_view> operations;
};

// The shell's operations that a page may be granted; our shell refuses those it does not offer.
constexpr std::string_view APP_OPERATIONS[] = {
    "name",          "version",           "identifier",      "bundle_type",
    "shell_version", "register_listener", "remove_listener", "supports_multiple_windows",
};
constexpr std::string_view EVENT_OPERATIONS[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view IMAGE_OPERATIONS[] = {"from_bytes", "from_path", "from_rgba", "rgba",
                                                 "size"};
constexpr std::string_view MENU_OPERATIONS[] = {
    "new",
    "create_default",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "is_checked",
    "set_checked",
    "set_icon",
    "set_accelerator",
    "popup",
    "set_as_app_menu",
    "set_as_window_menu",
    "set_as_help_menu",
    "set_as_window_list_menu",
};
constexpr std::string_view PATH_OPERATIONS[] = {
    "basename",  "dirname", "extname",           "is_absolute",     "join",
    "normalize", "resolve", "resolve_directory", "resolve_program",
};
constexpr std::string_view RESOURCE_OPERATIONS[] = {"close"};
constexpr std::string_view TRAY_OPERATIONS[] = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_icon_template",
    "set_menu",
    "remove_menu",
    "set_tooltip",
    "remove_tooltip",
    "set_title",
    "remove_title",
    "set_visible",
    "is_visible",
    "set_show_menu_on_left_click",
    "show_menu_on_left_click",
    "show_menu",
};
constexpr std::string_view WEBVIEW_OPERATIONS[] = {"list", "position", "size", "toggle_devtools"};
// Queries only, plus the title bar's maximise toggle: nothing that moves, sizes or shows.
constexpr std::string_view WINDOW_OPERATIONS[] = {
    "list",
    "scale_factor",
    "inner_position",
    "outer_position",
    "inner_size",
    "outer_size",
    "is_fullscreen",
    "is_minimized",
    "is_maximized",
    "is_focused",
    "is_decorated",
    "is_resizable",
    "is_maximizable",
    "is_minimizable",
    "is_closable",
    "is_visible",
    "is_enabled",
    "is_always_on_top",
    "is_on_all_workspaces",
    "title",
    "theme",
    "current_monitor",
    "primary_monitor",
    "monitor_from_point",
    "available_monitors",
    "cursor_position",
    "size_constraints",
    "toggle_maximize",
};

// Each row becomes a manifest whose whole operation list is its default set, and
// build_permission_table grants every default set. Adding a name to one of these arrays is
// therefore enough to open that operation to "main". Row order is also the order of the groups and
// of the combined default set.
constexpr OperationGroup SHELL_GROUPS[] = {
    {"app", APP_OPERATIONS},   {"event", EVENT_OPERATIONS},     {"image", IMAGE_OPERATIONS},
    {"menu", MENU_OPERATIONS}, {"path", PATH_OPERATIONS},       {"resources", RESOURCE_OPERATIONS},
    {"tray", TRAY_OPERATIONS}, {"webview", WEBVIEW_OPERATIONS}, {"window", WINDOW_OPERATIONS},
};

// Used for permission identifiers only; the command keeps its underscores. For example, "emit_to"
// gives the identifier "allow-emit-to" but the command "event|emit_to".
std::string dashed(std::string_view name) {
  std::string text(name);
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// Every command gets an allow and a deny permission. No default set is filled here, so
// grant_default_set would find nothing to grant and build_permission_table looks these up by
// identifier instead.
PermissionManifest own_manifest() {
  PermissionManifest manifest;
  for (std::string_view command : OWN_COMMANDS) {
    manifest.permissions.push_back(
        {"allow-" + dashed(command), std::nullopt, {std::string(command)}, {}});
    // The command sits in the last list, which grant does not read, so this permission never opens
    // anything.
    manifest.permissions.push_back(
        {"deny-" + dashed(command), std::nullopt, {}, {std::string(command)}});
  }
  return manifest;
}

PermissionManifest group_manifest(const OperationGroup& group) {
  PermissionManifest manifest;
  manifest.name = group.name;
  manifest.has_default_set = true;
  for (std::string_view operation : group.operations) {
    std::string id = "allow-" + dashed(operation);
    // The identifier is copied here and moved on the next line; swapping the two would store an
    // emptied identifier in the permission.
    manifest.permissions.push_back({id, std::nullopt, {shell_command(group.name, operation)}, {}});
    manifest.default_set.push_back(std::move(id));
  }
  return manifest;
}

// Appends rather than replaces, so granting a command twice leaves two equal entries. The webview
// list stays empty, so these grants match by window label alone.
void grant(PermissionTable& table, const Permission& permission) {
  for (const std::string& command : permission.commands_allow)
    table.grants[{command, ExecutionContext::local}].push_back(
        GrantEntry{{std::string(MAIN_WINDOW)}, {}, std::nullopt});
}

void grant_default_set(PermissionTable& table, const PermissionManifest& manifest) {
  // An identifier that the manifest does not define is skipped without an error.
  for (const std::string& id : manifest.default_set)
    if (const Permission* permission = manifest.find(id)) grant(table, *permission);
}

} // namespace

// Null when nothing matches. The pointer refers into the permissions vector, so it is good only
// until that vector changes.
const Permission* PermissionManifest::find(std::string_view identifier) const {
  for (const Permission& permission : permissions)
    if (permission.identifier == identifier) return &permission;
  return nullptr;
}

// Grants are stored under this exact spelling, such as "menu|popup", so a lookup for a shell
// operation must pass the same form.
std::string shell_command(std::string_view group, std::string_view operation) {
  return std::string(group) + "|" + std::string(operation);
}

const PermissionManifest* PermissionTable::group(std::string_view name) const {
  for (const PermissionManifest& manifest : groups)
    if (manifest.name == name) return &manifest;
  return nullptr;
}

bool PermissionTable::is_granted(std::string_view window_label, std::string_view command,
                                 std::string_view webview_label) const {
  // Only the local context is consulted; a grant stored under another context would not count
  // here.
  auto it = grants.find(CommandKey{std::string(command), ExecutionContext::local});
  if (it == grants.end()) return false;
  // Labels are compared whole and case-sensitively, with no wildcards.
  auto matches = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::find(patterns.begin(), patterns.end(), label) != patterns.end();
  };
  // One matching entry is enough, by window or by webview. An empty webview label skips the
  // webview test, leaving the window label to decide.
  for (const GrantEntry& entry : it->second)
    if (matches(entry.windows, window_label) ||
        (!webview_label.empty() && matches(entry.webviews, webview_label)))
      return true;
  return false;
}

PermissionTable build_permission_table() {
  PermissionTable table;
  table.own = own_manifest();
  table.combined_default_name = COMBINED_DEFAULT;
  for (const OperationGroup& group : SHELL_GROUPS)
    table.combined_default_set.push_back(std::string(group.name) + ":default");
  for (const OperationGroup& group : SHELL_GROUPS)
    table.groups.push_back(group_manifest(group));

  // Window "main": our twelve allow permissions, the combined default set, and the event
  // operations once more.
  for (std::string_view command : OWN_COMMANDS)
    grant(table, *table.own.find("allow-" + dashed(command)));
  // Needs the groups filled by the loop above, since the default sets live in their manifests.
  for (const PermissionManifest& manifest : table.groups)
    grant_default_set(table, manifest);
  // Adds a second entry for each event command, which leaves the answers of is_granted unchanged.
  // The dereference relies on SHELL_GROUPS having an "event" row.
  grant_default_set(table, *table.group("event"));
  return table;
}

} // namespace context
