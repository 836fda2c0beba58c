// The permission manifests, the grant table of window "main" and the grant check.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "context/permissions.h"

namespace {

using context::build_permission_table;
using context::CommandKey;
using context::ExecutionContext;
using context::GrantEntry;

struct GroupCount {
  const char* group;
  std::size_t keys;
};

// The counts add up to 97. With the 12 own commands that makes the 109 grants expected further
// down, so a change here must be carried over to that total.
constexpr GroupCount SHELL_GROUP_COUNTS[] = {
    {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 9},
    {"resources", 1}, {"tray", 16}, {"webview", 4}, {"window", 28},
};

// Counts grants whose command starts with prefix: rfind with position 0 can match only at the
// start. Callers include the "|" in the prefix, so a group can't also match a longer group name
// that begins the same way.
std::size_t keys_with_prefix(const context::PermissionTable& table, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& [key, entries] : table.grants)
    n += key.command.rfind(prefix, 0) == 0;
  return n;
}

TEST(PermissionTable, OwnManifestHasAllowAndDenyPerCommandOnly) {
  auto table = build_permission_table();
  // Twelve commands with one allow and one deny permission each.
  EXPECT_EQ(table.own.permissions.size(), 24u);
  EXPECT_FALSE(table.own.has_default_set);
  EXPECT_TRUE(table.own.default_set.empty());
  struct Case {
    const char* command;
    const char* allow;
    const char* deny;
  };
  // Commands use underscores and permission ids use hyphens, so start_drag pairs with
  // allow-start-drag and deny-start-drag.
  const Case cases[] = {
      {"check_environment", "allow-check-environment", "deny-check-environment"},
      {"emergency_abort", "allow-emergency-abort", "deny-emergency-abort"},
      {"fit_window_height", "allow-fit-window-height", "deny-fit-window-height"},
      {"get_daemon_info", "allow-get-daemon-info", "deny-get-daemon-info"},
      {"get_tray_ui_state", "allow-get-tray-ui-state", "deny-get-tray-ui-state"},
      {"hide_window", "allow-hide-window", "deny-hide-window"},
      {"nudge_window", "allow-nudge-window", "deny-nudge-window"},
      {"run_zok_reconnect", "allow-run-zok-reconnect", "deny-run-zok-reconnect"},
      {"run_auto_env_setup", "allow-run-auto-env-setup", "deny-run-auto-env-setup"},
      {"set_window_mode", "allow-set-window-mode", "deny-set-window-mode"},
      {"start_drag", "allow-start-drag", "deny-start-drag"},
      {"update_tray_settings", "allow-update-tray-settings", "deny-update-tray-settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto* allow = table.own.find(c.allow);
    const auto* deny = table.own.find(c.deny);
    // Both pointers are dereferenced below, so a missing permission ends the test here.
    ASSERT_NE(allow, nullptr);
    ASSERT_NE(deny, nullptr);
    // The two permissions mirror each other: each names its one command in its own list and leaves
    // the opposite list empty.
    EXPECT_EQ(allow->commands_allow, std::vector<std::string>{c.command});
    EXPECT_TRUE(allow->commands_deny.empty());
    EXPECT_EQ(deny->commands_deny, std::vector<std::string>{c.command});
    EXPECT_TRUE(deny->commands_allow.empty());
    EXPECT_FALSE(allow->description.has_value());
    EXPECT_FALSE(deny->description.has_value());
    // A command needs more than a manifest entry: it must also have a key in the grant table,
    // under the local context.
    EXPECT_EQ(table.grants.count(CommandKey{c.command, ExecutionContext::local}), 1u);
  }
}

TEST(PermissionTable, ShellGroupsHaveDefaultSetsOfTheirSize) {
  auto table = build_permission_table();
  // Equal sizes here, plus the lookup of every listed group below, rule out a group that the list
  // doesn't know.
  ASSERT_EQ(table.groups.size(), std::size(SHELL_GROUP_COUNTS));
  ASSERT_EQ(table.combined_default_set.size(), std::size(SHELL_GROUP_COUNTS));
  for (const GroupCount& g : SHELL_GROUP_COUNTS) {
    SCOPED_TRACE(g.group);
    const auto* manifest = table.group(g.group);
    ASSERT_NE(manifest, nullptr);
    EXPECT_TRUE(manifest->has_default_set);
    EXPECT_EQ(manifest->default_set.size(), g.keys);
    // Each id in a default set must resolve to a permission in the same manifest, so a misspelt id
    // fails here.
    for (const std::string& id : manifest->default_set)
      EXPECT_NE(manifest->find(id), nullptr);
    // Ties the two sides together: the grant table must hold as many "group|" keys as the group's
    // default set has ids.
    EXPECT_EQ(keys_with_prefix(table, std::string(g.group) + "|"), g.keys);
    // The combined set refers to a group's defaults by a single id, such as "tray:default",
    // instead of listing its permissions.
    EXPECT_NE(std::find(table.combined_default_set.begin(), table.combined_default_set.end(),
                        std::string(g.group) + ":default"),
              table.combined_default_set.end());
  }
}

TEST(PermissionTable, GrantTableHoldsOneOrTwoMainEntriesPerLocalKey) {
  auto table = build_permission_table();
  // 97 shell keys and 12 own commands.
  EXPECT_EQ(table.grants.size(), 109u);
  // Names the window "main" and leaves the other two members empty.
  const GrantEntry main_only{{"main"}, {}, std::nullopt};
  for (const auto& [key, entries] : table.grants) {
    SCOPED_TRACE(key.command);
    EXPECT_EQ(key.context, ExecutionContext::local);
    // The four event keys carry two identical entries and every other key carries one. The whole
    // vector is compared, so an additional window or a differing entry fails.
    std::size_t expected = key.command.rfind("event|", 0) == 0 ? 2u : 1u;
    EXPECT_EQ(entries, std::vector<GrantEntry>(expected, main_only));
  }
}

TEST(PermissionTable, OnlyWindowMainMayInvokeGrantedNames) {
  auto table = build_permission_table();
  struct Case {
    const char* window;
    std::string command;
    bool granted;
  };
  // Both names must match exactly. "main2" and "mainwindow" show that a shared prefix is not
  // enough, and "Main" that case counts. "allow-start-drag" is a permission id, not a command, so
  // it is refused. The last two name window commands that have no grant, although other commands
  // of that group do.
  const Case cases[] = {
      {"main", "start_drag", true},
      {"main", "update_tray_settings", true},
      {"main", context::shell_command("event", "listen"), true},
      {"main", context::shell_command("window", "toggle_maximize"), true},
      {"main2", "start_drag", false},
      {"mainwindow", "get_daemon_info", false},
      {"Main", "get_daemon_info", false},
      {"", "get_daemon_info", false},
      {"main2", context::shell_command("event", "listen"), false},
      {"main", "start-drag", false},
      {"main", "get_daemon_infos", false},
      {"main", "allow-start-drag", false},
      {"main", "", false},
      {"main", context::shell_command("window", "set_position"), false},
      {"main", context::shell_command("window", "show"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.command);
    EXPECT_EQ(table.is_granted(c.window, c.command), c.granted);
  }
  // Walks the program's own list, so a command added to OWN_COMMANDS without a grant fails here.
  for (std::string_view command : context::OWN_COMMANDS)
    EXPECT_TRUE(table.is_granted("main", command));
}

} // namespace
