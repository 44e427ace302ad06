#include "media/draw.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <utility>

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

// The part of the frame that holds pixels of the planes, along a walk's major and minor axes.
int64_t major_extent(bool steep) { return steep ? fb_rows_in_planes() : fb_cols_in_planes(); }
int64_t minor_extent(bool steep) { return steep ? fb_cols_in_planes() : fb_rows_in_planes(); }

// A Wu walk in its own terms: major coordinate a from a0 to a1 (a0 <= a1), minor b, and the
// gradient every one of its additions adds.
struct Walk {
  bool steep;
  int64_t a0, b0, a1, b1;
  float g;
};

// The minor position at major a0 + n, as n additions in a row give it.
float position(const Walk& w, int64_t b0, uint64_t n) {
  return float_add_repeated(static_cast<float>(b0), w.g, n);
}

// The first n in lo .. hi (hi + 1 if none) for which pred holds, pred false then true.
template <class Pred>
int64_t first_n(int64_t lo, int64_t hi, Pred pred) {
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

// first_n, searching outward from a guess first: about as many tests as the guess is off,
// plus a binary search over that distance.
template <class Pred>
int64_t first_n_from(int64_t lo, int64_t hi, int64_t guess, Pred pred) {
  if (lo > hi) return lo;
  guess = guess < lo ? lo : guess > hi ? hi : guess;
  if (pred(guess)) {  // the first lies in lo .. guess
    for (int64_t top = guess, step = 1;; step *= 2) {
      const int64_t probe = top - step;
      if (probe < lo) return first_n(lo, top - 1, pred);
      if (!pred(probe)) return first_n(probe + 1, top - 1, pred);
      top = probe;
    }
  }
  for (int64_t bottom = guess, step = 1;; step *= 2) {
    const int64_t probe = bottom + step;
    if (probe > hi) return first_n(bottom + 1, hi, pred);
    if (pred(probe)) return first_n(bottom + 1, probe - 1, pred);
    bottom = probe;
  }
}

// The steps n of a walk's interior whose pixels can lie in the frame (lo > hi: none), and
// the position before the first of them.
struct Run {
  int64_t lo, hi;
  float start;
};

// Repeated addition moves the position one way only, so those steps are one run; it is
// searched from where the exact line would meet the frame's edges.
Run frame_run(const Walk& w) {
  // Steps n = a - a0 of the interior inside the frame's major extent.
  Run r{w.a0 + 1 > 0 ? 1 : -w.a0, w.a1 - 1 - w.a0, 0.0f};
  if (r.hi > major_extent(w.steep) - 1 - w.a0) r.hi = major_extent(w.steep) - 1 - w.a0;
  if (r.lo > r.hi) return r;
  // The pixels at trunc(b) and the one past it lie off the frame for b <= -2 and b >= end.
  const float end = static_cast<float>(minor_extent(w.steep));
  const float enter = w.g >= 0 ? -2.0f : end, leave = w.g >= 0 ? end : -2.0f;
  auto at = [&](int64_t n) { return position(w, w.b0, static_cast<uint64_t>(n)); };
  // Where the exact line meets an edge, held to the steps searched.
  auto guess = [&](float edge) {
    double n = w.g == 0 ? 0.0 : (static_cast<double>(edge) - static_cast<double>(w.b0)) / w.g;
    n = std::fmin(std::fmax(n, static_cast<double>(r.lo)), static_cast<double>(r.hi));
    return static_cast<int64_t>(n);
  };
  auto inside = [&](int64_t n) { return w.g >= 0 ? at(n) > enter : at(n) < enter; };
  auto past = [&](int64_t n) { return w.g >= 0 ? at(n) >= leave : at(n) <= leave; };
  r.lo = first_n_from(r.lo, r.hi, guess(enter), inside);
  r.hi = first_n_from(r.lo, r.hi, guess(leave), past) - 1;
  if (r.lo <= r.hi)
    r.start = float_add_repeated(static_cast<float>(w.b0), w.g, static_cast<uint64_t>(r.lo - 1));
  return r;
}

// Xiaolin Wu's one-pixel line, both endpoints in full colour, single precision throughout:
// the interior position is accumulated by repeated addition, so the weights are those of
// that sum and not of a recomputed product. Only the run of steps that can reach the frame
// is walked; the additions before it are summed at once.
void walk_run(const Walk& w, const Run& r, uint32_t colour) {
  plot_pair(w.steep, w.a0, static_cast<float>(w.b0), colour);
  plot_pair(w.steep, w.a1, static_cast<float>(w.b1), colour);
  float intery = r.start;
  for (int64_t n = r.lo; n <= r.hi; ++n) {
    intery += w.g;
    plot_pair(w.steep, w.a0 + n, intery, colour);
  }
}

void wu_walk(const Walk& w, uint32_t colour) { walk_run(w, frame_run(w), colour); }

// The walk of a line from (x0, y0) to (x1, y1) that is steep as given.
Walk walk_of(bool steep, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  Walk w{steep, steep ? y0 : x0, steep ? x0 : y0, steep ? y1 : x1, steep ? x1 : y1, 1.0f};
  if (w.a0 > w.a1) std::swap(w.a0, w.a1), std::swap(w.b0, w.b1);
  if (w.a0 != w.a1) w.g = static_cast<float>(w.b1 - w.b0) / static_cast<float>(w.a1 - w.a0);
  return w;
}

void fb_line_aa_core(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  wu_walk(walk_of(abs_diff32(y0, y1) > abs_diff32(x0, x1), x0, y0, x1, y1), colour);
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
  Span rows = corner_span(y + r - 1, y + h - r, fb_rows_in_planes(), r);
  Span cols = corner_span(x + r - 1, x + w - r, fb_cols_in_planes(), r);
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
int64_t normal_offset(float n, float half, int64_t k) {
  float t = -half + static_cast<float>(k);
  return static_cast<int64_t>(std::floor(n * t + 0.5f));
}

// The one-pixel lines of a thick line, all parallel: line k is the base walk shifted along
// its major and minor axes by the normal's components times its offset. Shifts are taken
// in 64 bits, so a line shifted past the 32-bit range lies where it is, far off the frame,
// instead of wrapping round onto it.
struct Bundle {
  Walk base;
  float na, nb, half;     // the normal's components along the major and minor axes
  bool have_run = false;  // the run of the line last drawn:
  Walk last{};
  Run run{};
};

Walk bundle_line(const Bundle& b, int64_t k) {
  Walk w = b.base;
  const int64_t oa = normal_offset(b.na, b.half, k), ob = normal_offset(b.nb, b.half, k);
  w.a0 += oa, w.a1 += oa, w.b0 += ob, w.b1 += ob;
  return w;
}

// Lines of a bundle drawn one by one once this few are left.
constexpr int64_t BUNDLE_LEAF = 8;

struct Hull {
  float lo = INFINITY, hi = -INFINITY;
  void add(float v) { lo = std::fmin(lo, v), hi = std::fmax(hi, v); }
};

// Lines ka .. kb of a bundle, skipped together when none of them can plot a pixel in the
// frame. Each shift is monotone in k, and a position is monotone in its start and in its
// count of additions, so the shifts of lines ka and kb bound those of the lines between,
// and the positions at the extreme starts and counts bound every position between.
void draw_bundle(Bundle& b, int64_t ka, int64_t kb, uint32_t colour) {
  const Walk& w = b.base;
  const Walk first = bundle_line(b, ka), last = bundle_line(b, kb);
  const int64_t a_lo = std::min(first.a0, last.a0), a_hi = std::max(first.a0, last.a0);
  const int64_t b_lo = std::min(first.b0, last.b0), b_hi = std::max(first.b0, last.b0);
  const int64_t major = major_extent(w.steep), minor = minor_extent(w.steep), span = w.a1 - w.a0;
  if (major < 1 || minor < 1 || a_hi + span < 0 || a_lo >= major) return;
  Hull h;
  // The two ends, where their columns can lie in the frame.
  for (int64_t end : {int64_t{0}, span})
    if (a_hi + end >= 0 && a_lo + end < major)
      for (int64_t start : {b_lo, b_hi}) h.add(static_cast<float>(start + (end == 0 ? 0 : w.b1 - w.b0)));
  // The interior's additions from the frame's first column to its last.
  const int64_t n_lo = std::max<int64_t>(1, -a_hi), n_hi = std::min(span - 1, major - 1 - a_lo);
  if (n_lo <= n_hi)
    for (int64_t start : {b_lo, b_hi})
      for (int64_t n : {n_lo, n_hi}) h.add(position(w, start, static_cast<uint64_t>(n)));
  if (h.hi <= -2.0f || h.lo >= static_cast<float>(minor)) return;
  if (kb - ka < BUNDLE_LEAF) {
    for (int64_t k = ka; k <= kb; ++k) {
      // Neighbouring offsets often round to the same shift: the same line, whose run is
      // found once.
      const Walk line = bundle_line(b, k);
      if (!b.have_run || line.a0 != b.last.a0 || line.b0 != b.last.b0) b.run = frame_run(line), b.last = line;
      b.have_run = true;
      walk_run(line, b.run, colour);
    }
    return;
  }
  const int64_t mid = ka + (kb - ka) / 2;
  draw_bundle(b, ka, mid, colour);
  draw_bundle(b, mid + 1, kb, colour);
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
  bool steep = abs_diff32(y0, y1) > abs_diff32(x0, x1);
  // Ends more than 2^31 apart on an axis: the 32-bit differences wrap, and would walk a steep
  // line as a flat one whose every column jumps thousands of rows, so that each of its
  // offset lines could cross the frame. Such a line takes its own direction and normal.
  const int64_t ex = int64_t{x1} - x0, ey = int64_t{y1} - y0;
  if (ex < INT32_MIN || ex > INT32_MAX || ey < INT32_MIN || ey > INT32_MAX) {
    const double exact = std::hypot(static_cast<double>(ex), static_cast<double>(ey));
    nx = static_cast<float>(-static_cast<double>(ey) / exact);
    ny = static_cast<float>(static_cast<double>(ex) / exact);
    steep = (ey < 0 ? -ey : ey) > (ex < 0 ? -ex : ex);
  }
  const float half = static_cast<float>(thick - 1) * 0.5f;
  Bundle b{walk_of(steep, x0, y0, x1, y1), steep ? ny : nx, steep ? nx : ny, half};
  draw_bundle(b, 0, thick - 1, colour);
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
