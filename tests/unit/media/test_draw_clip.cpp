// The skipped walks of thick and far-reaching lines against a reference that walks every
// step of every offset line: the same pixels, whatever lies outside the frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include "frame_fixture.h"
#include "media/draw.h"

namespace {

// Weights below 1 leave the pixel alone, 255 and above store the colour itself, and those between
// blend over what is there. Coordinates are 64-bit so that far positions can be compared with the
// frame before any index is formed.
void ref_plot(int64_t x, int64_t y, uint32_t colour, int32_t w) {
  if (w < 1 || x < 0 || y < 0 || x >= fb_width || y >= fb_height) return;
  uint32_t& d = fb_rgb[y * fb_width + x];
  d = w >= 255 ? colour : FbBlend::make(colour, w).over(d);
}

// Shares one step between the two pixels on either side of b. With b = 0.3 the nearer gets 178 and
// the next 76, both truncated. The cast rounds towards zero, so b = -0.5 gives ip 0 and weights
// 382 and -127: pixel 0 in full colour and nothing beside it.
void ref_pair(bool steep, int64_t a, float b, uint32_t colour) {
  int64_t ip = static_cast<int64_t>(b);
  float f = b - static_cast<float>(ip);
  int32_t near = static_cast<int32_t>((1.0f - f) * 255.0f), far = static_cast<int32_t>(f * 255.0f);
  if (steep) {
    ref_plot(ip, a, colour, near), ref_plot(ip + 1, a, colour, far);
  } else {
    ref_plot(a, ip, colour, near), ref_plot(a, ip + 1, colour, far);
  }
}

// Subtracts in unsigned arithmetic, where wrapping is defined. Ends 2^31 apart give 2^31, and
// wider gaps wrap: INT32_MIN to INT32_MAX gives 1.
uint32_t abs_diff(int32_t a, int32_t b) {
  uint32_t d = static_cast<uint32_t>(b) - static_cast<uint32_t>(a);
  return static_cast<int32_t>(d) < 0 ? 0u - d : d;
}

// Every step from the first endpoint on, the position summed one addition at a time.
void ref_wu(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  bool steep = abs_diff(y0, y1) > abs_diff(x0, x1);
  int32_t a0 = steep ? y0 : x0, b0 = steep ? x0 : y0, a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
  // Both coordinates swap together, so the walk runs upwards along the longer axis and either
  // order of the endpoints gives the same pixels.
  if (a0 > a1) std::swap(a0, a1), std::swap(b0, b1);
  // A single point would divide 0 by 0; its slope is never used, as the loop below does not run.
  float g = a0 == a1 ? 1.0f : static_cast<float>(int64_t{b1} - b0) / static_cast<float>(int64_t{a1} - a0);
  ref_pair(steep, a0, static_cast<float>(b0), colour);
  ref_pair(steep, a1, static_cast<float>(b1), colour);
  float intery = static_cast<float>(b0);
  for (int64_t a = int64_t{a0} + 1; a < a1; ++a) {
    // Rounding errors build up with each addition. Computing b0 + k * g instead could change a
    // truncated weight, and the pictures are compared exactly.
    intery += g;
    ref_pair(steep, a, intery, colour);
  }
}

void ref_thick(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thick, uint32_t colour) {
  if (thick < 2) return ref_wu(x0, y0, x1, y1, colour);
  uint32_t dx = static_cast<uint32_t>(x1) - static_cast<uint32_t>(x0);
  uint32_t dy = static_cast<uint32_t>(y1) - static_cast<uint32_t>(y0);
  float len = std::sqrt(static_cast<float>(dx * dx + dy * dy));
  // Coincident endpoints have no normal, so they give one full pixel at any thickness.
  if (len < 0.5f) return ref_plot(x0, y0, colour, 255);
  float nx = -static_cast<float>(static_cast<int32_t>(dy)) / len,
        ny = static_cast<float>(static_cast<int32_t>(dx)) / len;
  // Centres the offsets on the line. For a thickness of 4 on a horizontal line, t runs -1.5, -0.5,
  // 0.5, 1.5 and floor(t + 0.5) gives rows -1, 0, 1, 2. Truncation would send negative offsets
  // towards the line and double some rows.
  float half = static_cast<float>(thick - 1) * 0.5f;
  for (int32_t k = 0; k < thick; ++k) {
    float t = -half + static_cast<float>(k);
    int32_t ox = static_cast<int32_t>(std::floor(nx * t + 0.5f)),
            oy = static_cast<int32_t>(std::floor(ny * t + 0.5f));
    // Neighbouring lines can share pixels, where a partial weight blends over the earlier result,
    // so the order of k affects the picture.
    ref_wu(x0 + ox, y0 + oy, x1 + ox, y1 + oy, colour);
  }
}

struct LineCase {
  int32_t x0, y0, x1, y1, thick;
};

// Both drawings go into the same global frame, so the first is copied out before the frame is
// reset. The background and colour differ in every channel, which lets a wrong blend show.
void expect_same(const LineCase& c) {
  fresh_frame(24, 16, 0x102030);
  fb_line_thick(c.x0, c.y0, c.x1, c.y1, c.thick, 0xF0E0D0);
  std::vector<uint32_t> got = frame_pixels();
  fresh_frame(24, 16, 0x102030);
  ref_thick(c.x0, c.y0, c.x1, c.y1, c.thick, 0xF0E0D0);
  EXPECT_EQ(got, frame_pixels()) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1 << " thick "
                                 << c.thick;
}

TEST(FbLineClip, FarStartsAndThickLinesMatchTheFullWalk) {
  const LineCase cases[] = {
      {-3000000, 5, 20, 9, 1},
      {-3000000, -1000000, 30, 12, 1},
      {5, -4000000, 9, 40, 1},
      {-2999999, 7, 3000001, 8, 1},
      {-5000000, 1234567, 40, 3, 1},
      {0, 8, 23, 8, 3000},
      {12, -50, 12, 90, 100001},
      {-40, -30, 60, 50, 20000},
      {3, 3, 200000, 4, 500},
      {-1000000, 0, 1000000, 15, 9},
      {-1000, -1000, 1000, 1000, 16000},
      {-4000000, 2000000, 4000000, -1999990, 7},
  };
  for (const LineCase& c : cases) expect_same(c);
  // The fixed seed repeats the same lines on every run.
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    auto coord = [&](int32_t span) { return static_cast<int32_t>(rng() % (2 * span + 1)) - span; };
    int32_t span = round % 3 == 0 ? 200000 : 300;
    // The reference costs about thickness times length, so spans of 200000 get at most 4 lines and
    // spans of 300 up to 400.
    int32_t thick = 1 + static_cast<int32_t>(rng() % (span > 1000 ? 4 : 400));
    expect_same({coord(span), coord(span), coord(span), coord(span), thick});
  }
}

// Offsets stay whole numbers below 2^24, so such a thickness still covers the frame.
TEST(FbLineClip, HugeThickAndFarLinesEndAtOnce) {
  fresh_frame(32, 32);
  auto start = std::chrono::steady_clock::now();
  fb_line_thick(5, 5, 20, 9, 2000000000, 0xFFFFFF);
  fb_line_thick(-2000000000, 16, 2000000000, 17, 1, 0xFFFFFF);
  // Earlier drawings are only timed; the final pixel check sees just the last line, whose offsets
  // reach about 8000000 rows either way.
  fresh_frame(32, 32);
  fb_line_thick(-1000, -1000, 1000, 1000, 2000000000, 0xFFFFFF);
  fresh_frame(32, 32);
  fb_line_thick(0, 16, 31, 16, 16000000, 0xFFFFFF);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  for (uint32_t p : frame_pixels()) ASSERT_EQ(p, 0xFFFFFFu);
}

// Offset lines are found by how far their positions can reach, not walked one by one, so a
// thickness of 2^31 costs the lines that meet the frame: a long line through it, lines whose
// ends lie 2^31 apart (their 32-bit differences wrap), and a frame of one column.
TEST(FbLineClip, LongThickLinesEndAtOnce) {
  struct Case {
    int32_t w, h, x0, y0, x1, y1, thick;
  };
  const Case cases[] = {{32, 32, -1000000000, -1000000000, 1000000000, 1000000000, 2000000000},
                        {640, 480, -1000000000, -1000000000, 1000000000, 1000000000, 2000000000},
                        {640, 480, 65536, INT32_MIN, 519152528, 300, INT32_MAX},
                        {640, 480, 100000, INT32_MIN, 0, INT32_MAX, 519152528},
                        {1, 1024000, -1, -1, -1000000000, INT32_MAX, INT32_MAX},
                        {0, 0, -1000000000, -1000000000, 1000000000, 1000000000, INT32_MAX}};
  // Only the time is checked here, with a fresh clock for each case, since the reference could not
  // walk such lines in reasonable time.
  for (const Case& c : cases) {
    fresh_frame(c.w, c.h);
    auto start = std::chrono::steady_clock::now();
    fb_line_thick(c.x0, c.y0, c.x1, c.y1, c.thick, 0xFFFFFF);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.w << "x" << c.h;
  }
}

}  // namespace
