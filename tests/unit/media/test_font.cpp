#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "frame_fixture.h"
#include "media/font.h"
#include "media/font_check.h"
#include "tests/unit/media/font_fixture.h"

using namespace font_fixture;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The fonts every test uses, loaded once per process before any test can fill the table.
struct Fonts {
  int32_t tiny, sans, hangul, tiny_gpos;
};
const Fonts& fonts() {
  static Fonts f = [] {
    TinyFont gpos;
    gpos.gpos = true;
    return Fonts{zorvik_font_load(write_file("tiny.ttf", TinyFont{}.build()).c_str()), zorvik_font_load(SANS),
                 zorvik_font_load(HANGUL),
                 zorvik_font_load(write_file("tiny_gpos.ttf", gpos.build()).c_str())};
  }();
  return f;
}

std::string refused(const std::string& path) {
  return "[zorvik_media] stbtt_InitFont 실패 (WOFF2는 지원 안 됨, TTF/OTF 필요): " + path + "\n";
}

// Loads path and returns what the load printed; the load must fail and leave the count.
std::string failed_load(const std::string& path) {
  fonts();
  int32_t before = zorvik_font_count;
  CaptureStderr();
  int32_t id = zorvik_font_load(path.c_str());
  std::string err = GetCapturedStderr();
  EXPECT_EQ(id, -1) << path;
  EXPECT_EQ(zorvik_font_count, before) << path;
  return err;
}

TEST(Font, LoadsFontsInSlotOrder) {
  const Fonts& f = fonts();
  EXPECT_EQ(f.tiny, 0);
  EXPECT_EQ(f.sans, 1);
  EXPECT_EQ(f.hangul, 2);
  EXPECT_EQ(f.tiny_gpos, 3);
}

TEST(Font, RefusesFilesWithTheirMessages) {
  std::string empty = write_file("empty.ttf", {});
  EXPECT_EQ(failed_load(scratch_dir() + "/missing.ttf"),
            "[zorvik_media] 폰트 파일 열기 실패: " + scratch_dir() + "/missing.ttf\n");
  EXPECT_EQ(failed_load(empty), "[zorvik_media] 폰트 크기 이상: 0 bytes\n");
  // Size limits: sparse files of exactly the limit (size accepted, content refused) and one more.
  for (long size : {FONT_FILE_MAX, FONT_FILE_MAX + 1}) {
    std::string path = write_file("big" + std::to_string(size) + ".ttf", {});
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    std::string want = size <= FONT_FILE_MAX
                           ? refused(path)
                           : "[zorvik_media] 폰트 크기 이상: " + std::to_string(size) + " bytes\n";
    EXPECT_EQ(failed_load(path), want);
  }
}

TEST(Font, RefusesDamagedFonts) {
  struct Case {
    const char* name;
    void (*damage)(TinyFont&);
  };
  const Case cases[] = {
      {"cut in its directory", [](TinyFont& t) { t.truncate = 40; }},
      {"cut in its tables", [](TinyFont& t) { t.truncate = 300; }},
      {"without a character map", [](TinyFont& t) { t.rename["cmap"] = "cmaq"; }},
      {"without glyph locations", [](TinyFont& t) { t.rename["loca"] = "locb"; }},
      {"with a map the reader cannot look up", [](TinyFont& t) { t.cmap_format = 2; }},
      {"without long metrics", [](TinyFont& t) { t.num_long_metrics = 0; }},
      {"with more long metrics than its table holds", [](TinyFont& t) { t.num_long_metrics = 9; }},
      {"with a glyph location past its glyph table", [](TinyFont& t) { t.loca_last = 4000; }},
      {"with a composite glyph containing itself", [](TinyFont& t) { t.composite_target = 2; }},
      {"with a component glyph that does not exist", [](TinyFont& t) { t.composite_target = 77; }},
      {"with a character group reaching past glyph 65535", [](TinyFont& t) { t.first_group_glyph = 0xFFFF; }},
      {"with point flags running past the glyph", [](TinyFont& t) { t.square_end = 200; }},
      {"ending in a lone point off the curve", [](TinyFont& t) { t.lone_point_flag = 0; }},
      {"with class-pair kerning rows past the file",
       [](TinyFont& t) {
         t.gpos = true;
         t.gpos_class_counts = 0xFFFF;
       }},
  };
  for (const Case& c : cases) {
    TinyFont t;
    c.damage(t);
    std::string path = write_file("damaged.ttf", t.build());
    EXPECT_EQ(failed_load(path), refused(path)) << c.name;
  }
}

TEST(Font, CheckAcceptsWhatTheReaderHandles) {
  TinyFont lone_on_curve, gpos;
  lone_on_curve.lone_point_flag = 1;
  gpos.gpos = true;
  for (TinyFont* t : {&lone_on_curve, &gpos}) {
    std::vector<uint8_t> data = t->build();
    EXPECT_EQ(font_check(data.data(), data.size()), 0);
  }
  for (const char* path : {SANS, HANGUL}) {
    FILE* f = fopen(path, "rb");
    ASSERT_NE(f, nullptr) << path << ": run scripts/deps.sh";
    std::vector<uint8_t> data(static_cast<size_t>(FONT_FILE_MAX));
    data.resize(fread(data.data(), 1, data.size(), f));
    fclose(f);
    EXPECT_EQ(font_check(data.data(), data.size()), 0) << path;
  }
}

TEST(Font, NinthLoadFailsAndKeepsTheEightUsable) {
  const Fonts& f = fonts();
  int32_t w = zorvik_text_width(f.sans, "Hello", 20);
  while (zorvik_font_count < FONT_SLOTS) {
    int32_t next = zorvik_font_count;
    ASSERT_EQ(zorvik_font_load(SANS), next);
  }
  CaptureStderr();
  EXPECT_EQ(zorvik_font_load(SANS), -1);
  EXPECT_EQ(GetCapturedStderr(), "[zorvik_media] 폰트 슬롯 한계 (8)\n");
  EXPECT_EQ(zorvik_text_width(f.sans, "Hello", 20), w);
  EXPECT_EQ(zorvik_text_width(FONT_SLOTS - 1, "Hello", 20), w);
}

TEST(Font, WidthFollowsThePenRule) {
  struct Case {
    const char* text;
    float px;
    int32_t width;
  };
  // At 1000 pixels the tiny font's scale is 1: widths are sums of advances and kerning.
  const Case cases[] = {
      {"A", 1000, 100},
      {"AA", 1000, 190},     // kerned -10
      {"AB", 1000, 305},     // kerned +5
      {"ZA", 1000, 101},     // Z has glyph 0: no kerning after it
      {"\x80", 1000, 1000},  // a stray continuation byte is U+FFFD
      {"\xFF"
       "A",
       1000, 1100},              // and takes one byte
      {"\xC3\x41", 1000, 3000},  // the follower's top bits are not checked: U+00C1
      {"A\xC3", 1000, 100},      // a sequence cut short by the end ends the text
      {"A\xE0\x80", 1000, 100},
      {"", 1000, 0},
      {"AA", 15, 2},    // each term truncated: 1 + 0 (-0.15) + 1
      {"ZZZ", 500, 0},  // three halves, each truncated to 0
      {"AA", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zorvik_text_width(fonts().tiny, c.text, c.px), c.width) << c.text << " at " << c.px;
  EXPECT_EQ(zorvik_text_width(fonts().tiny_gpos, "AA", 1000), 193);  // class-pair kerning -7
  EXPECT_EQ(zorvik_text_width(fonts().tiny, nullptr, 1000), 0);
  for (int32_t bad : {-1, FONT_SLOTS - 1 + 1, 99}) EXPECT_EQ(zorvik_text_width(bad, "A", 1000), 0);
}

TEST(Font, DebianFontsMeasureAsciiHangulAndKerning) {
  const Fonts& f = fonts();
  int32_t a = zorvik_text_width(f.sans, "A", 64), v = zorvik_text_width(f.sans, "V", 64);
  EXPECT_GT(a, 30);
  EXPECT_LT(zorvik_text_width(f.sans, "AV", 64), a + v);  // the pair is kerned closer
  EXPECT_EQ(zorvik_text_width(f.sans, "HHHH", 64), 4 * zorvik_text_width(f.sans, "H", 64));
  int32_t ga = zorvik_text_width(f.hangul, "가", 32);
  EXPECT_GT(ga, 20);
  EXPECT_EQ(zorvik_text_width(f.hangul, "가나다", 32), 3 * ga);  // square syllables
}

TEST(Font, MetricsInPixels) {
  int32_t asc = 7, desc = 7, gap = 7;
  EXPECT_FLOAT_EQ(zorvik_font_metrics(fonts().tiny, &asc, &desc, &gap, 100), 0.1f);
  EXPECT_EQ(asc, 80);
  EXPECT_EQ(desc, -20);
  EXPECT_EQ(gap, 0);
  asc = desc = 7;
  EXPECT_EQ(zorvik_font_metrics(-1, &asc, nullptr, &gap, 100), 0.0f);
  EXPECT_EQ(asc, 0);
  EXPECT_EQ(desc, 7);
}

TEST(Font, RenderLaysGlyphsIntoTheBitmap) {
  int32_t w = 0, h = 0;
  // Scale 0.1: "AA" is 10 + -1 + 10 = 19 wide (+4), 100 tall (+2); each square is 20 x 70
  // and the second starts at pen 9, so they overlap over columns 9 to 19.
  uint8_t* bm = zorvik_text_render(fonts().tiny, "AA", &w, &h, 100);
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(w, 19 + 4);
  EXPECT_EQ(h, 102);
  auto at = [&](int x, int y) { return static_cast<int>(bm[y * w + x]); };
  EXPECT_EQ(at(5, 40), 255);
  EXPECT_EQ(at(15, 40), 255);  // overlapping coverage keeps the maximum, no wrapped sum
  EXPECT_EQ(at(5, 5), 0);      // above the square's top (row 80 - 70 = 10)
  EXPECT_EQ(at(5, 12), 255);
  EXPECT_EQ(at(5, 85), 0);  // below the baseline
  zorvik_text_free(bm);
}

TEST(Font, RenderEdgeSizes) {
  struct Case {
    const char* text;
    float px;
    int32_t w, h;
  };
  const Case cases[] = {
      {"A", 0, 4, 2},          // no coverage at height 0
      {"\xC3\x41", -2, 1, 0},  // a width of -3 or less leaves one column
  };
  for (const Case& c : cases) {
    int32_t w = -1, h = -1;
    uint8_t* bm = zorvik_text_render(fonts().tiny, c.text, &w, &h, c.px);
    ASSERT_NE(bm, nullptr) << c.px;
    EXPECT_EQ(w, c.w) << c.px;
    EXPECT_EQ(h, c.h) << c.px;
    for (int64_t i = 0; i < static_cast<int64_t>(w) * h; ++i) EXPECT_EQ(bm[i], 0);
    zorvik_text_free(bm);
  }
  int32_t w = -1, h = -1;
  for (float px : {1e6f, 1e30f, -5000.0f})
    EXPECT_EQ(zorvik_text_render(fonts().sans, "Hello", &w, &h, px), nullptr) << px;
  EXPECT_EQ(w, -1);
  EXPECT_EQ(zorvik_text_render(fonts().sans, "", &w, &h, 20), nullptr);
  EXPECT_EQ(zorvik_text_render(-1, "A", &w, &h, 20), nullptr);
  zorvik_text_free(nullptr);
}

TEST(Font, DrawBlendsIntoTheFrameAndReturnsTheAdvance) {
  fresh_frame(40, 20);
  // Scale 0.01: the square is 2 x 7 pixels at pen x, rows 8 - 7 = 1 to 7 below y.
  EXPECT_EQ(zorvik_text_draw_fb(fonts().tiny, 3, 2, "A", 0xAB123456u, 10), 1);
  EXPECT_EQ(px(3, 5), 0xAB123456u);  // full coverage stores the colour as given
  EXPECT_EQ(px(4, 5), 0xAB123456u);
  EXPECT_EQ(px(5, 5), 0u);
  EXPECT_EQ(px(3, 2), 0u);
  EXPECT_EQ(px(3, 3), 0xAB123456u);
  EXPECT_EQ(fb_dirty, 0);
  // The pen keeps fractions that the width drops: three halves advance 1 pixel.
  EXPECT_EQ(zorvik_text_draw_fb(fonts().tiny, 0, 0, "ZZZ", 0xFFFFFF, 500), 1);
  // Off the edges: clipped per pixel, full advance.
  fresh_frame(40, 20);
  EXPECT_EQ(zorvik_text_draw_fb(fonts().tiny, -100, -3, "AAAA", 0xFFFFFF, 100), 37);
  EXPECT_GE(zorvik_text_draw_fb(fonts().sans, 30, 15, "Hello", 0xFFFFFF, 30),
            zorvik_text_width(fonts().sans, "Hello", 30));
  EXPECT_EQ(zorvik_text_draw_fb(fonts().sans, 0, 0, "Hello", 0xFFFFFF, 1e30f), INT32_MAX);
  EXPECT_EQ(zorvik_text_draw_fb(-1, 0, 0, "A", 0xFFFFFF, 10), 0);
  EXPECT_EQ(zorvik_text_draw_fb(fonts().tiny, 0, 0, "", 0xFFFFFF, 10), 0);
}

// Writes the coverage as a PGM for a person to look at.
void save_pgm(const char* name, const uint8_t* bm, int32_t w, int32_t h) {
  FILE* f = fopen((scratch_dir() + "/" + name).c_str(), "wb");
  if (!f) return;
  fprintf(f, "P5\n%d %d\n255\n", w, h);
  fwrite(bm, 1, static_cast<size_t>(w) * h, f);
  fclose(f);
}

TEST(Font, RendersAsciiAndHangulWithDebianFonts) {
  struct Case {
    int32_t font;
    const char* text;
    const char* file;
  };
  const Case cases[] = {{fonts().sans, "Hello, AV Wa!", "sans.pgm"},
                        {fonts().hangul, "안녕하세요 한글", "hangul.pgm"}};
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    uint8_t* bm = zorvik_text_render(c.font, c.text, &w, &h, 40);
    ASSERT_NE(bm, nullptr) << c.text;
    EXPECT_EQ(w, zorvik_text_width(c.font, c.text, 40) + 4);
    int64_t inked = std::count_if(bm, bm + static_cast<int64_t>(w) * h, [](uint8_t v) { return v > 128; });
    EXPECT_GT(inked, w * h / 20) << c.text;
    if (getenv("ZORVIK_KEEP_TEXT")) save_pgm(c.file, bm, w, h);
    zorvik_text_free(bm);
  }
}

}  // namespace
