// Window geometry on X11: asked of the X server in its own pixels, and read back from it, with
// what is still on its way to the server or to the window manager standing in meanwhile.
#include <QCoreApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "monitors.h"
#include "pending_geometry.h"
#include "window_geometry.h"
#include "x11_geometry.h"

namespace shell::qt {
namespace {

// Logical pixels: beyond any monitor, yet inside X11's 16-bit sizes up to a scale of 6.
constexpr int MAX_WINDOW_EXTENT = 10000;

// The window's X window now. WORKAROUND: Qt can create a top-level's native window anew (seen
// when it is shown again after its always-on-top flag changed) and leave the widget's own id at
// the destroyed one; the QWindow's id follows.
WId native_id(QWidget* w) {
  QWindow* handle = w->windowHandle();
  return handle && handle->handle() ? handle->winId() : w->winId();
}

PhysicalSize native_size(QWidget* w) {
  if (const auto size = x11::window_size(native_id(w)))
    return {static_cast<std::uint32_t>(size->width()), static_cast<std::uint32_t>(size->height())};
  return to_physical(w->frameGeometry().size(), screen_of(w));
}

PhysicalPosition native_position(QWidget* w) {
  if (const auto now = x11::window_position(native_id(w))) return {now->x(), now->y()};
  return to_physical(w->frameGeometry().topLeft(), screen_of(w));
}

std::uint32_t resize_native(QWidget* w, PhysicalSize size) {
  return x11::resize_window(native_id(w),
                            {static_cast<int>(std::min<std::uint32_t>(size.width, INT32_MAX)),
                             static_cast<int>(std::min<std::uint32_t>(size.height, INT32_MAX))});
}

PhysicalSize scaled(LogicalSize size, double ratio) {
  return {round_u32(size.width * ratio), round_u32(size.height * ratio)};
}

class X11WindowGeometry final : public WindowGeometry {
public:
  explicit X11WindowGeometry(std::function<void(const std::string&)> moved)
      : moved_(std::move(moved)), watch_([this](WId window, bool mapped, std::uint16_t sequence) {
          notified(window, mapped, sequence);
        }) {
    QCoreApplication::instance()->installNativeEventFilter(&watch_);
  }
  ~X11WindowGeometry() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(&watch_);
  }

  void add(const std::string& label, QWidget* window, const WindowConfig& config) override {
    // The program places this window itself: a position the window manager would choose
    // afresh each time the window is shown again.
    window->move(window->pos());
    // WORKAROUND: with a position set and no maximum size, Qt 6.4 at a fractional scale
    // factor hands the window manager size hints that blow the window up to 65534 pixels.
    if (!config.max_width && !config.max_height)
      window->setMaximumSize(MAX_WINDOW_EXTENT, MAX_WINDOW_EXTENT);
    Entry& entry = windows_[label] = Entry{};
    entry.window = window;
    entry.logical = {config.width, config.height};
    entry.scale = window->devicePixelRatioF();
  }
  void remove(const std::string& label) override { windows_.erase(label); }

  void showing(const std::string& label) override {
    Entry& entry = windows_.at(label);
    // WORKAROUND: mapped again, the window is placed by the hints Qt gives the window manager,
    // in device-independent pixels, which at a fractional scale factor can miss the physical
    // geometry by a pixel; it goes back once it is mapped (window_mapped).
    if (entry.window->isVisible()) return;
    if (!entry.place_when_mapped) entry.place_when_mapped = position(label);
    if (!entry.size_when_mapped) entry.size_when_mapped = size(label);
  }
  void hidden(const std::string& label) override { windows_.at(label).mapped = false; }

  // Mapped since it was last shown, and now off the screen without Qt knowing: unmapped by a
  // window manager's close that Qt never reported or by another program, not minimized.
  bool withdrawn(const std::string& label) override {
    const Entry& entry = windows_.at(label);
    return entry.mapped && x11::unmapped_not_iconic(native_id(entry.window));
  }

  PhysicalPosition position(const std::string& label) override {
    Entry& entry = windows_.at(label);
    // On the way to the screen the window manager's placement is not the window's position:
    // the program's own goes back once the window is mapped.
    if (!entry.mapped && entry.place_when_mapped) return *entry.place_when_mapped;
    return entry.position.read(native_position(entry.window));
  }

  // Our windows are frameless: the window is its own outer frame.
  PhysicalSize size(const std::string& label) override {
    Entry& entry = windows_.at(label);
    if (!entry.mapped && entry.size_when_mapped) return *entry.size_when_mapped;
    return entry.size.read(native_size(entry.window));
  }

  void set_position(const std::string& label, PhysicalPosition position) override {
    Entry& entry = windows_.at(label);
    const PhysicalPosition before = native_position(entry.window);
    entry.position.ask(position, before,
                       x11::move_window(native_id(entry.window), {position.x, position.y}));
    if (!entry.mapped) entry.place_when_mapped = position;
    keep_logical_size(label);
  }

  // WORKAROUND: a Qt resize also sends the position Qt last knew, rounded through its
  // device-independent pixels, which would undo a move still on its way to the server.
  void set_size(const std::string& label, LogicalSize size) override {
    Entry& entry = windows_.at(label);
    entry.logical = size;
    entry.scale = screen(label)->devicePixelRatio();
    ask_size(entry, scaled(size, entry.scale));
  }

  void center(const std::string& label, const QScreen* screen) override {
    const Monitor m = monitor_of(screen);
    const PhysicalSize size = this->size(label);
    set_position(label,
                 {static_cast<std::int32_t>(
                      m.work_area_position.x +
                      (static_cast<std::int64_t>(m.work_area_size.width) - size.width) / 2),
                  static_cast<std::int32_t>(
                      m.work_area_position.y +
                      (static_cast<std::int64_t>(m.work_area_size.height) - size.height) / 2)});
  }

  std::optional<PhysicalPosition> moved(const std::string& label) override {
    Entry& entry = windows_.at(label);
    // Placed by the window manager on the way to the screen: no move of anyone's.
    if (!entry.mapped && entry.place_when_mapped) return std::nullopt;
    const PhysicalPosition now = position(label);
    // Qt and the server both see most moves: each position is reported once.
    if (entry.last_reported == now) return std::nullopt;
    entry.last_reported = now;
    keep_logical_size(label);
    return now;
  }

protected:
  QWidget* window(const std::string& label) override { return windows_.at(label).window; }

private:
  struct Entry {
    QWidget* window = nullptr;
    PendingGeometry<PhysicalPosition> position;
    PendingGeometry<PhysicalSize> size;
    std::optional<PhysicalPosition> last_reported;
    // The size last asked for and the scale its physical pixels were made for: the window
    // keeps it in logical pixels on a monitor of another scale.
    LogicalSize logical;
    double scale = 1.0;
    // Until the window manager has mapped the window (again): the placement it gives the
    // window may override what was asked meanwhile, which is asked again once it is mapped.
    bool mapped = false;
    std::optional<PhysicalPosition> place_when_mapped;
    std::optional<PhysicalSize> size_when_mapped;
  };

  void ask_size(Entry& entry, PhysicalSize physical) {
    const PhysicalSize before = native_size(entry.window);
    entry.size.ask(physical, before, resize_native(entry.window, physical));
    if (!entry.mapped) entry.size_when_mapped = physical;
  }

  // On a monitor of another scale the X server keeps the window's physical size; it takes the
  // logical size last asked for there, as the mode it shows wants.
  void keep_logical_size(const std::string& label) {
    Entry& entry = windows_.at(label);
    const double ratio = screen(label)->devicePixelRatio();
    if (ratio == entry.scale) return;
    entry.scale = ratio;
    ask_size(entry, scaled(entry.logical, ratio));
  }

  // Every ConfigureNotify and MapNotify of the X server, handled after Qt has handled it,
  // outside the filter.
  void notified(WId window, bool mapped, std::uint16_t sequence) {
    for (const auto& [label, entry] : windows_)
      if (native_id(entry.window) == window)
        QMetaObject::invokeMethod(
            &context_,
            [this, l = label, mapped, sequence] {
              mapped ? window_mapped(l) : window_configured(l, sequence);
            },
            Qt::QueuedConnection);
  }

  // Once the window manager has mapped the window, the geometry asked for on the way goes back
  // where the program wants it.
  void window_mapped(const std::string& label) {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return;
    Entry& entry = it->second;
    entry.mapped = true;
    if (const auto size = std::exchange(entry.size_when_mapped, std::nullopt)) {
      const PhysicalSize native = native_size(entry.window);
      if (native != *size) entry.size.ask(*size, native, resize_native(entry.window, *size));
    }
    if (const auto at = std::exchange(entry.place_when_mapped, std::nullopt)) {
      const PhysicalPosition native = native_position(entry.window);
      if (native != *at)
        entry.position.ask(*at, native, x11::move_window(native_id(entry.window), {at->x, at->y}));
    }
    moved_(label);
  }

  // The server's or the window manager's word on the window's geometry: it answers the
  // requests the server had handled when it was sent.
  void window_configured(const std::string& label, std::uint16_t sequence) {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return;
    it->second.position.reported(sequence);
    it->second.size.reported(sequence);
    moved_(label);
  }

  std::function<void(const std::string&)> moved_;
  std::map<std::string, Entry> windows_;
  // Receives the server's reports once Qt has handled them; what is still queued goes with it.
  QObject context_;
  x11::ConfigureWatch watch_;
};

} // namespace

std::unique_ptr<WindowGeometry>
make_x11_window_geometry(std::function<void(const std::string& label)> moved) {
  return std::make_unique<X11WindowGeometry>(std::move(moved));
}

} // namespace shell::qt
