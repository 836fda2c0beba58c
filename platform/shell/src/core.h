// The shell's core: state registry, handlers, the permission check and the UI-thread hop.
#pragma once

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "shell/app.h"

namespace shell::detail {

// Stands between a backend and the product's handlers: the backend reports page calls and events
// through the BackendHost overrides, and these run the handlers stored here. It must be owned by a
// shared_ptr, because the overrides hand out App and Window objects made with shared_from_this.
// The state registry has its own mutex, but the handler fields have none, so they must not change
// while an event is being handed out.
class Core final : public BackendHost, public std::enable_shared_from_this<Core> {
public:
  Core(AppConfig config, std::unique_ptr<Backend> backend);

  Backend& backend() { return *backend_; }
  const AppConfig& config() const { return config_; }
  bool exiting() const { return exiting_.load(); }
  void request_exit(int code);
  int run();

  bool put_state(std::type_index type, std::shared_ptr<void> value);
  // The pointer outlives the lock because entries are never replaced or erased: a second put_state
  // for the same type returns false and keeps the first value.
  void* get_state(std::type_index type) const;

  InvokeHandler invoke_handler;
  SetupFn setup;
  std::vector<WindowEventHandler> window_handlers;
  std::vector<std::function<void(const App&, const MenuEvent&)>> menu_handlers;
  std::vector<std::function<void(const App&, const TrayIconEvent&)>> tray_handlers;

  // Runs fn on the UI thread: directly when already there, else posted and waited for.
  template <class R> R on_ui(std::function<R()> fn) {
    if (exiting()) return R::fail(EXITING);
    // Posting from the UI thread and then waiting would block the very thread that has to run the
    // task.
    if (backend_->on_ui_thread()) return fn();
    // A std::promise can only be moved; sharing it keeps the posted lambda copyable.
    auto done = std::make_shared<std::promise<R>>();
    auto answer = done->get_future();
    if (!backend_->post([done, fn = std::move(fn)] { done->set_value(fn()); }))
      return R::fail(EXITING);
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return R::fail(EXITING); // the loop ended with the task still queued
    }
  }

  // BackendHost
  void ready() override;
  void invoke(const std::string& window_label, bool own_origin, std::string command,
              Payload payload, ReplyFn reply) override;
  void window_event(const std::string& window_label, const WindowEvent& event) override;
  void menu_event(const std::string& item_id) override;
  void tray_event(const TrayIconEvent& event) override;
  void quit_requested() override;

private:
  AppConfig config_;
  std::unique_ptr<Backend> backend_;
  std::atomic<bool> exiting_{false};
  mutable std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

} // namespace shell::detail
