// Detached threads: the body runs on a thread of its own, and what it throws ends only that
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "os/thread.h"
#include "tray_shell/detached_thread.h"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace {

TEST(DetachedThread, RunsTheBodyElsewhereAndSurvivesItsThrow) {
  auto reached = std::make_shared<std::promise<std::thread::id>>();
  auto where = reached->get_future();
  const auto started = tray::start_detached_thread([reached] {
    // Signalled while the exception unwinds: only a handler on that thread keeps the process.
    struct Signal {
      std::shared_ptr<std::promise<std::thread::id>> promise;
      ~Signal() { promise->set_value(std::this_thread::get_id()); }
    } signal{reached};
    throw std::runtime_error("a failing worker");
  });
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ(where.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the body did not run within 20 s";
  EXPECT_NE(where.get(), std::this_thread::get_id());
}

TEST(DetachedThread, AStackNoMachineCanGiveStartsNothingAndSaysWhy) {
  std::atomic<bool> ran{false};
  const auto started = os::start_detached_thread(std::size_t{1} << 62, [&ran] { ran = true; });
  EXPECT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
  EXPECT_FALSE(ran);
}

#if defined(__linux__)
// The stack of a new detached thread, as the system reports it; 0 when it cannot tell.
std::size_t stack_of_a_detached_thread() {
  auto reached = std::make_shared<std::promise<std::size_t>>();
  auto size = reached->get_future();
  if (!tray::start_detached_thread([reached] {
        pthread_attr_t attr;
        std::size_t bytes = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
          pthread_attr_getstacksize(&attr, &bytes);
          pthread_attr_destroy(&attr);
        }
        reached->set_value(bytes);
      }))
    return 0;
  if (size.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return 0;
  return size.get();
}

// What the system says of a thread started detached: nobody can join it, so it leaves nothing
// behind when it ends.
TEST(DetachedThread, IsDetachedForTheSystem) {
  auto reached = std::make_shared<std::promise<int>>();
  auto state = reached->get_future();
  const auto started = os::start_detached_thread(os::SYSTEM_STACK_BYTES, [reached] {
    pthread_attr_t attr;
    int detach = -1;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getdetachstate(&attr, &detach);
      pthread_attr_destroy(&attr);
    }
    reached->set_value(detach);
  });
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ(state.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the body did not run within 20 s";
  EXPECT_EQ(state.get(), PTHREAD_CREATE_DETACHED);
}

// The usual 8 MiB of a Linux thread would differ from other platforms' 2 MiB. Measured in a
// process of its own: glibc hands a new thread the cached stack of an ended one when it is large
// enough, which an earlier test's 8 MiB thread is.
TEST(DetachedThread, HasTheStatedStack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::size_t bytes = stack_of_a_detached_thread();
        std::fprintf(stderr, "stack: %zu bytes\n", bytes);
        std::exit(bytes == tray::DETACHED_THREAD_STACK_BYTES ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
#endif

} // namespace
