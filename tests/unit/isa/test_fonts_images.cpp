/*
 * Tests the opcodes for fonts, images and text drawing by running each on the machine's stack and
 * comparing with direct calls to the media functions. Images are named by slots in a shared table,
 * and drawing goes to the global framebuffer, so the fixture empties the table and sets a 64 by 32
 * frame before each test. Operands come in three kinds: string handles from new_str, font ids and
 * image handles. Several tests pass ids past 32 bits to make sure that they are refused, not cut
 * down to a valid one.
 */
#include <gtest/gtest.h>

#include "media/font.h"
#include "media/framebuffer.h"
#include "media/image.h"
#include "op_fixture.h"
#include "tests/unit/media/font_fixture.h"
#include "tests/unit/media/image_fixture.h"

using namespace op_fixture;
using font_fixture::write_file;

namespace {

constexpr int64_t NOT_A_STRING = 12345;

// The static loads the font on the first call only; later tests in the process reuse the same id.
int32_t sans_font() {
  static int32_t id = zorvik_font_load(font_fixture::SANS);
  return id;
}

// Frees each slot whether or not it is in use, so the next image loaded gets handle 0.
void empty_image_table() {
  for (uint32_t h = 0; h < IMAGE_SLOTS; ++h) zorvik_image_handle_free(h);
}

class FontImageOps : public testing::Test {
 protected:
  void SetUp() override {
    reset_machine();
    empty_image_table();
    fb_width = 64;
    fb_height = 32;
    fb_dirty = 0;
  }
  void TearDown() override { empty_image_table(); }
  // Runs op and checks that it left exactly want on an otherwise empty stack.
  void expect(Op op, std::initializer_list<int64_t> operands, std::vector<int64_t> want) {
    EXPECT_EQ(run_on(op, operands), want) << opcode_info(op).kr;
  }
};

// The refusal value depends on the opcode: -1 where a handle is due, 0 for a width, and nothing at
// all for FB_GLYPH_VECTOR, which pushes no result even when it draws.
TEST_F(FontImageOps, NonStringOperandsAreConsumedAndRefused) {
  expect(Op::FONT_LOAD, {NOT_A_STRING}, {-1});
  expect(Op::TEXT_WIDTH, {sans_font(), NOT_A_STRING, 20}, {0});
  expect(Op::TEXT_RENDER, {sans_font(), NOT_A_STRING, 20}, {-1});
  expect(Op::IMAGE_LOAD, {NOT_A_STRING}, {-1});
  expect(Op::TEXT_AA, {1, 2, NOT_A_STRING, sans_font(), 20, 255, 255, 255}, {0});
  EXPECT_EQ(fb_dirty, 1);  // set even when nothing was drawn
  expect(Op::FB_GLYPH_VECTOR, {NOT_A_STRING, 1, 2, 10, 255, 255, 255}, {});
}

TEST_F(FontImageOps, FontsMeasure) {
  int64_t path = new_str(font_fixture::SANS), text = new_str("Hello");
  std::vector<int64_t> loaded = run_on(Op::FONT_LOAD, {path});
  ASSERT_EQ(loaded.size(), 1u);
  ASSERT_GE(loaded[0], 0);
  expect(Op::TEXT_WIDTH, {loaded[0], text, 20},
         {zorvik_text_width(static_cast<int32_t>(loaded[0]), "Hello", 20)});
  int32_t asc = 0, desc = 0;
  zorvik_font_metrics(sans_font(), &asc, &desc, nullptr, 20);
  // The opcode pushes one number for the line, so an ascent of 19 and a descent of -5 would give
  // 24.
  expect(Op::FONT_METRICS, {sans_font(), 20}, {asc - desc});
  // 4294967296 is 2^32, so the last id has the same low 32 bits as the loaded font and would pass
  // if it were cut to int32_t.
  for (int64_t bad : {-1ll, 8ll, 4294967296ll + sans_font()}) {
    expect(Op::FONT_METRICS, {bad, 20}, {0});
    expect(Op::TEXT_WIDTH, {bad, text, 20}, {0});
  }
}

TEST_F(FontImageOps, TextRenderFilesAWhiteImage) {
  std::vector<int64_t> got = run_on(Op::TEXT_RENDER, {sans_font(), new_str("A"), 24});
  ASSERT_EQ(got.size(), 1u);
  int64_t img = got[0];
  ASSERT_EQ(img, 0);
  int32_t w = 0, h = 0;
  // A direct render of the same text gives one coverage byte per pixel, which should turn up as
  // the image's alpha. The caller has to release it with zorvik_text_free.
  uint8_t* cov = zorvik_text_render(sans_font(), "A", &w, &h, 24);
  expect(Op::IMAGE_SIZE, {img}, {w, h});
  const uint8_t* px = zorvik_image_handle_pixels(0);
  for (int64_t i = 0; i < static_cast<int64_t>(w) * h; ++i) {
    // The AND of the three channels is 255 only if each of them is 255.
    ASSERT_EQ(px[4 * i] & px[4 * i + 1] & px[4 * i + 2], 255) << i;
    ASSERT_EQ(px[4 * i + 3], cov[i]) << i;
  }
  zorvik_text_free(cov);
  expect(Op::TEXT_RENDER, {sans_font(), new_str("Huge"), 100000}, {-1});  // past the bitmap limit
}

TEST_F(FontImageOps, SixtyFourRendersFillTheTable) {
  int64_t text = new_str("x");
  for (int64_t i = 0; i < IMAGE_SLOTS; ++i) expect(Op::TEXT_RENDER, {sans_font(), text, 10}, {i});
  expect(Op::TEXT_RENDER, {sans_font(), text, 10}, {-1});
  // Freeing a slot in the middle shows that a full table hands out the freed handle again.
  expect(Op::IMAGE_FREE, {5}, {1});
  expect(Op::TEXT_RENDER, {sans_font(), text, 10}, {5});
}

TEST_F(FontImageOps, ImagesLoadSizeAndFree) {
  // 3 * 2 pixels of 3 bytes each make the 18 bytes.
  std::string path = write_file("op.bmp", image_fixture::bmp(3, 2, image_fixture::Bytes(18, 9)));
  expect(Op::IMAGE_LOAD, {new_str(path)}, {0});
  expect(Op::IMAGE_SIZE, {0}, {3, 2});
  // These are a handle past the table, a negative one, an empty slot and 2^32. The size reads as
  // 0, 0 for each, and freeing still pushes 1.
  for (int64_t bad : {64ll, -1ll, 1ll, 4294967296ll}) {
    expect(Op::IMAGE_SIZE, {bad}, {0, 0});
    expect(Op::IMAGE_FREE, {bad}, {1});
  }
  expect(Op::IMAGE_SIZE, {0}, {3, 2});  // 2^32 did not wrap onto handle 0
  expect(Op::IMAGE_FREE, {0}, {1});
  expect(Op::IMAGE_SIZE, {0}, {0, 0});
  testing::internal::CaptureStderr();
  expect(Op::IMAGE_LOAD, {new_str(path + ".none")}, {-1});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[zorvik_media] 이미지 로드 실패"),
            std::string::npos);
}

TEST_F(FontImageOps, DrawingOpcodesPaintTheFrame) {
  // Blanks the frame so that red found later cannot be left over from an earlier test.
  for (int64_t i = 0; i < 64 * 32; ++i) fb_rgb[i] = 0;
  std::vector<int64_t> w = run_on(Op::TEXT_AA, {2, 2, new_str("Hi"), sans_font(), 20, 0x1FF, 0, 0});
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], zorvik_text_draw_fb(sans_font(), 2, 2, "Hi", 0xFF0000, 20));
  EXPECT_EQ(fb_dirty, 1);
  bool red = false;
  for (int64_t i = 0; i < 64 * 32; ++i) red |= fb_rgb[i] == 0xFF0000;
  EXPECT_TRUE(red);  // channels cut to 8 bits: 0x1FF is 255
  std::string glyph = write_file("op_glyph.txt", {});
  // The outline is a square that fills the whole EM of 100 units, so at size 10 it is 10 pixels
  // wide.
  font_fixture::write_text("op_glyph.txt",
                           "EM: 100\n경계: 0 0 100 100\n---\nM 0 0\nL 100 0\nL 100 100\nL 0 100\n");
  fb_dirty = 0;
  expect(Op::FB_GLYPH_VECTOR, {new_str(glyph), 40, 5, 10, 0, 0x100 + 7, 9}, {});
  // Pixel (42, 8) lies inside the square drawn from (40, 5). Green 0x107 is cut to 0x07, giving
  // 0x000709.
  EXPECT_EQ(fb_rgb[8 * 64 + 42], 0x000709u);
  // Unlike TEXT_AA, this opcode leaves fb_dirty alone, even after painting.
  EXPECT_EQ(fb_dirty, 0);
  expect(Op::FB_GLYPH_VECTOR, {new_str(glyph + ".missing"), 40, 5, 10, 255, 255, 255}, {});
}

}  // namespace
