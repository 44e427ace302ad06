#pragma once
#include <cstdint>

// Scalable text from TrueType and OpenType files in eight font slots, for the opcodes and
// the window host. Texts are NUL-terminated UTF-8; sizes are pixel heights.
constexpr int32_t FONT_SLOTS = 8;
// Largest font file read, in bytes.
constexpr long FONT_FILE_MAX = 52428800;
// Largest coverage bitmap zorvik_text_render makes, in bytes: a huge size is refused
// rather than allocated.
constexpr int64_t FONT_TEXT_BITMAP_MAX = 16ll << 20;
// Largest side of one glyph's bitmap; larger glyphs only move the pen.
constexpr int64_t FONT_GLYPH_SIDE_MAX = 4096;

extern "C" {
extern int32_t zorvik_font_count;

int32_t zorvik_font_load(const char* path);
int32_t zorvik_text_width(int32_t font, const char* text, float px);
// Writes ascent, descent and line gap in pixels to the outs that are not null (0 each for an
// invalid font); returns the pixel scale, 0 for an invalid font.
float zorvik_font_metrics(int32_t font, int32_t* ascent, int32_t* descent, int32_t* gap, float px);
// A new zero-filled width x height coverage bitmap with the text in it, or null.
uint8_t* zorvik_text_render(int32_t font, const char* text, int32_t* width, int32_t* height, float px);
void zorvik_text_free(uint8_t* bitmap);
// Blends the text into fb_rgb with its pen starting at x and the top of the ascent at y;
// returns the advance in pixels. Leaves fb_dirty alone.
int32_t zorvik_text_draw_fb(int32_t font, int32_t x, int32_t y, const char* text, uint32_t colour, float px);
}
