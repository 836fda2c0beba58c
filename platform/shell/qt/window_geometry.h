// Where the backend's windows are and where they go, in physical pixels: one seam with an
// implementation for X11, which asks the X server itself, and one for everything else, which
// goes through Qt's widget geometry.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/app_config.h"
#include "shell/types.h"

class QScreen;
class QWidget;

namespace shell::qt {

class WindowGeometry {
public:
  virtual ~WindowGeometry() = default;

  // A window set up from its configuration and not yet shown; an earlier one of the label is
  // forgotten.
  virtual void add(const std::string& label, QWidget* window, const WindowConfig& config) = 0;
  virtual void remove(const std::string& label) = 0;

  // Called before the window is shown, and after it was hidden.
  virtual void showing(const std::string& label) = 0;
  virtual void hidden(const std::string& label) = 0;
  // Taken off the screen behind Qt's back while Qt still counts it shown.
  virtual bool withdrawn(const std::string& label) = 0;

  // The outer frame's top-left corner and size; each reflects what was last asked at once.
  virtual PhysicalPosition position(const std::string& label) = 0;
  virtual PhysicalSize size(const std::string& label) = 0;
  virtual void set_position(const std::string& label, PhysicalPosition position) = 0;
  virtual void set_size(const std::string& label, LogicalSize size) = 0;
  // Centred in the work area of this screen.
  virtual void center(const std::string& label, const QScreen* screen) = 0;

  // Qt saw the window move (or the window system told of it): the position to report, none
  // when there is no move of anyone's to report.
  virtual std::optional<PhysicalPosition> moved(const std::string& label) = 0;

  // The screen under the window's physical geometry, else Qt's own screen of the window.
  const QScreen* screen(const std::string& label);

protected:
  virtual QWidget* window(const std::string& label) = 0;
};

// Qt's screen of the widget, else the primary screen.
const QScreen* screen_of(const QWidget* w);

// On X11, where moved tells the backend of a change that the X server reported: the window
// stands elsewhere, or was mapped.
std::unique_ptr<WindowGeometry>
make_x11_window_geometry(std::function<void(const std::string& label)> moved);
std::unique_ptr<WindowGeometry> make_qt_window_geometry();

} // namespace shell::qt
