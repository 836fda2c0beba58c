// What both window geometries share: the screen a window is on.
#include "window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "monitors.h"

namespace shell::qt {

const QScreen* screen_of(const QWidget* w) {
  return w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

// Qt's own screen of the window follows a move sent straight to the X server only once Qt has
// read the server's report of it.
const QScreen* WindowGeometry::screen(const std::string& label) {
  const QScreen* under = screen_under(position(label), size(label));
  return under ? under : screen_of(window(label));
}

} // namespace shell::qt
