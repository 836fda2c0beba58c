// The shell's core: what every backend shares between the page, the product code and the loop.
#include "core.h"

#include <cstdio>

#include "event_name.h"
#include "json_text.h"
#include "shell/runtime.h"

namespace shell::detail {

bool put_state(Core& core, std::type_index type, std::shared_ptr<void> value) {
  return core.put_state(type, std::move(value));
}

void* get_state(const Core& core, std::type_index type) {
  return core.get_state(type);
}

Core::Core(AppConfig config, std::unique_ptr<Backend> backend)
    : config_(std::move(config)), backend_(std::move(backend)) {}

bool Core::put_state(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(state_mutex_);
  return states_.emplace(type, std::move(value)).second;
}

void* Core::get_state(std::type_index type) const {
  std::lock_guard lock(state_mutex_);
  const auto it = states_.find(type);
  return it == states_.end() ? nullptr : it->second.get();
}

void Core::request_exit(int code) {
  exiting_.store(true);
  backend_->request_exit(code);
}

int Core::run() {
  const int code = backend_->run();
  exiting_.store(true);
  return code;
}

void Core::ready() {
  if (!setup) return;
  App app(shared_from_this());
  Result<void> result = Result<void>::ok();
  try {
    result = setup(app);
  } catch (...) {
    result = Result<void>::fail(current_exception_text());
  }
  if (!result) {
    // The program cannot go on without its setup.
    std::fprintf(stderr, "setup failed: %s\n", result.error().c_str());
    std::fflush(stderr);
    request_exit(101);
  }
}

void Core::invoke(const std::string& window_label, bool own_origin, std::string command,
                  Payload payload, ReplyFn reply) {
  const auto reject_now = [&reply](const std::string& text) { reply(false, json_text(text)); };
  // Grants hold only for pages served from our own asset origin.
  bool granted = false;
  try {
    granted = own_origin && config_.permitted && config_.permitted(window_label, command);
  } catch (...) {
    granted = false; // a check that fails grants nothing
  }
  if (!granted) {
    reject_now("command " + command + " not allowed on window " + window_label);
    return;
  }
  if (!invoke_handler) {
    reject_now("command " + command + " not found");
    return;
  }
  // Answers always reach the page on the UI thread, whichever thread resolves.
  auto weak = weak_from_this();
  Resolver resolver([weak, reply](bool ok, std::string json) {
    auto core = weak.lock();
    if (!core) return;
    if (core->backend_->on_ui_thread()) {
      reply(ok, std::move(json));
      return;
    }
    core->backend_->post([reply, ok, json = std::move(json)] { reply(ok, json); });
  });
  Resolver kept = resolver;
  InvokeRequest request{command, std::move(payload), Window(shared_from_this(), window_label),
                        std::move(resolver)};
  // Nothing a handler throws may reach the backend's dispatch (Qt's, say) or leave the call open.
  try {
    if (!invoke_handler(std::move(request))) kept.reject("command " + command + " not found");
  } catch (...) {
    kept.reject(command_failure_text(command, current_exception_text()));
  }
}

void Core::window_event(const std::string& window_label, const WindowEvent& event) {
  const Window window(shared_from_this(), window_label);
  for (const auto& handler : window_handlers)
    handler(window, event);
  if (event.kind() == WindowEvent::Kind::CloseRequested && !event.close_prevented())
    backend_->close(window_label);
}

void Core::menu_event(const std::string& item_id) {
  const App app(shared_from_this());
  const MenuEvent event{item_id};
  for (const auto& handler : menu_handlers)
    handler(app, event);
}

void Core::tray_event(const TrayIconEvent& event) {
  const App app(shared_from_this());
  for (const auto& handler : tray_handlers)
    handler(app, event);
}

void Core::quit_requested() {
  request_exit(0);
}

} // namespace shell::detail
