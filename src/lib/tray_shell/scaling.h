// From the page's logical pixels to the window system's physical ones, and 32-bit geometry sums
// that saturate instead of overflowing.
#pragma once

#include <cstdint>

namespace tray {

// A factor that is not finite or not above 0 counts as 1.0.
double sanitize_scale(double scale);

// logical x scale to the nearest integer, halves away from zero, saturated to 32 bits; NaN is 0.
std::int32_t scaled(double logical, double scale);

std::int32_t saturate_i32(std::int64_t value);

// a + b computed in 64 bits and saturated to 32.
inline std::int32_t add_sat(std::int64_t a, std::int64_t b) {
  return saturate_i32(a + b);
}

} // namespace tray
