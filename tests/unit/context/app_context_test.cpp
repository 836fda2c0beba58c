// The assembled application context: window "main", product information and the builder.
#include <gtest/gtest.h>

#include "context/app_context.h"

namespace {

TEST(AppContext, WindowMainDiffersFromDefaultsOnlyWhereIntended) {
  auto config = context::build_builtin_config();
  // Stops the test here on a wrong count, since the next line indexes the first window.
  ASSERT_EQ(config.windows.size(), 1u);
  const context::WindowSettings& w = config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "VARNO");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 420);
  EXPECT_EQ(w.height, 560);
  EXPECT_EQ(w.min_width, 300);
  EXPECT_EQ(w.min_height, 42);
  // The members are checked as one expression, so a failure here says that some member is set but
  // not which one.
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y || w.theme);
  EXPECT_TRUE(w.transparent && w.resizable && w.visible && w.focus && w.maximizable &&
              w.minimizable && w.closable);
  EXPECT_FALSE(w.decorations || w.shadow || w.center || w.always_on_top || w.skip_taskbar ||
               w.fullscreen || w.maximized || w.visible_on_all_workspaces || w.content_protected);
}

TEST(AppContext, ConfigurationAndProductInfo) {
  auto config = context::build_builtin_config();
  EXPECT_EQ(config.product_name, "VARNO");
  EXPECT_EQ(config.version, "2.0.0");
  EXPECT_EQ(config.frontend_dist, "../src/tray");
  EXPECT_TRUE(config.with_global_bridge);
  // Two dots mean an identifier of three dot-separated parts.
  EXPECT_EQ(std::count(config.identifier.begin(), config.identifier.end(), '.'), 2);
  EXPECT_EQ(config.csp, context::build_content_security_policy());

  auto info = context::build_product_info();
  EXPECT_EQ(info.name, "VARNO");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(info.version, (context::SemVer{2, 0, 0, "", ""}));
  EXPECT_EQ(info.authors, "VARNO");
  EXPECT_EQ(info.package_name, "zok-tray");
  EXPECT_FALSE(info.description.empty());
}

TEST(AppContext, BuilderAssemblesTheGivenAssetsAndTheBridge) {
  auto assets = context::builtin_asset_table();
  // The closure is made first and builds the context only when run is called.
  auto run = context::context_builder_closure(assets);
  context::AppContext built = run();
  // Compares addresses, not contents: the context must refer to the very entries of the table
  // passed in, not to a copy of them.
  EXPECT_EQ(built.assets.entries().data(), assets.entries().data());
  EXPECT_EQ(built.global_scripts,
            std::vector<std::string>{std::string(context::builtin_bridge_script())});
  EXPECT_EQ(built.permissions.grants.size(), context::build_permission_table().grants.size());
  // Two empty optionals would compare equal, so the has_value check that follows is what proves an
  // icon was loaded.
  EXPECT_EQ(built.default_window_icon, context::load_default_window_icon());
  EXPECT_TRUE(built.default_window_icon.has_value());
}

} // namespace
