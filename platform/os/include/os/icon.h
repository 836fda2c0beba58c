// The executable's own icon, read as 32-bit pixels at a requested size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace os {

using IconBuffer = std::vector<std::uint8_t>;
// Reads the icon's mask as B, G, R, A pixels, rows top to bottom; none when the read fails.
using IconMaskReader = std::function<std::optional<IconBuffer>()>;
// Turns the colour pixels (B, G, R, A, top to bottom) into the finished bytes; may read the mask.
using IconPixelRules =
    std::function<std::optional<IconBuffer>(IconBuffer color, const IconMaskReader& read_mask)>;

struct IconMetrics {
  int width = 0; // as the system reports them; 0 or less when it has no such notion
  int height = 0;
};

// One square image linked into the program, B, G, R, A pixels with their own alpha. Executables
// on POSIX carry no icon resource, so the program hands these in; on Windows the icon group
// 32512 of the executable is used and these are ignored.
struct EmbeddedIconImage {
  std::uint32_t size = 0;
  std::span<const std::uint8_t> bgra;
};

struct IconPixels {
  IconBuffer pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

IconMetrics system_icon_metrics();

// The executable's icon at width x height passed through rules; none when there is no icon,
// it is monochrome or a read fails. Every system handle is released before returning.
std::optional<IconPixels> load_executable_icon(std::uint32_t width, std::uint32_t height,
                                               const IconPixelRules& rules,
                                               std::span<const EmbeddedIconImage> embedded);

} // namespace os
