// Geometry, monitors, images and window events as the shell reports them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace shell {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// All physical pixels.
struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

// Rows top to bottom, 4 bytes per pixel in R, G, B, A order.
struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class WindowEvent {
public:
  enum class Kind { Moved, CloseRequested, Resized, Focused, Unfocused };

  static WindowEvent moved(PhysicalPosition position) {
    WindowEvent e(Kind::Moved);
    e.position_ = position;
    return e;
  }
  static WindowEvent close_requested() { return WindowEvent(Kind::CloseRequested); }
  static WindowEvent other(Kind kind) { return WindowEvent(kind); }

  Kind kind() const { return kind_; }
  PhysicalPosition position() const { return position_; }
  // Only meaningful for CloseRequested; any handler may keep the window open.
  void prevent_close() const { prevented_->store(true); }
  bool close_prevented() const { return prevented_->load(); }

private:
  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind_;
  PhysicalPosition position_;
  std::shared_ptr<std::atomic<bool>> prevented_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace shell
