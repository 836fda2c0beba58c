// Qt's screens as the shell's monitors, in physical pixels, and the screen that a window's
// physical geometry lies on.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>

#include "shell/types.h"

class QScreen;

namespace shell::qt {

// Halves away from zero, saturating; not-a-number is 0.
std::int32_t round_i32(double v);
std::uint32_t round_u32(double v);

PhysicalPosition to_physical(QPoint logical, const QScreen* screen);
PhysicalSize to_physical(QSize logical, const QScreen* screen);
// Through the screen that holds the physical point (else the primary one).
QPoint to_logical(PhysicalPosition p);

// The screen's place and size in physical pixels.
QRect physical_rect(const QScreen* screen);
Monitor monitor_of(const QScreen* screen);

// The screen that holds the centre of a window of this physical geometry (where Qt, too, draws
// it once it knows the geometry), else the one it overlaps most; none when it lies on none.
const QScreen* screen_under(PhysicalPosition position, PhysicalSize size);

} // namespace shell::qt
