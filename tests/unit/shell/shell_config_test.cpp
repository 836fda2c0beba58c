// The adapter from the built context to the shell: the scripts that run are the context's own.
#include <gtest/gtest.h>

#include "context/app_context.h"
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

} // namespace
