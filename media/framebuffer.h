#pragma once
#include <cstdint>

// The program's one drawing surface. Every plane has FB_PIXEL_LIMIT entries whatever the
// frame size; pixel (x, y) is entry y * fb_width + x. A window host outside the program
// reads the planes and flags without a lock, so they are plain exported globals.
constexpr uint32_t FB_PIXEL_LIMIT = 1024000;
// The colour FB_INIT clears the frame to, and so the first background of the coverage line.
constexpr uint32_t FB_INIT_COLOUR = 0x000060;
// Depth of a pixel nothing has been drawn at yet (smaller is nearer).
constexpr int32_t FB_ZBUF_EMPTY = 2147483647;

extern "C" {
extern int32_t fb_width;
extern int32_t fb_height;
extern uint32_t fb_rgb[FB_PIXEL_LIMIT];
extern uint32_t fb_present[FB_PIXEL_LIMIT];
extern int32_t fb_zbuf[FB_PIXEL_LIMIT];
extern uint8_t memory_trits[FB_PIXEL_LIMIT];
extern int32_t fb_double_buffered;
extern int32_t fb_dirty;
extern int32_t compositor_mode;
extern int32_t coherence_mode;

// Stores colour at a linear index below the capacity; tests no frame size.
void fb_set_pixel(uint32_t idx, uint32_t colour);
// Blends colour over pixel (x, y) with coverage alpha: below 1 nothing, 255 or more the
// colour unchanged, else per channel (c * a + d * (255 - a)) / 255. Leaves fb_dirty alone.
void fb_blend_pixel(int32_t x, int32_t y, uint32_t colour, int32_t alpha);
// The same blend in linear light (gamma 2.2 tables); sets fb_dirty when it writes.
void fb_blend_pixel_gamma(int32_t x, int32_t y, uint32_t colour, int32_t alpha);
// Solid rectangle clipped to the frame and the capacity; sets fb_dirty when it writes.
void fb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
// Writes the coverage line to standard error when ZORVIK_FB_STAT is in the environment.
void zorvik_fb_stat();
// Hook for the window host; deliberately empty.
void zorvik_compositor_tick();
}

// fb_fill_rect on 64-bit corners, for shapes whose derived rectangles may pass the int32
// range (rounded-rectangle bands, enlarged glyph blocks).
void fb_fill_rect64(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t colour);

// The background the coverage line counts against, and whether one is known yet. FB_INIT
// and a full-frame FB_RGB_RECT set them.
extern uint32_t fb_stat_bg;
extern uint8_t fb_stat_inited;

// True when (x, y) lies in the frame and its index below the capacity.
inline bool fb_drawable(int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= fb_width || y >= fb_height) return false;
  return static_cast<uint64_t>(y * fb_width + x) < FB_PIXEL_LIMIT;
}

// The part of the frame that holds pixels of the planes: columns 0 .. fb_cols_in_planes() - 1
// and rows 0 .. fb_rows_in_planes() - 1 (rows wholly past the capacity hold none). Shapes
// clipped to it cost at most about twice the capacity, however large the frame.
inline int64_t fb_cols_in_planes() {
  if (fb_width < 1 || fb_height < 1) return 0;
  return fb_width < int64_t{FB_PIXEL_LIMIT} ? fb_width : int64_t{FB_PIXEL_LIMIT};
}
inline int64_t fb_rows_in_planes() {
  if (fb_width < 1 || fb_height < 1) return 0;
  const int64_t rows = (int64_t{FB_PIXEL_LIMIT} - 1) / fb_width + 1;
  return fb_height < rows ? fb_height : rows;
}

// A derived coordinate as an int32 argument; only absurd sizes reach past the range, and
// those are pinned to it.
inline int32_t fb_coord32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// One channel-wise blend with the colour's weighted terms computed once, so callers that
// blend many pixels with one colour and weight pay the multiplications once.
struct FbBlend {
  uint32_t red, green, blue;  // channel of the colour times the weight
  uint32_t keep;              // 255 - weight
  // For weights 1 to 254; the callers handle the two ends of the blend rule.
  static FbBlend make(uint32_t colour, int32_t alpha) {
    uint32_t a = static_cast<uint32_t>(alpha);
    return FbBlend{((colour >> 16) & 255) * a, ((colour >> 8) & 255) * a, (colour & 255) * a, 255 - a};
  }
  uint32_t over(uint32_t d) const {
    uint32_t r = (red + ((d >> 16) & 255) * keep) / 255;
    uint32_t g = (green + ((d >> 8) & 255) * keep) / 255;
    uint32_t b = (blue + (d & 255) * keep) / 255;
    return r << 16 | g << 8 | b;
  }
};
