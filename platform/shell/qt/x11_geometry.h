// Window geometry straight from the X server, in its own (physical) pixels. Under a fractional
// Qt scale factor Qt's device-independent coordinates cannot name every physical pixel, so the
// backend reads and moves windows here when it runs on X11.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWindow>

#include <functional>
#include <optional>

namespace shell::qt::x11 {

// True when Qt runs on the xcb platform and its connection is reachable.
bool active();

// The window's top-left corner in root coordinates, and its size.
std::optional<QPoint> window_position(WId window);
std::optional<QSize> window_size(WId window);

// Configure requests, clamped to the protocol's 16-bit fields; the window manager may still
// place the window elsewhere.
void move_window(WId window, QPoint position);
void resize_window(WId window, QSize size);

// The root window's size: the screen when there is one monitor.
std::optional<QSize> root_size();

// The window manager's work area (_NET_WORKAREA of the current desktop): the screen less the
// struts that docks and panels reserve. None without a window manager that publishes it.
std::optional<QRect> work_area();

// Calls back with the window of every ConfigureNotify, before Qt handles the event. Qt reports
// a move only when its device-independent position changes, which at a fractional scale
// factor misses moves by a pixel or so. Also with the window of every MapNotify (mapped): by
// then the window manager has placed a window it maps.
class ConfigureWatch final : public QAbstractNativeEventFilter {
public:
  explicit ConfigureWatch(std::function<void(WId, bool mapped)> on_configure)
      : on_configure_(std::move(on_configure)) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
  std::function<void(WId, bool mapped)> on_configure_;
};

} // namespace shell::qt::x11
