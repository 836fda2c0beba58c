// The program's icon on POSIX: the embedded image that best fits the requested size.
#include "os/icon.h"

namespace os {

IconMetrics system_icon_metrics() {
  return {};
}

std::optional<IconPixels> load_executable_icon(std::uint32_t width, std::uint32_t height,
                                               const IconPixelRules& rules,
                                               std::span<const EmbeddedIconImage> embedded) {
  // Like the system's pick from an icon group: the exact size, else the smallest larger one,
  // else the largest. Images are not scaled, so the result keeps its own size.
  std::uint32_t want = width > height ? width : height;
  const EmbeddedIconImage* best = nullptr;
  for (const EmbeddedIconImage& image : embedded) {
    if (image.bgra.size() != std::size_t{image.size} * image.size * 4) continue;
    if (!best) {
      best = &image;
      continue;
    }
    bool fits = image.size >= want;
    bool best_fits = best->size >= want;
    if ((fits && (!best_fits || image.size < best->size)) ||
        (!fits && !best_fits && image.size > best->size))
      best = &image;
  }
  if (!best || !rules) return std::nullopt;
  // Embedded images carry their alpha; there is no mask to fall back on.
  auto pixels = rules(IconBuffer(best->bgra.begin(), best->bgra.end()),
                      [] { return std::optional<IconBuffer>{}; });
  if (!pixels) return std::nullopt;
  return IconPixels{std::move(*pixels), best->size, best->size};
}

} // namespace os
