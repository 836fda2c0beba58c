// Qt's screens in physical pixels.
#include "monitors.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "x11_geometry.h"

namespace shell::qt {

std::int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(std::lround(v));
}

std::uint32_t round_u32(double v) {
  return v <= 0 || std::isnan(v) ? 0 : static_cast<std::uint32_t>(std::lround(v));
}

// Qt keeps a screen's top-left corner the same in device-independent and in device pixels and
// scales everything else about it by the screen's device pixel ratio.
PhysicalPosition to_physical(QPoint logical, const QScreen* screen) {
  const QPoint origin = screen->geometry().topLeft();
  const double ratio = screen->devicePixelRatio();
  return {origin.x() + round_i32((logical.x() - origin.x()) * ratio),
          origin.y() + round_i32((logical.y() - origin.y()) * ratio)};
}

PhysicalSize to_physical(QSize logical, const QScreen* screen) {
  const double ratio = screen->devicePixelRatio();
  return {round_u32(logical.width() * ratio), round_u32(logical.height() * ratio)};
}

namespace {

const QScreen* screen_at_physical(PhysicalPosition p) {
  for (const QScreen* s : QGuiApplication::screens())
    if (physical_rect(s).contains(p.x, p.y)) return s;
  return QGuiApplication::primaryScreen();
}

QRect rect_of(PhysicalPosition position, PhysicalSize size) {
  return {position.x, position.y, static_cast<int>(std::min<std::uint32_t>(size.width, 65535)),
          static_cast<int>(std::min<std::uint32_t>(size.height, 65535))};
}

} // namespace

QPoint to_logical(PhysicalPosition p) {
  const QScreen* screen = screen_at_physical(p);
  const QPoint origin = screen->geometry().topLeft();
  const double ratio = screen->devicePixelRatio();
  return {origin.x() + round_i32((p.x - origin.x()) / ratio),
          origin.y() + round_i32((p.y - origin.y()) / ratio)};
}

// Scaling a device-independent size back up can miss the physical one by a pixel, so on X11
// the size of the only monitor is the root's.
QRect physical_rect(const QScreen* screen) {
  const PhysicalSize size = to_physical(screen->geometry().size(), screen);
  QRect rect = rect_of({screen->geometry().x(), screen->geometry().y()}, size);
  if (x11::active() && QGuiApplication::screens().size() == 1)
    if (const auto root = x11::root_size()) rect.setSize(*root);
  return rect;
}

// On X11 the work area is the window manager's, cut to the monitor.
Monitor monitor_of(const QScreen* screen) {
  Monitor m;
  m.name = screen->name().toStdString();
  const QRect native = physical_rect(screen);
  m.position = {native.x(), native.y()};
  m.size = {static_cast<std::uint32_t>(native.width()),
            static_cast<std::uint32_t>(native.height())};
  m.work_area_position = to_physical(screen->availableGeometry().topLeft(), screen);
  m.work_area_size = to_physical(screen->availableGeometry().size(), screen);
  m.scale_factor = screen->devicePixelRatio();
  if (!x11::active()) return m;
  if (const auto area = x11::work_area()) {
    const QRect work = native & *area;
    if (!work.isEmpty()) {
      m.work_area_position = {work.x(), work.y()};
      m.work_area_size = {static_cast<std::uint32_t>(work.width()),
                          static_cast<std::uint32_t>(work.height())};
      return m;
    }
  }
  // No window manager publishes a work area: the whole monitor.
  m.work_area_position = m.position;
  m.work_area_size = m.size;
  return m;
}

const QScreen* screen_under(PhysicalPosition position, PhysicalSize size) {
  const QRect window = rect_of(position, size);
  const QPoint centre = window.isEmpty() ? window.topLeft() : window.center();
  const QScreen* most = nullptr;
  std::int64_t most_area = 0;
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect rect = physical_rect(s);
    if (rect.contains(centre)) return s;
    const QRect shared = rect & window;
    const std::int64_t area = static_cast<std::int64_t>(shared.width()) * shared.height();
    if (!shared.isEmpty() && area > most_area) {
      most = s;
      most_area = area;
    }
  }
  return most;
}

} // namespace shell::qt
