#include "media/draw.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "media/framebuffer.h"

namespace {

// The blend rule of fb_blend_pixel on 64-bit coordinates: a Wu line plots one past its
// minor coordinate, which may lie beyond the int32 range.
inline void plot(int64_t px, int64_t py, uint32_t colour, int32_t weight) {
  if (weight < 1 || !fb_drawable(px, py)) return;
  uint32_t& d = fb_rgb[py * fb_width + px];
  d = weight >= 255 ? colour : FbBlend::make(colour, weight).over(d);
}

// |b - a| in 32-bit arithmetic, read as unsigned (so the distance across the whole range
// is 2^31 and not negative).
inline uint32_t abs_diff32(int32_t a, int32_t b) {
  uint32_t d = static_cast<uint32_t>(b) - static_cast<uint32_t>(a);
  return static_cast<int32_t>(d) < 0 ? 0u - d : d;
}

inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The two pixels across the minor axis at major position a, weighted by how far the exact
// position b lies past the truncated one.
inline void plot_pair(bool steep, int64_t a, float b, uint32_t colour) {
  int64_t ip = static_cast<int64_t>(b);
  float f = b - static_cast<float>(ip);
  int32_t near = static_cast<int32_t>((1.0f - f) * 255.0f), far = static_cast<int32_t>(f * 255.0f);
  if (steep) {
    plot(ip, a, colour, near);
    plot(ip + 1, a, colour, far);
  } else {
    plot(a, ip, colour, near);
    plot(a, ip + 1, colour, far);
  }
}

// The exponent of a normal float's binade, or 0 for zero and subnormals (stepped singly).
int binade_of(float v) {
  if (!(std::fabs(v) >= FLT_MIN)) return 0;
  int e;
  std::frexp(v, &e);
  return std::signbit(v) ? -e - 1000 : e + 1000;
}

// x after n float additions of g, as n additions in a row give it. Inside one binade the
// sum moves by a fixed multiple of its ulp once a step inside it has rounded (a tie then
// always rounds the same way), so whole runs are taken at once; near binade edges and zero
// it steps singly.
float float_add_repeated(float x, float g, uint64_t n) {
  while (n > 0) {
    float y = x + g;
    if (y == x) return x;  // absorbed: every later addition gives x again
    float z = y + g;
    int b = binade_of(y);
    if (n < 3 || b == 0 || binade_of(x) != b || binade_of(z) != b) {
      x = y, --n;
      continue;
    }
    x = z, n -= 2;
    int e;
    double mag = std::fabs(static_cast<double>(z));
    std::frexp(mag, &e);  // mag in [2^(e-1), 2^e)
    double lo = std::ldexp(1.0, e - 1), hi = std::ldexp(1.0, e), ulp = std::ldexp(1.0, e - 24);
    double step = static_cast<double>(z) - static_cast<double>(y), d = std::fabs(step);
    bool away = std::fabs(static_cast<double>(z)) > std::fabs(static_cast<double>(y));
    double room = away ? hi - 2 * ulp - mag : mag - lo - 2 * ulp;
    double run = std::floor(room / d) - 1;
    if (run < 1) continue;
    uint64_t m = run < static_cast<double>(n) ? static_cast<uint64_t>(run) : n;
    x = static_cast<float>(static_cast<double>(z) + static_cast<double>(m) * step);
    n -= m;
  }
  return x;
}

// Xiaolin Wu's one-pixel line, both endpoints in full colour, single precision throughout:
// the interior position is accumulated by repeated addition, so the weights are those of
// that sum and not of a recomputed product.
void fb_line_aa_core(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  bool steep = abs_diff32(y0, y1) > abs_diff32(x0, x1);
  int32_t a0 = steep ? y0 : x0, b0 = steep ? x0 : y0, a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
  if (a0 > a1) {
    int32_t ta = a0, tb = b0;
    a0 = a1, b0 = b1, a1 = ta, b1 = tb;
  }
  float gradient = a0 == a1 ? 1.0f
                            : static_cast<float>(static_cast<int64_t>(b1) - b0) /
                                  static_cast<float>(static_cast<int64_t>(a1) - a0);
  plot_pair(steep, a0, static_cast<float>(b0), colour);
  plot_pair(steep, a1, static_cast<float>(b1), colour);
  // Before the frame's near edge and past its far edge on the major axis nothing lands in
  // it; the position at the near edge is the one the additions before it reach.
  int64_t first = static_cast<int64_t>(a0) + 1 > 0 ? static_cast<int64_t>(a0) + 1 : 0;
  int64_t end = steep ? fb_height : fb_width;
  if (end > a1) end = a1;
  if (first >= end) return;
  float intery = float_add_repeated(static_cast<float>(b0), gradient, static_cast<uint64_t>(first - a0 - 1));
  for (int64_t a = first; a < end; ++a) {
    intery += gradient;
    plot_pair(steep, a, intery, colour);
  }
}

// The longest walk for which the drift bound below holds (the drift of n float additions
// stays below twice its first-order term while n * 2^-24 is at most one half).
constexpr double MAX_BOUNDED_WALK = 8388608.0;  // 2^23

// True when a one-pixel line surely plots nothing inside the frame, so a thick line may
// skip it. The major coordinates of the plotted pixels are exact; the minor ones stray
// from the endpoints' range by one pixel plus the rounding drift of the accumulated float
// position, bounded here generously. Walks too long for the bound are never skipped.
bool line_misses_frame(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  bool steep = abs_diff32(y0, y1) > abs_diff32(x0, x1);
  double a0 = steep ? y0 : x0, b0 = steep ? x0 : y0, a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
  double major_end = steep ? fb_height : fb_width, minor_end = steep ? fb_width : fb_height;
  if (std::fmax(a0, a1) < 0 || std::fmin(a0, a1) >= major_end) return true;
  double steps = std::fabs(a1 - a0);
  if (steps > MAX_BOUNDED_WALK) return false;
  double reach = std::fmax(std::fabs(b0), std::fabs(b1)) + 1;
  double drift = 2 + 4 * (steps / 2097152.0 + (steps + 1) * reach / 8388608.0);
  return std::fmax(b0, b1) + drift < 0 || std::fmin(b0, b1) - drift >= minor_end;
}

// Corner weights: full inside distance r - 1 of the corner's innermost pixel, falling to
// nothing at distance r; -1 marks a pixel outside the quarter disc.
int32_t corner_weight(int64_t i, int64_t j, int32_t r) {
  int64_t d2 = i * i + j * j;
  float rf = static_cast<float>(r);
  if (!(rf * rf >= static_cast<float>(d2))) return -1;
  float e = std::sqrt(static_cast<float>(d2)) - static_cast<float>(r - 1);
  if (e <= 0.0f) return 255;
  float w = (1.0f - e) * 255.0f;
  return w < 0.0f ? 0 : w > 255.0f ? 255 : static_cast<int32_t>(w);
}

struct Span {
  int64_t lo, hi;  // inclusive; empty when lo > hi
};

// The offsets k in 0 .. r - 1 whose coordinate start - k (inward) or start + k (outward)
// lies in 0 .. end - 1, for the two corners on one axis; their hull, so each (i, j) is
// still visited once for all four corners.
Span corner_span(int64_t inward_start, int64_t outward_start, int64_t end, int32_t r) {
  Span in{inward_start - (end - 1), inward_start}, out{-outward_start, end - 1 - outward_start};
  Span s{r, -1};
  for (Span t : {in, out}) {
    if (t.lo < 0) t.lo = 0;
    if (t.hi > r - 1) t.hi = r - 1;
    if (t.lo > t.hi) continue;
    if (t.lo < s.lo) s.lo = t.lo;
    if (t.hi > s.hi) s.hi = t.hi;
  }
  return s;
}

// The four anti-aliased corner squares; pixels of no corner in the frame are not visited.
void rounded_corners(int64_t x, int64_t y, int64_t w, int64_t h, int32_t r, uint32_t colour) {
  Span rows = corner_span(y + r - 1, y + h - r, fb_height, r);
  Span cols = corner_span(x + r - 1, x + w - r, fb_width, r);
  for (int64_t i = rows.lo; i <= rows.hi; ++i)
    for (int64_t j = cols.lo; j <= cols.hi; ++j) {
      int32_t weight = corner_weight(i, j, r);
      if (weight < 0) continue;
      plot(x + r - 1 - j, y + r - 1 - i, colour, weight);
      plot(x + w - r + j, y + r - 1 - i, colour, weight);
      plot(x + r - 1 - j, y + h - r + i, colour, weight);
      plot(x + w - r + j, y + h - r + i, colour, weight);
    }
}

}  // namespace

namespace {

// The shift of offset line k along one component n of the unit normal.
int32_t normal_offset(float n, float half, int32_t k) {
  float t = -half + static_cast<float>(k);
  return static_cast<int32_t>(std::floor(n * t + 0.5f));
}

struct KSpan {
  int64_t lo, hi;  // inclusive; empty when lo > hi
};

// The first k in lo .. hi for which pred holds, pred false then true along k; hi + 1 if none.
template <class Pred>
int64_t first_k(int64_t lo, int64_t hi, Pred pred) {
  int64_t end = hi + 1;
  while (lo < end) {
    int64_t mid = lo + (end - lo) / 2;
    if (pred(mid))
      end = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The k in 0 .. thick - 1 whose offset along n lies in lo .. hi: the offset is monotone in
// k, so they are one span.
KSpan offsets_within(float n, float half, int32_t thick, double lo, double hi) {
  auto f = [&](int64_t k) { return static_cast<double>(normal_offset(n, half, static_cast<int32_t>(k))); };
  int64_t last = thick - 1;
  if (f(0) <= f(last))
    return KSpan{first_k(0, last, [&](int64_t k) { return f(k) >= lo; }),
                 first_k(0, last, [&](int64_t k) { return f(k) > hi; }) - 1};
  return KSpan{first_k(0, last, [&](int64_t k) { return f(k) <= hi; }),
               first_k(0, last, [&](int64_t k) { return f(k) < lo; }) - 1};
}

struct ThickLine {
  int32_t x0, y0, x1, y1, thick;
  float nx, ny, half;
};

// The offset lines that can reach the frame. The major coordinates a line plots are exact,
// so lines whose major span misses the frame are out; for walks the drift bound covers,
// so are those whose minor span misses it by more than the largest drift of any of them.
// Lines whose coordinates could wrap the 32-bit range are all kept.
KSpan lines_reaching_frame(const ThickLine& l) {
  KSpan all{0, l.thick - 1};
  int64_t ox[2] = {normal_offset(l.nx, l.half, 0), normal_offset(l.nx, l.half, l.thick - 1)};
  int64_t oy[2] = {normal_offset(l.ny, l.half, 0), normal_offset(l.ny, l.half, l.thick - 1)};
  for (int e = 0; e < 2; ++e)
    for (int64_t v : {l.x0 + ox[e], l.x1 + ox[e], l.y0 + oy[e], l.y1 + oy[e]})
      if (v < INT32_MIN || v > INT32_MAX) return all;
  bool steep = abs_diff32(l.y0, l.y1) > abs_diff32(l.x0, l.x1);
  double a0 = steep ? l.y0 : l.x0, a1 = steep ? l.y1 : l.x1, b0 = steep ? l.x0 : l.y0,
         b1 = steep ? l.x1 : l.y1;
  double major_end = steep ? fb_height : fb_width, minor_end = steep ? fb_width : fb_height;
  float n_major = steep ? l.ny : l.nx, n_minor = steep ? l.nx : l.ny;
  KSpan k = offsets_within(n_major, l.half, l.thick, -std::fmax(a0, a1), major_end - 1 - std::fmin(a0, a1));
  double steps = std::fabs(a1 - a0);
  if (steps > MAX_BOUNDED_WALK) return k;
  const int64_t* om = steep ? ox : oy;
  double reach = 0;
  for (int e = 0; e < 2; ++e)
    reach = std::fmax(reach, std::fmax(std::fabs(b0 + om[e]), std::fabs(b1 + om[e])) + 1);
  double drift = 3 + 4 * (steps / 2097152.0 + (steps + 1) * reach / 8388608.0);
  KSpan m = offsets_within(n_minor, l.half, l.thick, -std::fmax(b0, b1) - drift,
                           minor_end - 1 - std::fmin(b0, b1) + drift);
  return KSpan{k.lo > m.lo ? k.lo : m.lo, k.hi < m.hi ? k.hi : m.hi};
}

}  // namespace

void fb_line_thick(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thick, uint32_t colour) {
  if (thick < 2) {
    fb_line_aa_core(x0, y0, x1, y1, colour);
    return;
  }
  uint32_t dx = static_cast<uint32_t>(x1) - static_cast<uint32_t>(x0);
  uint32_t dy = static_cast<uint32_t>(y1) - static_cast<uint32_t>(y0);
  float len = std::sqrt(static_cast<float>(dx * dx + dy * dy));
  if (len < 0.5f) {
    plot(x0, y0, colour, 255);
    return;
  }
  float nx = -static_cast<float>(static_cast<int32_t>(dy)) / len;
  float ny = static_cast<float>(static_cast<int32_t>(dx)) / len;
  ThickLine l{x0, y0, x1, y1, thick, nx, ny, static_cast<float>(thick - 1) * 0.5f};
  KSpan ks = lines_reaching_frame(l);
  for (int64_t k = ks.lo; k <= ks.hi; ++k) {
    int32_t ox = normal_offset(nx, l.half, static_cast<int32_t>(k));
    int32_t oy = normal_offset(ny, l.half, static_cast<int32_t>(k));
    int32_t sx0 = wrap_add(x0, ox), sy0 = wrap_add(y0, oy), sx1 = wrap_add(x1, ox), sy1 = wrap_add(y1, oy);
    if (line_misses_frame(sx0, sy0, sx1, sy1)) continue;
    fb_line_aa_core(sx0, sy0, sx1, sy1, colour);
  }
}

void fb_rounded_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius, uint32_t colour) {
  if (radius <= 0) {
    fb_fill_rect(x, y, w, h, colour);
    return;
  }
  int32_t r = w / 2 < radius ? w / 2 : radius;
  if (h / 2 < r) r = h / 2;
  int64_t X = x, Y = y, W = w, H = h;
  fb_fill_rect64(X + r, Y, W - 2 * r, H, colour);
  fb_fill_rect64(X, Y + r, r, H - 2 * r, colour);
  fb_fill_rect64(X + W - r, Y + r, r, H - 2 * r, colour);
  if (r >= 1) rounded_corners(X, Y, W, H, r, colour);
}
