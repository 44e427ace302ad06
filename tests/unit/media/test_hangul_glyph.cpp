#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "media/draw.h"
#include "media/hangul_glyph.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;

struct Line {
  int x0, y0, x1, y1;
};

std::vector<uint32_t> lines_at(int x, int y, const std::vector<Line>& lines, int thick = 2) {
  return picture_of([&] {
    for (const Line& l : lines) fb_line_thick(x + l.x0, y + l.y0, x + l.x1, y + l.y1, thick, WHITE);
  });
}

std::vector<uint32_t> syllable_at(int x, int y, uint32_t cp, int size = 20, int thick = 2) {
  return picture_of([=] { fb_draw_hangul(x, y, cp, size, thick, WHITE); });
}

// Each syllable's strokes, mapped into its boxes by hand at size 20.
struct SyllableCase {
  uint32_t cp;
  const char* name;
  std::vector<Line> lines;
};

TEST(FbDrawHangul, StrokesLandInTheirBoxes) {
  fresh_frame(64, 64);
  const SyllableCase cases[] = {
      // 가: ㄱ in (0, 0, 10, 13), ㅏ beside it in (12, 0, 8, 20).
      {0xAC00, "ga", {{0, 0, 8, 0}, {8, 0, 8, 13}, {12, 0, 12, 20}, {12, 10, 15, 10}}},
      // 한: ㅎ in (0, 0, 10, 10), ㅏ in (12, 0, 8, 10), final ㄴ in (0, 15, 20, 5).
      {0xD55C,
       "han",
       {{0, 2, 8, 2},
        {2, 4, 6, 4},
        {2, 4, 2, 10},
        {6, 4, 6, 10},
        {2, 10, 6, 10},
        {3, 0, 5, 0},
        {12, 0, 12, 10},
        {12, 5, 15, 5},
        {0, 15, 0, 18},
        {0, 18, 0, 20},
        {0, 20, 16, 20}}},
      // 글: ㅡ under the initial in (0, 12, 20, 5), overlapping the final ㄹ in (0, 15, 20, 5).
      {0xAE00,
       "geul",
       {{0, 0, 8, 0},
        {8, 0, 8, 10},
        {0, 14, 20, 14},
        {0, 15, 16, 15},
        {16, 15, 16, 17},
        {16, 17, 0, 17},
        {0, 17, 0, 20},
        {0, 20, 16, 20}}},
      // 과: the compound ㅘ takes the ㅏ shape into the box under the initial, (0, 15, 20, 5).
      {0xACFC, "gwa", {{0, 0, 8, 0}, {8, 0, 8, 13}, {0, 15, 0, 20}, {0, 17, 8, 17}}},
  };
  for (const SyllableCase& c : cases) EXPECT_EQ(syllable_at(7, 9, c.cp), lines_at(7, 9, c.lines)) << c.name;
}

TEST(FbDrawHangul, DoubleConsonantsLookLikeSingleOnes) {
  fresh_frame(64, 64);
  EXPECT_EQ(syllable_at(7, 9, 0xAE4C), syllable_at(7, 9, 0xAC00));  // 까 like 가
  EXPECT_EQ(syllable_at(7, 9, 0xAC02), syllable_at(7, 9, 0xAC01));  // final ㄲ like ㄱ
  EXPECT_NE(syllable_at(7, 9, 0xAC01), syllable_at(7, 9, 0xAC00));
}

// Tiny boxes collapse strokes to points or flat lines, negative ones mirror them; every
// write stays inside the frame.
TEST(FbDrawHangul, OddSizesStayInTheFrame) {
  constexpr int W = 16, H = 16, X = 6, Y = 6;
  struct Bounds {
    int x0, y0, x1, y1;
  };
  struct {
    int size;
    Bounds lit;  // where any stroke may land, thickness included
    bool shows;  // some stroke lands in the frame (a huge glyph's may all fall outside)
  } cases[] = {
      {0, {X - 1, Y - 1, X + 3, Y + 3}, true},     {1, {X - 1, Y - 1, X + 4, Y + 4}, true},
      {2, {X - 1, Y - 1, X + 5, Y + 5}, true},     {3, {X - 1, Y - 1, X + 6, Y + 6}, true},
      {-5, {X - 6, Y - 6, X + 3, Y + 3}, true},    {-40, {0, 0, X + 3, Y + 3}, true},
      {1000, {X - 1, Y - 1, W - 1, H - 1}, false},
  };
  for (const auto& c : cases)
    for (uint32_t cp : {0xAC00u, 0xD7A3u, 0xB620u}) {
      fresh_frame(W, H);
      fb_draw_hangul(X, Y, cp, c.size, 1, WHITE);
      int lit = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          if (px(x, y) == 0) continue;
          ++lit;
          EXPECT_EQ(px(x, y), WHITE) << c.size << " " << cp;
          EXPECT_TRUE(x >= c.lit.x0 && x <= c.lit.x1 && y >= c.lit.y0 && y <= c.lit.y1)
              << "size " << c.size << " cp " << cp << " drew (" << x << ", " << y << ")";
        }
      if (c.shows) {
        EXPECT_GT(lit, 0) << "size " << c.size << " cp " << cp << " drew nothing";
      }
      // The pixels past the frame's last one are not the frame's: nothing lands there.
      for (uint64_t i = W * H; i < FB_PIXEL_LIMIT; ++i)
        ASSERT_EQ(fb_rgb[i], 0u) << "size " << c.size << " pixel " << i;
    }
}

}  // namespace
