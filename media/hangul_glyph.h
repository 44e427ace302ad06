#pragma once
#include <cstdint>

// Precomposed Hangul syllables drawn from jamo strokes, without a font file.
constexpr uint32_t HANGUL_FIRST = 0xAC00;
constexpr uint32_t HANGUL_LAST = 0xD7A3;

// Draws the syllable cp (HANGUL_FIRST .. HANGUL_LAST, tested by the caller) in the glyph
// cell whose top-left corner is (x, y), every stroke one fb_line_thick of the given
// thickness. The caller advances by (75 * size) / 100.
void fb_draw_hangul(int32_t x, int32_t y, uint32_t cp, int32_t size, int32_t thick, uint32_t colour);
