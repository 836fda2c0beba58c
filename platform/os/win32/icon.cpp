// The executable's icon group 32512 read through USER and GDI as 32-bit top-down pixels.
#include "os/icon.h"

#include "win.h"

namespace os {
namespace {

// Loads the program's own icon at a requested size and hands its colour pixels, with a way to
// fetch the mask, to the caller's rules, which decide the final pixels. The icon and the bitmaps
// GetIconInfo creates belong to this code and are released on each path once obtained. The mask is
// read only if the rules ask for it.
constexpr WORD DEFAULT_ICON_GROUP = 32512;

// The bitmap as B, G, R, A rows from the top; none unless every line was read.
std::optional<IconBuffer> read_bitmap_pixels(HBITMAP bitmap, std::uint32_t width,
                                             std::uint32_t height) {
  // Four bytes per pixel, so 32 by 32 takes 4096 bytes. Widening width first keeps the product out
  // of 32-bit arithmetic, and 32-bit rows need no padding.
  IconBuffer pixels(std::size_t{width} * height * 4, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return std::nullopt;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height); // negative: rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  int lines = GetDIBits(dc, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
  DeleteDC(dc);
  if (lines != static_cast<int>(height)) return std::nullopt;
  return pixels;
}

} // namespace

IconMetrics system_icon_metrics() {
  return {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
}

std::optional<IconPixels> load_executable_icon(std::uint32_t width, std::uint32_t height,
                                               const IconPixelRules& rules,
                                               std::span<const EmbeddedIconImage>) {
  HMODULE module = GetModuleHandleW(nullptr);
  // An empty rules callable is refused here, before it could be called below.
  if (!module || !rules) return std::nullopt;
  HANDLE loaded = LoadImageW(module, MAKEINTRESOURCEW(DEFAULT_ICON_GROUP), IMAGE_ICON,
                             static_cast<int>(width), static_cast<int>(height), 0);
  if (!loaded || loaded == INVALID_HANDLE_VALUE) return std::nullopt;
  HICON icon = static_cast<HICON>(loaded);

  ICONINFO parts{};
  if (!GetIconInfo(icon, &parts)) {
    DestroyIcon(icon);
    return std::nullopt;
  }
  if (!parts.hbmColor) { // monochrome: nothing to show in colour
    if (parts.hbmMask) DeleteObject(parts.hbmMask);
    DestroyIcon(icon);
    return std::nullopt;
  }

  std::optional<IconBuffer> pixels = read_bitmap_pixels(parts.hbmColor, width, height);
  if (pixels) {
    HBITMAP mask = parts.hbmMask;
    // The callback borrows the mask handle, so it is valid only while rules runs; the bitmap is
    // deleted shortly after.
    pixels = rules(std::move(*pixels), [mask, width, height]() -> std::optional<IconBuffer> {
      if (!mask) return std::nullopt;
      return read_bitmap_pixels(mask, width, height);
    });
  }

  // Deletion has to wait until rules has returned, because its callback may still read the mask.
  DeleteObject(parts.hbmColor);
  if (parts.hbmMask) DeleteObject(parts.hbmMask);
  DestroyIcon(icon);
  if (!pixels) return std::nullopt;
  return IconPixels{std::move(*pixels), width, height};
}

} // namespace os
