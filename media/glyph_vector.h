#pragma once
#include <cstdint>

// Fills the outline of the vector glyph file at path (parsed once and cached by path),
// scaled to size pixels per em, with its origin at column x and its baseline at
// y + 0.8 * size; 4 x 4 samples per pixel, nonzero winding. Leaves fb_dirty alone.
void fb_fill_glyph_v4(const char* path, int32_t x, int32_t y, int32_t size, uint32_t colour);
