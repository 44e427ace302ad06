#pragma once
#include <cstdint>

// Anti-aliased shapes on the framebuffer. Every pixel is drawn by the blend rule of
// fb_blend_pixel; lines never touch fb_dirty, rounded rectangles only through their fills.
extern "C" {
// A line of the given thickness: below 2 one Wu line, otherwise thick one-pixel lines
// shifted along the normal, placed symmetrically about the given one.
void fb_line_thick(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thick, uint32_t colour);
// A filled rectangle whose corners are anti-aliased quarter discs of the given radius
// (limited to half the width and height); radius <= 0 is a plain fill.
void fb_rounded_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius, uint32_t colour);
}
