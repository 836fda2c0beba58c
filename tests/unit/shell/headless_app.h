// A headless application for the tests: a window "main" (and "main2"), grants by callback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "shell/app.h"
#include "shell/headless.h"

// A window shaped as the tray's own: frameless and translucent, 420 x 560, at least 300 x 42.
inline shell::WindowConfig tray_like_window(std::string label) {
  shell::WindowConfig w;
  w.label = std::move(label);
  w.title = "VARNO";
  w.url = "index.html";
  w.width = 420;
  w.height = 560;
  w.min_width = 300;
  w.min_height = 42;
  w.decorations = false;
  w.transparent = true;
  w.shadow = false;
  return w;
}

struct HeadlessApp {
  explicit HeadlessApp(
      shell::InvokeHandler handler,
      shell::PermissionCheck permitted = [](std::string_view label,
                                            std::string_view) { return label == "main"; },
      const std::function<void(shell::Builder&)>& prepare = {},
      const std::function<void(shell::AppConfig&)>& configure = {},
      const std::function<void(shell::HeadlessBackend&)>& before_start = {}) {
    shell::AppConfig config;
    config.windows = {tray_like_window("main"), tray_like_window("main2")};
    config.permitted = std::move(permitted);
    if (configure) configure(config);
    auto owned = std::make_unique<shell::HeadlessBackend>();
    backend = owned.get();
    shell::Builder builder;
    builder.invoke_handler(std::move(handler));
    if (prepare) prepare(builder);
    auto built = builder.build(std::move(config), std::move(owned));
    EXPECT_TRUE(built) << built.error();
    app.emplace(std::move(built).value());
    if (before_start) before_start(*backend);
    backend->start();
  }

  // Replies as the page got them, after the queued UI work ran.
  const std::vector<shell::HeadlessBackend::PageReply>& replies() {
    backend->pump();
    return backend->replies();
  }

  // Pumps the loop until the page holds n replies; a failure once the deadline has passed.
  testing::AssertionResult wait_for_replies(std::size_t n,
                                            std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (replies().size() < n) {
      if (std::chrono::steady_clock::now() >= deadline)
        return testing::AssertionFailure()
               << "the page has " << backend->replies().size() << " replies, not " << n
               << ", after " << limit.count() << " s";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return testing::AssertionSuccess();
  }

  shell::HeadlessBackend* backend = nullptr;
  std::optional<shell::App> app;
};
