// The magnetic snap's geometry: the eight anchors of a work area and the one a resting window
// is pulled to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "shell/types.h"

namespace tray {

// Logical pixels, scaled by the monitor's sanitised factor where used.
inline constexpr double SNAP_DISTANCE = 84;
inline constexpr double BOTTOM_CENTER_CAPTURE_WIDTH = 120;
inline constexpr double SNAP_EDGE_MARGIN = 14;
inline constexpr double SNAP_TOP_OFFSET = 48;

// The anchors' order decides ties.
enum SnapAnchor : std::size_t {
  TOP_LEFT,
  TOP_CENTER,
  TOP_RIGHT,
  MIDDLE_LEFT,
  MIDDLE_RIGHT,
  BOTTOM_LEFT,
  BOTTOM_CENTER,
  BOTTOM_RIGHT,
  SNAP_ANCHOR_COUNT
};

// Physical pixels; the sizes as signed 32-bit, so a size beyond that range counts as negative.
struct WorkArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

WorkArea work_area_of(const shell::Monitor& monitor);

// Outer top-left corners at which a window of w x h (physical) sits in each place.
using SnapAnchors = std::array<shell::PhysicalPosition, SNAP_ANCHOR_COUNT>;

// None when the window does not fit between the margins. The bottom-centre margin is
// BOTTOM_CENTER_MARGIN clamped to 60..200.
std::optional<SnapAnchors> snap_anchors(std::int32_t w, std::int32_t h, const WorkArea& area,
                                        double scale);

// Which of these anchors a window resting at (x, y) snaps to, if any.
std::optional<std::size_t> nearest_snap_anchor(const SnapAnchors& anchors, std::int32_t x,
                                               std::int32_t y, double scale);

struct SnapTarget {
  std::size_t anchor;               // which of the anchors
  shell::PhysicalPosition position; // where the window goes
};

// snap_anchors, then nearest_snap_anchor: where a window of w x h resting at (x, y) snaps to.
std::optional<SnapTarget> pick_snap_target(std::int32_t x, std::int32_t y, std::int32_t w,
                                           std::int32_t h, const WorkArea& area, double scale);

} // namespace tray
