#pragma once
#include <cstdint>

// One line segment of a stroke glyph, in a box of 100 by 100 units: x from the left edge,
// y downward from the top of the glyph cell (descenders reach 125).
struct Stroke {
  uint8_t x0, y0, x1, y1;
};

// A glyph's strokes; a count below 1 means the character has no stroke glyph.
struct StrokeGlyph {
  const Stroke* strokes;
  int32_t count;
};

// The stroke font, one entry per ASCII byte.
extern const StrokeGlyph vfont[128];

// The 6x10 bitmap font for bytes 0x20 .. 0x7E: ten rows per glyph, top first; bit 5 is the
// leftmost column.
constexpr int FONT6X10_FIRST = 0x20;
constexpr int FONT6X10_GLYPHS = 95;
constexpr int FONT6X10_ROWS = 10;
constexpr int FONT6X10_COLS = 6;
extern const uint8_t font6x10[FONT6X10_GLYPHS][FONT6X10_ROWS];

extern "C" {
// Draws the NUL-terminated text with its first glyph cell's top-left corner at (x, y) on a
// fixed grid derived from size: stroke glyphs, bitmap glyphs for the characters without
// strokes, Hangul syllables; clipped to the frame.
void fb_draw_text(int32_t x, int32_t y, const char* text, int32_t size, uint32_t colour);
}
