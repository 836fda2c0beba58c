// zok-tray's start-up on the headless backend: each way it can fail, the second instance, and
// the loop's exit code.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "headless_app.h"
#include "os/single_instance.h"
#include "shell/headless.h"
#include "shell/runtime.h"
#include "test_support.h"
#include "tray_shell/start.h"

namespace {

class StartTray : public testing::Test {
protected:
  // A session of its own for each start: the guard of the last one is held until the end.
  void new_session(const std::string& name) {
    const auto dir = runtime_dir_ / name;
    std::filesystem::create_directory(dir);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }

  zok_test::ScratchDir scratch_;
  zok_test::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", scratch_.path()};
  std::filesystem::path runtime_dir_{scratch_.path()};
};

shell::AppConfig one_window() {
  shell::AppConfig config;
  config.windows.push_back(tray_like_window("main"));
  return config;
}

struct Outcome {
  std::optional<int> code;
  std::string notice;
};

Outcome start(const tray::ConfigMaker& config, const tray::BackendMaker& backend,
              const tray::StackThreadRunner& runner = tray::run_on_stack_thread) {
  testing::internal::CaptureStderr();
  Outcome out;
  out.code = tray::start_tray(config, backend, runner);
  out.notice = testing::internal::GetCapturedStderr();
  return out;
}

TEST_F(StartTray, EveryFailureGivesItsNoticeAnd101) {
  const auto headless = [] { return std::make_unique<shell::HeadlessBackend>(); };
  struct Case {
    const char* name;
    tray::ConfigMaker config;
    tray::BackendMaker backend;
    tray::StackThreadRunner runner;
    std::string notice;
  };
  const Case cases[] = {
      {"context throws an exception",
       []() -> shell::AppConfig { throw std::runtime_error("no assets"); }, headless,
       tray::run_on_stack_thread, "the application context could not be created: no assets\n"},
      {"context throws anything else", []() -> shell::AppConfig { throw 7; }, headless,
       tray::run_on_stack_thread,
       "the application context could not be created: unknown exception\n"},
      {"no backend", one_window, [] { return std::unique_ptr<shell::Backend>(); },
       tray::run_on_stack_thread, "VARNO 트레이 앱 실행 실패: no shell backend\n"},
      {"backend maker throws", one_window,
       []() -> std::unique_ptr<shell::Backend> { throw std::runtime_error("no toolkit"); },
       tray::run_on_stack_thread, "VARNO 트레이 앱 실행 실패: no toolkit\n"},
      {"context thread cannot start",
       []() -> shell::AppConfig {
         ADD_FAILURE() << "the context was built without its thread";
         return one_window();
       },
       headless,
       [](std::size_t, std::function<void()>) {
         return shell::Result<void>::fail("Resource temporarily unavailable");
       },
       "unable to create thread with 8MiB stack: Resource temporarily unavailable\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    new_session("case" + std::to_string(n++));
    const auto out = start(c.config, c.backend, c.runner);
    EXPECT_EQ(out.code, 101) << c.name;
    EXPECT_EQ(out.notice, c.notice) << c.name;
  }
}

TEST_F(StartTray, TheContextIsBuiltOnItsOwn8MiBThread) {
  std::size_t stack = 0;
  std::thread::id builder_thread;
  shell::HeadlessBackend* backend = nullptr;
  const auto out = start(
      [&] {
        builder_thread = std::this_thread::get_id();
        return one_window();
      },
      [&] {
        auto made = std::make_unique<shell::HeadlessBackend>();
        backend = made.get();
        backend->request_exit(5); // the loop ends as soon as it runs, with this code
        return made;
      },
      [&](std::size_t bytes, std::function<void()> body) {
        stack = bytes;
        return tray::run_on_stack_thread(bytes, std::move(body));
      });
  EXPECT_EQ(out.code, 5);
  EXPECT_EQ(out.notice, "");
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_NE(builder_thread, std::thread::id());
  EXPECT_NE(builder_thread, std::this_thread::get_id());
  ASSERT_NE(backend, nullptr);
  EXPECT_NE(backend->window("main"), nullptr) << "the loop never created the window";
}

TEST_F(StartTray, ASecondInstanceEndsBeforeBuildingAnything) {
  auto first = os::claim_single_instance("Local\\ProjectZOK_Tray_SingleInstance_v1", "VARNO");
  ASSERT_EQ(first.outcome, os::InstanceClaim::Outcome::First);
  bool built = false;
  const auto out = start(
      [&] {
        built = true;
        return one_window();
      },
      [&] {
        built = true;
        return std::make_unique<shell::HeadlessBackend>();
      });
  EXPECT_EQ(out.code, std::nullopt);
  EXPECT_EQ(out.notice, "");
  EXPECT_FALSE(built);
}

// Ends the process when destroyed, as a static destructor run at exit would be.
struct Sentinel {
  std::atomic<int> touched{0};
  ~Sentinel() { _exit(3); }
};

Sentinel& sentinel() {
  static Sentinel s;
  return s;
}

shell::Task hold_a_job(shell::Runtime& runtime) {
  co_await runtime.spawn_blocking("endless", [] {
    for (;;) {
      ++sentinel().touched;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

// The loop's end ends the process with its code while a blocking job and a detached thread still
// use a static: nothing is destroyed under them.
TEST_F(StartTray, TheEndOfTheLoopEndsTheProcessWithoutStaticDestructors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [] {
    sentinel();
    shell::shared_runtime().spawn(hold_a_job(shell::shared_runtime()));
    std::thread([] {
      for (;;) {
        ++sentinel().touched;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }).detach();
    while (sentinel().touched.load() < 2)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tray::run_tray(one_window, [] {
      auto backend = std::make_unique<shell::HeadlessBackend>();
      backend->request_exit(4);
      return backend;
    });
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(4), "");
}

} // namespace
