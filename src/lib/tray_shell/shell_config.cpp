// The adapter between the application context and the shell: windows, policy, assets, grants.
#include "tray_shell/shell_config.h"

#include <memory>
#include <string>

#include "context/csp.h"

namespace tray {

namespace {

// Turns the built context into the shell's configuration, window by window and then the rest. The
// context arrives by value, so page scripts, grants and icon pixels can be moved out of it. What
// the shell asks for later, assets and permissions, goes into callbacks that own their tables and
// so outlive the context.
shell::WindowConfig to_window(const context::WindowSettings& w) {
  shell::WindowConfig out;
  out.label = w.label;
  out.title = w.title;
  out.url = w.url;
  out.width = w.width;
  out.height = w.height;
  out.min_width = w.min_width;
  out.min_height = w.min_height;
  out.max_width = w.max_width;
  out.max_height = w.max_height;
  out.resizable = w.resizable;
  out.decorations = w.decorations;
  out.transparent = w.transparent;
  out.shadow = w.shadow;
  out.visible = w.visible;
  out.focus = w.focus;
  out.always_on_top = w.always_on_top;
  out.skip_taskbar = w.skip_taskbar;
  return out;
}

} // namespace

shell::AppConfig to_shell_config(context::AppContext context) {
  shell::AppConfig config;
  config.product_name = context.product_info.name;
  config.version = context.config.version;
  config.identifier = context.config.identifier;
  config.scheme = std::string(context::SHELL_SCHEME);
  config.host = std::string(context::SHELL_HOST);
  for (const auto& w : context.config.windows)
    config.windows.push_back(to_window(w));
  config.content_security_policy =
      context::render_document_policy(context.config.csp, context.assets.global_script_hashes());
  config.page_scripts = std::move(context.global_scripts);
  // An unknown path and an entry that fails to decode give the same empty answer. Decoding happens
  // on each request, and the entry pointer is used only within the call.
  config.assets = [table = context.assets](std::string_view path) -> std::optional<shell::Asset> {
    const context::AssetEntry* entry = table.find(path);
    if (!entry) return std::nullopt;
    auto bytes = context::decode_asset(*entry);
    if (!bytes) return std::nullopt;
    return shell::Asset{std::move(*bytes), std::string(entry->mime)};
  };
  // Copies of the callback share this one read-only table, and the last copy frees it.
  auto grants = std::make_shared<const context::PermissionTable>(std::move(context.permissions));
  config.permitted = [grants](std::string_view label, std::string_view command) {
    return grants->is_granted(label, command);
  };
  // Only the pixels are moved, so width and height can still be read from the same icon.
  if (context.default_window_icon)
    config.default_window_icon =
        shell::RgbaImage{std::move(context.default_window_icon->rgba),
                         context.default_window_icon->width, context.default_window_icon->height};
  return config;
}

} // namespace tray
