// The auto-start throttle: whether a stamp's write time still holds a start back.
#include <gtest/gtest.h>

#include <cstdint>

#include "autostart.h"

namespace {

constexpr std::int64_t TICKS_PER_SECOND = 10000000; // file times count 100 ns
constexpr std::int64_t NOW = 134100000000000000LL;

struct StampCase {
  const char* name;
  std::int64_t age; // now minus the stamp's write time, in 100-ns ticks
  bool fresh;
};

TEST(StampIsFresh, WholeSecondsUpToNineHoldBack) {
  const StampCase cases[] = {
      {"same_instant", 0, true},
      {"nine_point_nine_seconds", 99 * TICKS_PER_SECOND / 10, true},
      {"one_tick_before_ten_seconds", 10 * TICKS_PER_SECOND - 1, true},
      {"ten_point_zero_seconds", 10 * TICKS_PER_SECOND, false},
      {"an_hour", 3600 * TICKS_PER_SECOND, false},
      {"written_at_1601", NOW, false},
      {"one_tick_in_the_future", -1, false},
      {"a_second_in_the_future", -TICKS_PER_SECOND, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hook::stamp_is_fresh(NOW - c.age, NOW), c.fresh) << c.name;
}

} // namespace
