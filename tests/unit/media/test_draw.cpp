#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "frame_fixture.h"
#include "media/draw.h"

namespace {

using Weights = std::map<std::pair<int, int>, uint32_t>;

// Checks every pixel of the frame: white over black shows each weight as its grey level.
void expect_weights(const Weights& want) {
  for (int y = 0; y < fb_height; ++y)
    for (int x = 0; x < fb_width; ++x) {
      auto it = want.find({x, y});
      EXPECT_EQ(px(x, y), it == want.end() ? 0u : grey(it->second)) << "pixel " << x << "," << y;
    }
}

// The line from (0, 0) to (10, 3): both endpoints in full colour, two truncated weights per
// column in between.
const Weights shallow_line = {
    {{0, 0}, 255}, {{10, 3}, 255}, {{1, 0}, 178}, {{1, 1}, 76},  {{2, 0}, 101}, {{2, 1}, 153}, {{3, 0}, 25},
    {{3, 1}, 229}, {{4, 1}, 203},  {{4, 2}, 51},  {{5, 1}, 127}, {{5, 2}, 127}, {{6, 1}, 51},  {{6, 2}, 203},
    {{7, 2}, 229}, {{7, 3}, 25},   {{8, 2}, 153}, {{8, 3}, 101}, {{9, 2}, 76},  {{9, 3}, 178},
};

TEST(FbLineAa, WeightsOfAShallowLine) {
  fresh_frame(12, 12);
  fb_line_thick(0, 0, 10, 3, 1, 0xFFFFFF);
  expect_weights(shallow_line);
  EXPECT_EQ(fb_dirty, 0);
  fresh_frame(12, 12);
  fb_line_thick(10, 3, 0, 0, 1, 0xFFFFFF);
  expect_weights(shallow_line);
}

TEST(FbLineAa, SteepLineIsTheMirror) {
  Weights mirrored;
  for (const auto& [p, w] : shallow_line) mirrored[{p.second, p.first}] = w;
  fresh_frame(12, 12);
  fb_line_thick(0, 0, 3, 10, 1, 0xFFFFFF);
  expect_weights(mirrored);
}

TEST(FbLineAa, AxisAndDiagonalLinesAreCrisp) {
  struct Case {
    int x0, y0, x1, y1;
  };
  for (Case c : {Case{1, 2, 6, 2}, Case{3, 6, 3, 1}, Case{1, 1, 5, 5}, Case{5, 1, 1, 5}}) {
    fresh_frame(8, 8);
    fb_line_thick(c.x0, c.y0, c.x1, c.y1, 1, 0xFFFFFF);
    Weights want;
    int n = std::max(std::abs(c.x1 - c.x0), std::abs(c.y1 - c.y0));
    for (int k = 0; k <= n; ++k)
      want[{c.x0 + k * ((c.x1 > c.x0) - (c.x1 < c.x0)), c.y0 + k * ((c.y1 > c.y0) - (c.y1 < c.y0))}] = 255;
    expect_weights(want);
  }
}

TEST(FbLineAa, ThicknessBelowTwoIsOneLine) {
  fresh_frame(12, 12);
  auto one = picture_of([] { fb_line_thick(0, 0, 10, 3, 1, 0xFFFFFF); });
  for (int thick : {0, -7, -2147483647 - 1})
    EXPECT_EQ(picture_of([thick] { fb_line_thick(0, 0, 10, 3, thick, 0xFFFFFF); }), one) << thick;
}

TEST(FbLineThick, OffsetsAlongTheNormal) {
  struct Case {
    int thick, first, last;  // rows (or columns) covered, relative to the line
  };
  for (Case c : {Case{2, 0, 1}, Case{3, -1, 1}, Case{4, -1, 2}, Case{5, -2, 2}}) {
    fresh_frame(20, 20);
    fb_line_thick(2, 10, 15, 10, c.thick, 0xFFFFFF);
    Weights want;
    for (int r = c.first; r <= c.last; ++r)
      for (int x = 2; x <= 15; ++x) want[{x, 10 + r}] = 255;
    expect_weights(want);
    fresh_frame(20, 20);
    fb_line_thick(10, 2, 10, 15, c.thick, 0xFFFFFF);  // the normal points left: same columns
    Weights cols;
    for (int r = c.first; r <= c.last; ++r)
      for (int y = 2; y <= 15; ++y) cols[{10 + r, y}] = 255;
    expect_weights(cols);
  }
}

TEST(FbLineThick, CoincidentEndpointsGiveOnePixel) {
  for (int thick : {1, 2, 3, 9}) {
    fresh_frame(8, 8);
    fb_line_thick(4, 4, 4, 4, thick, 0xFFFFFF);
    expect_weights({{{4, 4}, 255}});
  }
}

// Lines shifted far out may be skipped, but a shifted line that comes back into the frame
// must still be drawn: the given line lies 1000 rows above it.
TEST(FbLineThick, ShiftedLinesReachingTheFrameAreDrawn) {
  fresh_frame(64, 8);
  fb_line_thick(0, -1000, 50, -1000, 2001, 0xFFFFFF);
  Weights want;
  for (int x = 0; x <= 50; ++x) want[{x, 0}] = 255;
  expect_weights(want);
}

// Ten million shifted lines, nearly all beyond the frame.
TEST(FbLineThick, HugeThicknessCoversTheFrame) {
  fresh_frame(32, 32);
  fb_line_thick(0, 16, 31, 16, 10000000, 0xFFFFFF);
  for (uint32_t p : frame_pixels()) ASSERT_EQ(p, 0xFFFFFFu);
}

TEST(FbLineAa, PartlyOutsideIsDrawnWhereInside) {
  fresh_frame(12, 12);
  auto whole = picture_of([] { fb_line_thick(0, 0, 10, 3, 1, 0xFFFFFF); });
  fresh_frame(6, 2);  // shows only the line's upper left part
  fb_line_thick(0, 0, 10, 3, 1, 0xFFFFFF);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(px(x, y), whole[y * 12 + x]) << x << "," << y;
}

// Corner weights by (i, j), i the row and j the column counted outwards from the corner
// square's innermost pixel; -1 marks a pixel that keeps its colour.
struct CornerCase {
  int r;
  std::vector<std::vector<int>> weights;
};

TEST(FbRoundedRect, CornerWeights) {
  const CornerCase cases[] = {
      {2, {{255, 255}, {255, 149}}},
      {3, {{255, 255, 255}, {255, 255, 194}, {255, 194, 43}}},
      {4, {{255, 255, 255, 255}, {255, 255, 255, 213}, {255, 255, 255, 100}, {255, 213, 100, -1}}},
  };
  for (const CornerCase& c : cases) {
    const int x = 3, y = 2, w = 4 * c.r + 1, h = 3 * c.r;
    fresh_frame(40, 40, 0x000000);
    fb_rounded_rect(x, y, w, h, c.r, 0xFFFFFF);
    for (int i = 0; i < c.r; ++i)
      for (int j = 0; j < c.r; ++j) {
        uint32_t want = c.weights[i][j] < 0 ? 0 : grey(c.weights[i][j]);
        EXPECT_EQ(px(x + c.r - 1 - j, y + c.r - 1 - i), want) << "top-left r=" << c.r << " " << i << "," << j;
        EXPECT_EQ(px(x + w - c.r + j, y + c.r - 1 - i), want) << "top-right";
        EXPECT_EQ(px(x + c.r - 1 - j, y + h - c.r + i), want) << "bottom-left";
        EXPECT_EQ(px(x + w - c.r + j, y + h - c.r + i), want) << "bottom-right";
      }
    EXPECT_EQ(px(x + c.r, y), 0xFFFFFFu);          // middle band, full height
    EXPECT_EQ(px(x, y + c.r), 0xFFFFFFu);          // left band
    EXPECT_EQ(px(x + w - 1, y + c.r), 0xFFFFFFu);  // right band
    EXPECT_EQ(px(x + w, y + c.r), 0u);
  }
}

TEST(FbRoundedRect, RadiusIsLimitedToHalfTheSides) {
  fresh_frame(40, 40);
  auto plain = picture_of([] { fb_fill_rect(5, 5, 10, 6, 0xFFFFFF); });
  for (int radius : {0, -1})
    EXPECT_EQ(picture_of([radius] { fb_rounded_rect(5, 5, 10, 6, radius, 0xFFFFFF); }), plain) << radius;
  auto r3 = picture_of([] { fb_rounded_rect(5, 5, 10, 6, 3, 0xFFFFFF); });
  EXPECT_EQ(picture_of([] { fb_rounded_rect(5, 5, 10, 6, 10, 0xFFFFFF); }), r3);
  auto thin = picture_of([] { fb_fill_rect(5, 5, 1, 6, 0xFFFFFF); });
  EXPECT_EQ(picture_of([] { fb_rounded_rect(5, 5, 1, 6, 5, 0xFFFFFF); }), thin);
}

TEST(FbRoundedRect, OutsideTheFrameDrawsNothing) {
  fresh_frame(40, 40);
  fb_rounded_rect(50, 50, 20, 20, 5, 0xFFFFFF);
  fb_rounded_rect(-30, 5, 20, 20, 5, 0xFFFFFF);
  EXPECT_EQ(fb_dirty, 0);
  for (uint32_t p : frame_pixels()) EXPECT_EQ(p, 0u);
}

// A shape far larger than the frame whose bottom-right corner square holds the whole frame:
// only those pixels are visited (a walk of all 10^18 would never end), all inside the arc.
TEST(FbRoundedRect, HugeShapeVisitsOnlyVisiblePixels) {
  fresh_frame(40, 40);
  fb_rounded_rect(-1000000000, -1000000000, 2000000000, 2000000000, 1000000000, 0xFFFFFF);
  for (uint32_t p : frame_pixels()) ASSERT_EQ(p, 0xFFFFFFu);
  EXPECT_EQ(fb_dirty, 0);  // corner pixels only; the bands are all outside
}

}  // namespace
