/*
 * Draws into the global fb_rgb and compares single pixels, the frame and the fb_dirty flag with
 * expected values, then checks the coverage line printed to stderr. Since the tests share these
 * globals, each starts from fresh_frame, after which fb_dirty is expected to be 0. Two limits
 * recur: the frame's width and height, and FB_PIXEL_LIMIT, which caps what is stored however large
 * the frame claims to be.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame_fixture.h"
#include "media/framebuffer.h"

namespace {

struct BlendCase {
  uint32_t under, colour;
  int32_t alpha;
  uint32_t want;
};

TEST(FbBlendPixel, FollowsTheBlendRule) {
  const BlendCase cases[] = {
      {0x000000, 0xFFFFFF, 128, 0x808080},      // (255 * 128) / 255 per channel
      {0x000000, 0xFFFFFF, 0, 0x000000},        // below 1: nothing
      {0x123456, 0xFFFFFF, -5, 0x123456},       //
      {0x000000, 0xAB123456, 300, 0xAB123456},  // 255 or more: stored as is, top byte too
      {0x000000, 0xAB123456, 255, 0xAB123456},  //
      {0xFF000000, 0x00FF00, 1, 0x000100},      // top bytes ignored; 255 / 255 rounds to 1
      {0x0000FF, 0xFF0000, 254, 0xFE0001},      // the old blue keeps (255 * 1) / 255 = 1
  };
  for (const BlendCase& c : cases) {
    fresh_frame(4, 4, c.under);
    fb_blend_pixel(1, 2, c.colour, c.alpha);
    EXPECT_EQ(px(1, 2), c.want) << std::hex << c.colour << " a=" << std::dec << c.alpha;
    // The plain blend leaves fb_dirty alone even when it changes the pixel; the gamma one sets it.
    EXPECT_EQ(fb_dirty, 0);
  }
}

TEST(FbBlendPixel, DrawsOnlyInsideFrameAndCapacity) {
  fresh_frame(4, 4);
  // One step past each edge. In a 4-wide frame (4, 0) has the index of (0, 1), so every pixel is
  // checked, not just the nearest.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 4}}) fb_blend_pixel(x, y, 0xFFFFFF, 255);
  for (uint32_t p : frame_pixels()) EXPECT_EQ(p, 0u);
  // Row 65536 of a 65536-wide frame starts at 2^32: a 32-bit index would wrap onto pixel 0.
  fresh_frame(65536, 65537);
  fb_blend_pixel(0, 65536, 0xFFFFFF, 255);
  fb_blend_pixel_gamma(0, 65536, 0xFFFFFF, 255);
  EXPECT_EQ(fb_rgb[0], 0u);
  EXPECT_EQ(fb_dirty, 0);
}

TEST(FbBlendPixelGamma, BlendsInLinearLight) {
  fresh_frame(2, 1, 0x000000);
  fb_blend_pixel_gamma(0, 0, 0xFFFFFF, 128);
  // 0xBA is 186, brighter than the 0x80 = 128 that the plain blend gives for the same input.
  EXPECT_EQ(px(0, 0), 0xBABABAu);
  EXPECT_EQ(fb_dirty, 1);
  fresh_frame(2, 1, 0xFFFFFF);
  fb_blend_pixel_gamma(1, 0, 0x000000, 128);
  EXPECT_EQ(px(1, 0), 0xBABABAu);
  fresh_frame(2, 1, 0x102030);
  fb_blend_pixel_gamma(0, 0, 0x405060, 0);
  EXPECT_EQ(px(0, 0), 0x102030u);
  EXPECT_EQ(fb_dirty, 0);
  fb_blend_pixel_gamma(0, 0, 0xAB405060, 255);
  EXPECT_EQ(px(0, 0), 0xAB405060u);
  EXPECT_EQ(fb_dirty, 1);
}

TEST(FbSetPixel, TestsOnlyTheCapacity) {
  fresh_frame(0, 0);
  // Index 5 lies outside a 0 x 0 frame but under the capacity, so it is stored.
  fb_set_pixel(5, 0x123456);
  EXPECT_EQ(fb_rgb[5], 0x123456u);
  EXPECT_EQ(fb_dirty, 1);
  fb_dirty = 0;
  fb_set_pixel(FB_PIXEL_LIMIT, 0x123456);
  EXPECT_EQ(fb_dirty, 0);
}

TEST(FbFillRect, ClipsToFrame) {
  fresh_frame(100, 100);
  fb_fill_rect(-10, -10, 20, 20, 0x00FF00);
  EXPECT_EQ(fb_dirty, 1);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(px(x, y), x < 10 && y < 10 ? 0x00FF00u : 0u) << x << "," << y;
}

TEST(FbFillRect, EmptyRectanglesLeaveDirtyAlone) {
  fresh_frame(100, 100);
  // In order: no width, no height, negative width, starting at the right edge, ending at x = -5 +
  // 5 = 0, starting at the bottom edge.
  const int rects[][4] = {{5, 5, 0, 5},   {5, 5, 5, 0},  {5, 5, -3, 5},
                          {100, 0, 5, 5}, {-5, 0, 5, 5}, {0, 100, 5, 5}};
  for (const auto& r : rects) fb_fill_rect(r[0], r[1], r[2], r[3], 0xFFFFFF);
  EXPECT_EQ(fb_dirty, 0);
  for (uint32_t p : frame_pixels()) EXPECT_EQ(p, 0u);
  // A rectangle reaching past the int32 range is clipped, not wrapped.
  fb_fill_rect(90, 90, 2147483647, 2147483647, 0xFFFFFF);
  EXPECT_EQ(px(99, 99), 0xFFFFFFu);
  EXPECT_EQ(px(89, 89), 0u);
}

TEST(FbFillRect, StopsAtTheCapacityOnLargeFrames) {
  fresh_frame(2000, 1000);
  // Asks for 2,000,000 pixels; the capacity ends after 512 * 2000 = 1,024,000.
  fb_fill_rect(0, 0, 2000, 1000, 0xFFFFFF);
  EXPECT_EQ(fb_rgb[0], 0xFFFFFFu);
  EXPECT_EQ(fb_rgb[FB_PIXEL_LIMIT - 1], 0xFFFFFFu);  // row 511, column 1999
}

std::string stat_line() {
  testing::internal::CaptureStderr();
  zorvik_fb_stat();
  return testing::internal::GetCapturedStderr();
}

TEST(ZorvikFbStat, CoverageLine) {
  const std::string uninit = "[FB_STAT] 프레임버퍼 미초기화 (FB_INIT 없음)\n";
  unsetenv("ZORVIK_FB_STAT");
  fresh_frame(640, 480, 0x000060);
  fb_stat_bg = 0x000060;
  fb_stat_inited = 1;
  EXPECT_EQ(stat_line(), "");
  setenv("ZORVIK_FB_STAT", "", 1);  // any value enables it, the empty one too
  EXPECT_EQ(stat_line(), "[FB_STAT] 640x480  비배경픽셀=0 / 307200  (0.0%)  배경=0x000060\n");
  fresh_frame(3, 1, 0x000060);
  fb_rgb[1] = 0x01000060;  // all 32 bits compared
  EXPECT_EQ(stat_line(), "[FB_STAT] 3x1  비배경픽셀=1 / 3  (33.3%)  배경=0x000060\n");
  fresh_frame(2000, 1000, 0xFFFFFF);
  // The total is the capacity, not 2000 * 1000, and the background prints without its top byte.
  fb_stat_bg = 0xABCDEF12;
  EXPECT_EQ(stat_line(), "[FB_STAT] 2000x1000  비배경픽셀=1024000 / 1024000  (100.0%)  배경=0xCDEF12\n");
  fresh_frame(640, 0);
  EXPECT_EQ(stat_line(), uninit);
  fresh_frame(640, 480);
  fb_stat_inited = 0;
  EXPECT_EQ(stat_line(), uninit);
  // The environment belongs to the whole process, so later tests would inherit the variable.
  unsetenv("ZORVIK_FB_STAT");
}

}  // namespace
