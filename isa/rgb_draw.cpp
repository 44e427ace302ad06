// Drawing in true colour straight into fb_rgb: rectangles, rounded rectangles, thick lines,
// built-in text, discs, a translucent rectangle, a depth-tested triangle, a masked copy of
// memory cells, and two shadows that only darken. Loops that operands alone would bound are
// clipped to the picture first, so huge coordinates cost no more than the pixels they reach.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "media/draw.h"
#include "media/framebuffer.h"
#include "media/text.h"

namespace {

int32_t pop32() { return low32(pop_int()); }

// Only the low 8 bits of each channel operand count.
uint32_t pop_colour() {
  uint32_t b = static_cast<uint32_t>(pop_int()) & 255, g = static_cast<uint32_t>(pop_int()) & 255;
  uint32_t r = static_cast<uint32_t>(pop_int()) & 255;
  return r << 16 | g << 8 | b;
}

struct Range {
  int64_t lo, hi;  // half-open; empty when lo >= hi
};

// The offsets t in 0 .. n - 1 with start + t in 0 .. end - 1.
Range clip_offsets(int64_t start, int64_t n, int64_t end) {
  Range r{start < 0 ? -start : 0, end - start < n ? end - start : n};
  if (r.hi < r.lo) r.hi = r.lo;
  return r;
}

void op_rgb_rect() {
  uint32_t colour = pop_colour();
  int32_t h = pop32(), w = pop32(), y = pop32(), x = pop32();
  fb_fill_rect(x, y, w, h, colour);
  if (x <= 0 && y <= 0 && w >= fb_width && h >= fb_height) fb_stat_bg = colour, fb_stat_inited = 1;
}

void op_rgb_round() {
  uint32_t colour = pop_colour();
  int32_t rad = pop32(), h = pop32(), w = pop32(), y = pop32(), x = pop32();
  fb_rounded_rect(x, y, w, h, rad, colour);
}

void op_rgb_text() {
  uint32_t colour = pop_colour();
  int32_t size = pop32();
  int64_t s = pop_int();
  int32_t y = pop32(), x = pop32();
  if (str_is_handle(s)) fb_draw_text(x, y, str_ptr(s), size, colour);
}

void op_rgb_line() {
  uint32_t colour = pop_colour();
  int32_t thick = pop32(), y1 = pop32(), x1 = pop32(), y0 = pop32(), x0 = pop32();
  fb_line_thick(x0, y0, x1, y1, thick, colour);
}

// The picture's pixels in the planes: indexes 0 .. n - 1; none before FB_INIT.
int64_t picture_pixels() {
  if (fb_width < 1 || fb_height < 1) return 0;
  int64_t n = int64_t{fb_width} * fb_height;
  return n < FB_PIXEL_LIMIT ? n : FB_PIXEL_LIMIT;
}

int64_t isqrt64(int64_t v) {
  int64_t s = static_cast<int64_t>(__builtin_sqrt(static_cast<double>(v)));
  while (s * s > v) --s;
  while ((s + 1) * (s + 1) <= v) ++s;
  return s;
}

__int128 floor_div(__int128 a, __int128 b) {
  __int128 q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct Disc {
  int64_t cx, cy, rad;
};

// The disc covers index i when some point (cx + dx, cy + dy) of it has y * W + x = i: x past
// the right edge lands on the next row. Of those points (x, y) = (i - y W, y), the distance
// to the centre is least at the integer y nearest the real minimum of the parabola in y,
// which lies between floor(y*) and floor(y*) + 1.
bool disc_covers(const Disc& d, int64_t i) {
  const __int128 W = fb_width;
  __int128 y0 = floor_div(d.cy + W * (i - d.cx), W * W + 1);
  for (__int128 y = y0; y <= y0 + 1; ++y) {
    __int128 dx = i - y * W - d.cx, dy = y - d.cy;
    if (dx * dx + dy * dy <= static_cast<__int128>(d.rad) * d.rad) return true;
  }
  return false;
}

// Rows of a disc narrower than the picture: each lands on its own run of indexes, and only
// the rows whose run reaches the picture are visited.
void disc_rows(const Disc& d, int64_t limit, uint32_t colour) {
  const int64_t W = fb_width;
  int64_t first = static_cast<int64_t>(-floor_div(d.cx + d.rad, W));
  int64_t last = static_cast<int64_t>(floor_div(limit - 1 - d.cx + d.rad, W));
  if (first < d.cy - d.rad) first = d.cy - d.rad;
  if (last > d.cy + d.rad) last = d.cy + d.rad;
  for (int64_t y = first; y <= last; ++y) {
    int64_t span = isqrt64(d.rad * d.rad - (y - d.cy) * (y - d.cy));
    int64_t lo = y * W + d.cx - span, hi = y * W + d.cx + span;
    if (lo < 0) lo = 0;
    if (hi > limit - 1) hi = limit - 1;
    for (int64_t i = lo; i <= hi; ++i) fb_rgb[i] = colour;
    if (lo <= hi) fb_dirty = 1;
  }
}

// A filled disc in the picture: the points with dx^2 + dy^2 <= rad^2 at index
// (cy + dy) * fb_width + cx + dx, x not clipped to the width (a disc over the right edge
// goes on on the next row), drawn only where the index lies in the picture. The work is
// bounded by the picture, whatever the radius: a disc narrower than the picture is drawn
// row by row, a wider one pixel by pixel.
void op_rgb_circle() {
  uint32_t colour = pop_colour();
  int32_t rad = pop32(), cy = pop32(), cx = pop32();
  const int64_t limit = picture_pixels();
  if (rad < 0 || limit == 0) return;
  const Disc d{cx, cy, rad};
  if (2 * d.rad + 1 <= fb_width) return disc_rows(d, limit, colour);
  __int128 lo = (static_cast<__int128>(d.cy) - d.rad) * fb_width + d.cx - d.rad;
  __int128 hi = (static_cast<__int128>(d.cy) + d.rad) * fb_width + d.cx + d.rad;
  if (lo < 0) lo = 0;
  if (hi > limit - 1) hi = limit - 1;
  for (int64_t i = static_cast<int64_t>(lo); i <= static_cast<int64_t>(hi); ++i)
    if (disc_covers(d, i)) fb_rgb[i] = colour, fb_dirty = 1;
}

// Rows and columns of a rectangle in 32-bit coordinates that lie in the picture and hold
// pixels of the planes.
Range rows_in_picture(int32_t y, int32_t h) { return clip_offsets(y, h, fb_rows_in_planes()); }
Range cols_in_picture(int32_t x, int32_t w) { return clip_offsets(x, w, fb_cols_in_planes()); }

void blend_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t a) {
  Range rows = rows_in_picture(y, h), cols = cols_in_picture(x, w);
  FbBlend mix = FbBlend::make(colour, a);
  for (int64_t r = rows.lo; r < rows.hi; ++r) {
    const int64_t row = (y + r) * fb_width + x;
    const int64_t end = cols.hi < FB_PIXEL_LIMIT - row ? cols.hi : FB_PIXEL_LIMIT - row;
    for (int64_t k = cols.lo; k < end; ++k) fb_rgb[row + k] = mix.over(fb_rgb[row + k]);
  }
}

void op_rgb_rect_alpha() {
  int64_t a = pop_int();
  uint32_t colour = pop_colour();
  int32_t h = pop32(), w = pop32(), y = pop32(), x = pop32();
  if (a >= 255) {
    fb_fill_rect(x, y, w, h, colour);
  } else if (a > 0) {
    blend_rect(x, y, w, h, colour, static_cast<int32_t>(a));
  }
  fb_dirty = 1;
}

struct Vertex {
  int64_t x, y, z;
};

__int128 edge(const Vertex& a, const Vertex& b, int64_t px, int64_t py) {
  return static_cast<__int128>(b.y - a.y) * (px - a.x) - static_cast<__int128>(b.x - a.x) * (py - a.y);
}

void tri_pixel(const Vertex v[3], __int128 area, int64_t px, int64_t py, uint32_t i, uint32_t colour) {
  __int128 e01 = edge(v[0], v[1], px, py), e12 = edge(v[1], v[2], px, py), e20 = edge(v[2], v[0], px, py);
  bool inside = area > 0 ? (e01 >= 0 && e12 >= 0 && e20 >= 0) : (e01 <= 0 && e12 <= 0 && e20 <= 0);
  if (!inside) return;
  __int128 z = (v[0].z * e12 + v[1].z * e20 + v[2].z * e01) / area;
  if (z < fb_zbuf[i]) {
    fb_zbuf[i] = low32(static_cast<int64_t>(z));
    fb_rgb[i] = colour;
  }
}

int64_t min3(int64_t a, int64_t b, int64_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
int64_t max3(int64_t a, int64_t b, int64_t c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

// A filled triangle of either winding, edges included, that writes a pixel only where its
// interpolated depth is strictly nearer than the depth buffer's.
void op_rgb_tri() {
  uint32_t colour = pop_colour();
  Vertex v[3];
  for (int k = 2; k >= 0; --k) v[k].z = pop_int(), v[k].y = pop_int(), v[k].x = pop_int();
  int64_t W = fb_width > 0 ? fb_width : 640, H = fb_height > 0 ? fb_height : 480;
  __int128 area = static_cast<__int128>(v[2].x - v[0].x) * (v[1].y - v[0].y) -
                  static_cast<__int128>(v[1].x - v[0].x) * (v[2].y - v[0].y);
  if (area == 0) return;
  int64_t min_x = min3(v[0].x, v[1].x, v[2].x), max_x = max3(v[0].x, v[1].x, v[2].x);
  int64_t min_y = min3(v[0].y, v[1].y, v[2].y), max_y = max3(v[0].y, v[1].y, v[2].y);
  min_x = min_x > 0 ? min_x : 0, min_y = min_y > 0 ? min_y : 0;
  max_x = max_x < W ? max_x : W - 1, max_y = max_y < H ? max_y : H - 1;
  // Rows and columns past the planes' last index hold no pixel.
  const int64_t last_index = FB_PIXEL_LIMIT - 1;
  if (max_y > last_index / W) max_y = last_index / W;
  for (int64_t py = min_y; py <= max_y; ++py) {
    const int64_t row = py * W, end_x = max_x < last_index - row ? max_x : last_index - row;
    for (int64_t px = min_x; px <= end_x; ++px)
      tri_pixel(v, area, px, py, static_cast<uint32_t>(row + px), colour);
  }
}

// Rows and columns FB_COMPOSE copies at most per call.
constexpr int64_t COMPOSE_MAX = 1024;

bool cell_exists(__int128 a) { return a >= 0 && a < MEM_MAX; }

// Copies a block of cells with w as the stride of both sides, skipping source cells whose
// integer is 0 (transparent).
void op_compose() {
  int64_t h = pop_int(), w = pop_int(), y = pop_int(), x = pop_int(), src = pop_int(), dst = pop_int();
  if (!memory) mem_init();
  int64_t rows = h < COMPOSE_MAX ? h : COMPOSE_MAX, cols = w < COMPOSE_MAX ? w : COMPOSE_MAX;
  __int128 to = static_cast<__int128>(dst) + x + static_cast<__int128>(y) * w;
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t k = 0; k < cols; ++k) {
      __int128 d = to + static_cast<__int128>(r) * w + k, s = src + static_cast<__int128>(r) * w + k;
      if (!cell_exists(d) || !cell_exists(s)) continue;
      const Cube c = memory[static_cast<int64_t>(s)];
      if (cube_to_int(c) != 0) mem_put(d, c);
    }
  push_int(1);
}

// Darkening only: every channel becomes floor(c * (255 - i) / 255), i above 254 black.
void darken(int64_t px, int64_t py, uint32_t intensity) {
  if (px < 0 || py < 0 || px >= fb_width || py >= fb_height) return;
  uint32_t i = static_cast<uint32_t>(py) * static_cast<uint32_t>(fb_width) + static_cast<uint32_t>(px);
  if (i >= FB_PIXEL_LIMIT) return;
  if (intensity > 254) {
    fb_rgb[i] = 0;
    return;
  }
  uint32_t p = fb_rgb[i], keep = 255 - intensity;
  uint32_t r = (((p >> 16) & 255) * keep * 32897) >> 23, g = (((p >> 8) & 255) * keep * 32897) >> 23;
  uint32_t b = ((p & 255) * keep * 32897) >> 23;
  fb_rgb[i] = r << 16 | g << 8 | b;
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// One horizontal run of a ring, px from x0 to x1 inclusive, only its part in the picture.
void darken_row(int64_t x0, int64_t x1, int64_t py, uint32_t intensity) {
  const int64_t end = fb_cols_in_planes();
  if (intensity < 1 || py < 0 || py >= fb_rows_in_planes()) return;
  for (int64_t px = clamp64(x0, 0, end); px <= x1 && px < end; ++px) darken(px, py, intensity);
}

void darken_col(int64_t px, int64_t y0, int64_t y1, uint32_t intensity) {
  const int64_t end = fb_rows_in_planes();
  if (intensity < 1 || px < 0 || px >= fb_cols_in_planes()) return;
  for (int64_t py = clamp64(y0, 0, end); py <= y1 && py < end; ++py) darken(px, py, intensity);
}

struct Ring {
  int64_t x, y, w, h, spread, alpha;
};

void shadow_ring(const Ring& s, int64_t k) {
  int64_t full = (s.spread + 1 - k) * s.alpha / s.spread;
  uint32_t I = static_cast<uint32_t>(full > 255 ? 255 : full);
  if (s.w + 2 * k > 0) {
    darken_row(s.x - k, s.x + s.w + k - 1, s.y - k, I / 2);
    darken_row(s.x - k, s.x + s.w + k - 1, s.y + s.h + k - 1, I);
  }
  if (s.h + 2 * k > 0) {
    darken_col(s.x - k, s.y - k, s.y + s.h + k - 1, 2 * I / 3);
    darken_col(s.x + s.w + k - 1, s.y - k, s.y + s.h + k - 1, 2 * I / 3);
  }
}

// The rings k in 1 .. spread that have an edge in the picture's part in the planes: the top
// row y - k, the bottom row y + h + k - 1, the columns x - k and x + w + k - 1; each gives one
// span of k.
int ring_spans(const Ring& s, Range out[4]) {
  const int64_t rows = fb_rows_in_planes(), cols = fb_cols_in_planes();
  const Range edges[4] = {{s.y - rows + 1, s.y + 1},
                          {1 - s.y - s.h, rows - s.y - s.h + 1},
                          {s.x - cols + 1, s.x + 1},
                          {1 - s.x - s.w, cols - s.x - s.w + 1}};
  int n = 0;
  for (Range e : edges) {
    e.lo = e.lo > 1 ? e.lo : 1, e.hi = e.hi < s.spread + 1 ? e.hi : s.spread + 1;
    if (e.lo < e.hi) out[n++] = e;
  }
  return n;
}

// Stepped rings around the rectangle, the outermost first (darkening rounds down, so the
// order of the rings shows). Only the rings with an edge in the picture are visited.
void op_rgb_shadow() {
  int64_t alpha = pop_int(), spread = pop_int();
  int32_t h = pop32(), w = pop32(), y = pop32(), x = pop32();
  Ring s{x, y, w, h, spread < 1 ? 1 : spread, clamp64(alpha, 0, 255)};
  Range spans[4];
  int n = ring_spans(s, spans);
  for (int64_t k = s.spread; k >= 1;) {
    int64_t next = 0;  // the highest k below or at this one that some span holds
    for (int j = 0; j < n; ++j)
      if (spans[j].lo <= k && (spans[j].hi - 1 < k ? spans[j].hi - 1 : k) > next)
        next = spans[j].hi - 1 < k ? spans[j].hi - 1 : k;
    if (next < 1) break;
    shadow_ring(s, next);
    k = next - 1;
  }
  fb_dirty = 1;
}

// The shadow mask holds fewer cells than this, so one call cannot take memory without bound.
constexpr uint64_t SHADOW_MASK_LIMIT = 8388608;
constexpr int64_t SHADOW_RADIUS_MAX = 64;

// One box blur with edge repetition along lines of n cells, step apart in memory, lines
// stride apart.
void box_pass(const uint8_t* in, uint8_t* out, int64_t lines, int64_t n, int64_t step, int64_t stride,
              int64_t R) {
  const int64_t K = 2 * R + 1;
  for (int64_t l = 0; l < lines; ++l) {
    const uint8_t* a = in + l * stride;
    uint8_t* o = out + l * stride;
    uint32_t sum = 0;
    for (int64_t t = -R; t <= R; ++t) sum += a[clamp64(t, 0, n - 1) * step];
    for (int64_t x = 0; x < n; ++x) {
      o[x * step] = static_cast<uint8_t>(sum / K);
      sum += a[(x + R + 1 < n - 1 ? x + R + 1 : n - 1) * step];
      sum -= a[(x - R > 0 ? x - R : 0) * step];
    }
  }
}

void blur_shadow(int64_t x, int64_t y, int64_t w, int64_t h, int64_t R, uint8_t A, uint8_t* m1, uint8_t* m2) {
  const int64_t BW = w + 4 * R, BH = h + 4 * R;
  for (int64_t j = 0; j < h; ++j) memset(m1 + (2 * R + j) * BW + 2 * R, A, static_cast<size_t>(w));
  for (int round = 0; round < 3; ++round) {
    box_pass(m1, m2, BH, BW, 1, BW, R);
    box_pass(m2, m1, BW, BH, BW, 1, R);
  }
  for (int64_t j = 0; j < BH; ++j)
    for (int64_t i = 0; i < BW; ++i)
      if (uint8_t v = m1[j * BW + i]) darken(x - 2 * R + i, y - 2 * R + j, v);
}

// Darkens with a soft mask: the rectangle blurred by three rounds of box blurs.
void op_rgb_boxblur_shadow() {
  int64_t alpha = pop_int(), radius = pop_int();
  int32_t h = pop32(), w = pop32(), y = pop32(), x = pop32();
  fb_dirty = 1;
  if (w < 1 || h < 1) return;
  int64_t R = clamp64(radius, 1, SHADOW_RADIUS_MAX);
  uint64_t n = static_cast<uint64_t>(w + 4 * R) * static_cast<uint64_t>(h + 4 * R);
  if (n >= SHADOW_MASK_LIMIT) return;
  uint8_t* m1 = static_cast<uint8_t*>(calloc(n, 1));
  uint8_t* m2 = static_cast<uint8_t*>(calloc(n, 1));
  if (m1 && m2) blur_shadow(x, y, w, h, R, static_cast<uint8_t>(clamp64(alpha, 0, 255)), m1, m2);
  free(m1);
  free(m2);
}

const OpReg ops[] = {
    {Op::FB_RGB_RECT, op_rgb_rect},     {Op::FB_RGB_ROUND, op_rgb_round},
    {Op::FB_RGB_TEXT, op_rgb_text},     {Op::FB_RGB_LINE, op_rgb_line},
    {Op::FB_RGB_CIRCLE, op_rgb_circle}, {Op::FB_COMPOSE, op_compose},
    {Op::FB_RGB_TRI, op_rgb_tri},       {Op::FB_RGB_RECT_ALPHA, op_rgb_rect_alpha},
    {Op::FB_RGB_SHADOW, op_rgb_shadow}, {Op::FB_RGB_BOXBLUR_SHADOW, op_rgb_boxblur_shadow},
};

}  // namespace

const OpFamily family_rgb_draw = make_family("rgb_draw", ops);
