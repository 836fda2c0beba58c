// The async runtime: job failures as text, and async replies after later sync ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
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

// Jobs that each wait for their own gate and note when they start.
struct GatedJobs {
  explicit GatedJobs(std::size_t n) : gates(n), results(n) {
    for (auto& r : results)
      futures.push_back(r.get_future());
  }
  std::function<int()> job(std::size_t i) {
    return [this, i, gate = gates[i].get_future().share()] {
      {
        std::lock_guard lock(mutex);
        started.push_back(i);
      }
      gate.wait();
      return static_cast<int>(i);
    };
  }
  void open(std::size_t i) {
    if (!opened.insert(i).second) return;
    gates[i].set_value();
  }
  void open_all() {
    for (std::size_t i = 0; i < gates.size(); ++i)
      open(i);
  }
  std::vector<std::size_t> started_now() {
    std::lock_guard lock(mutex);
    return started;
  }
  // Waits until count jobs have started; false after the deadline.
  bool wait_started(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started_now().size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::vector<std::promise<void>> gates;
  std::set<std::size_t> opened;
  std::vector<std::promise<shell::Result<int>>> results;
  std::vector<std::future<shell::Result<int>>> futures;
  std::mutex mutex;
  std::vector<std::size_t> started;
};

// Declared after the runtime: a test that stops early still lets its jobs end, so the runtime's
// end does not wait for ever.
struct OpenAtEnd {
  GatedJobs& jobs;
  ~OpenAtEnd() { jobs.open_all(); }
};

bool ends_in_time(std::future<shell::Result<int>>& f) {
  return f.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

TEST(ShellBlockingPool, StopsGrowingAtItsLimitAndLaterJobsWaitInOrder) {
  shell::RuntimeOptions options;
  options.workers = 1; // tasks hand in their jobs one after another
  options.max_blocking_threads = 2;
  GatedJobs jobs(5);
  shell::Runtime runtime(options);
  OpenAtEnd guard{jobs};
  for (std::size_t i = 0; i < 5; ++i)
    runtime.spawn(run_job(runtime, jobs.job(i), &jobs.results[i]));
  ASSERT_TRUE(jobs.wait_started(2));
  EXPECT_EQ(runtime.blocking_threads(), 2u);
  // Each job that ends lets the oldest waiting one start, and only that one.
  for (std::size_t i = 0; i < 5; ++i) {
    jobs.open(i);
    ASSERT_TRUE(ends_in_time(jobs.futures[i])) << "job " << i;
    EXPECT_EQ(jobs.futures[i].get().value(), static_cast<int>(i));
    if (i + 2 < 5) {
      ASSERT_TRUE(jobs.wait_started(i + 3));
      EXPECT_EQ(jobs.started_now().back(), i + 2);
    }
    EXPECT_LE(runtime.blocking_threads(), 2u);
  }
  auto started = jobs.started_now();
  std::sort(started.begin(), started.begin() + 2); // the first two start side by side
  EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(ShellBlockingPool, OverlappingJobsShareAtMost64Threads) {
  constexpr std::size_t N = 100;
  GatedJobs jobs(N);
  shell::Runtime runtime;
  OpenAtEnd guard{jobs};
  for (std::size_t i = 0; i < N; ++i)
    runtime.spawn(run_job(runtime, jobs.job(i), &jobs.results[i]));
  ASSERT_TRUE(jobs.wait_started(64));
  EXPECT_EQ(runtime.blocking_threads(), 64u);
  jobs.open_all();
  for (std::size_t i = 0; i < N; ++i)
    ASSERT_TRUE(ends_in_time(jobs.futures[i])) << "job " << i;
}

TEST(ShellBlockingPool, AThreadIdleForLongEnds) {
  EXPECT_EQ(shell::RuntimeOptions{}.blocking_idle_limit, std::chrono::seconds(10));
  shell::RuntimeOptions options;
  options.blocking_idle_limit = std::chrono::milliseconds(50);
  shell::Runtime runtime(options);
  std::promise<shell::Result<int>> done;
  auto result = done.get_future();
  runtime.spawn(run_job(
      runtime, [] { return 1; }, &done));
  ASSERT_TRUE(ends_in_time(result));
  EXPECT_EQ(result.get().value(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (runtime.blocking_threads() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(runtime.blocking_threads(), 0u) << "an idle thread never ended";
}

// A job whose thread cannot be started fails at once; the pool goes on serving later jobs.
TEST(ShellBlockingPool, AJobWithoutAThreadFailsAtOnce) {
  std::atomic<int> starts{0};
  shell::RuntimeOptions options;
  options.start_blocking_thread = [&starts](std::function<void()> body) {
    if (++starts == 2) return shell::Result<void>::fail("no threads left");
    return shell::RuntimeOptions{}.start_blocking_thread(std::move(body));
  };
  GatedJobs jobs(3);
  shell::Runtime runtime(options);
  OpenAtEnd guard{jobs};
  runtime.spawn(run_job(runtime, jobs.job(0), &jobs.results[0]));
  ASSERT_TRUE(jobs.wait_started(1));
  runtime.spawn(run_job(runtime, jobs.job(1), &jobs.results[1]));
  ASSERT_TRUE(ends_in_time(jobs.futures[1]));
  const auto failed = jobs.futures[1].get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "job probe_job ended abnormally: no thread could be started: no threads left");

  jobs.open(0);
  ASSERT_TRUE(ends_in_time(jobs.futures[0]));
  EXPECT_EQ(jobs.futures[0].get().value(), 0);
  jobs.open(2);
  runtime.spawn(run_job(runtime, jobs.job(2), &jobs.results[2]));
  ASSERT_TRUE(ends_in_time(jobs.futures[2]));
  const auto later = jobs.futures[2].get();
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later.value(), 2);
  EXPECT_EQ(jobs.started_now(), (std::vector<std::size_t>{0, 2}));
}

// A runtime that ends waits for the job still running, and runs the task it resumes to its end.
TEST(ShellBlockingPool, TheEndOfARuntimeWaitsForRunningJobsAndTheirTasks) {
  shell::RuntimeOptions options;
  options.max_blocking_threads = 1;
  GatedJobs jobs(2);
  auto runtime = std::make_unique<shell::Runtime>(options);
  OpenAtEnd guard{jobs};
  runtime->spawn(run_job(*runtime, jobs.job(0), &jobs.results[0]));
  ASSERT_TRUE(jobs.wait_started(1));
  runtime->spawn(run_job(*runtime, jobs.job(1), &jobs.results[1])); // waits for the one thread
  std::thread ending([&runtime] { runtime.reset(); });
  // The waiting job is cancelled first: from then on the end is under way.
  ASSERT_TRUE(ends_in_time(jobs.futures[1]));
  EXPECT_FALSE(jobs.futures[1].get());
  jobs.open(0);
  ending.join();
  ASSERT_EQ(jobs.futures[0].wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the task of the running job never ran";
  EXPECT_EQ(jobs.futures[0].get().value(), 0);
}

// At the end of the process: queued jobs are cancelled without running, and a job that still
// runs is not waited for.
TEST(ShellBlockingPool, ShutdownCancelsWaitingJobsAndLeavesRunningOnes) {
  shell::RuntimeOptions options;
  options.max_blocking_threads = 1;
  GatedJobs jobs(2);
  shell::Runtime runtime(options);
  OpenAtEnd guard{jobs};
  runtime.spawn(run_job(runtime, jobs.job(0), &jobs.results[0]));
  ASSERT_TRUE(jobs.wait_started(1));
  // Queued behind the first, or refused if its task runs only once the shutdown has begun.
  runtime.spawn(run_job(runtime, jobs.job(1), &jobs.results[1]));
  runtime.shutdown();
  ASSERT_EQ(jobs.futures[1].wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the workers were joined before the waiting job's task ran";
  const auto cancelled = jobs.futures[1].get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "job probe_job was cancelled");
  EXPECT_EQ(jobs.started_now(), std::vector<std::size_t>{0});
  EXPECT_EQ(jobs.futures[0].wait_for(std::chrono::seconds(0)), std::future_status::timeout);
}

} // namespace
