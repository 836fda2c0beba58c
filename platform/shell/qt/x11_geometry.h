// Window geometry straight from the X server, in its own (physical) pixels. Under a fractional
// Qt scale factor Qt's device-independent coordinates cannot name every physical pixel, so the
// backend reads and moves windows here when it runs on X11.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <optional>

namespace shell::qt::x11 {

// True when Qt runs on the xcb platform and its connection is reachable.
bool active();

// The window's top-left corner in root coordinates, and its size.
std::optional<QPoint> window_position(WId window);
std::optional<QSize> window_size(WId window);

// Configure requests, clamped to the protocol's 16-bit fields; the window manager may still
// place the window elsewhere, or leave it where it is. Each gives the request's sequence number
// (0 when nothing was sent); the ConfigureNotify events sent once the server has handled the
// request carry it or a later one.
std::uint32_t move_window(WId window, QPoint position);
std::uint32_t resize_window(WId window, QSize size);

// Unmapped and not iconified (WM_STATE IconicState): off the screen until the program maps it
// again. A window manager's WM_STATE says nothing else for sure: fluxbox leaves it Normal on a
// window that another program unmapped.
bool unmapped_not_iconic(WId window);

// The root window's size: the screen when there is one monitor.
std::optional<QSize> root_size();

// The window manager's work area (_NET_WORKAREA of the current desktop): the screen less the
// struts that docks and panels reserve. None without a window manager that publishes it.
std::optional<QRect> work_area();

// Calls back with the window and the sequence number of every ConfigureNotify, before Qt
// handles the event. Qt reports a move only when its device-independent position changes, which
// at a fractional scale factor misses moves by a pixel or so. Also with the window of every
// MapNotify (mapped): by then the window manager has placed a window it maps.
class ConfigureWatch final : public QAbstractNativeEventFilter {
public:
  using Report = std::function<void(WId, bool mapped, std::uint16_t sequence)>;
  explicit ConfigureWatch(Report on_configure) : on_configure_(std::move(on_configure)) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
  Report on_configure_;
};

} // namespace shell::qt::x11
