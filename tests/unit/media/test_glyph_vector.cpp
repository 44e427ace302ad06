#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "frame_fixture.h"
#include "media/glyph_vector.h"
#include "tests/unit/media/font_fixture.h"

using font_fixture::scratch_dir;
using font_fixture::write_text;

namespace {

// A 100-unit square with its header; at size 10 from (5, 5) it covers the pixels
// x 5..14, y 3..12 exactly (baseline 13).
const char* const HEADER = "EM: 100\n어드밴스: 100\n경계: 0 0 100 100\n---\n";
const char* const SQUARE = "M 0 0\nL 100 0\nL 100 100\nL 0 100\n";

int name_counter = 0;
std::string glyph_file(const std::string& text) {
  return write_text("glyph" + std::to_string(name_counter++) + ".txt", text);
}

// Pixels of a draw at size 10 from (5, 5) on a fresh 24 x 20 frame.
std::vector<uint32_t> square_draw(const std::string& path, uint32_t colour = 0xFFFFFF) {
  fresh_frame(24, 20);
  fb_fill_glyph_v4(path.c_str(), 5, 5, 10, colour);
  return frame_pixels();
}

std::vector<uint32_t> square_picture(uint32_t colour) {
  fresh_frame(24, 20);
  for (int y = 3; y <= 12; ++y)
    for (int x = 5; x <= 14; ++x) fb_rgb[y * 24 + x] = colour;
  return frame_pixels();
}

TEST(GlyphVector, FillsTheSquareExactly) {
  EXPECT_EQ(square_draw(glyph_file(std::string(HEADER) + SQUARE), 0xAB123456u), square_picture(0xAB123456u));
  EXPECT_EQ(fb_dirty, 0);
}

TEST(GlyphVector, OutlinesAndWhatTheyFill) {
  struct Case {
    const char* path;
    uint32_t fill;  // the square's colour, or 0 for an empty picture
  };
  const Case cases[] = {
      {"M 0 0\nQ 50 0 100 0\nL 100 100\nL 0 100\n", 0xFFFFFF},       // a straight quadratic edge
      {"M 0 0\nC 30 0 60 0 100 0\nL 100 100\nL 0 100\n", 0xFFFFFF},  // a straight cubic edge
      {"M 0 0\nL 100 0\nL 100 100\nL 0 100\nZ\n", 0xFFFFFF},         // Z is ignored: contours close anyway
      {"M 0 0\nL 100 0\n L 50 50\nl 50 50\nL 100 100\nL 0 100\n",
       0xFFFFFF},                                                            // blank-led and lower-case lines
      {"L 50 50\nL 60 50\nM 0 0\nL 100 0\nL 100 100\nL 0 100\n", 0xFFFFFF},  // points before the first M
      {"M 0 0\nL 100 0\nL 100 100\nL 0 100\nM 0 0\nL 100 0\nL 100 100\nL 0 100\n", 0xFFFFFF},  // winding 2
      {"M 0 0\nL 100 0\nL 100 100\nL 0 100\nM 0 0\nL 0 100\nL 100 100\nL 100 0\n", 0},  // windings cancel
  };
  for (const Case& c : cases)
    EXPECT_EQ(square_draw(glyph_file(std::string(HEADER) + c.path)), square_picture(c.fill)) << c.path;
}

TEST(GlyphVector, FilesThatDrawNothing) {
  const std::string cases[] = {
      std::string("EM: 100\n경계: 0 0 100 100\n--\n") + SQUARE,  // two dashes are no separator
      std::string(HEADER),                                       // no path lines
      std::string(HEADER) + "L 0 0\nL 100 0\nL 100 100\n",       // no M
      std::string(HEADER) + "M 0 0\nL 100 0\nL 100\nL 0 100\n",  // a line short of a number
      std::string(HEADER) + "M 0 0\nQ 1 2 3\nL 0 100\n",
      std::string("EM: 0\n경계: 0 0 100 100\n---\n") + SQUARE,  // an em of 0
      std::string("EM: -5\n경계: 0 0 100 100\n---\n") + SQUARE,
  };
  for (const std::string& c : cases) EXPECT_EQ(square_draw(glyph_file(c)), square_picture(0)) << c;
  EXPECT_EQ(square_draw(scratch_dir() + "/missing.txt"), square_picture(0));
}

TEST(GlyphVector, WithoutBoundsOnlyThreeByThreePixelsAreDrawn) {
  fresh_frame(24, 20);
  fb_fill_glyph_v4(
      glyph_file(std::string("EM: 100\n---\n") + "M -100 -100\nL 300 -100\nL 300 300\nL -100 300\n").c_str(),
      8, 5, 10, 0xFFFFFF);
  // Box columns 7..9, rows trunc(13) - 1 .. 14.
  std::vector<uint32_t> want(24 * 20, 0);
  for (int y = 12; y <= 14; ++y)
    for (int x = 7; x <= 9; ++x) want[y * 24 + x] = 0xFFFFFF;
  EXPECT_EQ(frame_pixels(), want);
}

TEST(GlyphVector, OneSampleGivesAlphaFifteen) {
  fresh_frame(20, 100);
  // A quarter-pixel square at size 100 (scale 1) from (10, 10): baseline 90.
  fb_fill_glyph_v4(
      glyph_file("EM: 100\n경계: 0 0 1 1\n---\nM 0 0\nL 0.25 0\nL 0.25 0.25\nL 0 0.25\n").c_str(), 10, 10,
      100, 0xFFFFFF);
  EXPECT_EQ(px(10, 89), grey(15));
  EXPECT_EQ(px(11, 89), 0u);
}

TEST(GlyphVector, BoxAreaLimit) {
  struct Case {
    int32_t w, h;
    bool drawn;
  };
  // Bounds of w - 3 by h - 3 units at scale 1 give a box of w by h pixels.
  const Case cases[] = {{600, 600, true}, {601, 600, false}};
  for (const Case& c : cases) {
    fresh_frame(700, 700);
    std::string text = "EM: 100\n경계: 0 0 " + std::to_string(c.w - 3) + " " + std::to_string(c.h - 3) +
                       "\n---\nM 0 0\nL 10 0\nL 10 10\nL 0 10\n";
    fb_fill_glyph_v4(glyph_file(text).c_str(), 1, -79, 100, 0xFFFFFF);  // baseline at 1
    EXPECT_EQ(px(5, 0) == 0xFFFFFFu, c.drawn) << c.w << " x " << c.h;
  }
}

TEST(GlyphVector, ContourLimitContinuesTheLastContour) {
  // 127 one-point contours, then a 128th that the 129th M carries on into a square.
  std::string text = HEADER;
  for (int i = 0; i < 127; ++i) text += "M 500 500\n";
  text += "M 0 0\nL 100 0\nM 100 100\nL 0 100\n";
  EXPECT_EQ(square_draw(glyph_file(text)), square_picture(0xFFFFFF));
}

TEST(GlyphVector, CacheKeepsWhatItReadOncePerPath) {
  std::string path = glyph_file(std::string(HEADER) + SQUARE);
  fb_fill_glyph_v4(path.c_str(), 5, 5, 0, 0xFFFFFF);  // size 0 draws nothing but reads the file
  write_text(path.substr(path.rfind('/') + 1), std::string(HEADER));
  EXPECT_EQ(square_draw(path), square_picture(0xFFFFFF));
  std::string missing = scratch_dir() + "/appears_later.txt";
  EXPECT_EQ(square_draw(missing), square_picture(0));
  write_text("appears_later.txt", std::string(HEADER) + SQUARE);
  EXPECT_EQ(square_draw(missing), square_picture(0));  // the failed open stays cached
}

TEST(GlyphVector, LongPathsAreReadEveryTime) {
  std::string dir = scratch_dir() + "/" + std::string(250, 'd');
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string path = dir + "/glyph.txt";
  write_text(std::string(250, 'd') + "/glyph.txt", std::string(HEADER) + SQUARE);
  EXPECT_EQ(square_draw(path), square_picture(0xFFFFFF));
  write_text(std::string(250, 'd') + "/glyph.txt", std::string(HEADER));
  EXPECT_EQ(square_draw(path), square_picture(0));
}

TEST(GlyphVector, CacheStartsOverAfterFiveHundredTwelvePaths) {
  std::string path = glyph_file(std::string(HEADER) + SQUARE);
  EXPECT_EQ(square_draw(path), square_picture(0xFFFFFF));
  write_text(path.substr(path.rfind('/') + 1), std::string(HEADER));
  for (int i = 0; i < 512; ++i)
    fb_fill_glyph_v4((scratch_dir() + "/none" + std::to_string(i)).c_str(), 0, 0, 10, 0);
  EXPECT_EQ(square_draw(path), square_picture(0));  // its entry was overwritten: read anew
}

TEST(GlyphVector, ExtremeNumbersDrawNothingOrClip) {
  const std::string cases[] = {
      std::string(HEADER) + "M 0 0\nL 1e39 0\nL 1e39 1e39\nL 0 1e39\n",
      std::string(HEADER) + "M nan 0\nL inf 0\nL 100 -inf\nL 0 100\n",
      std::string("EM: 1\n경계: -2147483648 -2147483648 2147483647 2147483647\n---\n") + SQUARE,
  };
  for (const std::string& c : cases) {
    fresh_frame(24, 20);
    fb_fill_glyph_v4(glyph_file(c).c_str(), 5, 5, 10, 0xFFFFFF);
    fb_fill_glyph_v4(glyph_file(c).c_str(), 2147483000, -2147483000, 2147483647, 0xFFFFFF);
  }
  SUCCEED();  // no crash, no sanitizer report
}

}  // namespace
