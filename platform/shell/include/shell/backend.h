// The seam between the shell's core and a backend (Qt, or headless for tests).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_config.h"
#include "shell/result.h"
#include "shell/types.h"

namespace shell {

// A command's argument: a JSON object from the page, or raw bytes.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Delivers an answer to the page: ok, and the reply (or the error text) as JSON text.
using ReplyFn = std::function<void(bool ok, std::string json)>;

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Released;
};

struct MenuEntry {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct TrayConfig {
  std::vector<MenuEntry> menu;
  std::string tooltip;
  std::optional<RgbaImage> icon;
  bool menu_on_left_click = true;
};

// What a backend calls back into; every call comes on the UI thread.
class BackendHost {
public:
  virtual ~BackendHost() = default;
  virtual void ready() = 0; // the configured windows exist
  // own_origin: the calling page was served from the shell's own asset origin.
  virtual void invoke(const std::string& window_label, bool own_origin, std::string command,
                      Payload payload, ReplyFn reply) = 0;
  virtual void window_event(const std::string& window_label, const WindowEvent& event) = 0;
  virtual void menu_event(const std::string& item_id) = 0;
  virtual void tray_event(const TrayIconEvent& event) = 0;
  // The system asks the program to end (SIGTERM, SIGINT, SIGHUP: a logout, say): exit 0 through
  // the loop.
  virtual void quit_requested() = 0;
};

class Backend {
public:
  virtual ~Backend() = default;

  // On the thread that will run the loop, while the application is built.
  virtual Result<void> init(const AppConfig& config, BackendHost& host) = 0;
  // Creates the windows marked for creation, calls host.ready(), runs the loop; the exit code.
  virtual int run() = 0;
  // Any thread.
  virtual void request_exit(int code) = 0;
  virtual bool on_ui_thread() const = 0;
  // Any thread; false once the loop is gone. A task still queued when it ends is dropped.
  virtual bool post(std::function<void()> task) = 0;

  // Everything below runs on the UI thread only.
  virtual bool has_window(const std::string& label) const = 0;
  virtual Result<void> show(const std::string& label) = 0;
  virtual Result<void> hide(const std::string& label) = 0;
  virtual Result<void> unminimize(const std::string& label) = 0;
  virtual Result<void> set_focus(const std::string& label) = 0;
  virtual Result<void> center(const std::string& label) = 0;
  virtual Result<PhysicalPosition> outer_position(const std::string& label) = 0;
  virtual Result<PhysicalSize> outer_size(const std::string& label) = 0;
  virtual Result<PhysicalSize> inner_size(const std::string& label) = 0;
  virtual Result<void> set_position(const std::string& label, PhysicalPosition position) = 0;
  virtual Result<void> set_size(const std::string& label, LogicalSize size) = 0;
  virtual Result<void> set_always_on_top(const std::string& label, bool on_top) = 0;
  virtual Result<void> start_dragging(const std::string& label) = 0;
  virtual Result<double> scale_factor(const std::string& label) = 0;
  virtual Result<bool> is_visible(const std::string& label) = 0;
  virtual Result<bool> is_minimized(const std::string& label) = 0;
  virtual Result<bool> is_maximized(const std::string& label) = 0;
  virtual Result<bool> is_fullscreen(const std::string& label) = 0;
  virtual Result<std::optional<Monitor>> current_monitor(const std::string& label) = 0;
  virtual Result<std::vector<Monitor>> available_monitors() = 0;
  // Closes the window for good (a close request nobody prevented).
  virtual void close(const std::string& label) = 0;

  // To every page listener of every window, in emit order.
  virtual Result<void> emit(const std::string& event, const std::string& json) = 0;
  virtual Result<void> create_tray(const TrayConfig& tray_config) = 0;
  virtual Result<void> set_menu_item_text(const std::string& item_id, const std::string& text) = 0;
};

} // namespace shell
