// The poisoned mark: set only by a holder that leaves by an exception; each use picks its rule.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tray_shell/poison_mutex.h"
#include "tray_shell_fixture.h"

namespace {

using tray::PoisonMutex;

TEST(PoisonMutex, OnlyAnEscapingExceptionSetsTheMark) {
  PoisonMutex<int> m(1);
  { *m.lock_ignoring_poison() = 2; }
  {
    auto held = m.lock_unless_poisoned();
    ASSERT_TRUE(held);
    // An exception thrown and caught while the lock is held does not leave the holder.
    try {
      throw std::runtime_error("caught inside");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(m.is_poisoned());

  tray_test::poison(m);
  EXPECT_TRUE(m.is_poisoned());
  EXPECT_FALSE(m.lock_unless_poisoned()) << "a checking use must fail on the mark";
  // The value stays reachable, and the failed check gave the lock back.
  EXPECT_EQ(*m.lock_ignoring_poison(), 2);
  m.clear_poison();
  EXPECT_TRUE(m.lock_unless_poisoned());
}

TEST(PoisonMutex, AGuardMovedOutOfTheCheckStillMarksOnAnException) {
  PoisonMutex<int> m;
  try {
    auto held = m.lock_unless_poisoned();
    ASSERT_TRUE(held);
    **held = 5;
    throw std::runtime_error("fails while holding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.is_poisoned());
  EXPECT_EQ(*m.lock_ignoring_poison(), 5);
}

} // namespace
