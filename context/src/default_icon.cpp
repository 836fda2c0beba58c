// The default window icon: the executable's own icon at the system icon size.
#include "context/app_context.h"
#include "context/icon_pixels.h"
#include "embedded_icons.h"
#include "os/icon.h"

namespace context {

std::optional<RgbaImage> load_default_window_icon() {
  os::IconMetrics metrics = os::system_icon_metrics();
  std::uint32_t width = icon_size_from_metric(metrics.width);
  std::uint32_t height = icon_size_from_metric(metrics.height);
  auto icon =
      os::load_executable_icon(width, height, apply_icon_pixel_rules, embedded_icon_images());
  if (!icon) return std::nullopt;
  return RgbaImage{std::move(icon->pixels), icon->width, icon->height};
}

} // namespace context
