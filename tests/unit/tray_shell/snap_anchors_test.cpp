// The snap's anchors and its choice among them, worked out by hand for the mini bar, a narrow
// work area, a scaled monitor and windows that do not fit.
#include <gtest/gtest.h>

#include <limits>

#include "tray_shell/settings_store.h"
#include "tray_shell/snap_anchors.h"
#include "tray_shell_fixture.h"

namespace {

using shell::PhysicalPosition;
using tray::SnapAnchors;
using tray::WorkArea;

constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();

const WorkArea FULL_HD{0, 0, 1920, 1040};

class SnapAnchorsTest : public testing::Test {
protected:
  SnapAnchorsTest() { tray_test::reset_tray_shell_values(); }
  ~SnapAnchorsTest() override { tray_test::reset_tray_shell_values(); }
};

struct AnchorCase {
  const char* name;
  std::int32_t w, h;
  WorkArea area;
  double scale;
  std::int32_t margin;
  SnapAnchors expected;
};

void PrintTo(const AnchorCase& c, std::ostream* os) {
  *os << c.name;
}

const AnchorCase ANCHOR_CASES[] = {
    {"mini_bar",
     380,
     44,
     FULL_HD,
     1.0,
     104,
     {{{14, 48},
       {770, 48},
       {1526, 48},
       {14, 498},
       {1526, 498},
       {14, 982},
       {770, 892},
       {1526, 982}}}},
    {"narrow_work_area",
     380,
     44,
     {0, 0, 600, 1040},
     1.0,
     104,
     {{{14, 48}, {110, 48}, {206, 48}, {14, 498}, {206, 498}, {14, 982}, {110, 892}, {206, 982}}}},
    // Margins 21, 72 and 156.
    {"scale_1_5",
     570,
     66,
     {0, 0, 2880, 1560},
     1.5,
     104,
     {{{21, 72},
       {1155, 72},
       {2289, 72},
       {21, 747},
       {2289, 747},
       {21, 1473},
       {1155, 1338},
       {2289, 1473}}}},
    // The smallest window: one pixel.
    {"one_pixel_window",
     1,
     1,
     FULL_HD,
     1.0,
     104,
     {{{14, 48},
       {959, 48},
       {1905, 48},
       {14, 519},
       {1905, 519},
       {14, 1025},
       {959, 935},
       {1905, 1025}}}},
    // At a tiny scale every margin rounds to nothing (the bottom-centre one to 1, held at the
    // top row): a one-pixel window fits a one-pixel work area.
    {"tiny_scale_one_pixel_area",
     1,
     1,
     {0, 0, 1, 1},
     0.01,
     104,
     {{{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
    // A work area that does not start at the origin, right of and below another monitor; odd
    // spare widths and heights are halved towards the left and the top.
    {"offset_work_area_odd_spare",
     381,
     45,
     {1920, 30, 1280, 994},
     1.0,
     104,
     {{{1934, 78},
       {2369, 78},
       {2805, 78},
       {1934, 504},
       {2805, 504},
       {1934, 965},
       {2369, 875},
       {2805, 965}}}},
    // Clamped where used: 5 acts as 60, 500 as 200.
    {"margin_5_as_60",
     380,
     44,
     FULL_HD,
     1.0,
     5,
     {{{14, 48},
       {770, 48},
       {1526, 48},
       {14, 498},
       {1526, 498},
       {14, 982},
       {770, 936},
       {1526, 982}}}},
    {"margin_500_as_200",
     380,
     44,
     FULL_HD,
     1.0,
     500,
     {{{14, 48},
       {770, 48},
       {1526, 48},
       {14, 498},
       {1526, 498},
       {14, 982},
       {770, 796},
       {1526, 982}}}},
    // A scale that is not finite or not above 0 counts as 1.
    {"nan_scale_as_1",
     380,
     44,
     FULL_HD,
     std::numeric_limits<double>::quiet_NaN(),
     104,
     {{{14, 48},
       {770, 48},
       {1526, 48},
       {14, 498},
       {1526, 498},
       {14, 982},
       {770, 892},
       {1526, 982}}}},
    {"negative_scale_as_1",
     380,
     44,
     FULL_HD,
     -2.0,
     104,
     {{{14, 48},
       {770, 48},
       {1526, 48},
       {14, 498},
       {1526, 498},
       {14, 982},
       {770, 892},
       {1526, 982}}}},
    // A tall window on a short work area: the bottom-centre anchor never goes above the top row.
    {"bottom_centre_no_higher_than_top",
     380,
     100,
     {0, 0, 1920, 200},
     1.0,
     104,
     {{{14, 48}, {770, 48}, {1526, 48}, {14, 50}, {1526, 50}, {14, 86}, {770, 48}, {1526, 86}}}},
};

class Anchors : public SnapAnchorsTest, public testing::WithParamInterface<AnchorCase> {};

TEST_P(Anchors, AreWhereTheWindowSitsInEachPlace) {
  const AnchorCase& c = GetParam();
  tray::BOTTOM_CENTER_MARGIN = c.margin;
  const auto anchors = tray::snap_anchors(c.w, c.h, c.area, c.scale);
  ASSERT_TRUE(anchors);
  EXPECT_EQ(*anchors, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Anchors, testing::ValuesIn(ANCHOR_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

struct NoAnchorCase {
  const char* name;
  std::int32_t w, h;
  WorkArea area;
  double scale;
};

void PrintTo(const NoAnchorCase& c, std::ostream* os) {
  *os << c.name;
}

const NoAnchorCase NO_ANCHOR_CASES[] = {
    // 1000 + 48 + 14 > 1040.
    {"panel_too_tall", 420, 1000, FULL_HD, 1.0},
    {"just_too_tall", 380, 979, FULL_HD, 1.0},
    // 380 + 2 x 14 > 407.
    {"just_too_wide", 380, 44, {0, 0, 407, 1040}, 1.0},
    {"zero_width", 0, 44, FULL_HD, 1.0},
    {"zero_height", 380, 0, FULL_HD, 1.0},
    {"negative_height", 380, -44, FULL_HD, 1.0},
    {"empty_work_area", 380, 44, {0, 0, 0, 1040}, 1.0},
    {"negative_work_area", 380, 44, {0, 0, 1920, -1}, 1.0},
    // Margins that saturate at the 32-bit top may not wrap round into a fit.
    {"huge_scale", 1, 1, {0, 0, MAX, MAX}, 1e12},
};

class NoAnchors : public SnapAnchorsTest, public testing::WithParamInterface<NoAnchorCase> {};

TEST_P(NoAnchors, WhenTheWindowDoesNotFitBetweenTheMargins) {
  const NoAnchorCase& c = GetParam();
  EXPECT_FALSE(tray::snap_anchors(c.w, c.h, c.area, c.scale));
  EXPECT_FALSE(tray::pick_snap_target(100, 100, c.w, c.h, c.area, c.scale));
}

INSTANTIATE_TEST_SUITE_P(Table, NoAnchors, testing::ValuesIn(NO_ANCHOR_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SnapAnchorsTest, TheLargestWindowThatFitsHasAnchors) {
  EXPECT_TRUE(tray::snap_anchors(380, 978, FULL_HD, 1.0));
  EXPECT_TRUE(tray::snap_anchors(380, 44, {0, 0, 408, 1040}, 1.0));
}

struct TargetCase {
  const char* name;
  PhysicalPosition rest;
  std::int32_t w, h;
  WorkArea area;
  double scale;
  std::optional<std::size_t> expected;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.name;
}

const TargetCase TARGET_CASES[] = {
    {"near_bottom_left", {60, 950}, 380, 44, FULL_HD, 1.0, 5},
    {"near_top_right", {1500, 60}, 380, 44, FULL_HD, 1.0, 2},
    // The nearest anchor, 3, is 386 pixels away across.
    {"middle_of_nowhere", {400, 400}, 380, 44, FULL_HD, 1.0, std::nullopt},
    // 68 pixels below the anchor: the capture zone has no lower limit.
    {"below_bottom_centre", {700, 960}, 380, 44, FULL_HD, 1.0, 6},
    {"far_below_bottom_centre", {770, 5000}, 380, 44, FULL_HD, 1.0, 6},
    // |650 - 770| = 120, the zone's very edge; 121 is out, and too far for any anchor.
    {"zone_left_edge", {650, 900}, 380, 44, FULL_HD, 1.0, 6},
    {"zone_right_edge", {890, 900}, 380, 44, FULL_HD, 1.0, 6},
    {"past_zone_left_edge", {649, 900}, 380, 44, FULL_HD, 1.0, std::nullopt},
    // 808 = 892 - 84, the zone's top; one above is out.
    {"zone_top", {770, 808}, 380, 44, FULL_HD, 1.0, 6},
    // The zone's top-left corner, farther across than any anchor reaches.
    {"zone_top_left_corner", {670, 808}, 380, 44, FULL_HD, 1.0, 6},
    {"above_zone_top", {770, 807}, 380, 44, FULL_HD, 1.0, std::nullopt},
    {"well_above_zone", {770, 800}, 380, 44, FULL_HD, 1.0, std::nullopt},
    // Within reach of an anchor on both axes, and just out of reach on one.
    {"reach_corner", {14 + 84, 48 + 84}, 380, 44, FULL_HD, 1.0, 0},
    {"straight_below_top_left", {14, 100}, 380, 44, FULL_HD, 1.0, 0},
    {"past_reach_across", {14 + 85, 48}, 380, 44, FULL_HD, 1.0, std::nullopt},
    {"past_reach_down", {14, 48 + 85}, 380, 44, FULL_HD, 1.0, std::nullopt},
    // In the zone of the narrow work area, but the bottom-right corner is closer.
    {"narrow_closer_corner", {200, 980}, 380, 44, {0, 0, 600, 1040}, 1.0, 7},
    {"narrow_closer_left_corner", {20, 980}, 380, 44, {0, 0, 600, 1040}, 1.0, 5},
    // A corner within reach but farther than the bottom-centre anchor loses to it.
    {"narrow_corner_farther", {90, 900}, 380, 44, {0, 0, 600, 1040}, 1.0, 6},
    // As near to the bottom-right corner (206, 982) as to the bottom-centre anchor (110, 892):
    // 48² + 45² each. Only a strictly closer corner wins.
    {"narrow_corner_as_near", {158, 937}, 380, 44, {0, 0, 600, 1040}, 1.0, 6},
    // Between top-left (14, 48) and top-centre (110, 48) exactly: the lower index wins.
    {"tie_to_lower_index", {62, 48}, 380, 44, {0, 0, 600, 1040}, 1.0, 0},
    // Scaled reach: 84 x 1.5 = 126.
    {"scaled_reach", {21 + 126, 72}, 570, 66, {0, 0, 2880, 1560}, 1.5, 0},
    {"scaled_past_reach", {21 + 127, 72}, 570, 66, {0, 0, 2880, 1560}, 1.5, std::nullopt},
    // Scaled capture width: 120 x 1.5 = 180.
    {"scaled_zone_edge", {1155 - 180, 1338}, 570, 66, {0, 0, 2880, 1560}, 1.5, 6},
    {"scaled_past_zone", {1155 - 181, 1338}, 570, 66, {0, 0, 2880, 1560}, 1.5, std::nullopt},
    // Positions at the far ends of the 32-bit range are compared without overflow.
    {"far_away",
     {std::numeric_limits<std::int32_t>::min(), MAX},
     380,
     44,
     FULL_HD,
     1.0,
     std::nullopt},
};

class Target : public SnapAnchorsTest, public testing::WithParamInterface<TargetCase> {};

TEST_P(Target, IsTheNearAnchorOrTheBottomCentreZone) {
  const TargetCase& c = GetParam();
  const auto target = tray::pick_snap_target(c.rest.x, c.rest.y, c.w, c.h, c.area, c.scale);
  EXPECT_EQ(target ? std::optional(target->anchor) : std::nullopt, c.expected);
  // The position is the chosen anchor's, whose places the anchor tables pin.
  if (target) {
    EXPECT_EQ(target->position, tray::snap_anchors(c.w, c.h, c.area, c.scale)->at(target->anchor));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Target, testing::ValuesIn(TARGET_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SnapAnchorsTest, AMonitorsWorkAreaSizesCountAsSigned) {
  const shell::Monitor m{"m", {0, 0}, {1920, 1080}, {-1920, 40}, {0xFFFFFFFFu, 1040}, 1.0};
  const WorkArea area = tray::work_area_of(m);
  EXPECT_EQ(area.x, -1920);
  EXPECT_EQ(area.y, 40);
  EXPECT_EQ(area.width, -1);
  EXPECT_EQ(area.height, 1040);
}

} // namespace
