// The headless backend: scripted monitors, windows that record every call, and a loop the test
// pumps by hand.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "shell/backend.h"

namespace shell {

class HeadlessBackend final : public Backend {
public:
  struct WindowState {
    WindowConfig config;
    PhysicalPosition position;
    PhysicalSize size;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool always_on_top = false;
    bool focused = false;
    std::vector<std::string> calls; // one entry per operation, in order
  };
  struct PageReply {
    int id = 0;
    bool ok = false;
    std::string json;
  };

  HeadlessBackend();

  // Test side, on the test's thread (which is the UI thread).
  void set_monitors(std::vector<Monitor> monitors);
  void start();       // creates the configured windows and runs the setup step
  std::size_t pump(); // runs the queued UI work; how many tasks ran
  bool exit_requested() const;
  int exit_code() const;
  // A call from the page of the given window; its answer lands in replies() under the id.
  void page_invoke(int id, const std::string& window_label, std::string command, Payload payload,
                   bool own_origin = true);
  const std::vector<PageReply>& replies() const { return replies_; }
  const std::vector<std::pair<std::string, std::string>>& emitted() const { return emitted_; }
  WindowState* window(const std::string& label);
  void user_move(const std::string& label, PhysicalPosition position);
  void user_close(const std::string& label);
  void click_menu(const std::string& item_id);
  void tray_input(const TrayIconEvent& event);
  // As a SIGTERM would be under the Qt backend.
  void system_quit();
  const std::optional<TrayConfig>& tray() const { return tray_; }
  // From now on the operation of this name (as in Backend, e.g. "set_position" or
  // "create_tray") fails with the error, until restored.
  void fail_operation(const std::string& operation, std::string error);
  void restore_operation(const std::string& operation);

  // Backend
  Result<void> init(const AppConfig& config, BackendHost& host) override;
  int run() override;
  void request_exit(int code) override;
  bool on_ui_thread() const override;
  bool post(std::function<void()> task) override;
  bool has_window(const std::string& label) const override;
  Result<void> show(const std::string& label) override;
  Result<void> hide(const std::string& label) override;
  Result<void> unminimize(const std::string& label) override;
  Result<void> set_focus(const std::string& label) override;
  Result<void> center(const std::string& label) override;
  Result<PhysicalPosition> outer_position(const std::string& label) override;
  Result<PhysicalSize> outer_size(const std::string& label) override;
  Result<PhysicalSize> inner_size(const std::string& label) override;
  Result<void> set_position(const std::string& label, PhysicalPosition position) override;
  Result<void> set_size(const std::string& label, LogicalSize size) override;
  Result<void> set_always_on_top(const std::string& label, bool on_top) override;
  Result<void> start_dragging(const std::string& label) override;
  Result<double> scale_factor(const std::string& label) override;
  Result<bool> is_visible(const std::string& label) override;
  Result<bool> is_minimized(const std::string& label) override;
  Result<bool> is_maximized(const std::string& label) override;
  Result<bool> is_fullscreen(const std::string& label) override;
  Result<std::optional<Monitor>> current_monitor(const std::string& label) override;
  Result<std::vector<Monitor>> available_monitors() override;
  void close(const std::string& label) override;
  Result<void> emit(const std::string& event, const std::string& json) override;
  Result<void> create_tray(const TrayConfig& tray_config) override;
  Result<void> set_menu_item_text(const std::string& item_id, const std::string& text) override;

private:
  WindowState& record(const std::string& label, std::string call);
  const Monitor* monitor_at(PhysicalPosition position) const;
  double scale_at(PhysicalPosition position) const;
  const std::string* scripted_failure(const std::string& operation) const;

  BackendHost* host_ = nullptr;
  AppConfig config_;
  std::thread::id ui_thread_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool exit_requested_ = false;
  int exit_code_ = 0;
  std::vector<Monitor> monitors_;
  std::map<std::string, WindowState> windows_;
  std::vector<PageReply> replies_;
  std::vector<std::pair<std::string, std::string>> emitted_;
  std::optional<TrayConfig> tray_;
  std::map<std::string, std::string> failures_;
};

} // namespace shell
