// The first framebuffer: palette colours 0 to 26 of a ternary colour cube, every pixel held
// three times (an integer cube in the pixel cells from FB_CELL_BASE, its low byte in
// memory_trits, its RGB in fb_rgb), and the PPM dumps of the picture.
#include <cstdlib>

#include "core/machine.h"
#include "core/reports.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "media/framebuffer.h"
#include "platform/viewer.h"

namespace {

// FB_INIT leaves the picture size where compiled code reads it.
constexpr int32_t FB_WIDTH_CELL = 49990;
constexpr int32_t FB_HEIGHT_CELL = 49991;
constexpr int64_t FB_BACKGROUND = 1;  // colour 1 is FB_INIT_COLOUR
// The dumps' fixed files; ZORVIK_FB_PPM may name another raw dump.
constexpr char FB_DUMP_PATH[] = "/tmp/zorvikos_gui.ppm";
constexpr char FB_LIVE_PNG[] = "/tmp/zorvikos_live.png";
// Block of FB_TEXT: one solid block per byte, on a pitch of eight pixels.
constexpr int FB_TEXT_BLOCK_W = 4, FB_TEXT_BLOCK_H = 6, FB_TEXT_PITCH = 8;

// Entry 9r + 3g + b: each digit gives the level 0x00, 0x60 or 0xFF of its channel.
constexpr uint32_t TERNARY_PALETTE[27] = {
    0x000000, 0x000060, 0x0000FF, 0x006000, 0x006060, 0x0060FF, 0x00FF00, 0x00FF60, 0x00FFFF,
    0x600000, 0x600060, 0x6000FF, 0x606000, 0x606060, 0x6060FF, 0x60FF00, 0x60FF60, 0x60FFFF,
    0xFF0000, 0xFF0060, 0xFF00FF, 0xFF6000, 0xFF6060, 0xFF60FF, 0xFFFF00, 0xFFFF60, 0xFFFFFF,
};

// Colours outside the palette take the truncating base-3 digits of c (negative for a
// negative c) at 127 per digit, combined in 32-bit two's complement.
uint32_t colour_rgb(int32_t c) {
  if (c >= 0 && c <= 26) return TERNARY_PALETTE[c];
  uint32_t d0 = static_cast<uint32_t>(c % 3 * 127), d1 = static_cast<uint32_t>(c / 3 % 3 * 127);
  uint32_t d2 = static_cast<uint32_t>(c / 9 % 3 * 127);
  return d2 << 16 | d1 << 8 | d0;
}

// A colour as the three pixel stores write it, made once per opcode.
struct PixelColour {
  Cube cell;
  uint8_t trit;
  uint32_t rgb;
};

PixelColour pixel_colour(int64_t c) {
  return PixelColour{int_to_cube(c), static_cast<uint8_t>(c), colour_rgb(static_cast<int32_t>(c))};
}

// x + y * fb_width in wrapping 64-bit arithmetic: no clipping of x, so x past the right
// edge lands on the next row.
int64_t pixel_index(int64_t x, int64_t y) {
  return static_cast<int64_t>(static_cast<uint64_t>(x) +
                              static_cast<uint64_t>(y) *
                                  static_cast<uint64_t>(static_cast<int64_t>(fb_width)));
}

int64_t add_wrap(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Pixel cells that exist: those below MEM_MAX.
int64_t pixel_cells() {
  if (!memory) mem_init();
  return static_cast<int64_t>(MEM_MAX) - FB_CELL_BASE;
}

// The picture's own cells: those FB_INIT set up. Shapes whose extent only their operands
// bound (rectangles, lines, circles) store into these and nowhere else, so no shape can
// spread over memory beyond the picture.
int64_t picture_cells() {
  int64_t n = static_cast<int64_t>(fb_width) * fb_height, cells = pixel_cells();
  return n < 0 ? 0 : n < cells ? n : cells;
}

void pixel_store(int64_t i, const PixelColour& c, int64_t limit) {
  if (i < 0 || i >= limit) return;
  mem_note_write(FB_CELL_BASE + i);
  memory[FB_CELL_BASE + i] = c.cell;
  if (i >= FB_PIXEL_LIMIT) return;
  memory_trits[i] = c.trit;
  fb_rgb[i] = c.rgb;
}

void pixel_store(int64_t i, const PixelColour& c) { pixel_store(i, c, pixel_cells()); }

// Stores c at start + k for k in 0 .. count - 1 (count >= 1), only at cells below limit.
void pixel_run(int64_t start, int64_t count, const PixelColour& c, int64_t limit) {
  if (start <= -count || start >= limit) return;
  int64_t lo = start < 0 ? -start : 0, hi = limit - start < count ? limit - start : count;
  for (int64_t k = lo; k < hi; ++k) pixel_store(start + k, c, limit);
}

__int128 floor_div(__int128 a, __int128 b) {
  __int128 q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The rows r in 0 .. h - 1 of a rectangle whose row r starts at base + r * stride and is
// w wide that can reach one of the picture's cells; rows that reach none store nothing, so
// skipping them changes nothing. A zero stride repeats one row, which one pass stores.
struct RowSpan {
  int64_t first, last;
};
RowSpan rect_rows(int64_t base, int64_t stride, int64_t w, int64_t h) {
  if (stride == 0) return RowSpan{0, h >= 1 ? 0 : -1};
  // Row starts that reach a cell lie in lo .. hi.
  __int128 lo = static_cast<__int128>(1) - w - base, hi = static_cast<__int128>(picture_cells()) - 1 - base;
  __int128 s = stride;
  if (s < 0) {
    __int128 t = lo;
    lo = -hi, hi = -t, s = -s;
  }
  __int128 first = -floor_div(-lo, s), last = floor_div(hi, s);
  if (first < 0) first = 0;
  if (last > h - 1) last = h - 1;
  if (first > last) return RowSpan{0, -1};
  return RowSpan{static_cast<int64_t>(first), static_cast<int64_t>(last)};
}

// Rows at least as wide as the stride overlap or touch, so together they cover one run of
// cells; storing that run once gives the same picture without storing a cell once per row
// (a wide, tall rectangle would otherwise take hours).
void overlapping_rows(int64_t base, RowSpan rows, int64_t w, const PixelColour& pc) {
  __int128 a = static_cast<__int128>(base) + static_cast<__int128>(rows.first) * fb_width;
  __int128 b = static_cast<__int128>(base) + static_cast<__int128>(rows.last) * fb_width;
  __int128 lo = a < b ? a : b, end = (a < b ? b : a) + w;
  const int64_t limit = picture_cells();
  if (lo < 0) lo = 0;
  if (end > limit) end = limit;
  if (lo < end) pixel_run(static_cast<int64_t>(lo), static_cast<int64_t>(end - lo), pc, limit);
}

void fb_init() {
  int64_t h = pop_int(), w = pop_int();
  mem_put(FB_WIDTH_CELL, int_to_cube(w));
  mem_put(FB_HEIGHT_CELL, int_to_cube(h));
  fb_width = static_cast<int32_t>(w);
  fb_height = static_cast<int32_t>(h);
  fb_stat_bg = FB_INIT_COLOUR;
  fb_stat_inited = 1;
  int64_t n = static_cast<int64_t>(static_cast<uint64_t>(w) * static_cast<uint64_t>(h));
  int64_t cells = n < pixel_cells() ? n : pixel_cells();
  const Cube background = int_to_cube(FB_BACKGROUND);
  mem_note_write_range(FB_CELL_BASE, FB_CELL_BASE + cells - 1);
  for (int64_t i = 0; i < cells; ++i) memory[FB_CELL_BASE + i] = background;
  for (int64_t i = 0; i < cells && i < FB_PIXEL_LIMIT; ++i) {
    memory_trits[i] = FB_BACKGROUND;
    fb_rgb[i] = FB_INIT_COLOUR;
  }
  for (int64_t i = 0; i < n && i < FB_PIXEL_LIMIT; ++i) fb_zbuf[i] = FB_ZBUF_EMPTY;
  push_int(1);
}

void fb_pixel() {
  int64_t c = pop_int(), y = pop_int(), x = pop_int();
  pixel_store(pixel_index(x, y), pixel_colour(c));
  fb_dirty = 1;
}

void fb_rect() {
  int64_t c = pop_int(), h = pop_int(), w = pop_int(), y = pop_int(), x = pop_int();
  fb_dirty = 1;
  if (h < 1 || w < 1) return;
  PixelColour pc = pixel_colour(c);
  int64_t base = pixel_index(x, y);
  RowSpan rows = rect_rows(base, fb_width, w, h);
  if (rows.first > rows.last) return;
  if (w >= (fb_width < 0 ? -static_cast<int64_t>(fb_width) : fb_width))
    return overlapping_rows(base, rows, w, pc);
  const int64_t limit = picture_cells();
  for (int64_t r = rows.first; r <= rows.last; ++r) pixel_run(add_wrap(base, r * fb_width), w, pc, limit);
}

// Bresenham's walk in closed form: after n steps the major coordinate has moved n places
// and the minor one max(0, ceil((2 dm n - dM) / (2 dM))) (the loop's error term keeps it
// there), so a walk may start at any step with the state the loop would have there.
struct Line {
  int64_t x0, y0, x1, y1, dx, dy, sx, sy;
};
struct LineState {
  int64_t x, y, err;
};

LineState line_state(const Line& l, int64_t n) {
  bool x_major = l.dx >= l.dy;
  int64_t major = x_major ? l.dx : l.dy, minor = x_major ? l.dy : l.dx, m = 0;
  if (major > 0)
    m = static_cast<int64_t>(-floor_div(static_cast<__int128>(major) - 2 * static_cast<__int128>(minor) * n,
                                        2 * static_cast<__int128>(major)));
  if (m < 0) m = 0;
  int64_t steps_x = x_major ? n : m, steps_y = x_major ? m : n;
  __int128 err = static_cast<__int128>(l.dx) - l.dy - static_cast<__int128>(steps_x) * l.dy +
                 static_cast<__int128>(steps_y) * l.dx;
  return LineState{l.x0 + l.sx * steps_x, l.y0 + l.sy * steps_y, static_cast<int64_t>(err)};
}

struct StepSpan {
  int64_t first, last;  // inclusive; empty when first > last
};

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// The exact index of (x, y): x past the right edge lands on the next row. Indexes are not
// wrapped round the 64-bit range, so a far point never lands on the picture.
__int128 exact_index(int64_t x, int64_t y) {
  return static_cast<__int128>(x) + static_cast<__int128>(fb_width) * y;
}

// The steps of a walk of n steps whose pixel index can lie in 0 .. limit - 1. The index of
// step k is within (|fb_width| + 1) / 2 of the straight line's, which moves by
// S / n per step, so the steps outside a band around the picture store nothing.
StepSpan line_steps(const Line& l, int64_t n, int64_t limit) {
  if (n == 0) return StepSpan{0, 0};
  const int64_t width = abs64(fb_width);
  const __int128 N = n, band = width + 1;
  const __int128 start = N * (static_cast<__int128>(l.x0) + static_cast<__int128>(fb_width) * l.y0);
  const __int128 S = static_cast<__int128>(l.sx) * l.dx + static_cast<__int128>(fb_width) * l.sy * l.dy;
  const __int128 lo = -band * N - start, hi = (limit - 1 + band) * N - start;  // S * k must lie between
  if (S == 0) return lo < 0 && hi > 0 ? StepSpan{0, n} : StepSpan{1, 0};
  __int128 first = S > 0 ? floor_div(lo, S) : floor_div(hi, S),
           last = S > 0 ? -floor_div(-hi, S) : -floor_div(-lo, S);
  if (first < 0) first = 0;
  if (last > n) last = n;
  return first > last ? StepSpan{1, 0} : StepSpan{static_cast<int64_t>(first), static_cast<int64_t>(last)};
}

// A line whose index barely moves from step to step (a diagonal across a picture one cell
// wide, a slope of one row per width) meets the same few cells for billions of steps; such a
// line is drawn cell by cell instead: cell i takes the colour when some step lands on it.
//
// Step k of the walk moves the major coordinate k places and the minor one m(k) (the closed
// form of line_state), so its index is C + P k + Q m(k). Only a line whose major axis moves
// the index by one cell, P = +-1, can stay on few cells, and for it step k = P (i - C - Q u)
// lands on cell i exactly when m(k) = u; m(k(u)) - u is monotone in u, so whether it meets
// 0 is one binary search.
struct CellTest {
  __int128 C, P, Q;
  int64_t dM, dm, z;  // major and minor lengths; the last step whose minor place is 0
};

// The test of a line, or none when its major axis moves the index by more than one cell.
bool cell_test(Line l, CellTest* t) {
  __int128 W = fb_width;
  if (W < 0) l.y0 = -l.y0, l.y1 = -l.y1, l.sy = -l.sy, W = -W;  // rows mirrored: W >= 1
  const bool x_major = l.dx >= l.dy;
  *t = CellTest{l.x0 + W * l.y0,       x_major ? l.sx : l.sy * W, x_major ? l.sy * W : l.sx,
                x_major ? l.dx : l.dy, x_major ? l.dy : l.dx,     0};
  t->z = t->dm == 0 ? t->dM : t->dM / (2 * t->dm);
  return t->P == 1 || t->P == -1;
}

// m(k) for steps past z, where it is at least 1.
__int128 minor_place(const CellTest& t, __int128 k) { return -floor_div(t.dM - 2 * t.dm * k, 2 * t.dM); }

// Whether a step in ka .. kb lands on index i.
bool line_meets(const CellTest& t, __int128 i, int64_t ka, int64_t kb) {
  const __int128 r = i - t.C;
  // Minor place 0: steps 0 .. z, at C + P k.
  if (ka <= t.z && r % t.P == 0 && r / t.P >= ka && r / t.P <= (kb < t.z ? kb : t.z)) return true;
  const __int128 lo_k = ka > t.z + 1 ? ka : t.z + 1;
  if (lo_k > kb) return false;
  // k(u) = K0 + K1 u; u from 1 to dm, with lo_k <= k(u) <= kb.
  const __int128 K0 = t.P * r, K1 = -t.P * t.Q;
  __int128 s_lo = 1, s_hi = t.dm;
  __int128 a = K1 > 0 ? -floor_div(-(lo_k - K0), K1) : -floor_div(-(kb - K0), K1);
  __int128 b = K1 > 0 ? floor_div(kb - K0, K1) : floor_div(lo_k - K0, K1);
  if (a > s_lo) s_lo = a;
  if (b < s_hi) s_hi = b;
  if (s_lo > s_hi) return false;
  auto h = [&](__int128 u) { return minor_place(t, K0 + K1 * u) - u; };
  const __int128 h_lo = h(s_lo), h_hi = h(s_hi);
  if (h_lo == 0 || h_hi == 0) return true;
  if ((h_lo > 0) == (h_hi > 0)) return false;
  // h changes sign between s_lo and s_hi: find the first s on the far side of 0.
  const bool rising = h_lo < 0;
  while (s_hi - s_lo > 1) {
    const __int128 mid = s_lo + (s_hi - s_lo) / 2, v = h(mid);
    if (v == 0) return true;
    if ((v < 0) == rising)
      s_lo = mid;
    else
      s_hi = mid;
  }
  return false;
}

// Tests per cell cost about this many steps of the walk.
constexpr int64_t CELL_TEST_STEPS = 256;

// The cells the straight line's band passes over steps ka .. kb, within the picture.
StepSpan band_cells(const Line& l, int64_t n, StepSpan steps, int64_t limit) {
  const __int128 N = n, band = abs64(fb_width) + 1;
  const __int128 start = N * (static_cast<__int128>(l.x0) + static_cast<__int128>(fb_width) * l.y0);
  const __int128 S = static_cast<__int128>(l.sx) * l.dx + static_cast<__int128>(fb_width) * l.sy * l.dy;
  const __int128 a = start + S * steps.first, b = start + S * steps.last;
  __int128 lo = floor_div(a < b ? a : b, N) - band, hi = floor_div(a < b ? b : a, N) + band + 1;
  if (lo < 0) lo = 0;
  if (hi > limit - 1) hi = limit - 1;
  return StepSpan{static_cast<int64_t>(lo), static_cast<int64_t>(hi)};
}

void fb_line() {
  int64_t c = pop_int(), y1 = pop_int(), x1 = pop_int(), y0 = pop_int(), x0 = pop_int();
  fb_dirty = 1;
  PixelColour pc = pixel_colour(c);
  const int64_t limit = picture_cells();
  if (limit == 0) return;
  Line l{x0,
         y0,
         x1,
         y1,
         x1 > x0 ? x1 - x0 : x0 - x1,
         y1 > y0 ? y1 - y0 : y0 - y1,
         x1 > x0 ? 1 : -1,
         y1 > y0 ? 1 : -1};
  const int64_t n = l.dx > l.dy ? l.dx : l.dy;
  StepSpan steps = line_steps(l, n, limit);
  if (steps.first > steps.last) return;
  const StepSpan cells = n == 0 ? StepSpan{0, limit} : band_cells(l, n, steps, limit);
  CellTest t;
  if ((cells.last - cells.first + 1) * CELL_TEST_STEPS < steps.last - steps.first + 1 && cell_test(l, &t)) {
    for (int64_t i = cells.first; i <= cells.last; ++i)
      if (line_meets(t, i, steps.first, steps.last)) pixel_store(i, pc, limit);
    return;
  }
  LineState s = line_state(l, steps.first);
  for (int64_t k = steps.first;; ++k) {
    const __int128 i = exact_index(s.x, s.y);
    if (i >= 0 && i < limit) pixel_store(static_cast<int64_t>(i), pc, limit);
    if (k == steps.last || (s.x == x1 && s.y == y1)) break;
    int64_t e2 = 2 * s.err;
    if (e2 > -l.dy) s.err -= l.dy, s.x += l.sx;
    if (e2 < l.dx) s.err += l.dx, s.y += l.sy;
  }
}

void fb_text() {
  int64_t c = pop_int(), s = pop_int(), y = pop_int(), x = pop_int();
  if (!str_is_handle(s) || str_len(s) < 1) return;
  PixelColour pc = pixel_colour(c);
  for (int64_t k = 0; k < str_len(s); ++k) {
    int64_t top_left = pixel_index(x + FB_TEXT_PITCH * k, y);
    for (int r = 0; r < FB_TEXT_BLOCK_H; ++r)
      pixel_run(add_wrap(top_left, r * fb_width), FB_TEXT_BLOCK_W, pc, pixel_cells());
    fb_dirty = 1;
  }
}

void fb_read() {
  int64_t y = pop_int(), x = pop_int();
  int64_t i = pixel_index(x, y);
  if (i < 0 || i >= pixel_cells()) {
    push_int(0);
    return;
  }
  push(memory[FB_CELL_BASE + i]);
}

void fb_size() {
  push_int(fb_width);
  push_int(fb_height);
}

void fb_clear() {
  Cube c = int_to_cube(pop_int());
  int64_t n = static_cast<int64_t>(fb_width) * fb_height;
  if (n > pixel_cells()) n = pixel_cells();
  mem_note_write_range(FB_CELL_BASE, FB_CELL_BASE + n - 1);
  for (int64_t i = 0; i < n; ++i) memory[FB_CELL_BASE + i] = c;
}

// The midpoint circle in closed form: at step y >= 1 its x is the largest with
// x (x - 1) < r^2 - y^2 (the loop's decision term says exactly that), and the walk ends
// at the last y with x >= y. An octant's cells can so be found without walking the steps
// that land outside the picture.
struct Circle {
  int64_t cx, cy, r;
};

int64_t isqrt128(__int128 v) {
  int64_t s = static_cast<int64_t>(__builtin_sqrt(static_cast<double>(v)));
  while (static_cast<__int128>(s) * s > v) --s;
  while (static_cast<__int128>(s + 1) * (s + 1) <= v) ++s;
  return s;
}

int64_t circle_x(const Circle& c, int64_t y) {
  if (y == 0) return c.r;
  __int128 t = static_cast<__int128>(c.r) * c.r - static_cast<__int128>(y) * y;
  if (t <= 0) return 0;
  int64_t x = isqrt128(t) + 1;
  while (static_cast<__int128>(x) * (x - 1) >= t) --x;
  return x;
}

// x at step y + 1 from x at step y: it stays or moves in by one.
int64_t circle_next_x(const Circle& c, int64_t x, int64_t y) {
  __int128 t = static_cast<__int128>(c.r) * c.r - static_cast<__int128>(y + 1) * (y + 1);
  return static_cast<__int128>(x) * (x - 1) < t ? x : x - 1;
}

int64_t circle_last_step(const Circle& c) {
  int64_t lo = 0, hi = c.r;  // x >= y holds at lo and fails past hi
  while (lo < hi) {
    int64_t mid = lo + (hi - lo + 1) / 2;
    if (circle_x(c, mid) >= mid)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// One of the eight mirrored points of each step: (cx + sx u, cy + sy v) with (u, v) the
// step's (x, y), or (y, x) when swapped.
struct Octant {
  int64_t sx, sy;
  bool swap;
};
constexpr Octant OCTANTS[8] = {{1, 1, false}, {-1, 1, false}, {1, -1, false}, {-1, -1, false},
                               {1, 1, true},  {-1, 1, true},  {1, -1, true},  {-1, -1, true}};

// Steps up to this many are walked rather than split further.
constexpr int64_t CIRCLE_LEAF_STEPS = 64;

struct CircleDraw {
  Circle c;
  Octant o;
  PixelColour pc;
  int64_t limit;
};

// The index of an octant's point in exact arithmetic.
__int128 octant_index(const CircleDraw& d, int64_t x, int64_t y) {
  int64_t u = d.o.swap ? y : x, v = d.o.swap ? x : y;
  return static_cast<__int128>(d.c.cx) + d.o.sx * u + static_cast<__int128>(fb_width) * (d.c.cy + d.o.sy * v);
}

// Steps ya .. yb of one octant: the index is a sum of terms monotone in the step, so its
// values at the two ends bound it; a span that cannot reach the picture is skipped.
void circle_span(const CircleDraw& d, int64_t ya, int64_t yb, int64_t xa, int64_t xb) {
  __int128 corners[4] = {octant_index(d, xa, ya), octant_index(d, xb, yb), octant_index(d, xa, yb),
                         octant_index(d, xb, ya)};
  __int128 lo = corners[0], hi = corners[0];
  for (__int128 v : corners) lo = v < lo ? v : lo, hi = v > hi ? v : hi;
  if (hi < 0 || lo >= d.limit) return;
  if (yb - ya < CIRCLE_LEAF_STEPS) {
    for (int64_t y = ya, x = xa; y <= yb; x = circle_next_x(d.c, x, y), ++y) {
      const __int128 i = octant_index(d, x, y);
      if (i >= 0 && i < d.limit) pixel_store(static_cast<int64_t>(i), d.pc, d.limit);
    }
    return;
  }
  int64_t mid = ya + (yb - ya) / 2, xm = circle_x(d.c, mid);
  circle_span(d, ya, mid, xa, xm);
  circle_span(d, mid + 1, yb, circle_x(d.c, mid + 1), xb);
}

void fb_circle() {
  int64_t c = pop_int(), r = pop_int(), cy = pop_int(), cx = pop_int();
  fb_dirty = 1;
  if (r < 0) return;
  const Circle circle{cx, cy, r};
  const PixelColour pc = pixel_colour(c);
  const int64_t limit = picture_cells();
  if (limit == 0) return;
  const int64_t last = circle_last_step(circle), x_last = circle_x(circle, last);
  for (const Octant& o : OCTANTS) circle_span(CircleDraw{circle, o, pc, limit}, 0, last, r, x_last);
}

// Pixels per chunk of the dumps' output buffers.
constexpr int DUMP_CHUNK = 4096;

void write_raw_dump(FILE* f) {
  fprintf(f, "P6\n%ld %ld\n255\n", static_cast<long>(fb_width), static_cast<long>(fb_height));
  static uint8_t buf[3 * DUMP_CHUNK];
  uint64_t n = static_cast<uint64_t>(fb_width) * static_cast<uint64_t>(fb_height);
  for (uint64_t i = 0; i < n;) {
    int k = 0;
    for (; k < DUMP_CHUNK && i < n; ++k, ++i) {
      uint32_t p = i < FB_PIXEL_LIMIT ? fb_rgb[i] : 0;
      buf[3 * k] = static_cast<uint8_t>(p >> 16), buf[3 * k + 1] = static_cast<uint8_t>(p >> 8);
      buf[3 * k + 2] = static_cast<uint8_t>(p);
    }
    fwrite(buf, 3, static_cast<size_t>(k), f);
  }
}

void fb_save() {
  const char* env = getenv("ZORVIK_FB_PPM");
  bool fixed = !env || !*env;
  if (fb_width < 1 || fb_height < 1) {
    push_int(-1);
    return;
  }
  FILE* f = fixed ? fixed_tmp_open(FB_DUMP_PATH) : fopen(env, "wb");
  if (!f) {
    push_int(-1);
    return;
  }
  write_raw_dump(f);
  fclose(f);
  push_int(1);
}

// The plain dump shows the pixel cells: the three low base-3 digits of each cell's value,
// digit 2 at full level, 1 at half, anything else (negative digits too) dark.
constexpr uint8_t PLAIN_LEVEL[3] = {0, 127, 255};
const char* const PLAIN_TEXT[3] = {"0 ", "127 ", "255 "};
int plain_digit(int64_t digit) { return digit == 2 || digit == 1 ? static_cast<int>(digit) : 0; }

// Writes the plain dump and, when rgb is not null, the same channels into it.
void write_plain_dump(FILE* f, uint8_t* rgb) {
  fprintf(f, "P3\n%ld %ld\n255\n", static_cast<long>(fb_width), static_cast<long>(fb_height));
  int64_t cells = pixel_cells();
  uint64_t i = 0;
  for (int32_t y = 0; y < fb_height; ++y) {
    for (int32_t x = 0; x < fb_width; ++x, ++i) {
      int64_t v = static_cast<int64_t>(i) < cells ? cube_to_int(memory[FB_CELL_BASE + i]) : 0;
      int digits[3] = {plain_digit(v / 9 % 3), plain_digit(v / 3 % 3), plain_digit(v % 3)};
      for (int k = 0; k < 3; ++k) {
        fputs(PLAIN_TEXT[digits[k]], f);
        if (rgb) rgb[3 * i + k] = PLAIN_LEVEL[digits[k]];
      }
    }
    fputc('\n', f);
  }
}

// The picture is converted and shown only when small enough to hold in memory.
uint8_t* viewer_buffer() {
  int64_t n = static_cast<int64_t>(fb_width) * fb_height;
  return n <= VIEWER_MAX_PIXELS ? static_cast<uint8_t*>(malloc(static_cast<size_t>(n) * 3)) : nullptr;
}

void show_picture() {
  if (fb_width < 1 || fb_height < 1) {
    push_int(-1);
    return;
  }
  FILE* f = fixed_tmp_open(FB_DUMP_PATH);
  if (!f) {
    push_int(-1);
    return;
  }
  uint8_t* rgb = viewer_buffer();
  write_plain_dump(f, rgb);
  fclose(f);
  viewer_show(rgb, fb_width, fb_height, FB_LIVE_PNG);
  free(rgb);
  push_int(1);
}

void fb_show() { show_picture(); }

void fb_window() {
  static ReportKind window_mode{"윈도우 모드"};
  if (fb_width >= 1 && fb_height >= 1 && report_may_print(window_mode))
    fprintf(stderr, "윈도우 모드: -DZORVIK_WINDOW로 빌드하세요\n");
  show_picture();
}

const OpReg ops[] = {
    {Op::FB_INIT, fb_init},     {Op::FB_PIXEL, fb_pixel}, {Op::FB_RECT, fb_rect}, {Op::FB_LINE, fb_line},
    {Op::FB_TEXT, fb_text},     {Op::FB_READ, fb_read},   {Op::FB_SIZE, fb_size}, {Op::FB_CLEAR, fb_clear},
    {Op::FB_CIRCLE, fb_circle}, {Op::FB_SAVE, fb_save},   {Op::FB_SHOW, fb_show}, {Op::FB_WINDOW, fb_window},
};

}  // namespace

const OpFamily family_fb_cells = make_family("fb_cells", ops);
