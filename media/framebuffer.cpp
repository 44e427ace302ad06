/*
 * Owns the frame's planes and flags and the routines that write solid or blended pixels into
 * fb_rgb. A writer first tests its position against the frame or the capacity, then addresses the
 * pixel by linear index. Partial coverage goes through FbBlend, or through lookup tables filled on
 * first use when the blend is in linear light. The coverage line compares fb_rgb with fb_stat_bg
 * and needs fb_stat_inited to be 1.
 */
#include "media/framebuffer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
int32_t fb_width = 0;
int32_t fb_height = 0;
uint32_t fb_rgb[FB_PIXEL_LIMIT];
uint32_t fb_present[FB_PIXEL_LIMIT];
int32_t fb_zbuf[FB_PIXEL_LIMIT];
uint8_t memory_trits[FB_PIXEL_LIMIT];
int32_t fb_double_buffered = 0;
int32_t fb_dirty = 0;
int32_t compositor_mode = 0;
int32_t coherence_mode = 0;
}

uint32_t fb_stat_bg = 0;
uint8_t fb_stat_inited = 0;

namespace {

// Linear-light blending works on 12-bit intensities: enough that the round trip of every
// sRGB byte stays exact, small enough for one table of inverse conversions.
constexpr int LINEAR_LEVELS = 4096;
constexpr double GAMMA = 2.2;

uint16_t srgb2lin[256];
uint8_t lin2srgb[LINEAR_LEVELS];
uint8_t gamma_lut_ready = 0;

// Adding 0.5 before the cast rounds to nearest. Byte 128 becomes 899 of 4095, and entry 899 leads
// back to 128.
void build_gamma_tables() {
  for (int i = 0; i < 256; ++i) {
    int v = static_cast<int>(std::pow(i / 255.0, GAMMA) * (LINEAR_LEVELS - 1) + 0.5);
    srgb2lin[i] = static_cast<uint16_t>(v < 0 ? 0 : v > LINEAR_LEVELS - 1 ? LINEAR_LEVELS - 1 : v);
  }
  for (int j = 0; j < LINEAR_LEVELS; ++j) {
    int v = static_cast<int>(std::pow(j / double(LINEAR_LEVELS - 1), 1.0 / GAMMA) * 255 + 0.5);
    lin2srgb[j] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
  gamma_lut_ready = 1;
}

// The weights add up to 255, so v stays within 0 to 4095. White over black at a = 128 gives 2055,
// which reads back as 186, where the plain blend gives 128.
uint32_t gamma_channel(uint32_t c, uint32_t d, uint32_t a) {
  uint32_t v = (srgb2lin[c] * a + (255 - a) * srgb2lin[d]) / 255;
  return lin2srgb[v < LINEAR_LEVELS - 1 ? v : LINEAR_LEVELS - 1];
}

}  // namespace

void fb_set_pixel(uint32_t idx, uint32_t colour) {
  if (idx >= FB_PIXEL_LIMIT) return;
  fb_rgb[idx] = colour;
  fb_dirty = 1;
}

void fb_blend_pixel(int32_t x, int32_t y, uint32_t colour, int32_t alpha) {
  if (alpha < 1 || !fb_drawable(x, y)) return;
  uint32_t& px = fb_rgb[static_cast<int64_t>(y) * fb_width + x];
  // FbBlend takes 255 - alpha in unsigned arithmetic, so an alpha above 255 must not reach it.
  px = alpha >= 255 ? colour : FbBlend::make(colour, alpha).over(px);
}

void fb_blend_pixel_gamma(int32_t x, int32_t y, uint32_t colour, int32_t alpha) {
  if (alpha < 1 || !fb_drawable(x, y)) return;
  uint32_t& px = fb_rgb[static_cast<int64_t>(y) * fb_width + x];
  fb_dirty = 1;
  if (alpha >= 255) {
    px = colour;
    return;
  }
  if (!gamma_lut_ready) build_gamma_tables();
  uint32_t a = static_cast<uint32_t>(alpha), d = px;
  px = gamma_channel((colour >> 16) & 255, (d >> 16) & 255, a) << 16 |
       gamma_channel((colour >> 8) & 255, (d >> 8) & 255, a) << 8 | gamma_channel(colour & 255, d & 255, a);
}

void fb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  fb_fill_rect64(x, y, w, h, colour);
}

void fb_fill_rect64(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t colour) {
  int64_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
  int64_t x1 = x + w, y1 = y + h;
  if (x1 > fb_width) x1 = fb_width;
  if (y1 > fb_height) y1 = fb_height;
  if (x1 - x0 < 1 || y0 >= y1) return;
  // Only the first row is filled pixel by pixel; the rows below copy it. Clipping to fb_width
  // keeps the rows from overlapping, as memcpy requires.
  int64_t first = y0 * fb_width + x0;
  if (static_cast<uint64_t>(first) < FB_PIXEL_LIMIT) {
    int64_t end = first + (x1 - x0) < FB_PIXEL_LIMIT ? first + (x1 - x0) : FB_PIXEL_LIMIT;
    for (int64_t i = first; i < end; ++i) fb_rgb[i] = colour;
    for (int64_t row = y0 + 1; row < y1; ++row) {
      int64_t at = row * fb_width + x0;
      if (at >= FB_PIXEL_LIMIT) break;
      // Shortens the row that crosses the capacity. In a frame 3000 wide, row 341 starts at
      // 1023000, so a full-width copy stops after 1000 pixels, and row 342 ends the loop.
      int64_t n = at + (x1 - x0) < FB_PIXEL_LIMIT ? x1 - x0 : FB_PIXEL_LIMIT - at;
      memcpy(&fb_rgb[at], &fb_rgb[first], static_cast<size_t>(n) * sizeof(uint32_t));
    }
  }
  fb_dirty = 1;
}

void zorvik_fb_stat() {
  if (!getenv("ZORVIK_FB_STAT")) return;
  if (fb_stat_inited != 1 || fb_width < 1 || fb_height < 1) {
    fprintf(stderr, "[FB_STAT] 프레임버퍼 미초기화 (FB_INIT 없음)\n");
    return;
  }
  uint64_t n = static_cast<uint64_t>(fb_width) * static_cast<uint64_t>(fb_height);
  if (n > FB_PIXEL_LIMIT) n = FB_PIXEL_LIMIT;
  long count = 0;
  for (uint64_t i = 0; i < n; ++i) count += fb_rgb[i] != fb_stat_bg;
  // Tenths of a percent: 1234 of 10000 pixels give 123, printed as 12.3. The size test above keeps
  // n at 1 or more, so the division has a divisor.
  long p = count * 1000 / static_cast<long>(n);
  fprintf(stderr, "[FB_STAT] %dx%d  비배경픽셀=%ld / %ld  (%ld.%ld%%)  배경=0x%06X\n", fb_width, fb_height,
          count, static_cast<long>(n), p / 10, p % 10, fb_stat_bg & 0xFFFFFF);
}

void zorvik_compositor_tick() {}
