// The pixel rules of the default window icon: mask-derived alpha and the B/R swap.
#include "context/icon_pixels.h"

#include <algorithm>
#include <utility>

namespace context {

std::uint32_t icon_size_from_metric(int metric) {
  return metric <= 0 ? 32u : static_cast<std::uint32_t>(metric);
}

std::optional<PixelBuffer> apply_icon_pixel_rules(PixelBuffer color, const MaskReader& read_mask) {
  std::size_t pixels = color.size() / 4;
  bool any_alpha = false;
  for (std::size_t i = 0; i < pixels && !any_alpha; ++i)
    any_alpha = color[i * 4 + 3] != 0;
  if (!any_alpha) {
    // Icons without an alpha channel carry their transparency in the AND mask.
    std::optional<PixelBuffer> mask = read_mask ? read_mask() : std::nullopt;
    if (!mask) return std::nullopt;
    std::size_t common = std::min(pixels, mask->size() / 4);
    for (std::size_t i = 0; i < common; ++i)
      color[i * 4 + 3] = (*mask)[i * 4] == 0 ? 255 : 0;
  }
  for (std::size_t i = 0; i < pixels; ++i)
    std::swap(color[i * 4], color[i * 4 + 2]);
  return color;
}

} // namespace context
