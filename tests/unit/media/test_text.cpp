#include <gtest/gtest.h>

#include <set>
#include <string>

#include "frame_fixture.h"
#include "media/draw.h"
#include "media/hangul_glyph.h"
#include "media/text.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;

std::vector<uint32_t> text_picture(int x, int y, const char* s, int size) {
  return picture_of([=] { fb_draw_text(x, y, s, size, WHITE); });
}

TEST(FbDrawText, SmallBitmapGlyphSmoothsItsNeighbours) {
  fresh_frame(30, 30);
  fb_draw_text(10, 10, "\"", 12, WHITE);
  std::map<std::pair<int, int>, uint32_t> want;
  for (int r = 0; r < 3; ++r) {
    want[{11, 10 + r}] = want[{13, 10 + r}] = 255;
    want[{10, 10 + r}] = want[{14, 10 + r}] = 60;  // one set neighbour
    want[{12, 10 + r}] = 105;                      // blended twice with 60: 60, then 105
  }
  for (int c : {11, 13}) want[{c, 9}] = want[{c, 13}] = 40;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      auto it = want.find({x, y});
      EXPECT_EQ(px(x, y), it == want.end() ? 0u : grey(it->second)) << x << "," << y;
    }
  EXPECT_EQ(fb_dirty, 0);
}

TEST(FbDrawText, LargeBitmapGlyphIsBlocks) {
  fresh_frame(30, 30);
  fb_draw_text(10, 10, "\"", 20, WHITE);
  for (int y = 8; y < 18; ++y)
    for (int x = 8; x < 20; ++x) {
      uint32_t want = 0;
      if (y >= 10 && y < 16) {
        if (x == 12 || x == 13 || x == 16 || x == 17) want = WHITE;
        if (x == 11 || x == 14 || x == 15 || x == 18) want = grey(80);
      }
      EXPECT_EQ(px(x, y), want) << x << "," << y;
    }
  EXPECT_EQ(fb_dirty, 1);
}

struct Line {
  int x0, y0, x1, y1;
};

std::vector<uint32_t> lines_picture(const std::vector<Line>& lines, int thick) {
  return picture_of([&] {
    for (const Line& l : lines) fb_line_thick(l.x0, l.y0, l.x1, l.y1, thick, WHITE);
  });
}

// Stroke glyphs scale their box to (60 * size) / 100 by size, thickness by size.
TEST(FbDrawText, StrokeGlyphsScaleToTheSize) {
  fresh_frame(60, 60);
  EXPECT_EQ(text_picture(5, 7, "A", 20),
            lines_picture({{5, 27, 11, 7}, {11, 7, 17, 27}, {7, 19, 14, 19}}, 2));
  EXPECT_EQ(text_picture(5, 7, "T", 28), lines_picture({{5, 7, 21, 7}, {13, 7, 13, 35}}, 3));
  EXPECT_EQ(text_picture(5, 7, "i", 13), lines_picture({{8, 7, 8, 8}, {8, 10, 8, 20}}, 1));
  EXPECT_EQ(text_picture(5, 7, "T", 14), lines_picture({{5, 7, 13, 7}, {9, 7, 9, 21}}, 2));
  fresh_frame(60, 60);
  fb_draw_text(5, 7, "AT", 20, WHITE);
  EXPECT_EQ(fb_dirty, 0);  // strokes never mark the frame changed
}

TEST(FbDrawText, CellsAdvanceOnTheGrid) {
  fresh_frame(120, 80);
  struct Case {
    const char* text;
    int size;
    std::vector<std::pair<int, const char*>> parts;  // x offset of each part, drawn alone
  };
  const Case cases[] = {
      {"AB", 20, {{0, "A"}, {14, "B"}}},
      {"AB", 12, {{0, "A"}, {7, "B"}}},
      {"A B", 5, {{0, "A"}, {14, "B"}}},    // sizes below 10 keep unit 1
      {"A\tB", 12, {{0, "A"}, {35, "B"}}},  // a tab is 28 units
      {"\xea\xb0\x80"
       "A",
       20,
       {{0, "\xea\xb0\x80"}, {15, "A"}}},  // a syllable advances 75%
      {"\xe3\x84\xb1"
       "A",
       12,
       {{21, "A"}}},  // a jamo outside the syllables: three empty cells
      {"\x7f\x01"
       "A",
       12,
       {{14, "A"}}},  // other bytes take an empty cell each
  };
  for (const Case& c : cases) {
    auto want = picture_of([&] {
      for (auto [dx, s] : c.parts) fb_draw_text(4 + dx, 6, s, c.size, WHITE);
    });
    EXPECT_EQ(text_picture(4, 6, c.text, c.size), want) << c.text;
  }
}

TEST(FbDrawText, LinesWrapAndStopAtTheBottom) {
  fresh_frame(30, 38);
  struct Case {
    const char* text;
    std::vector<std::pair<int, const char*>> lines;  // y offset of each line, drawn alone
  };
  const Case cases[] = {
      {"ABCDE", {{0, "ABC"}, {12, "DE"}}},  // 'D' at x 24 would end past 30: back to x 3
      {"A\nB", {{0, "A"}, {12, "B"}}},      // a line feed returns to the starting x
      {"A\r\nB", {{0, "A"}, {12, "B"}}},    // carriage return is skipped
      {"A\nB\nC", {{0, "A"}, {12, "B"}}},   // 'C' would reach below row 38: the call ends
      {"A\n\n\n\n\n\n\nB", {{0, "A"}}},     // line feeds go on below the edge; 'B' ends it
  };
  for (const Case& c : cases) {
    auto want = picture_of([&] {
      for (auto [dy, s] : c.lines) fb_draw_text(3, 5 + dy, s, 12, WHITE);
    });
    EXPECT_EQ(text_picture(3, 5, c.text, 12), want) << c.text;
  }
}

TEST(FbDrawText, TooNarrowFrameWrapsEveryCell) {
  fresh_frame(5, 40);
  fb_draw_text(0, 0, "||||", 12, WHITE);
  // Every cell wraps before it is drawn: the bars stand at rows 12, 24 and then the bottom
  // test ends the call.
  for (int y = 0; y < 40; ++y) {
    bool bar = (y >= 12 && y < 19) || (y >= 24 && y < 31);
    bool end = y == 11 || y == 19 || y == 23 || y == 31;
    EXPECT_EQ(px(2, y), bar ? WHITE : end ? grey(40) : 0u) << y;
  }
}

TEST(FbDrawText, NothingToDraw) {
  fresh_frame(30, 30);
  for (const char* s : {"", " ", "\xea", "\xea\xb0", "\t\r"}) {
    fb_draw_text(3, 3, s, 20, WHITE);
    for (uint32_t p : frame_pixels()) ASSERT_EQ(p, 0u) << s;
    EXPECT_EQ(fb_dirty, 0);
  }
}

TEST(FbDrawText, ClipsAtTheEdges) {
  fresh_frame(30, 30);
  fb_draw_text(-2, 0, "|", 12, WHITE);
  for (int y = 0; y < 7; ++y) {
    EXPECT_EQ(px(0, y), WHITE);
    EXPECT_EQ(px(1, y), grey(60));
  }
  fresh_frame(30, 30);
  for (int size : {0, -1, -20, -100, 19, 2147483647}) fb_draw_text(10, 10, "Ag\"\xea\xb0\x80", size, WHITE);
  fb_draw_text(-2147483647 - 1, -2147483647 - 1, "Ag", 28, WHITE);
}

TEST(FbDrawText, HangulSyllableIsDrawnByTheJamoStrokes) {
  fresh_frame(60, 60);
  auto glyph = picture_of([] { fb_draw_hangul(4, 6, 0xAC00, 20, 2, WHITE); });
  EXPECT_EQ(text_picture(4, 6, "\xea\xb0\x80", 20), glyph);
  auto glyph28 = picture_of([] { fb_draw_hangul(4, 6, 0xD55C, 28, 3, WHITE); });
  EXPECT_EQ(text_picture(4, 6, "\xed\x95\x9c", 28), glyph28);
}

// The stroke font covers the printable ASCII characters except the nine that come from
// the bitmap font, within its box.
TEST(FontTables, StrokeFontCoverage) {
  const std::string bitmap_only = "\"#$%'*,`|";
  int strokes = 0;
  for (int c = 0; c < 128; ++c) {
    bool want = c > 0x20 && c < 0x7F && bitmap_only.find(static_cast<char>(c)) == std::string::npos;
    const StrokeGlyph& g = vfont[c];
    EXPECT_EQ(g.count >= 1, want) << c;
    if (!want) continue;
    EXPECT_LE(g.count, 20) << static_cast<char>(c);
    strokes += g.count;
    for (int k = 0; k < g.count; ++k) {
      const Stroke& s = g.strokes[k];
      EXPECT_TRUE(s.x0 <= 100 && s.x1 <= 100 && s.y0 <= 125 && s.y1 <= 125) << static_cast<char>(c);
    }
  }
  EXPECT_EQ(strokes, 488);
}

TEST(FontTables, BitmapFontLayout) {
  for (int g = 0; g < FONT6X10_GLYPHS; ++g)
    for (int r = 0; r < FONT6X10_ROWS; ++r) {
      uint8_t row = font6x10[g][r];
      EXPECT_EQ(row & 0xC1, 0) << "glyph " << g << " row " << r;  // bits 6, 7 and column 5
      if (r >= 8 || g == 0) {
        EXPECT_EQ(row, 0) << "glyph " << g << " row " << r;
      }
    }
  const uint8_t comma[10] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x08, 0x10, 0x00, 0x00};
  for (int r = 0; r < 10; ++r) EXPECT_EQ(font6x10[',' - FONT6X10_FIRST][r], comma[r]);
}

}  // namespace
