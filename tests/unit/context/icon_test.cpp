// The default icon's pixel rules, the size rule and the pick among embedded images.
#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "context/app_context.h"
#include "context/icon_pixels.h"
#include "os/icon.h"

namespace {

using context::PixelBuffer;

// Kept outside the reader and reached by reference, so the count holds even if the callable is
// copied.
struct MaskCalls {
  int count = 0;
};

// The returned reader owns its copy of the mask but refers to calls, which must outlive it. An
// empty optional plays a mask that can't be read.
context::MaskReader mask_of(std::optional<PixelBuffer> mask, MaskCalls& calls) {
  return [mask, &calls] {
    ++calls.count;
    return mask;
  };
}

TEST(IconPixels, AllZeroAlphaTakesTheMask) {
  // Two colour pixels B,G,R,A with no alpha; the mask says opaque, then transparent.
  PixelBuffer color = {1, 2, 3, 0, 4, 5, 6, 0};
  // Black mask pixels mean opaque and others transparent: 0,0,0 gives alpha 255 and 7,7,7 gives
  // alpha 0. The mask's own fourth byte is 0 in both pixels and has no say.
  PixelBuffer mask = {0, 0, 0, 0, 7, 7, 7, 0};
  MaskCalls calls;
  auto out = context::apply_icon_pixel_rules(color, mask_of(mask, calls));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(*out, (PixelBuffer{3, 2, 1, 255, 6, 5, 4, 0}));
}

TEST(IconPixels, OneNonZeroAlphaKeepsItsOwnAndSkipsTheMask) {
  // The single 9 in the third pixel is enough to keep all three alphas as they are, the two zeros
  // included. The all-black mask on offer would have made every pixel opaque, so using it would
  // show in the output as well as in the count.
  PixelBuffer color = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 9};
  MaskCalls calls;
  auto out = context::apply_icon_pixel_rules(color, mask_of(PixelBuffer(12, 0), calls));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(calls.count, 0);
  EXPECT_EQ(*out, (PixelBuffer{30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 9}));
}

TEST(IconPixels, ShortMaskChangesOnlyTheCommonPixels) {
  // The mask covers one of the two pixels. The first turns opaque, while the second keeps alpha 0
  // but still has its blue and red swapped.
  PixelBuffer color = {1, 2, 3, 0, 4, 5, 6, 0};
  MaskCalls calls;
  auto out = context::apply_icon_pixel_rules(color, mask_of(PixelBuffer{0, 0, 0, 0}, calls));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, (PixelBuffer{3, 2, 1, 255, 6, 5, 4, 0}));
}

TEST(IconPixels, UnreadableMaskGivesNoIcon) {
  MaskCalls calls;
  // The colour pixel has zero alpha, so the mask is needed. When it can't be read the result is
  // empty, not a fully transparent image.
  EXPECT_FALSE(context::apply_icon_pixel_rules({1, 2, 3, 0}, mask_of(std::nullopt, calls)));
  EXPECT_EQ(calls.count, 1);
}

TEST(IconPixels, MetricsOfZeroOrLessMeanThirtyTwo) {
  const std::pair<int, std::uint32_t> cases[] = {{0, 32}, {-1, 32}, {-400, 32}, {1, 1}, {48, 48}};
  for (auto [metric, size] : cases)
    EXPECT_EQ(context::icon_size_from_metric(metric), size) << metric;
}

// Builds size x size opaque B, G, R, A pixels. The 255 alpha means the pixel rules have no need of
// a mask, and the blue value marks which image was picked.
std::vector<std::uint8_t> solid(std::uint32_t size, std::uint8_t blue) {
  std::vector<std::uint8_t> bgra(std::size_t{size} * size * 4, 0);
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    bgra[i] = blue;
    bgra[i + 3] = 255;
  }
  return bgra;
}

TEST(EmbeddedIcon, PicksExactThenSmallestLargerThenLargest) {
  auto p16 = solid(16, 16), p48 = solid(48, 48), p64 = solid(64, 64), bad = solid(8, 1);
  // Listed out of size order, so the pick can't depend on position.
  const os::EmbeddedIconImage images[] = {
      {64, p64}, {16, p16}, {48, p48}, {40, bad}, // the last one's pixel count is wrong
  };
  os::IconPixelRules rules = context::apply_icon_pixel_rules;
  // For 32 the nearest larger entry is the one marked 40, but it carries only 8 x 8 pixels and
  // must be passed over for 48. For 50 the answer is 64, and 256 exceeds every image, so it falls
  // back to the largest.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{16, 16}, {32, 48},  {48, 48},
                                                           {50, 64}, {256, 64}, {1, 16}};
  for (auto [want, got] : cases) {
    SCOPED_TRACE(want);
    auto icon = os::load_executable_icon(want, want, rules, images);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, got);
    EXPECT_EQ(icon->height, got);
    // B/R swapped: the blue marker of B, G, R, A moves to byte 2 of R, G, B, A.
    EXPECT_EQ(icon->pixels[0], 0);
    EXPECT_EQ(icon->pixels[2], got);
  }
}

TEST(EmbeddedIcon, NoImagesGiveNoIcon) {
  EXPECT_FALSE(os::load_executable_icon(32, 32, context::apply_icon_pixel_rules, {}));
}

TEST(DefaultWindowIcon, IsTheThirtyTwoPixelIconFile) {
  // Without system icon metrics the size is 32: the committed 32 x 32 file, read independently.
  png_image image{};
  // libpng's simplified API requires the version to be set, and the rest of the structure zeroed,
  // before the first call.
  image.version = PNG_IMAGE_VERSION;
  std::string path = std::string(ZOK_SOURCE_DIR) + "/icons/32x32.png";
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  // Must be set before PNG_IMAGE_SIZE, which depends on the format: 32 x 32 x 4 gives 4096 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, the layout compared below. No background is
  // passed because the alpha channel is kept.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));

  auto icon = context::load_default_window_icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  EXPECT_EQ(icon->rgba, rgba);
}

} // namespace
