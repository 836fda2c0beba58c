// A desktop test program: the Qt shell with a test page, or zok-tray's start-up with that page.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "context/app_context.h"
#include "context/asset_table.h"
#include "shell/app.h"
#include "shell/qt_backend.h"
#include "tray_shell/shell_config.h"
#include "tray_shell/start.h"

namespace {

// Shows a page from a folder on the command line in the Qt shell and prints what happens as SETUP,
// MOVED and REPORT lines. With "tray" as first argument main hands test_config to the tray's own
// start-up; otherwise it builds the app here, with handle answering the page and add_tray run from
// setup. Both routes load the page through serve, which reads this folder, so main sets it before
// either starts.
std::string page_folder;

// Serves three exact paths and answers nullopt for others. The keys start with a slash, so folder
// "/tmp/p" and "/app.js" join without a separator. The file is read anew on each request, and a
// listed file that cannot be opened gives an empty asset, not nullopt.
std::optional<shell::Asset> serve(std::string_view path) {
  static const std::pair<const char*, const char*> FILES[] = {
      {"/index.html", "text/html"}, {"/app.js", "text/javascript"}, {"/style.css", "text/css"}};
  for (const auto& [key, mime] : FILES) {
    if (path != key) continue;
    std::ifstream in(page_folder + key, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    return shell::Asset{std::vector<std::uint8_t>(text.begin(), text.end()), mime};
  }
  return std::nullopt;
}

shell::RgbaImage test_icon() {
  shell::RgbaImage icon{std::vector<std::uint8_t>(32 * 32 * 4), 32, 32};
  // Four bytes a pixel, 4096 in all; the last is alpha, so 255 makes the square opaque.
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    icon.rgba[i] = 240;
    icon.rgba[i + 1] = 160;
    icon.rgba[i + 2] = 32;
    icon.rgba[i + 3] = 255;
  }
  return icon;
}

shell::AppConfig test_config(bool second_window) {
  shell::AppConfig config;
  config.identifier = "dev.varno.shell-probe";
  config.version = "0.0.0";
  // The tray's own name and window, from its built-in context.
  const shell::AppConfig tray_config =
      tray::to_shell_config(context::build_app_context(context::builtin_asset_table()));
  config.product_name = tray_config.product_name;
  config.scheme = tray_config.scheme;
  config.host = tray_config.host;
  config.windows = tray_config.windows;
  // The copy keeps the first window's settings but needs its own label, since the permission check
  // below tells windows apart by it.
  if (second_window) {
    shell::WindowConfig other = config.windows.front();
    other.label = "main2";
    other.title = "VARNO 2";
    other.url = "index.html?w=main2";
    config.windows.push_back(other);
  }
  config.content_security_policy = "default-src 'self'; script-src 'self'; style-src 'self'";
  // The bridge, and a marker showing that what runs is what the configuration holds.
  config.page_scripts = {std::string(context::builtin_bridge_script()),
                         "window.zokProbeScript = 'from the configuration';"};
  config.assets = serve;
  // "main" may call every command, other windows only "report": an "echo" from "main2" is refused.
  config.permitted = [](std::string_view label, std::string_view command) {
    return label == "main" || command == "report";
  };
  config.default_window_icon = test_icon();
  return config;
}

// Returns true once a command has been taken and resolved; false leaves an unknown command
// unanswered here.
bool handle(shell::InvokeRequest&& request) {
  if (request.command == "echo") {
    request.resolver.resolve(std::get<nlohmann::json>(request.payload));
  } else if (request.command == "emit_test") {
    // The reply goes out before the event is emitted.
    request.resolver.resolve(nullptr);
    (void)request.window.app().emit("zok://test", nlohmann::json{{"n", 1}});
  } else if (request.command == "report") {
    // std::endl flushes, so a program reading through a pipe sees the line at once.
    std::cout << "REPORT " << std::get<nlohmann::json>(request.payload).dump() << std::endl;
    request.resolver.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

// Any step that fails ends the build with its error, which the setup callback passes on.
shell::Result<void> add_tray(shell::App& app) {
  auto quit = shell::MenuItem::create(app, "quit", "종료", true);
  if (!quit) return shell::Result<void>::fail(quit.error());
  auto menu = shell::Menu::with_items(app, {quit.value()});
  if (!menu) return shell::Result<void>::fail(menu.error());
  shell::TrayIconBuilder tray;
  tray.menu(menu.value()).tooltip("VARNO probe").icon(test_icon()).menu_on_left_click(false);
  tray.on_menu_event([](const shell::App& a, const shell::MenuEvent& e) {
    if (e.id == "quit") a.exit(0);
  });
  return tray.build(app);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: shell_probe bridge|tray PAGE_FOLDER [--second-window]\n");
    return 2;
  }
  page_folder = argv[2];
  // Recognised only as the third argument, and without effect on the tray route, which always asks
  // for one window.
  const bool second = argc > 3 && std::strcmp(argv[3], "--second-window") == 0;
  if (std::strcmp(argv[1], "tray") == 0) {
    // zok-tray's own start-up with this page in place of the built-in context.
    const auto code = tray::start_tray([] { return test_config(false); },
                                       [] { return shell::make_qt_backend(); });
    // A start-up that yields no code counts as success, 0.
    return code.value_or(0);
  }
  shell::Builder builder;
  builder.invoke_handler(handle).setup([](shell::App& app) {
    std::cout << "SETUP" << std::endl;
    // Before the page has loaded: it must wait for the page's first listen.
    (void)app.emit("zok://test", nlohmann::json{{"early", true}});
    return add_tray(app);
  });
  builder.on_window_event([](const shell::Window& window, const shell::WindowEvent& event) {
    // The kind is checked first, as position() is read only for a move.
    if (event.kind() == shell::WindowEvent::Kind::Moved)
      std::cout << "MOVED " << window.label() << " " << event.position().x << ","
                << event.position().y << std::endl;
  });
  auto app = builder.build(test_config(second), shell::make_qt_backend());
  if (!app) {
    std::fprintf(stderr, "build failed: %s\n", app.error().c_str());
    // Differs from the 2 for wrong usage, so a caller can tell the two failures apart.
    return 101;
  }
  return app.value().run();
}
