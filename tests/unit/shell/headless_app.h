// A headless application for the tests: a window "main" (and "main2"), grants by callback.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "shell/app.h"
#include "shell/headless.h"

struct HeadlessApp {
  explicit HeadlessApp(
      shell::InvokeHandler handler,
      shell::PermissionCheck permitted = [](std::string_view label,
                                            std::string_view) { return label == "main"; },
      const std::function<void(shell::Builder&)>& prepare = {}) {
    shell::AppConfig config;
    shell::WindowConfig main;
    shell::WindowConfig second;
    second.label = "main2";
    config.windows = {main, second};
    config.permitted = std::move(permitted);
    auto owned = std::make_unique<shell::HeadlessBackend>();
    backend = owned.get();
    shell::Builder builder;
    builder.invoke_handler(std::move(handler));
    if (prepare) prepare(builder);
    auto built = builder.build(std::move(config), std::move(owned));
    EXPECT_TRUE(built) << built.error();
    app.emplace(std::move(built).value());
    backend->start();
  }

  // Replies as the page got them, after the queued UI work ran.
  const std::vector<shell::HeadlessBackend::PageReply>& replies() {
    backend->pump();
    return backend->replies();
  }

  shell::HeadlessBackend* backend = nullptr;
  std::optional<shell::App> app;
};
