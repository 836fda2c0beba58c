// zok-tray's shell on the headless backend, wired as the start-up wires it (MiniState, the
// command table, the setup step, the window-event handler) and started when the test says so.
// The snap workers and the first-run thread are handed to the test instead of started, and the
// workers' wait is only recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tray_shell/setup.h"
#include "tray_shell/snap.h"
#include "tray_shell/tray_menu.h"
#include "tray_shell_fixture.h"

namespace tray_test {

// Public, so that tables of cases can reach the helpers.
class TrayAppTest : public MainWindowAccess {
public:
  HeadlessApp& headless() const override { return *app; }

  // Builds the application; the setup step runs at once.
  void start() {
    app.emplace(
        tray::dispatch_command, [](std::string_view, std::string_view) { return true; },
        [this](shell::Builder& b) {
          b.manage(tray::MiniState{false})
              .setup([this](shell::App& a) { return tray::setup_app(a, install_start()); })
              .on_window_event([this](const shell::Window& w, const shell::WindowEvent& e) {
                tray::handle_window_event(w, e, workers());
              });
        },
        [this](shell::AppConfig& config) { config.default_window_icon = icon; },
        [this](shell::HeadlessBackend& b) {
          for (const auto& [operation, error] : failing)
            b.fail_operation(operation, error);
        });
  }

  tray::DetachedStart install_start() {
    return [this](std::function<void()> body) {
      if (install_start_error) return tray::Result<void>::fail(*install_start_error);
      install_threads.push_back(std::move(body));
      return tray::Result<void>::ok();
    };
  }

  tray::SnapWorkers workers() {
    tray::SnapWorkers w;
    if (real_threads) {
      w.sleep = [](std::chrono::milliseconds) {};
      return w;
    }
    w.sleep = [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
    w.start = [this](std::function<void()> body) {
      if (snap_start_error) return tray::Result<void>::fail(*snap_start_error);
      snap_workers.push_back(std::move(body));
      return tray::Result<void>::ok();
    };
    return w;
  }

  // Runs the workers started so far, oldest first, here on the UI thread; the moves they make
  // may start new ones, which are left for the next call.
  void run_snap_workers() {
    auto due = std::exchange(snap_workers, {});
    for (auto& body : due)
      body();
  }

  // The saved position, if a save happened.
  std::optional<shell::PhysicalPosition> saved_position() const {
    const auto saved = tray::load_tray_ui_state();
    if (!saved) return std::nullopt;
    return shell::PhysicalPosition{saved->x, saved->y};
  }

  void write_record(const std::string& json) const { dir.write("tray-state.json", json); }

  zok_test::ScratchDir dir;
  zok_test::ScopedEnv no_lock_override{"ZOK_DAEMON_LOCK", std::nullopt};
  zok_test::ScopedEnv data_dir{"ZOK_DATA_DIR", dir.path()};
  // The first-run step finds nothing to do, should a test run it.
  zok_test::ScopedEnv no_local_app_data{"LOCALAPPDATA", std::nullopt};

  std::optional<shell::RgbaImage> icon;
  // Backend operations that fail from the start.
  std::vector<std::pair<std::string, std::string>> failing;
  std::vector<std::function<void()>> install_threads;
  std::optional<std::string> install_start_error;
  std::vector<std::function<void()>> snap_workers;
  std::vector<std::chrono::milliseconds> sleeps;
  std::optional<std::string> snap_start_error;
  bool real_threads = false;
  mutable std::optional<HeadlessApp> app;
};

} // namespace tray_test
