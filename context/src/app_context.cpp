// The built-in configuration, product information and the assembly of AppContext.
#include "context/app_context.h"

#include <utility>

namespace context {
namespace {

constexpr std::string_view PRODUCT_NAME = "VARNO";
constexpr std::string_view VERSION = ZOK_VERSION; // the project's, from CMake

} // namespace

BuiltinConfig build_builtin_config() {
  BuiltinConfig config;
  config.product_name = PRODUCT_NAME;
  config.version = VERSION;
  config.identifier = "com.varno.tray";
  config.frontend_dist = "../src/tray";
  config.with_global_bridge = true;
  config.windows = {WindowSettings{}};
  config.csp = build_content_security_policy();
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.ico"};
  return config;
}

ProductInfo build_product_info() {
  ProductInfo info;
  info.name = PRODUCT_NAME;
  // The built-in text is a valid version; the default stays only if someone breaks it.
  info.version = parse_semver(VERSION).value_or(SemVer{});
  info.authors = "VARNO";
  info.description = "AI 코딩 에이전트의 작업과 토큰 비용을 보여 주는 트레이 앱";
  info.package_name = "zok-tray";
  return info;
}

AppContext build_app_context(AssetTable assets) {
  AppContext context;
  context.config = build_builtin_config();
  context.assets = std::move(assets);
  context.default_window_icon = load_default_window_icon();
  context.product_info = build_product_info();
  context.permissions = build_permission_table();
  context.global_scripts = {std::string(builtin_bridge_script())};
  return context;
}

std::function<AppContext()> context_builder_closure(AssetTable assets) {
  return [assets]() { return build_app_context(assets); };
}

} // namespace context
