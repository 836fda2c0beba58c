// The shell's public face: builder, application handle, windows, command requests, tray and menu.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_config.h"
#include "shell/backend.h"
#include "shell/result.h"
#include "shell/types.h"

namespace shell {

namespace detail {
class Core;
bool put_state(Core& core, std::type_index type, std::shared_ptr<void> value);
void* get_state(const Core& core, std::type_index type);
} // namespace detail

class App;

// A cheap handle, usable from any thread; operations off the UI thread hop to it and wait.
class Window {
public:
  const std::string& label() const { return label_; }
  App app() const;

  Result<void> show() const;
  Result<void> hide() const;
  Result<void> unminimize() const;
  Result<void> set_focus() const;
  Result<void> center() const;
  Result<PhysicalPosition> outer_position() const;
  Result<PhysicalSize> outer_size() const;
  Result<PhysicalSize> inner_size() const;
  Result<void> set_position(PhysicalPosition position) const;
  Result<void> set_size(LogicalSize size) const;
  Result<void> set_always_on_top(bool on_top) const;
  Result<void> start_dragging() const;
  Result<double> scale_factor() const;
  Result<bool> is_visible() const;
  Result<bool> is_minimized() const;
  Result<bool> is_maximized() const;
  Result<bool> is_fullscreen() const;
  Result<std::optional<Monitor>> current_monitor() const;
  Result<std::vector<Monitor>> available_monitors() const;

private:
  friend class App;
  friend class detail::Core;
  Window(std::shared_ptr<detail::Core> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}
  std::shared_ptr<detail::Core> core_;
  std::string label_;
};

// Answers one command call once, from any thread; the answer reaches the page on the UI thread.
// A resolver dropped without an answer rejects the call with DROPPED_REPLY. Every answer can be
// written: text that is not UTF-8 has its bad bytes replaced by U+FFFD.
class Resolver {
public:
  explicit Resolver(ReplyFn deliver);
  void resolve(const nlohmann::json& reply) const;
  // A reply already written as JSON text, for replies whose key order matters.
  void resolve_json_text(std::string json) const;
  void reject(std::string_view error) const;
  bool answered() const;

  struct State;

private:
  std::shared_ptr<State> state_;
};

struct InvokeRequest {
  std::string command;
  Payload payload;
  Window window;
  Resolver resolver;
};

using InvokeHandler = std::function<bool(InvokeRequest&&)>;
using SetupFn = std::function<Result<void>(App&)>;
using WindowEventHandler = std::function<void(const Window&, const WindowEvent&)>;

class App {
public:
  // Registers a value by its type; false (the old value kept) when the type is present.
  template <class T> bool manage(T value) const {
    return detail::put_state(*core_, typeid(T), std::make_shared<T>(std::move(value)));
  }
  // Thread-safe, no UI hop; valid while the application lives.
  template <class T> T* try_state() const {
    return static_cast<T*>(detail::get_state(*core_, typeid(T)));
  }

  std::optional<Window> get_webview_window(std::string_view label) const;
  // Sends the payload, written as compact JSON, to every page listener of the event.
  Result<void> emit(std::string_view event, const nlohmann::json& payload) const;
  const std::optional<RgbaImage>& default_window_icon() const;
  // Runs the event loop until exit is requested; the exit code.
  int run() const;
  // Any thread; from now on window operations fail at once.
  void exit(int code) const;

private:
  friend class Window;
  friend class Builder;
  friend class detail::Core;
  friend class MenuItem;
  friend class TrayIconBuilder;
  friend struct Menu;
  explicit App(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::Core> core_;
};

class Builder {
public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  template <class T> Builder& manage(T value) {
    put_state(typeid(T), std::make_shared<T>(std::move(value)));
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupFn setup);
  Builder& on_window_event(WindowEventHandler handler);
  Result<App> build(AppConfig config, std::unique_ptr<Backend> backend);

private:
  void put_state(std::type_index type, std::shared_ptr<void> value);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Tray menu pieces. Items are plain text entries identified by their id.
class MenuItem {
public:
  static Result<MenuItem> create(const App& app, std::string id, std::string text, bool enabled);
  const std::string& id() const { return entry_.id; }
  const MenuEntry& entry() const { return entry_; }
  // Relabels the item in the menu it is in.
  Result<void> set_text(std::string text) const;

private:
  MenuItem(std::shared_ptr<detail::Core> core, MenuEntry entry)
      : core_(std::move(core)), entry_(std::move(entry)) {}
  std::shared_ptr<detail::Core> core_;
  MenuEntry entry_;
};

struct Menu {
  static Result<Menu> with_items(const App& app, std::vector<MenuItem> items);
  std::vector<MenuItem> items;
};

struct MenuEvent {
  std::string id;
};

class TrayIconBuilder {
public:
  TrayIconBuilder& menu(Menu menu);
  TrayIconBuilder& tooltip(std::string text);
  TrayIconBuilder& icon(RgbaImage image);
  TrayIconBuilder& menu_on_left_click(bool opens);
  TrayIconBuilder& on_menu_event(std::function<void(const App&, const MenuEvent&)> handler);
  TrayIconBuilder&
  on_tray_icon_event(std::function<void(const App&, const TrayIconEvent&)> handler);
  // Without a tray host this still succeeds; the icon appears once a host does.
  Result<void> build(const App& app);

private:
  TrayConfig tray_config_;
  std::function<void(const App&, const MenuEvent&)> menu_handler_;
  std::function<void(const App&, const TrayIconEvent&)> icon_handler_;
};

// Texts the shell answers with on its own.
inline constexpr const char* DROPPED_REPLY = "the command ended without a reply";
inline constexpr const char* UNWRITABLE_REPLY = "the command's reply could not be written";
inline constexpr const char* EXITING = "the application is exiting";

// The one way the program ends once other threads may run: the shared runtime cancels the jobs
// not yet started and joins its workers, then the process ends with code at once, without the
// static destructors that threads still running (blocking jobs, snap workers, the first-run
// thread) could meet half destroyed. The backend's run() has already closed its windows and web
// profile by then, which writes the page's storage out.
[[noreturn]] void shutdown_and_end_process(int code);

// The rejection of a call whose handler or task threw; what: the exception's text.
std::string command_failure_text(std::string_view command, std::string_view what);

} // namespace shell
