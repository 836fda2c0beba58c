// The async runtime: job failures as text, and async replies after later sync ones.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "headless_app.h"
#include "shell/runtime.h"

namespace {

shell::Task run_job(shell::Runtime& runtime, std::function<int()> job,
                    std::promise<shell::Result<int>>* out) {
  out->set_value(co_await runtime.spawn_blocking("probe_job", std::move(job)));
}

TEST(ShellRuntime, JobResultOrFailureText) {
  struct Case {
    std::function<int()> job;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {[] { return 42; }, true, ""},
      {[]() -> int { throw std::runtime_error("disk gone"); }, false,
       "job probe_job ended abnormally: disk gone"},
  };
  shell::Runtime runtime;
  for (const auto& c : cases) {
    std::promise<shell::Result<int>> done;
    auto result = done.get_future();
    runtime.spawn(run_job(runtime, c.job, &done));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the task never ended";
    const auto r = result.get();
    EXPECT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value(), 42);
    } else {
      EXPECT_EQ(r.error(), c.text);
    }
  }
}

shell::Task slow_reply(shell::Runtime& runtime, shell::InvokeRequest request,
                       std::shared_future<void> gate) {
  auto r = co_await runtime.spawn_blocking("wait_for_gate", [gate] {
    gate.wait();
    return 1;
  });
  request.resolver.resolve(r.value());
}

TEST(ShellRuntime, AsyncReplyComesAfterLaterSyncReply) {
  shell::Runtime runtime;
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  HeadlessApp app([&](shell::InvokeRequest&& request) {
    if (request.command == "slow") {
      runtime.spawn(slow_reply(runtime, std::move(request), gate));
      return true;
    }
    request.resolver.resolve(2);
    return true;
  });
  app.backend->page_invoke(1, "main", "slow", nlohmann::json::object());
  app.backend->page_invoke(2, "main", "fast", nlohmann::json::object());
  ASSERT_EQ(app.replies().size(), 1u);
  EXPECT_EQ(app.backend->replies()[0].id, 2);
  open.set_value();
  ASSERT_TRUE(app.wait_for_replies(2));
  EXPECT_EQ(app.backend->replies()[1].id, 1);
  EXPECT_EQ(app.backend->replies()[1].json, "1");
}

shell::Task throw_after_job(shell::Runtime& runtime, shell::InvokeRequest request) {
  auto r = co_await runtime.spawn_blocking("first_step", [] { return 1; });
  if (r) throw std::runtime_error("step two broke");
  request.resolver.resolve(r.value());
}

// A task body that throws answers its call through the failure it was spawned with.
TEST(ShellRuntime, ATaskThatThrowsTellsItsSpawner) {
  shell::Runtime runtime;
  HeadlessApp app([&](shell::InvokeRequest&& request) {
    auto failed = [resolver = request.resolver](const std::string& what) {
      resolver.reject("task failed: " + what);
    };
    runtime.spawn(throw_after_job(runtime, std::move(request)), failed);
    return true;
  });
  app.backend->page_invoke(1, "main", "throws", nlohmann::json::object());
  ASSERT_TRUE(app.wait_for_replies(1));
  EXPECT_FALSE(app.backend->replies()[0].ok);
  EXPECT_EQ(app.backend->replies()[0].json, R"("task failed: step two broke")");
}

} // namespace
