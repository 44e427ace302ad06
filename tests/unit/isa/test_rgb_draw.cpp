// True-colour drawing into fb_rgb and the darkening shadows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "media/framebuffer.h"
#include "op_fixture.h"

namespace {

using op_fixture::run_on;

// A w x h picture filled with one colour, fb_dirty cleared.
void picture(int64_t w, int64_t h, uint32_t fill) {
  op_fixture::reset_machine();
  run_on(Op::FB_INIT, {w, h});
  for (int64_t i = 0; i < w * h; ++i) fb_rgb[i] = fill;
  fb_dirty = 0;
  sp = 0;
}

uint32_t px(int64_t x, int64_t y) { return fb_rgb[y * fb_width + x]; }

// The pixels of the picture that are not the given colour.
std::vector<std::pair<int, int>> marked(uint32_t background) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < fb_height; ++y)
    for (int x = 0; x < fb_width; ++x)
      if (px(x, y) != background) out.push_back({x, y});
  return out;
}

TEST(RgbDraw, RectangleSetsTheBackgroundOnlyWhenFull) {
  picture(8, 6, 0);
  EXPECT_TRUE(run_on(Op::FB_RGB_RECT, {0, 0, 8, 6, 10, 20, 30}).empty());
  EXPECT_EQ(px(7, 5), 0x0A141Eu);
  EXPECT_EQ(fb_stat_bg, 0x0A141Eu);
  run_on(Op::FB_RGB_RECT, {1, 0, 8, 6, 256, 1, 2});  // only the low byte of each channel
  EXPECT_EQ(px(1, 0), 0x000102u);
  EXPECT_EQ(px(0, 0), 0x0A141Eu);
  EXPECT_EQ(fb_stat_bg, 0x0A141Eu);
}

TEST(RgbDraw, DiscRadiiAndRowWrap) {
  picture(8, 8, 0);
  run_on(Op::FB_RGB_CIRCLE, {3, 3, 0, 255, 0, 0});
  EXPECT_EQ(marked(0), (std::vector<std::pair<int, int>>{{3, 3}}));
  EXPECT_EQ(fb_dirty, 1);
  picture(8, 8, 0);
  run_on(Op::FB_RGB_CIRCLE, {3, 3, 1, 255, 0, 0});
  EXPECT_EQ(marked(0), (std::vector<std::pair<int, int>>{{3, 2}, {2, 3}, {3, 3}, {4, 3}, {3, 4}}));
  // x is not clipped: a disc over the right edge continues on the next row.
  picture(8, 8, 0);
  run_on(Op::FB_RGB_CIRCLE, {7, 3, 1, 255, 0, 0});
  EXPECT_EQ(marked(0), (std::vector<std::pair<int, int>>{{7, 2}, {6, 3}, {7, 3}, {0, 4}, {7, 4}}));
  picture(8, 8, 0);
  run_on(Op::FB_RGB_CIRCLE, {3, 3, -1, 255, 0, 0});
  EXPECT_EQ(fb_dirty, 0);
}

// The disc drawn row by row (narrower than the picture) or pixel by pixel (wider) covers
// exactly the pixels of the plain walk over every point of the square whose index lies in
// the picture: discs that wrap across rows, reach past the picture or lie wholly outside.
TEST(RgbDraw, DiscMatchesThePlainWalk) {
  struct Case {
    int32_t w, h, cx, cy, rad;
  };
  const Case cases[] = {{64, 40, 10, 10, 300},    {64, 40, 63, 5, 20},    {64, 40, -100, 30, 150},
                        {64, 40, 5, -2000, 2100}, {64, 40, 0, 16000, 40}, {64, 40, 30, 20, 31},
                        {64, 40, 30, 20, 32},     {8, 8, 7, 3, 5},        {1, 50, 0, 20, 7},
                        {5, 3, -2, 1, 4},         {3, 1000, 1, 500, 60},  {64, 40, 70, -3, 9}};
  for (const Case& c : cases) {
    picture(c.w, c.h, 0);
    memset(fb_rgb, 0, sizeof fb_rgb);
    run_on(Op::FB_RGB_CIRCLE, {c.cx, c.cy, c.rad, 1, 2, 3});
    std::vector<uint32_t> got(fb_rgb, fb_rgb + FB_PIXEL_LIMIT);
    memset(fb_rgb, 0, sizeof fb_rgb);
    for (int64_t dy = -c.rad; dy <= c.rad; ++dy)
      for (int64_t dx = -c.rad; dx <= c.rad; ++dx) {
        int64_t i = (c.cy + dy) * c.w + c.cx + dx;
        if (dx * dx + dy * dy <= int64_t{c.rad} * c.rad && i >= 0 && i < int64_t{c.w} * c.h)
          fb_rgb[i] = 0x010203;
      }
    EXPECT_TRUE(got == std::vector<uint32_t>(fb_rgb, fb_rgb + FB_PIXEL_LIMIT))
        << c.w << "x" << c.h << " " << c.cx << "," << c.cy << " r " << c.rad;
  }
}

// Nothing is drawn before FB_INIT; the largest radii end at once, before and after it.
TEST(RgbDraw, HugeDiscsEndAtOnce) {
  op_fixture::reset_machine();
  fb_width = fb_height = 0;
  memset(fb_rgb, 0, sizeof fb_rgb);
  fb_dirty = 0;
  auto start = std::chrono::steady_clock::now();
  run_on(Op::FB_RGB_CIRCLE, {0, 0, INT32_MAX, 255, 0, 0});
  run_on(Op::FB_RGB_CIRCLE, {5, 0, 3, 255, 0, 0});
  EXPECT_EQ(fb_dirty, 0);
  EXPECT_TRUE(std::all_of(fb_rgb, fb_rgb + FB_PIXEL_LIMIT, [](uint32_t p) { return p == 0; }));
  picture(640, 480, 0);
  run_on(Op::FB_RGB_CIRCLE, {320, 240, INT32_MAX, 255, 0, 0});
  EXPECT_TRUE(marked(0xFF0000).empty()) << "a disc over the whole picture";
  picture(640, 480, 0);
  run_on(Op::FB_RGB_CIRCLE, {INT32_MIN, INT32_MAX, INT32_MAX, 255, 0, 0});
  run_on(Op::FB_RGB_CIRCLE, {INT32_MAX, 240, 1000000, 255, 0, 0});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RgbDraw, TranslucentRectangle) {
  struct Case {
    int64_t alpha;
    uint32_t want;
    int dirty;
  };
  const Case cases[] = {{128, 0x7F7F7F, 1}, {300, 0x000000, 1}, {0, 0xFFFFFF, 1}, {-5, 0xFFFFFF, 1}};
  for (const Case& c : cases) {
    picture(4, 4, 0xFFFFFF);
    run_on(Op::FB_RGB_RECT_ALPHA, {1, 1, 2, 2, 0, 0, 0, c.alpha});
    EXPECT_EQ(px(1, 1), c.want) << c.alpha;
    EXPECT_EQ(px(2, 2), c.want) << c.alpha;
    EXPECT_EQ(px(0, 0), 0xFFFFFFu) << c.alpha;
    EXPECT_EQ(px(3, 1), 0xFFFFFFu) << c.alpha;
    EXPECT_EQ(fb_dirty, c.dirty) << c.alpha;
  }
  // Clipped to the picture, not wrapped onto the next row; huge sizes end at once.
  picture(4, 4, 0xFFFFFF);
  run_on(Op::FB_RGB_RECT_ALPHA, {3, -1000000000, 2000000000, 2000000000, 0, 0, 0, 128});
  EXPECT_EQ(px(3, 0), 0x7F7F7Fu);
  EXPECT_EQ(px(0, 1), 0xFFFFFFu);
  EXPECT_EQ(px(3, 3), 0x7F7F7Fu);
}

TEST(RgbDraw, TriangleDepthTest) {
  picture(8, 8, 0);
  std::initializer_list<int64_t> flat = {0, 0, 5, 4, 4, 5, 8, 8, 5, 255, 0, 0};
  run_on(Op::FB_RGB_TRI, flat);
  EXPECT_TRUE(marked(0).empty());  // the three points on one line
  // Both windings draw, edges included; the same depth again keeps the first colour.
  run_on(Op::FB_RGB_TRI, {0, 0, 50, 6, 0, 50, 0, 6, 50, 255, 0, 0});
  run_on(Op::FB_RGB_TRI, {0, 0, 50, 0, 6, 50, 6, 0, 50, 0, 255, 0});
  EXPECT_EQ(px(0, 0), 0xFF0000u);
  EXPECT_EQ(px(6, 0), 0xFF0000u);
  EXPECT_EQ(px(3, 3), 0xFF0000u);
  EXPECT_EQ(px(4, 3), 0u);
  EXPECT_EQ(fb_zbuf[3 * 8 + 3], 50);
  run_on(Op::FB_RGB_TRI, {0, 0, 10, 6, 0, 10, 0, 6, 10, 0, 0, 255});
  EXPECT_EQ(px(3, 3), 0x0000FFu);
  EXPECT_EQ(fb_zbuf[3 * 8 + 3], 10);
  EXPECT_EQ(fb_dirty, 0);
  // Depth interpolates across the triangle: nearer at the corner given the smaller depth.
  picture(8, 8, 0);
  run_on(Op::FB_RGB_TRI, {0, 0, 0, 7, 0, 70, 0, 7, 70, 255, 255, 255});
  EXPECT_EQ(fb_zbuf[0], 0);
  EXPECT_EQ(fb_zbuf[7], 70);
  EXPECT_EQ(fb_zbuf[3], 30);
}

TEST(RgbDraw, TriangleWithoutAPictureUsesTheDefaultLayout) {
  op_fixture::reset_machine();
  fb_width = fb_height = 0;
  for (int64_t i = 0; i < 640 * 3; ++i) fb_zbuf[i] = FB_ZBUF_EMPTY;
  run_on(Op::FB_RGB_TRI, {0, 0, 1, 2, 0, 1, 0, 2, 1, 1, 2, 3});
  EXPECT_EQ(fb_rgb[640 * 2], 0x010203u);
  EXPECT_EQ(fb_rgb[2], 0x010203u);
}

// A picture of more than 2^32 pixels: indices wrap in 32 bits, and only the pixels whose
// wrapped index falls in the planes are visited.
// Rows past the planes hold no pixel: a triangle there ends at once and draws nothing (its
// indexes are not wrapped round onto the first rows), one on the first rows draws there.
TEST(RgbDraw, TriangleOnAHugePictureVisitsOnlyPlanePixels) {
  op_fixture::reset_machine();
  for (int32_t size : {100000, INT32_MAX}) {
    fb_width = fb_height = size;
    for (uint32_t i = 0; i < FB_PIXEL_LIMIT; ++i) fb_zbuf[i] = FB_ZBUF_EMPTY, fb_rgb[i] = 0;
    auto start = std::chrono::steady_clock::now();
    run_on(Op::FB_RGB_TRI, {0, 40000, 1, 99999, 40000, 1, 0, 99999, 1, 9, 9, 9});  // rows 40000 on
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(std::all_of(fb_rgb, fb_rgb + FB_PIXEL_LIMIT, [](uint32_t p) { return p == 0; })) << size;
    run_on(Op::FB_RGB_TRI, {0, 0, 1, INT32_MAX, 0, 1, 0, INT32_MAX, 1, 9, 9, 9});
    EXPECT_EQ(fb_rgb[10], 0x090909u) << size;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  fb_width = fb_height = 0;
}

TEST(RgbDraw, ComposeSkipsTransparentCells) {
  op_fixture::reset_machine();
  const int64_t src = 20000, dst = 30000;
  for (int64_t i = 0; i < 6; ++i) memory[src + i] = int_to_cube(i % 3 == 0 ? 0 : 100 + i);
  for (int64_t i = 0; i < 40; ++i) memory[dst + i] = int_to_cube(-1);
  // 3 x 2 block to (x 1, y 2) of a destination whose rows are also 3 cells apart.
  EXPECT_EQ(run_on(Op::FB_COMPOSE, {dst, src, 1, 2, 3, 2}), (std::vector<int64_t>{1}));
  const int64_t at = dst + 1 + 2 * 3;
  std::vector<int64_t> got;
  for (int64_t i = 0; i < 6; ++i) got.push_back(cube_to_int(memory[at + i]));
  EXPECT_EQ(got, (std::vector<int64_t>{-1, 101, 102, -1, 104, 105}));
  EXPECT_EQ(cube_to_int(memory[at - 1]), -1);
  EXPECT_EQ(run_on(Op::FB_COMPOSE, {dst, src, 0, 0, 3, 0}), (std::vector<int64_t>{1}));
  EXPECT_EQ(cube_to_int(memory[dst]), -1);
  // Wide rows copy 1,024 columns but still step by the full width.
  for (int64_t i = 0; i < 2 * 2000; ++i) memory[src + i] = int_to_cube(7);
  run_on(Op::FB_COMPOSE, {dst, src, 0, 0, 2000, 2});
  EXPECT_EQ(cube_to_int(memory[dst + 1023]), 7);
  EXPECT_EQ(cube_to_int(memory[dst + 1024]), 0);
  EXPECT_EQ(cube_to_int(memory[dst + 2000 + 1023]), 7);
}

TEST(RgbDraw, TextNeedsALiveString) {
  picture(40, 16, 0);
  run_on(Op::FB_RGB_TEXT, {1, 1, 12345, 10, 255, 255, 255});
  EXPECT_EQ(sp, 0);
  EXPECT_TRUE(marked(0).empty());
  run_on(Op::FB_RGB_TEXT, {1, 1, op_fixture::new_str("A"), 10, 255, 255, 255});
  EXPECT_FALSE(marked(0).empty());
}

// The three darkenings of a ring and the corner that gets two of them.
TEST(RgbShadow, OneRingAtFullAlpha) {
  picture(8, 8, 0xFFFFFF);
  run_on(Op::FB_RGB_SHADOW, {2, 2, 3, 3, 1, 255});
  const uint32_t top = 0x808080, side = 0x555555;  // darkened with 127 and 170
  EXPECT_EQ(px(2, 1), top);
  EXPECT_EQ(px(2, 5), 0u);  // the bottom row, y + h + k - 1, turns black
  EXPECT_EQ(px(1, 3), side);
  EXPECT_EQ(px(5, 3), side);
  EXPECT_EQ(px(1, 1), 0x2A2A2Au);  // top then side: 128 * 85 / 255
  EXPECT_EQ(px(3, 3), 0xFFFFFFu);
  EXPECT_EQ(px(6, 3), 0xFFFFFFu);
}

TEST(RgbShadow, RingIntensitiesAndLimits) {
  // spread 3, alpha 90: rings 30, 60 and 90 from the outside in, seen on the bottom rows.
  picture(16, 16, 0xFFFFFF);
  run_on(Op::FB_RGB_SHADOW, {5, 3, 4, 4, 3, 90});
  EXPECT_EQ(px(6, 9), (255 * 225 / 255) * 0x010101u);  // ring 3: I = 30
  EXPECT_EQ(px(6, 8), (255 * 195 / 255) * 0x010101u);  // ring 2: I = 60
  EXPECT_EQ(px(6, 7), (255 * 165 / 255) * 0x010101u);  // ring 1: I = 90
  picture(4, 4, 0xFFFFFF);
  run_on(Op::FB_RGB_SHADOW, {1, 1, 2, 2, 2, 0});
  EXPECT_TRUE(marked(0xFFFFFF).empty());
  EXPECT_EQ(fb_dirty, 1);
  // Huge spreads and sizes visit only the rings with an edge in the picture.
  picture(16, 16, 0xFFFFFF);
  auto start = std::chrono::steady_clock::now();
  run_on(Op::FB_RGB_SHADOW, {-1000000000, 4, 2000000000, 4, 100000000000, 255});
  run_on(Op::FB_RGB_SHADOW, {4, 4, 4, 4, 1000000000, 200});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(px(0, 3), 0xFFFFFFu);
}

// The huge-spread path against a plain walk of every ring on the same picture.
TEST(RgbShadow, SkippedRingsChangeNoPixel) {
  struct Case {
    int64_t x, y, w, h, spread, alpha;
  };
  const Case cases[] = {
      {2, 3, 4, 2, 9, 200}, {-6, 20, 3, 3, 40, 255}, {10, -3, 1, 30, 25, 77}, {0, 0, 12, 12, 3, 60}};
  for (const Case& c : cases) {
    picture(12, 12, 0xC0A080);
    run_on(Op::FB_RGB_SHADOW, {c.x, c.y, c.w, c.h, c.spread, c.alpha});
    std::vector<uint32_t> got(fb_rgb, fb_rgb + 144);
    picture(12, 12, 0xC0A080);
    // The reference walks every ring and every pixel of it, in the same order.
    for (int64_t k = c.spread; k >= 1; --k) {
      int64_t I = (c.spread + 1 - k) * c.alpha / c.spread;
      if (I > 255) I = 255;
      for (int64_t xx = c.x - k; xx <= c.x + c.w + k - 1; ++xx) {
        auto dark = [](int64_t x, int64_t y, int64_t i) {
          if (i < 1 || x < 0 || y < 0 || x >= 12 || y >= 12) return;
          uint32_t& p = fb_rgb[y * 12 + x];
          if (i > 254) {
            p = 0;
            return;
          }
          uint32_t r = ((p >> 16) & 255) * (255 - i) / 255, g = ((p >> 8) & 255) * (255 - i) / 255;
          uint32_t b = (p & 255) * (255 - i) / 255;
          p = r << 16 | g << 8 | b;
        };
        dark(xx, c.y - k, I / 2);
        dark(xx, c.y + c.h + k - 1, I);
        if (xx == c.x + c.w + k - 1)
          for (int64_t yy = c.y - k; yy <= c.y + c.h + k - 1; ++yy) {
            dark(c.x - k, yy, 2 * I / 3);
            dark(c.x + c.w + k - 1, yy, 2 * I / 3);
          }
      }
    }
    EXPECT_EQ(got, std::vector<uint32_t>(fb_rgb, fb_rgb + 144)) << c.x << "," << c.y;
  }
}

TEST(RgbShadow, BlurredShadow) {
  picture(40, 40, 0xFFFFFF);
  run_on(Op::FB_RGB_BOXBLUR_SHADOW, {12, 12, 16, 16, 2, 255});
  EXPECT_EQ(px(20, 20), 0u);  // deep inside the rectangle the mask stays full
  EXPECT_NE(px(12, 12), 0xFFFFFFu);
  EXPECT_NE(px(12, 12), 0u);
  EXPECT_EQ(px(0, 0), 0xFFFFFFu);
  // Symmetric about the rectangle's centre.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(px(x, y), px(39 - x, 39 - y)) << x << "," << y;
  // Radius 0 is radius 1, radius 100 is 64.
  std::vector<uint32_t> r1;
  for (int64_t radius : {1, 0, 64, 100}) {
    picture(24, 24, 0xFFFFFF);
    run_on(Op::FB_RGB_BOXBLUR_SHADOW, {8, 8, 8, 8, radius, 200});
    std::vector<uint32_t> got(fb_rgb, fb_rgb + 24 * 24);
    if (radius == 1 || radius == 64)
      r1 = got;
    else
      EXPECT_EQ(got, r1) << radius;
  }
  // No rectangle, or a mask of 3,000 x 3,000 cells: nothing darkened, still marked.
  for (std::vector<int64_t> ops : {std::vector<int64_t>{4, 4, 0, 5, 3, 255}, {4, 4, 2744, 2744, 64, 255}}) {
    picture(24, 24, 0xFFFFFF);
    sp = 0;
    for (int64_t v : ops) push_int(v);
    exec_opcode(Op::FB_RGB_BOXBLUR_SHADOW);
    EXPECT_TRUE(marked(0xFFFFFF).empty());
    EXPECT_EQ(fb_dirty, 1);
  }
  // Near the edge only pixels inside are darkened; nothing wraps to the next row.
  picture(16, 16, 0xFFFFFF);
  run_on(Op::FB_RGB_BOXBLUR_SHADOW, {12, 2, 8, 4, 2, 255});
  for (int y = 0; y < 16; ++y) EXPECT_EQ(px(0, y), 0xFFFFFFu) << y;
}

}  // namespace
