// Window geometry through Qt's widgets, in device-independent pixels converted with each
// screen's scale: for every window system but X11.
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <map>
#include <optional>

#include "monitors.h"
#include "window_geometry.h"

namespace shell::qt {
namespace {

class QtWindowGeometry final : public WindowGeometry {
public:
  void add(const std::string& label, QWidget* window, const WindowConfig&) override {
    (windows_[label] = Entry{}).window = window;
  }
  void remove(const std::string& label) override { windows_.erase(label); }

  void showing(const std::string&) override {}
  void hidden(const std::string&) override {}
  bool withdrawn(const std::string&) override { return false; }

  PhysicalPosition position(const std::string& label) override {
    const Entry& entry = windows_.at(label);
    const QPoint now = entry.window->frameGeometry().topLeft();
    if (entry.requested && now == entry.requested_logical) return *entry.requested;
    return to_physical(now, screen_of(entry.window));
  }

  PhysicalSize size(const std::string& label) override {
    const QWidget* w = window(label);
    return to_physical(w->frameGeometry().size(), screen_of(w));
  }

  void set_position(const std::string& label, PhysicalPosition position) override {
    Entry& entry = windows_.at(label);
    entry.requested = position;
    entry.requested_logical = to_logical(position);
    entry.window->move(entry.requested_logical);
  }

  void set_size(const std::string& label, LogicalSize size) override {
    window(label)->resize(round_i32(size.width), round_i32(size.height));
  }

  void center(const std::string& label, const QScreen* screen) override {
    Entry& entry = windows_.at(label);
    QRect frame = entry.window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    entry.requested.reset();
    entry.window->move(frame.topLeft());
  }

  std::optional<PhysicalPosition> moved(const std::string& label) override {
    return position(label);
  }

protected:
  QWidget* window(const std::string& label) override { return windows_.at(label).window; }

private:
  struct Entry {
    QWidget* window = nullptr;
    // The physical position last asked for, and where Qt put it: rounding at fractional scale
    // factors must not make a position read back differ from the one just set.
    std::optional<PhysicalPosition> requested;
    QPoint requested_logical;
  };
  std::map<std::string, Entry> windows_;
};

} // namespace

std::unique_ptr<WindowGeometry> make_qt_window_geometry() {
  return std::make_unique<QtWindowGeometry>();
}

} // namespace shell::qt
