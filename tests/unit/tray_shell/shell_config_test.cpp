// The adapter from the built context to the shell: the scripts that run are the context's own,
// and the commands it grants are the command table's.
#include <gtest/gtest.h>

#include <set>

#include "context/app_context.h"
#include "context/csp.h"
#include "context/permissions.h"
#include "tray_shell/commands.h"
#include "tray_shell/shell_config.h"

namespace {

TEST(ShellConfig, ThePageScriptsAreTheContextsGlobalScripts) {
  auto context = context::build_app_context(context::builtin_asset_table());
  const auto scripts = context.global_scripts;
  ASSERT_FALSE(scripts.empty());
  const shell::AppConfig config = tray::to_shell_config(std::move(context));
  EXPECT_EQ(config.page_scripts, scripts);
  EXPECT_EQ(config.page_scripts.front(), std::string(context::builtin_bridge_script()));
}

// The origin the context's policy and grants speak of is the one the shell serves.
TEST(ShellConfig, ThePagesOriginIsTheContexts) {
  const shell::AppConfig config =
      tray::to_shell_config(context::build_app_context(context::builtin_asset_table()));
  EXPECT_EQ(config.scheme, context::SHELL_SCHEME);
  EXPECT_EQ(config.host, context::SHELL_HOST);
  EXPECT_EQ(config.scheme + "://" + config.host, context::SHELL_ORIGIN);
}

TEST(ShellConfig, TheGrantedCommandsAreTheTablesRows) {
  std::set<std::string_view> rows, granted;
  for (const auto& row : tray::command_table())
    rows.insert(row.name);
  for (std::string_view command : context::OWN_COMMANDS)
    granted.insert(command);
  EXPECT_EQ(granted, rows);
}

} // namespace
