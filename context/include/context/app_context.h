// AppContext: everything the shell needs before the user interface exists, and its builder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/asset_table.h"
#include "context/csp.h"
#include "context/permissions.h"
#include "context/rgba_image.h"
#include "context/semver.h"

namespace context {

struct WindowSettings {
  std::string label = "main";
  std::string title = "VARNO";
  std::string url = "index.html"; // served from the asset table as "/index.html"
  double width = 420;             // logical pixels
  double height = 560;
  std::optional<double> min_width = 300;
  std::optional<double> min_height = 42;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x; // none: the system places the window
  std::optional<double> y;
  bool center = false;
  bool transparent = true;
  bool decorations = false;
  bool shadow = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  std::optional<std::string> theme; // none: follows the system
};

struct BuiltinConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist; // the page sources, relative to the native project folder
  bool with_global_bridge = true;
  std::vector<WindowSettings> windows;
  CspMap csp;
  std::vector<std::string> bundle_icons; // installer packaging only
};

struct ProductInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  BuiltinConfig config;
  std::vector<std::string> global_scripts; // the bridge script, once
  std::optional<RgbaImage> default_window_icon;
  ProductInfo product_info;
  AssetTable assets;
  PermissionTable permissions;
};

BuiltinConfig build_builtin_config();
ProductInfo build_product_info();

// The executable's icon at the system icon size; none when it cannot be read.
std::optional<RgbaImage> load_default_window_icon();

// Never fails: an icon that cannot be read is simply absent.
AppContext build_app_context(AssetTable assets);

// The body of the context thread: builds the context from the captured table.
std::function<AppContext()> context_builder_closure(AssetTable assets);

} // namespace context
