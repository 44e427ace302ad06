// Image processing on pixel cells: images of w x h consecutive memory cells, one integer
// 0x00RRGGBB word per cell (the top byte is alpha where compositing reads one). Blur,
// compositing, rotation and scaling write a new image at the top of the bump region; fill,
// threshold, inversion and greyscale work in place. Integer arithmetic throughout.
#include <cstdint>
#include <cstdlib>

#include "core/machine.h"
#include "isa/family.h"

namespace {

// The address an opcode pushes when the bump region has no room for its image: no block
// lies below BUMP_BASE, so it cannot be mistaken for one.
constexpr int64_t NO_ROOM = -1;
constexpr int64_t BLUR_RADIUS_MAX = 50;
constexpr int64_t HISTOGRAM_CELLS = 768;
constexpr int32_t LUMA_R = 299, LUMA_G = 587, LUMA_B = 114, LUMA_UNIT = 1000;
constexpr int64_t SCALE_UNIT = 1000;  // fixed point of the bilinear weights

struct Rgb {
  int64_t r, g, b;
};

Rgb channels(int64_t v) { return Rgb{(v >> 16) & 255, (v >> 8) & 255, v & 255}; }
int64_t pack(const Rgb& c) { return c.r << 16 | c.g << 8 | c.b; }
int64_t luma(const Rgb& c) { return (LUMA_R * c.r + LUMA_G * c.g + LUMA_B * c.b) / LUMA_UNIT; }
int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// A cell read through memory access: outside memory it is the shared out-of-range cell.
const Cube& cell_at(int64_t a) {
  if (!memory) mem_init();
  bool in_i32 = a >= INT32_MIN && a <= INT32_MAX;
  return *mem_read(in_i32 ? static_cast<int32_t>(a) : -1);
}
int64_t pixel(int64_t a) { return cube_to_int(cell_at(a)); }
void put_pixel(int64_t a, int64_t v) { cell_write(a, int_to_cube(v)); }

// w x h, or -1 when the product leaves the 64-bit range (then it fits nowhere).
int64_t image_size(int64_t w, int64_t h) {
  int64_t n;
  return __builtin_mul_overflow(w, h, &n) ? -1 : n;
}

// Reserves size cells at the bump region's top and returns their first address; a size
// below 1 reserves nothing and returns that top; NO_ROOM when memory or the heap is in the way.
int64_t reserve_image(int64_t size) {
  if (!memory) mem_init();
  int64_t old = mem_count;
  if (size < 1) return old;
  if (size >= MEM_MAX - old || old + size > heap_ptr) return NO_ROOM;
  mem_count = static_cast<int32_t>(old + size);
  return old;
}

// Cells that in-place loops visit one by one: those of memory access (reads grow memory as
// any access does). The rest read as the out-of-range cell and are counted as such.
struct Run {
  int64_t first, count, outside;
};

Run reachable(int64_t img, int64_t n) {
  int64_t lo = clamp64(img, 0, MEM_CELL_LIMIT), hi = n > MEM_CELL_LIMIT - img ? MEM_CELL_LIMIT : img + n;
  if (hi < lo) hi = lo;
  return Run{lo, hi - lo, n - (hi - lo)};
}

// The reads of cells outside memory that a run skips: each is reported as a read there.
void count_outside(int64_t img, int64_t outside) {
  for (int64_t k = 0; k < outside && k < 3; ++k) cell_at(img < 0 ? img + k : MEM_CELL_LIMIT + k);
  int64_t rest = outside > 3 ? outside - 3 : 0;
  mem_oob_count = rest > INT32_MAX - mem_oob_count ? INT32_MAX : mem_oob_count + static_cast<int32_t>(rest);
}

// One pass of IMG_BLUR: each output pixel the per-channel mean of 2R + 1 pixels along x
// (step 1) or y (step w), the coordinate limited to the image.
void blur_pass(int64_t from, int64_t to, int64_t w, int64_t h, int64_t R, bool vertical) {
  const int64_t K = 2 * R + 1;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      Rgb s{0, 0, 0};
      for (int64_t t = -R; t <= R; ++t) {
        int64_t sx = vertical ? x : clamp64(x + t, 0, w - 1), sy = vertical ? clamp64(y + t, 0, h - 1) : y;
        Rgb c = channels(pixel(from + sy * w + sx));
        s.r += c.r, s.g += c.g, s.b += c.b;
      }
      put_pixel(to + y * w + x, pack(Rgb{s.r / K, s.g / K, s.b / K}));
    }
}

void op_img_blur() {
  int64_t radius = pop_int(), h = pop_int(), w = pop_int(), img = pop_int();
  int64_t R = clamp64(radius, 1, BLUR_RADIUS_MAX), n = image_size(w, h);
  int64_t old = n < 0 || n > MEM_CELL_LIMIT ? NO_ROOM : reserve_image(2 * n);
  if (old != NO_ROOM && n >= 1) {
    blur_pass(img, old + n, w, h, R, false);
    blur_pass(old + n, old, w, h, R, true);
    mem_count = static_cast<int32_t>(old + n);
  }
  push_int(old);
}

// The blend modes mix one channel of the base a with the other b.
enum Mix { MULTIPLY, SCREEN, OVERLAY, DARKEN, LIGHTEN, DIFFERENCE, TAKE_A, TAKE_B };

int64_t mix(Mix m, int64_t a, int64_t b) {
  switch (m) {
    case MULTIPLY:
      return a * b / 255;
    case SCREEN:
      return 255 - (255 - a) * (255 - b) / 255;
    case OVERLAY:
      return a <= 127 ? 2 * a * b / 255 : 255 - 2 * (255 - a) * (255 - b) / 255;
    case DARKEN:
      return a < b ? a : b;
    case LIGHTEN:
      return a > b ? a : b;
    case DIFFERENCE:
      return a > b ? a - b : b - a;
    case TAKE_A:
      return a;
    case TAKE_B:
      return b;
  }
  return a;
}

// IMG_COMPOSITE's mode numbers. Its screen is a + b - ab/255, which equals the form above.
Mix composite_mode(int64_t mode) {
  constexpr Mix modes[] = {MULTIPLY, SCREEN, OVERLAY, DARKEN, LIGHTEN, DIFFERENCE};
  return mode >= 1 && mode <= 6 ? modes[mode - 1] : TAKE_B;
}

Mix blend_mode(int64_t mode) {
  constexpr Mix modes[] = {MULTIPLY, SCREEN, OVERLAY, DIFFERENCE, DARKEN, LIGHTEN};
  return mode >= 0 && mode <= 5 ? modes[mode] : TAKE_A;
}

int64_t composite_channel(Mix m, int64_t a, int64_t b, int64_t op) {
  return clamp64(a + (mix(m, a, b) - a) * op / 255, 0, 255);
}

void op_img_composite() {
  int64_t opacity = pop_int(), mode = pop_int(), h = pop_int(), w = pop_int(), blend = pop_int(),
          base = pop_int();
  int64_t op = clamp64(opacity, 0, 255), n = image_size(w, h);
  int64_t old = n < 0 ? NO_ROOM : reserve_image(n);
  Mix m = composite_mode(mode);
  for (int64_t i = 0; old != NO_ROOM && i < n; ++i) {
    Rgb a = channels(pixel(base + i)), b = channels(pixel(blend + i));
    put_pixel(old + i, pack(Rgb{composite_channel(m, a.r, b.r, op), composite_channel(m, a.g, b.g, op),
                                composite_channel(m, a.b, b.b, op)}));
  }
  push_int(old);
}

void op_img_blend() {
  int64_t mode = pop_int(), bv = pop_int(), av = pop_int();
  Rgb a = channels(av), b = channels(bv);
  Mix m = blend_mode(mode);
  push_int(pack(Rgb{mix(m, a.r, b.r), mix(m, a.g, b.g), mix(m, a.b, b.b)}));
}

// The source cell of output (r, c) after the given quarter turns clockwise.
int64_t rotated_source(int64_t turns, int64_t r, int64_t c, int64_t w, int64_t h) {
  switch (turns) {
    case 1:
      return (h - 1 - c) * w + r;
    case 2:
      return (h - 1 - r) * w + (w - 1 - c);
    case 3:
      return c * w + (w - 1 - r);
    default:
      return r * w + c;
  }
}

void op_img_rotate() {
  int64_t turns = pop_int(), h = pop_int(), w = pop_int(), img = pop_int();
  bool swap = turns == 1 || turns == 3;
  int64_t nw = swap ? h : w, nh = swap ? w : h, n = image_size(w, h);
  int64_t old = n < 0 ? NO_ROOM : reserve_image(n);
  for (int64_t r = 0; old != NO_ROOM && r < nh; ++r)
    for (int64_t c = 0; c < nw; ++c)
      cell_write(old + r * nw + c, cell_at(img + rotated_source(turns, r, c, w, h)));
  push_int(old);
  push_int(nw);
  push_int(nh);
}

// One output coordinate of the bilinear scale: the two source coordinates and the weight
// of the second in thousandths.
struct Sample {
  int64_t c0, c1, f;
};

// Source sizes are free operands, so the products are formed in 128 bits; a coordinate
// past the 64-bit range only names a cell outside memory.
int64_t narrow(__int128 v) { return v >= INT64_MAX || v < INT64_MIN ? -1 : static_cast<int64_t>(v); }

Sample sample(int64_t out, int64_t size, int64_t steps) {
  __int128 t = static_cast<__int128>(size - 1) * out;
  int64_t c0 = narrow(t / steps);
  return Sample{c0, c0 + 1 >= size ? size - 1 : c0 + 1,
                static_cast<int64_t>(t * SCALE_UNIT / steps % SCALE_UNIT)};
}

int64_t at(int64_t img, int64_t y, int64_t w, int64_t x) {
  return narrow(static_cast<__int128>(img) + static_cast<__int128>(y) * w + x);
}

int64_t bilinear(int64_t c00, int64_t c01, int64_t c10, int64_t c11, int64_t fx, int64_t fy) {
  int64_t top = c00 * (SCALE_UNIT - fx) + c01 * fx, bottom = c10 * (SCALE_UNIT - fx) + c11 * fx;
  int64_t v = (top * (SCALE_UNIT - fy) + bottom * fy) / (SCALE_UNIT * SCALE_UNIT);
  return v > 255 ? 255 : v;
}

void scale_pixel(int64_t img, int64_t w, const Sample& sx, const Sample& sy, int64_t to) {
  Rgb p00 = channels(pixel(at(img, sy.c0, w, sx.c0))), p01 = channels(pixel(at(img, sy.c0, w, sx.c1)));
  Rgb p10 = channels(pixel(at(img, sy.c1, w, sx.c0))), p11 = channels(pixel(at(img, sy.c1, w, sx.c1)));
  put_pixel(to, pack(Rgb{bilinear(p00.r, p01.r, p10.r, p11.r, sx.f, sy.f),
                         bilinear(p00.g, p01.g, p10.g, p11.g, sx.f, sy.f),
                         bilinear(p00.b, p01.b, p10.b, p11.b, sx.f, sy.f)}));
}

void op_img_scale() {
  int64_t nh = pop_int(), nw = pop_int(), h = pop_int(), w = pop_int(), img = pop_int();
  int64_t n = image_size(nw, nh);
  int64_t old = n < 0 ? NO_ROOM : reserve_image(n);
  int64_t dy = nh == 1 ? 1 : nh - 1, dx = nw - 1 > 0 ? nw - 1 : 1;
  for (int64_t oy = 0; old != NO_ROOM && oy < nh; ++oy) {
    Sample sy = sample(oy, h, dy);
    for (int64_t ox = 0; ox < nw; ++ox) scale_pixel(img, w, sample(ox, w, dx), sy, old + oy * nw + ox);
  }
  push_int(old);
}

int64_t colour_distance(const Rgb& a, const Rgb& b) {
  return (a.r > b.r ? a.r - b.r : b.r - a.r) + (a.g > b.g ? a.g - b.g : b.g - a.g) +
         (a.b > b.b ? a.b - b.b : b.b - a.b);
}

struct Fill {
  int64_t img, w, h, colour, tol;
  Rgb seed;
  uint8_t* seen;
  int64_t* queue;
  int64_t tail;
};

void fill_visit(Fill& f, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= f.w || y >= f.h) return;
  int64_t i = y * f.w + x;
  if (f.seen[i] || colour_distance(channels(pixel(f.img + i)), f.seed) > f.tol) return;
  f.seen[i] = 1;
  f.queue[f.tail++] = i;
}

// Breadth first from the seed; every pixel is queued at most once, so w x h entries do.
int64_t flood(Fill& f, int64_t x, int64_t y) {
  f.seen[y * f.w + x] = 1;
  f.queue[f.tail++] = y * f.w + x;
  int64_t head = 0;
  while (head < f.tail) {
    int64_t i = f.queue[head++], cx = i % f.w, cy = i / f.w;
    put_pixel(f.img + i, f.colour);
    fill_visit(f, cx + 1, cy);
    fill_visit(f, cx - 1, cy);
    fill_visit(f, cx, cy + 1);
    fill_visit(f, cx, cy - 1);
  }
  return head;
}

void op_img_fill() {
  int64_t tol = pop_int(), colour = pop_int(), y = pop_int(), x = pop_int(), h = pop_int(), w = pop_int();
  int64_t img = pop_int(), n = image_size(w, h);
  if (x < 0 || y < 0 || x >= w || y >= h || n < 1 || static_cast<uint64_t>(n) > SIZE_MAX / sizeof(int64_t)) {
    push_int(0);
    return;
  }
  Fill f{img, w, h, colour, tol, channels(pixel(img + y * w + x)), nullptr, nullptr, 0};
  f.seen = static_cast<uint8_t*>(calloc(static_cast<size_t>(n), 1));
  f.queue = static_cast<int64_t*>(malloc(static_cast<size_t>(n) * sizeof(int64_t)));
  int64_t filled = f.seen && f.queue ? flood(f, x, y) : 0;
  free(f.seen);
  free(f.queue);
  push_int(filled);
}

void op_img_histogram() {
  int64_t h = pop_int(), w = pop_int(), img = pop_int();
  int64_t n = image_size(w, h), old = reserve_image(HISTOGRAM_CELLS);
  if (old != NO_ROOM) {
    for (int64_t k = 0; k < HISTOGRAM_CELLS; ++k) put_pixel(old + k, 0);
    Run run = reachable(img, n < 0 ? 0 : n);
    auto add = [old](int64_t cell, int64_t count) { put_pixel(cell, pixel(cell) + count); };
    for (int64_t i = 0; i < run.count; ++i) {
      Rgb c = channels(pixel(run.first + i));
      add(old + c.r, 1), add(old + 256 + c.g, 1), add(old + 512 + c.b, 1);
    }
    if (run.outside > 0) {  // every such pixel reads the one out-of-range cell
      count_outside(img, run.outside);
      Rgb c = channels(pixel(-1));
      add(old + c.r, run.outside), add(old + 256 + c.g, run.outside), add(old + 512 + c.b, run.outside);
    }
  }
  push_int(old);
}

enum PointOp { THRESHOLD, INVERT, GRAYSCALE };

int64_t point_op(PointOp op, int64_t v, int64_t thr) {
  Rgb c = channels(v);
  int64_t l = luma(c);
  switch (op) {
    case THRESHOLD:
      return l >= thr ? 0xFFFFFF : 0;
    case INVERT:
      return ~v & 0xFFFFFF;
    case GRAYSCALE:
      return l << 16 | l << 8 | l;
  }
  return v;
}

// The in-place opcodes treat w x h cells from img as one run.
void in_place(PointOp op, int64_t thr) {
  int64_t h = pop_int(), w = pop_int(), img = pop_int(), n = image_size(w, h);
  Run run = reachable(img, n < 1 ? 0 : n);
  for (int64_t i = 0; i < run.count; ++i) {
    int64_t a = run.first + i;
    put_pixel(a, point_op(op, pixel(a), thr));
  }
  if (run.outside > 0) count_outside(img, run.outside);
  push_int(1);
}

void op_img_threshold() { in_place(THRESHOLD, pop_int()); }
void op_img_invert() { in_place(INVERT, 0); }
void op_img_grayscale() { in_place(GRAYSCALE, 0); }

int64_t alpha_over(int64_t s, int64_t d) {
  int64_t as = (s >> 24) & 255, ad = (d >> 24) & 255;
  int64_t ao = as + (255 - as) * ad / 255;
  if (ao == 0) return 0;
  Rgb cs = channels(s), cd = channels(d);
  auto channel = [&](int64_t a, int64_t b) {
    int64_t v = (a * as + b * ad * (255 - as) / 255) / ao;
    return v > 255 ? 255 : v;
  };
  uint32_t word = static_cast<uint32_t>(
      ao << 24 | pack(Rgb{channel(cs.r, cd.r), channel(cs.g, cd.g), channel(cs.b, cd.b)}));
  return static_cast<int32_t>(word);
}

void op_img_alpha_over() {
  int64_t h = pop_int(), w = pop_int(), src = pop_int(), dst = pop_int();
  int64_t n = image_size(w, h);
  int64_t old = n < 0 ? NO_ROOM : reserve_image(n);
  for (int64_t i = 0; old != NO_ROOM && i < n; ++i)
    put_pixel(old + i, alpha_over(pixel(src + i), pixel(dst + i)));
  push_int(old);
}

const OpReg ops[] = {
    {Op::IMG_BLUR, op_img_blur},
    {Op::IMG_COMPOSITE, op_img_composite},
    {Op::IMG_BLEND, op_img_blend},
    {Op::IMG_ROTATE, op_img_rotate},
    {Op::IMG_SCALE, op_img_scale},
    {Op::IMG_FILL, op_img_fill},
    {Op::IMG_HISTOGRAM, op_img_histogram},
    {Op::IMG_THRESHOLD, op_img_threshold},
    {Op::IMG_INVERT, op_img_invert},
    {Op::IMG_GRAYSCALE, op_img_grayscale},
    {Op::IMG_ALPHA_OVER, op_img_alpha_over},
};

}  // namespace

const OpFamily family_image_cells = make_family("image_cells", ops);
