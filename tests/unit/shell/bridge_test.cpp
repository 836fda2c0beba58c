// The call path from the page: grants, unknown commands, resolvers and the UI-thread hop.
#include <gtest/gtest.h>

#include <thread>

#include "headless_app.h"

namespace {

bool echo(shell::InvokeRequest&& request) {
  if (request.command != "echo") return false;
  request.resolver.resolve(std::get<nlohmann::json>(request.payload));
  return true;
}

TEST(ShellBridge, GrantsGoByExactLabelAndOwnOrigin) {
  struct Case {
    const char* label;
    bool own_origin;
    bool ok;
  };
  const Case cases[] = {{"main", true, true}, {"main2", true, false}, {"main", false, false}};
  for (const auto& c : cases) {
    int handled = 0;
    HeadlessApp app([&](shell::InvokeRequest&& r) {
      ++handled;
      return echo(std::move(r));
    });
    app.backend->page_invoke(7, c.label, "echo", nlohmann::json{{"a", 1}}, c.own_origin);
    const auto& replies = app.replies();
    ASSERT_EQ(replies.size(), 1u) << c.label;
    EXPECT_EQ(replies[0].ok, c.ok) << c.label;
    EXPECT_EQ(handled, c.ok ? 1 : 0) << "a refused call must never reach the handler";
    if (c.ok) {
      EXPECT_EQ(replies[0].json, R"({"a":1})");
    }
  }
}

TEST(ShellBridge, UnknownCommandIsRejectedOnce) {
  HeadlessApp app(echo, [](std::string_view, std::string_view) { return true; });
  app.backend->page_invoke(1, "main", "ECHO", nlohmann::json::object());
  const auto& replies = app.replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].ok);
}

TEST(ShellBridge, DroppedResolverRejects) {
  HeadlessApp app([](shell::InvokeRequest&& request) {
    shell::InvokeRequest gone = std::move(request);
    return true;
  });
  app.backend->page_invoke(1, "main", "anything", nlohmann::json::object());
  const auto& replies = app.replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].ok);
  EXPECT_EQ(replies[0].json, nlohmann::json(shell::DROPPED_REPLY).dump());
}

TEST(ShellBridge, AnswerFromAnotherThreadReachesThePageOnTheUiThread) {
  std::thread worker;
  HeadlessApp app([&](shell::InvokeRequest&& request) {
    worker = std::thread([r = std::move(request)] { r.resolver.resolve(5); });
    return true;
  });
  app.backend->page_invoke(3, "main", "later", nlohmann::json::object());
  worker.join();
  EXPECT_TRUE(app.backend->replies().empty()) << "delivered before the UI loop ran";
  ASSERT_EQ(app.replies().size(), 1u);
  EXPECT_EQ(app.backend->replies()[0].json, "5");
}

TEST(ShellWindow, OffThreadOperationsHopAndStopAtExit) {
  HeadlessApp app(echo);
  const auto window = app.app->get_webview_window("main");
  ASSERT_TRUE(window);
  EXPECT_FALSE(app.app->get_webview_window("main3"));

  std::thread other([&] { EXPECT_TRUE(window->set_position({-40, 70})); });
  while (app.backend->window("main")->calls.empty())
    app.backend->pump();
  other.join();
  EXPECT_EQ(app.backend->window("main")->calls.back(), "set_position -40,70");
  EXPECT_EQ(window->outer_position().value(), (shell::PhysicalPosition{-40, 70}));

  app.app->exit(0);
  std::thread after([&] {
    const auto r = window->hide();
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error(), shell::EXITING);
  });
  after.join();
  EXPECT_EQ(app.backend->window("main")->calls.size(), 1u);
}

TEST(ShellEvents, EmitsCompactJsonInOrderAndRefusesBadNames) {
  HeadlessApp app(echo);
  EXPECT_TRUE(app.app->emit("zok://mode", nlohmann::json{{"mini", true}}));
  EXPECT_TRUE(app.app->emit("zok://snap", false));
  EXPECT_FALSE(app.app->emit("bad name", true));
  const std::vector<std::pair<std::string, std::string>> want = {{"zok://mode", R"({"mini":true})"},
                                                                 {"zok://snap", "false"}};
  EXPECT_EQ(app.backend->emitted(), want);
}

TEST(ShellState, ManagedOnceByType) {
  HeadlessApp app(echo);
  EXPECT_TRUE(app.app->manage<int>(4));
  EXPECT_FALSE(app.app->manage<int>(9));
  ASSERT_NE(app.app->try_state<int>(), nullptr);
  EXPECT_EQ(*app.app->try_state<int>(), 4);
  EXPECT_EQ(app.app->try_state<double>(), nullptr);
}

} // namespace
