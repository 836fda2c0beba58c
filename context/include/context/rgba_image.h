// RgbaImage: an owned picture, rows top to bottom, four bytes R, G, B, A per pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace context {

struct RgbaImage {
  std::vector<std::uint8_t> rgba; // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const RgbaImage&) const = default;
};

} // namespace context
