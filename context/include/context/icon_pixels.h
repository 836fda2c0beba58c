// The pixel rules that turn an icon's 32-bit bitmaps into RgbaImage bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace context {

using PixelBuffer = std::vector<std::uint8_t>;
using MaskReader = std::function<std::optional<PixelBuffer>()>;

// A system icon metric of 0 or less means the classic 32 pixels.
std::uint32_t icon_size_from_metric(int metric);

// color holds B, G, R, A pixels. When every alpha is 0 the mask is read and gives the alpha
// (mask byte 0 -> 255, else 0); otherwise the mask is never read. Then B and R swap places.
// None when the mask was needed and could not be read.
std::optional<PixelBuffer> apply_icon_pixel_rules(PixelBuffer color, const MaskReader& read_mask);

} // namespace context
