// The snap anchors and the choice among them.
#include "tray_shell/snap_anchors.h"

#include <algorithm>
#include <limits>

#include "tray_shell/scaling.h"
#include "tray_shell/settings_store.h"

namespace tray {
namespace {

std::uint64_t distance_along(std::int64_t a, std::int64_t b) {
  return static_cast<std::uint64_t>(a > b ? a - b : b - a);
}

// Each square fits in 64 unsigned bits; only the sum of two can pass the top, and then it stays
// there.
std::uint64_t squared_distance(std::int32_t x, std::int32_t y, shell::PhysicalPosition anchor) {
  const std::uint64_t dx = distance_along(x, anchor.x), dy = distance_along(y, anchor.y);
  const std::uint64_t sx = dx * dx, sy = dy * dy;
  return sx > std::numeric_limits<std::uint64_t>::max() - sy
             ? std::numeric_limits<std::uint64_t>::max()
             : sx + sy;
}

// reach is a scaled length, never negative.
bool within(std::int32_t x, std::int32_t y, shell::PhysicalPosition anchor, std::int32_t reach) {
  const auto r = static_cast<std::uint64_t>(reach);
  return distance_along(x, anchor.x) <= r && distance_along(y, anchor.y) <= r;
}

} // namespace

WorkArea work_area_of(const shell::Monitor& monitor) {
  return {monitor.work_area_position.x, monitor.work_area_position.y,
          static_cast<std::int32_t>(monitor.work_area_size.width),
          static_cast<std::int32_t>(monitor.work_area_size.height)};
}

std::optional<SnapAnchors> snap_anchors(std::int32_t w, std::int32_t h, const WorkArea& area,
                                        double scale) {
  const double s = sanitize_scale(scale);
  const std::int64_t m = scaled(SNAP_EDGE_MARGIN, s);
  const std::int64_t t = scaled(SNAP_TOP_OFFSET, s);
  const std::int64_t b = scaled(
      std::clamp(BOTTOM_CENTER_MARGIN.load(), MIN_BOTTOM_CENTER_MARGIN, MAX_BOTTOM_CENTER_MARGIN),
      s);
  if (w <= 0 || h <= 0 || area.width <= 0 || area.height <= 0) return std::nullopt;
  // In 64 bits: huge margins must not wrap round into a fit.
  if (w + 2 * m > area.width || h + t + m > area.height) return std::nullopt;

  const std::int64_t wx = area.x, wy = area.y, ww = area.width, wh = area.height;
  const std::int32_t left = add_sat(wx, m);
  const std::int32_t centre = add_sat(wx, (ww - w) / 2);
  const std::int32_t right = add_sat(wx + ww - w, -m);
  const std::int32_t top = add_sat(wy, t);
  const std::int32_t middle = add_sat(wy, (wh - h) / 2);
  const std::int32_t bottom = add_sat(wy + wh - h, -m);
  const std::int32_t bottom_centre = std::max(add_sat(wy + wh - h, -b), top);
  return SnapAnchors{{{left, top},
                      {centre, top},
                      {right, top},
                      {left, middle},
                      {right, middle},
                      {left, bottom},
                      {centre, bottom_centre},
                      {right, bottom}}};
}

std::optional<std::size_t> nearest_snap_anchor(const SnapAnchors& anchors, std::int32_t x,
                                               std::int32_t y, double scale) {
  const double s = sanitize_scale(scale);
  const std::int32_t reach = scaled(SNAP_DISTANCE, s);
  const std::int32_t capture = scaled(BOTTOM_CENTER_CAPTURE_WIDTH, s);

  // The first of equally near anchors: on a tie the lower index wins.
  const auto nearest = static_cast<std::size_t>(
      std::ranges::min_element(
          anchors, {}, [&](shell::PhysicalPosition a) { return squared_distance(x, y, a); }) -
      anchors.begin());

  // The bottom-centre zone reaches sideways by the capture width and downwards without limit;
  // only a bottom corner that is itself within reach and closer wins over it.
  const shell::PhysicalPosition centre = anchors[BOTTOM_CENTER];
  if (distance_along(x, centre.x) <= static_cast<std::uint64_t>(capture) &&
      std::int64_t{y} >= std::int64_t{centre.y} - reach) {
    const std::uint64_t to_centre = squared_distance(x, y, centre);
    for (const std::size_t corner : {BOTTOM_LEFT, BOTTOM_RIGHT})
      if (within(x, y, anchors[corner], reach) &&
          squared_distance(x, y, anchors[corner]) < to_centre)
        return corner;
    return BOTTOM_CENTER;
  }
  if (within(x, y, anchors[nearest], reach)) return nearest;
  return std::nullopt;
}

std::optional<SnapTarget> pick_snap_target(std::int32_t x, std::int32_t y, std::int32_t w,
                                           std::int32_t h, const WorkArea& area, double scale) {
  const auto anchors = snap_anchors(w, h, area, scale);
  if (!anchors) return std::nullopt;
  const auto index = nearest_snap_anchor(*anchors, x, y, scale);
  if (!index) return std::nullopt;
  return SnapTarget{*index, (*anchors)[*index]};
}

} // namespace tray
