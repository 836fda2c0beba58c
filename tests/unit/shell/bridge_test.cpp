// The call path from the page: grants, unknown commands, resolvers and the UI-thread hop.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "headless_app.h"

namespace {

// Drives page calls, window operations, events and managed state through a HeadlessApp, whose
// backend records what was delivered. A call enters by page_invoke, must pass the grant check, and
// reaches the handler, which answers through the request's resolver; a handler that returns false
// disowns the command. Tests then read the outcome with app.replies(), which also lets answers
// queued by other threads arrive, whereas app.backend->replies() only looks at those already
// delivered.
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
  // "main2" begins with the granted label, so a prefix match would wrongly let it in. The last row
  // has the right label but comes from a foreign origin.
  const Case cases[] = {{"main", true, true}, {"main2", true, false}, {"main", false, false}};
  for (const auto& c : cases) {
    int handled = 0;
    HeadlessApp app([&](shell::InvokeRequest&& r) {
      ++handled;
      return echo(std::move(r));
    });
    app.backend->page_invoke(7, c.label, "echo", nlohmann::json{{"a", 1}}, c.own_origin);
    const auto& replies = app.replies();
    // Stops the test here on a wrong count, because the next lines index the first reply.
    ASSERT_EQ(replies.size(), 1u) << c.label;
    EXPECT_EQ(replies[0].ok, c.ok) << c.label;
    EXPECT_EQ(handled, c.ok ? 1 : 0) << "a refused call must never reach the handler";
    if (c.ok) {
      EXPECT_EQ(replies[0].json, R"({"a":1})");
    }
  }
}

TEST(ShellBridge, AGrantCheckThatThrowsGrantsNothing) {
  int handled = 0;
  HeadlessApp app(
      [&](shell::InvokeRequest&& r) {
        ++handled;
        return echo(std::move(r));
      },
      [](std::string_view, std::string_view) -> bool { throw std::runtime_error("no table"); });
  app.backend->page_invoke(1, "main", "echo", nlohmann::json::object());
  ASSERT_EQ(app.replies().size(), 1u);
  EXPECT_FALSE(app.replies()[0].ok);
  EXPECT_EQ(handled, 0);
}

TEST(ShellBridge, UnknownCommandIsRejectedOnce) {
  // Everything is granted, so the rejection can only come from echo returning false; "ECHO"
  // differs from its command in case alone.
  HeadlessApp app(echo, [](std::string_view, std::string_view) { return true; });
  app.backend->page_invoke(1, "main", "ECHO", nlohmann::json::object());
  const auto& replies = app.replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].ok);
}

TEST(ShellBridge, DroppedResolverRejects) {
  HeadlessApp app([](shell::InvokeRequest&& request) {
    // The request dies with this local, unanswered. Returning true claims the command, so the
    // reply comes from the dropped resolver and not from the unknown-command path.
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
    // The lambda takes ownership of the request, so the resolver outlives the handler's return and
    // can answer later.
    worker = std::thread([r = std::move(request)] { r.resolver.resolve(5); });
    return true;
  });
  app.backend->page_invoke(3, "main", "later", nlohmann::json::object());
  // Once the worker is joined its answer has been given, so an empty list below means that the
  // reply is waiting for the UI loop, not that the worker was slow.
  worker.join();
  EXPECT_TRUE(app.backend->replies().empty()) << "delivered before the UI loop ran";
  ASSERT_EQ(app.replies().size(), 1u);
  EXPECT_EQ(app.backend->replies()[0].json, "5");
}

// Every reply path writes text that is not UTF-8 with U+FFFD in place of the bad bytes, and a
// handler that catches a failed answer and rejects still settles the call.
TEST(ShellBridge, RepliesThatAreNotUtf8AreStillAnswered) {
  using Answer = std::function<void(const shell::Resolver&)>;
  struct Case {
    const char* name;
    Answer answer;
    bool ok;
    std::string json;
  };
  // The "b" is a literal of its own because it is a hex digit and would otherwise be read as part
  // of the \xC3 escape. It cannot continue C3 either, so the two bad bytes give two U+FFFD and the
  // "b" survives.
  const std::string bad = "a\xFF\xC3"
                          "b"; // a stray byte and a cut-off sequence
  const std::string fixed = "a\xEF\xBF\xBD\xEF\xBF\xBD"
                            "b";
  const Case cases[] = {
      {"resolve",
       [&](const shell::Resolver& r) {
         r.resolve(nlohmann::json{{"v", bad}});
       },
       true, R"({"v":")" + fixed + R"("})"},
      {"reject", [&](const shell::Resolver& r) { r.reject(bad); }, false, '"' + fixed + '"'},
      {"json text", [&](const shell::Resolver& r) { r.resolve_json_text('"' + bad + '"'); }, true,
       '"' + fixed + '"'},
      {"caught and rejected",
       [&](const shell::Resolver& r) {
         try {
           r.resolve(bad);
         } catch (...) {
         }
         // The call is already settled by resolve, so this second answer is ignored: the row
         // expects ok with the repaired text, and exactly one reply.
         r.reject("second answer");
       },
       true, '"' + fixed + '"'},
  };
  for (const auto& c : cases) {
    HeadlessApp app([&](shell::InvokeRequest&& request) {
      c.answer(request.resolver);
      return true;
    });
    app.backend->page_invoke(1, "main", "anything", nlohmann::json::object());
    const auto& replies = app.replies();
    ASSERT_EQ(replies.size(), 1u) << c.name;
    EXPECT_EQ(replies[0].ok, c.ok) << c.name;
    EXPECT_EQ(replies[0].json, c.json) << c.name;
  }
}

TEST(ShellBridge, AHandlerThatThrowsRejectsNamingTheCommand) {
  struct Case {
    const char* name;
    std::function<void(const shell::InvokeRequest&)> body;
    bool ok;
    std::string json;
  };
  // An exception without a message still yields a reply that names the command. One thrown after
  // the answer changes nothing: the page keeps the 7 and gets no second reply.
  const Case cases[] = {
      {"std::exception", [](const auto&) { throw std::runtime_error("disk gone"); }, false,
       R"("command `boom` failed: disk gone")"},
      {"anything else", [](const auto&) { throw 42; }, false,
       R"("command `boom` failed: unknown exception")"},
      {"after its answer",
       [](const shell::InvokeRequest& r) {
         r.resolver.resolve(7);
         throw std::runtime_error("late");
       },
       true, "7"},
  };
  for (const auto& c : cases) {
    HeadlessApp app([&](shell::InvokeRequest&& request) {
      c.body(request);
      return true;
    });
    app.backend->page_invoke(1, "main", "boom", nlohmann::json::object());
    const auto& replies = app.replies();
    ASSERT_EQ(replies.size(), 1u) << c.name;
    EXPECT_EQ(replies[0].ok, c.ok) << c.name;
    EXPECT_EQ(replies[0].json, c.json) << c.name;
  }
}

TEST(ShellWindow, OffThreadOperationsHopAndStopAtExit) {
  HeadlessApp app(echo);
  const auto window = app.app->get_webview_window("main");
  ASSERT_TRUE(window);
  EXPECT_FALSE(app.app->get_webview_window("main3"));

  // The operation runs on the UI thread, which here is the test's own. The loop below must
  // therefore pump before the join, or nobody would carry out the call.
  std::thread other([&] { EXPECT_TRUE(window->set_position({-40, 70})); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (app.backend->window("main")->calls.empty() && std::chrono::steady_clock::now() < deadline)
    app.backend->pump();
  if (app.backend->window("main")->calls.empty()) {
    // Destroying a joinable std::thread ends the whole process, and FAIL returns from the test at
    // once, so the stuck thread is let go first.
    other.detach();
    FAIL() << "the call never hopped to the UI thread";
  }
  other.join();
  EXPECT_EQ(app.backend->window("main")->calls.back(), "set_position -40,70");
  EXPECT_EQ(window->outer_position().value(), (shell::PhysicalPosition{-40, 70}));

  app.app->exit(0);
  // Nothing pumps from here on, so the join returns only because hide fails with EXITING instead
  // of waiting for the UI thread.
  std::thread after([&] {
    const auto r = window->hide();
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error(), shell::EXITING);
  });
  after.join();
  // Still only the set_position call: the refused hide left no record, and reading the position
  // does not add one.
  EXPECT_EQ(app.backend->window("main")->calls.size(), 1u);
}

TEST(ShellEvents, EmitsCompactJsonInOrderAndRefusesBadNames) {
  HeadlessApp app(echo);
  EXPECT_TRUE(app.app->emit("zok://mode", nlohmann::json{{"mini", true}}));
  EXPECT_TRUE(app.app->emit("zok://snap", false));
  EXPECT_FALSE(app.app->emit("bad name", true));
  EXPECT_TRUE(app.app->emit("zok://snap", "\xFF"));
  // Four emits leave three events. The name with a space is refused and leaves no trace, while a
  // bad byte in the payload is replaced and the event still goes out.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"zok://mode", R"({"mini":true})"},
      {"zok://snap", "false"},
      {"zok://snap", "\"\xEF\xBF\xBD\""}};
  EXPECT_EQ(app.backend->emitted(), want);
}

TEST(ShellApp, TheSystemsQuitEndsTheLoopWithCode0) {
  HeadlessApp app(echo);
  app.backend->system_quit();
  EXPECT_TRUE(app.backend->exit_requested());
  EXPECT_EQ(app.backend->exit_code(), 0);
  // The label is one that exists while the app runs, so the failed lookup is due to the quit.
  const auto r = app.app->get_webview_window("main");
  EXPECT_FALSE(r) << "window operations go on after the quit";
}

TEST(ShellState, ManagedOnceByType) {
  HeadlessApp app(echo);
  EXPECT_TRUE(app.app->manage<int>(4));
  // The first value stays: a second one of the same type is refused and the 4 is not overwritten.
  // A type that was never managed gives a null pointer.
  EXPECT_FALSE(app.app->manage<int>(9));
  ASSERT_NE(app.app->try_state<int>(), nullptr);
  EXPECT_EQ(*app.app->try_state<int>(), 4);
  EXPECT_EQ(app.app->try_state<double>(), nullptr);
}

} // namespace
