// Detached threads: the body runs on a thread of its own, and what it throws ends only that
// thread.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "tray_shell/detached_thread.h"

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

} // namespace
