// Scaling and saturation of window geometry.
#include "tray_shell/scaling.h"

#include <cmath>
#include <limits>

namespace tray {

double sanitize_scale(double scale) {
  return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

std::int32_t saturate_i32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

std::int32_t scaled(double logical, double scale) {
  const double product = std::round(logical * scale);
  if (std::isnan(product)) return 0;
  // Compared as doubles: both limits are exact in a double, and infinities land here too.
  if (product <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (product >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(product);
}

} // namespace tray
