// AppConfig: everything the shell must know before the user interface exists.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/types.h"

namespace shell {

// The program supplies its windows; what is not said here is a plain, shown, decorated window.
struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;    // a path on the shell's own asset origin, "index.html?w=2" say
  double width = 800; // logical pixels
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool create = true; // created when the loop starts
};

struct Asset {
  std::vector<std::uint8_t> bytes; // already decoded
  std::string mime;
};

// Looks up a request path such as "/index.html"; none when the origin has no such file.
using AssetResolver = std::function<std::optional<Asset>(std::string_view path)>;
// Whether the page of the window with this label may invoke this command.
using PermissionCheck =
    std::function<bool(std::string_view window_label, std::string_view command)>;

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier; // names the persistent web profile
  // The page's own origin, scheme://host: a custom scheme the backend registers before its
  // user interface exists, and the host it serves the assets on.
  std::string scheme;
  std::string host;
  std::vector<WindowConfig> windows;
  std::string content_security_policy; // inserted into every HTML document served
  // Run in every document, in this order, before the page's own scripts (the bridge script,
  // whose hash the policy carries).
  std::vector<std::string> page_scripts;
  AssetResolver assets;
  PermissionCheck permitted;
  std::optional<RgbaImage> default_window_icon;
};

} // namespace shell
