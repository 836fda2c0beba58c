// App, Window, Builder, Resolver and the tray pieces: thin handles over the core.
#include <atomic>

#include "core.h"
#include "event_name.h"
#include "json_text.h"
#include "os/exit.h"
#include "os/utf8.h"
#include "shell/runtime.h"

namespace shell {

using detail::Core;

// Implements the public handles, which mostly forward to a shared Core and its backend. A Builder
// collects state and handlers, then build moves them into a new Core and initialises the backend.
// From then on, calls on the backend are wrapped in closures that hold their own copies of the
// arguments and go through Core::on_ui, which hands back the result. A Resolver stands apart: it
// shares a State that delivers one answer to a call. When the process is ended from here, the
// shared runtime is shut down first.
void shutdown_and_end_process(int code) {
  shutdown_shared_runtime();
  os::end_process(code);
}

std::string command_failure_text(std::string_view command, std::string_view what) {
  return "command `" + std::string(command) + "` failed: " + std::string(what);
}

// ---- Resolver

struct Resolver::State {
  explicit State(ReplyFn fn) : deliver(std::move(fn)) {}
  // Runs when the last holder of the State lets go. A call still unanswered is then rejected with
  // DROPPED_REPLY; after an answer, send returns at once. The catch is needed because an exception
  // leaving a destructor would end the process.
  ~State() {
    try {
      send(false, [] { return detail::json_text(DROPPED_REPLY); });
    } catch (...) {
      // Nothing is left to tell: the page or the loop is gone.
    }
  }

  // The answer is written first and only then claimed, so a reply that cannot be written still
  // leaves the call to be answered.
  template <class Serialise> void send(bool ok, Serialise serialise) {
    // Only saves the work of writing a late answer; the exchange below is what decides.
    if (answered.load()) return;
    std::string json;
    try {
      json = serialise();
    } catch (...) {
      // An answer that cannot be written turns into a rejection, even when it came from resolve.
      ok = false;
      json = detail::json_text(UNWRITABLE_REPLY);
    }
    // exchange returns the previous value, so of two threads that both got this far one sees false
    // and delivers, and the other's text is dropped.
    if (!answered.exchange(true)) deliver(ok, std::move(json));
  }

  ReplyFn deliver;
  std::atomic<bool> answered{false};
};

Resolver::Resolver(ReplyFn deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

void Resolver::resolve(const nlohmann::json& reply) const {
  // Capturing by reference is enough, since send runs the lambda before it returns.
  state_->send(true, [&reply] { return detail::json_text(reply); });
}

void Resolver::reject(std::string_view error) const {
  state_->send(false, [error] { return detail::json_text(std::string(error)); });
}

void Resolver::resolve_json_text(std::string json) const {
  // Well-formed text, nearly every reply, goes on as it is, without a copy.
  state_->send(true, [&json] {
    // The move empties json, which is fine because send calls the lambda at most once. Only the
    // encoding is checked, not whether the text is JSON.
    return os::is_valid_utf8(json) ? std::move(json) : os::decode_utf8_lossy(json);
  });
}

bool Resolver::answered() const {
  return state_->answered.load();
}

// ---- Window

App Window::app() const {
  return App(core_);
}

namespace {
// The lookup and the operation share one on_ui closure, so a missing window gives "window main not
// found" and the backend's operation is not called. The closure's copy of core keeps the Core
// alive until it has run.
template <class R, class F>
R window_call(const std::shared_ptr<Core>& core, const std::string& label, F op) {
  return core->on_ui<R>([core, label, op]() -> R {
    if (!core->backend().has_window(label)) return R::fail("window " + label + " not found");
    return op(core->backend(), label);
  });
}
} // namespace

// In the arguments, l is the lambda's own label parameter, not a variable of the calling method.
// The [=] copies the others, so set_size(l, size) works on a copy of size.
#define SHELL_WINDOW_OP(R, name, ...)                                                              \
  window_call<R>(core_, label_,                                                                    \
                 [=](Backend& b, const std::string& l) { return b.name(__VA_ARGS__); })

Result<void> Window::show() const {
  return SHELL_WINDOW_OP(Result<void>, show, l);
}
Result<void> Window::hide() const {
  return SHELL_WINDOW_OP(Result<void>, hide, l);
}
Result<void> Window::unminimize() const {
  return SHELL_WINDOW_OP(Result<void>, unminimize, l);
}
Result<void> Window::set_focus() const {
  return SHELL_WINDOW_OP(Result<void>, set_focus, l);
}
Result<void> Window::center() const {
  return SHELL_WINDOW_OP(Result<void>, center, l);
}
Result<PhysicalPosition> Window::outer_position() const {
  return SHELL_WINDOW_OP(Result<PhysicalPosition>, outer_position, l);
}
Result<PhysicalSize> Window::outer_size() const {
  return SHELL_WINDOW_OP(Result<PhysicalSize>, outer_size, l);
}
Result<PhysicalSize> Window::inner_size() const {
  return SHELL_WINDOW_OP(Result<PhysicalSize>, inner_size, l);
}
Result<void> Window::set_position(PhysicalPosition position) const {
  return SHELL_WINDOW_OP(Result<void>, set_position, l, position);
}
Result<void> Window::set_size(LogicalSize size) const {
  return SHELL_WINDOW_OP(Result<void>, set_size, l, size);
}
Result<void> Window::set_always_on_top(bool on_top) const {
  return SHELL_WINDOW_OP(Result<void>, set_always_on_top, l, on_top);
}
Result<void> Window::start_dragging() const {
  return SHELL_WINDOW_OP(Result<void>, start_dragging, l);
}
Result<double> Window::scale_factor() const {
  return SHELL_WINDOW_OP(Result<double>, scale_factor, l);
}
Result<bool> Window::is_visible() const {
  return SHELL_WINDOW_OP(Result<bool>, is_visible, l);
}
Result<bool> Window::is_minimized() const {
  return SHELL_WINDOW_OP(Result<bool>, is_minimized, l);
}
Result<bool> Window::is_maximized() const {
  return SHELL_WINDOW_OP(Result<bool>, is_maximized, l);
}
Result<bool> Window::is_fullscreen() const {
  return SHELL_WINDOW_OP(Result<bool>, is_fullscreen, l);
}
Result<std::optional<Monitor>> Window::current_monitor() const {
  return SHELL_WINDOW_OP(Result<std::optional<Monitor>>, current_monitor, l);
}
Result<std::vector<Monitor>> Window::available_monitors() const {
  // The backend lists monitors without a label, so the label serves only the check that this
  // window still exists.
  return window_call<Result<std::vector<Monitor>>>(
      core_, label_, [](Backend& b, const std::string&) { return b.available_monitors(); });
}

#undef SHELL_WINDOW_OP

// ---- App

std::optional<Window> App::get_webview_window(std::string_view label) const {
  const std::string name(label);
  auto core = core_;
  const auto found = core->on_ui<Result<bool>>(
      [core, name] { return Result<bool>::ok(core->backend().has_window(name)); });
  // A failed on_ui call looks the same to the caller as an unknown label. The Window returned
  // holds just the core and the name, so it can outlast the real window; its operations look the
  // label up again.
  if (!found || !found.value()) return std::nullopt;
  return Window(core_, name);
}

Result<void> App::emit(std::string_view event, const nlohmann::json& payload) const {
  const std::string name(event);
  if (!detail::valid_event_name(name)) return Result<void>::fail("invalid event name: " + name);
  auto core = core_;
  // Written out before on_ui, so the closure carries finished text and does not refer to the
  // caller's payload.
  const std::string json = detail::json_text(payload);
  return core->on_ui<Result<void>>([core, name, json] { return core->backend().emit(name, json); });
}

const std::optional<RgbaImage>& App::default_window_icon() const {
  return core_->config().default_window_icon;
}

int App::run() const {
  return core_->run();
}

void App::exit(int code) const {
  core_->request_exit(code);
}

// ---- Builder

struct Builder::Parts {
  // A list rather than a map: a type put twice stays here twice, and both values reach
  // Core::put_state in the order they were added.
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states;
  InvokeHandler invoke_handler;
  SetupFn setup;
  std::vector<WindowEventHandler> window_handlers;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
// Defaulted here, where Parts is complete, because unique_ptr needs the full type to delete it.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

void Builder::put_state(std::type_index type, std::shared_ptr<void> value) {
  parts_->states.emplace_back(type, std::move(value));
}

// A later handler replaces an earlier one, as with setup.
Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_->invoke_handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupFn setup) {
  parts_->setup = std::move(setup);
  return *this;
}

// Unlike the invoke handler, these add up and keep their order.
Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_->window_handlers.push_back(std::move(handler));
  return *this;
}

// Moves the collected parts out, so a Builder is good for one build. The failures for a missing
// backend or a repeated label come before that and leave the parts in place; a failure of init
// comes after it.
Result<App> Builder::build(AppConfig config, std::unique_ptr<Backend> backend) {
  if (!backend) return Result<App>::fail("no shell backend");
  // Each label is compared with those before it: with main, tray, main the third meets the first
  // at i = 2, j = 0. Labels must differ because windows are looked up by them.
  for (std::size_t i = 0; i < config.windows.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (config.windows[i].label == config.windows[j].label)
        return Result<App>::fail("two windows labelled " + config.windows[i].label);
  auto core = std::make_shared<Core>(std::move(config), std::move(backend));
  for (auto& [type, value] : parts_->states)
    core->put_state(type, std::move(value));
  core->invoke_handler = std::move(parts_->invoke_handler);
  core->setup = std::move(parts_->setup);
  core->window_handlers = std::move(parts_->window_handlers);
  // init is handed the core itself, so the state and handlers are put in place first. The
  // configuration is read from the core because config has been moved from.
  if (auto ready = core->backend().init(core->config(), *core); !ready)
    return Result<App>::fail(ready.error());
  return Result<App>::ok(App(core));
}

// ---- Tray and menu

Result<MenuItem> MenuItem::create(const App& app, std::string id, std::string text, bool enabled) {
  // The id is how set_text finds the item later. Nothing reaches the backend here: the entry is
  // plain data until a tray is built with it.
  if (id.empty()) return Result<MenuItem>::fail("a menu item needs an id");
  if (app.core_->exiting()) return Result<MenuItem>::fail(EXITING);
  return Result<MenuItem>::ok(
      MenuItem(app.core_, MenuEntry{std::move(id), std::move(text), enabled}));
}

// Changes the backend's item only; entry_ keeps the text the item was created with.
Result<void> MenuItem::set_text(std::string text) const {
  auto core = core_;
  const std::string id = entry_.id;
  return core->on_ui<Result<void>>(
      [core, id, text] { return core->backend().set_menu_item_text(id, text); });
}

Result<Menu> Menu::with_items(const App& app, std::vector<MenuItem> items) {
  if (app.core_->exiting()) return Result<Menu>::fail(EXITING);
  // Ids must be unique within a menu, since the backend is given nothing but the id to find an
  // item. An empty list passes.
  for (std::size_t i = 0; i < items.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (items[i].id() == items[j].id())
        return Result<Menu>::fail("two menu items with the id " + items[i].id());
  return Result<Menu>::ok(Menu{std::move(items)});
}

TrayIconBuilder& TrayIconBuilder::menu(Menu menu) {
  // A second call replaces the earlier menu. Only the entries are copied, not the MenuItem handles
  // with their reference to the core.
  tray_config_.menu.clear();
  for (const auto& item : menu.items)
    tray_config_.menu.push_back(item.entry());
  return *this;
}

TrayIconBuilder& TrayIconBuilder::tooltip(std::string text) {
  tray_config_.tooltip = std::move(text);
  return *this;
}

TrayIconBuilder& TrayIconBuilder::icon(RgbaImage image) {
  tray_config_.icon = std::move(image);
  return *this;
}

TrayIconBuilder& TrayIconBuilder::menu_on_left_click(bool opens) {
  tray_config_.menu_on_left_click = opens;
  return *this;
}

TrayIconBuilder&
TrayIconBuilder::on_menu_event(std::function<void(const App&, const MenuEvent&)> handler) {
  menu_handler_ = std::move(handler);
  return *this;
}

TrayIconBuilder&
TrayIconBuilder::on_tray_icon_event(std::function<void(const App&, const TrayIconEvent&)> handler) {
  icon_handler_ = std::move(handler);
  return *this;
}

Result<void> TrayIconBuilder::build(const App& app) {
  // Four bytes per pixel: a 16 by 16 image needs 1024. The first factor is a size_t so that the
  // product is computed in that type. A tray without an icon skips the check.
  if (tray_config_.icon && tray_config_.icon->rgba.size() != std::size_t{tray_config_.icon->width} *
                                                                 tray_config_.icon->height * 4)
    return Result<void>::fail("the tray image's pixels do not match its size");
  auto core = app.core_;
  // The configuration and handlers are copied into the closure, so the builder keeps its own.
  return core->on_ui<Result<void>>(
      [core, tray_config = tray_config_, menu = menu_handler_, icon = icon_handler_] {
        auto built = core->backend().create_tray(tray_config);
        if (!built) return built;
        // Handlers are added only once the tray exists, so a failed create_tray leaves none
        // behind. Unset ones are skipped, as calling an empty std::function throws.
        if (menu) core->menu_handlers.push_back(menu);
        if (icon) core->tray_handlers.push_back(icon);
        return built;
      });
}

} // namespace shell
