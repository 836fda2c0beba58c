// Logical to physical pixels: halves away from zero, saturation, sanitised factors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tray_shell/scaling.h"

namespace {

constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

TEST(Scaling, RoundsHalvesAwayFromZeroAndSaturates) {
  // 3 x 1.5 = 4.5 gives 5, where rounding halves to even would give 4; the negative twin gives -5.
  // 2147483646.6 reaches MAX by rounding alone. A NaN on either side gives 0, as converting it to
  // an integer directly would be undefined.
  const struct {
    double logical, scale;
    std::int32_t want;
  } cases[] = {
      {1, 1.5, 2},
      {-1, 1.5, -2},
      {3, 1.5, 5},
      {-3, 1.5, -5},
      {0.5, 1, 1},
      {-0.5, 1, -1},
      {2.4, 1, 2},
      {-2.6, 1, -3},
      {420, 1.25, 525},
      {44, 1.5, 66},
      {3e9, 1, MAX},
      {-3e9, 1, MIN},
      {2147483647, 1, MAX},
      {-2147483648.0, 1, MIN},
      {2147483646.6, 1, MAX},
      {NaN, 1, 0},
      {1, NaN, 0},
      {INF, 1, MAX},
      {-INF, 1, MIN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tray::scaled(c.logical, c.scale), c.want) << c.logical << " x " << c.scale;
}

TEST(Scaling, SanitisesFactorsThatAreNotFiniteAndPositive) {
  // Anything unusable becomes 1.0, so the pixels pass through unscaled.
  for (const double bad : {0.0, -1.5, NaN, INF, -INF})
    EXPECT_EQ(tray::sanitize_scale(bad), 1.0) << bad;
  for (const double good : {1.5, 0.25, 3.0})
    EXPECT_EQ(tray::sanitize_scale(good), good);
}

TEST(Scaling, SumsSaturateAtTheLimits) {
  EXPECT_EQ(tray::add_sat(MAX, 1), MAX);
  EXPECT_EQ(tray::add_sat(MIN, -1), MIN);
  // Limits of opposite sign cancel to -1 without any clamping.
  EXPECT_EQ(tray::add_sat(MAX, MIN), -1);
  // Widened before adding: the sum in 32 bits would overflow before the function saw it.
  EXPECT_EQ(tray::saturate_i32(std::int64_t{MAX} + 1), MAX);
  EXPECT_EQ(tray::saturate_i32(std::int64_t{MIN} - 1), MIN);
}

} // namespace
