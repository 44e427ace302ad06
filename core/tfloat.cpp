#include "core/tfloat.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/profile.h"
#include "core/reports.h"

namespace {

constexpr int64_t MANT_MOD = 387420489;  // 3^18: the mantissa field wraps here
constexpr int32_t EXP_MOD = 729;         // 3^6: the exponent field wraps here
constexpr int PRODUCT_TRITS = 2 * TF_MANT_TRITS;
constexpr double MANT_MAX_D = static_cast<double>(TF_MANT_MAX);
// Scaling stops after this many steps, so the exponent stays inside its field.
constexpr int SCALE_STEPS_MAX = TF_EXP_MAX;

void write_exp(Cube& f, int64_t e) { int_to_trits(e % EXP_MOD, f.t + TF_EXP_BASE, TF_EXP_TRITS); }

void set_float_header(Cube& f) {
  f.t[HDR_LAYER] = LAYER_PLAIN;
  f.t[HDR_TYPE] = VT_TFLOAT;
  f.t[HDR_KIND] = TF_KIND;
}

// One place of a ripple carry: s becomes a trit and the carry out.
int8_t norm_trit(int s, int& carry) {
  if (s >= 2) {
    carry = 1;
    return static_cast<int8_t>(s - 3);
  }
  if (s <= -2) {
    carry = -1;
    return static_cast<int8_t>(s + 3);
  }
  carry = 0;
  return static_cast<int8_t>(s);
}

bool mant_trits_valid(const Cube& f) {
  unsigned bad = 0;
  for (int k = 0; k < TF_MANT_TRITS; ++k) bad |= static_cast<uint8_t>(f.t[k] + 1) > 2;
  return bad == 0;
}

// Takes the top 18 places of a 36-place product as the mantissa (lower places are dropped
// without rounding) and builds the normalised float.
Cube mul_result(const int8_t* prod, int64_t e) {
  int h = 0;
  for (int k = PRODUCT_TRITS - 1; k > 0; --k)
    if (prod[k] != 0) {
      h = k;
      break;
    }
  int low = 0;
  if (h >= TF_MANT_TRITS) {
    low = h - (TF_MANT_TRITS - 1);
    e += low;
  }
  Cube r{};
  for (int k = 0; k < TF_MANT_TRITS; ++k) r.t[k] = prod[low + k];
  write_exp(r, e);
  set_float_header(r);
  tfloat_normalize(r);
  return r;
}

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// Unsigned powers of three up to 3^40, the reach of the digit counts below.
constexpr int POW3U_COUNT = 41;
struct Pow3uTable {
  uint64_t p[POW3U_COUNT];
};
constexpr Pow3uTable make_pow3u() {
  Pow3uTable t{};
  t.p[0] = 1;
  for (int k = 1; k < POW3U_COUNT; ++k) t.p[k] = t.p[k - 1] * 3;
  return t;
}
constexpr Pow3uTable pow3u = make_pow3u();
// The largest magnitude whose balanced digits stop below place k: (3^k - 1) / 2.
constexpr uint64_t below_place_u(int k) { return (pow3u.p[k] - 1) / 2; }
// Magnitudes up to here have at most 40 balanced digits: the domain of the helpers below.
constexpr uint64_t DIGITS_DOMAIN_MAX = below_place_u(POW3U_COUNT - 1);

// For each bit length b, the fewest balanced digits a magnitude of b bits can need; one more
// is needed above below_place(that count), since 2^b and 2^(b-1) are less than a factor 3 apart.
struct DigitsByBits {
  int8_t n[64];
};
constexpr DigitsByBits make_digits_by_bits() {
  DigitsByBits t{};
  for (int b = 1; b < 64; ++b) {
    uint64_t least = uint64_t{1} << (b - 1);
    int n = 0;
    while (n < POW3U_COUNT - 1 && below_place_u(n) < least) ++n;
    t.n[b] = static_cast<int8_t>(n);
  }
  return t;
}
constexpr DigitsByBits digits_by_bits = make_digits_by_bits();

// The number of balanced digits of a magnitude a (a <= DIGITS_DOMAIN_MAX): the smallest n
// with a <= (3^n - 1) / 2, so 0 for 0.
inline int balanced_digits(uint64_t a) {
  if (a == 0) return 0;
  int n = digits_by_bits.n[64 - __builtin_clzll(a)];
  return a > below_place_u(n) ? n + 1 : n;
}

// x with its low D balanced digits dropped: x / 3^D rounded to the nearest (an odd divisor
// has no ties). Offset by (3^40 - 1) / 2, x's balanced digits become the plain digits of u
// (each one higher), so the drop is a floor division by a constant, and the offset of the
// remaining digits comes off again. |x| <= DIGITS_DOMAIN_MAX.
template <int D>
[[gnu::always_inline]] inline int64_t drop_digits(int64_t x) {
  const uint64_t u = static_cast<uint64_t>(x) + DIGITS_DOMAIN_MAX;
  return static_cast<int64_t>(u / pow3u.p[D] - below_place_u(POW3U_COUNT - 1 - D));
}
using DropFn = int64_t (*)(int64_t);
template <size_t... D>
constexpr std::array<DropFn, sizeof...(D)> make_drops(std::index_sequence<D...>) {
  return {&drop_digits<static_cast<int>(D)>...};
}
// Every divisor a constant of its own: a multiply instead of a divide.
constexpr auto drops = make_drops(std::make_index_sequence<POW3U_COUNT>{});

// x with its low d balanced digits dropped (0 <= d <= 40, |x| <= DIGITS_DOMAIN_MAX).
inline int64_t drop_trits(int64_t x, int d) { return drops[d](x); }

// Division of an offset mantissa u (below 2^29) by 3^d for d <= 17 as one 64-bit multiply
// and shift: with s = 29 + ceil(log2 3^d) and M = ceil(2^s / 3^d), u x M stays below 2^59
// and its top bits from s are u / 3^d exactly, since 2^29 x 3^d <= 2^s keeps the error of M
// below one unit. Beside each: the offset of the digits that remain.
constexpr int OFFSET_MANT_BITS = 29;
static_assert(2 * TF_MANT_MAX < (int64_t{1} << OFFSET_MANT_BITS));
constexpr tfloat_quick::MantissaDrop mantissa_drop_of(int d) {
  int bits = 0;
  while ((uint64_t{1} << bits) < pow3u.p[d]) ++bits;
  const int s = OFFSET_MANT_BITS + bits;
  return {((uint64_t{1} << s) + pow3u.p[d] - 1) / pow3u.p[d], static_cast<uint64_t>(s),
          static_cast<int64_t>(below_place_u(TF_MANT_TRITS - d))};
}
template <size_t... D>
constexpr std::array<tfloat_quick::MantissaDrop, sizeof...(D)> make_mantissa_drops(
    std::index_sequence<D...>) {
  return {{mantissa_drop_of(static_cast<int>(D))...}};
}

// drop_trits for a mantissa (|x| <= TF_MANT_MAX) and 0 <= d < 18, by one multiply whatever
// d is: the alignment of a sum, where d changes from one operation to the next.
inline int64_t drop_mantissa_trits(int64_t x, int d) {
  const tfloat_quick::MantissaDrop& m = tfloat_quick::mantissa_drop[static_cast<size_t>(d)];
  const uint64_t u = static_cast<uint64_t>(x + TF_MANT_MAX);
  return static_cast<int64_t>((u * m.magic) >> m.shift) - m.offset;
}

// The balanced residue of x modulo m (odd): the value the low digits of x write.
int64_t balanced_residue(int64_t x, int64_t m) {
  int64_t r = x % m;
  if (r > m / 2) return r - m;
  if (r < -(m / 2)) return r + m;
  return r;
}

// The exponent field's value for e: e itself inside the field, else its wrap.
inline int64_t exp_field(int64_t e) {
  if (e >= -TF_EXP_MAX && e <= TF_EXP_MAX) [[likely]]
    return e;
  return balanced_residue(e, EXP_MOD);
}

// A float whose 24 value trits are all -1, 0 or +1, as its mantissa and exponent from its
// value v. Offset by (3^24 - 1) / 2 the value's digits are plain base-3 digits, each one
// higher: the low 18 and the high 6 are the fields, each offset by its own half range.
inline void split_value(int64_t v, int64_t& m, int64_t& e) {
  const uint64_t u = static_cast<uint64_t>(v + CUBE_INT_MAX);
  const uint64_t high = u / static_cast<uint64_t>(MANT_MOD);
  m = static_cast<int64_t>(u - high * static_cast<uint64_t>(MANT_MOD)) - TF_MANT_MAX;
  e = static_cast<int64_t>(high) - TF_EXP_MAX;
}

// The mantissa and exponent of a float whose 24 value trits are all -1, 0 or +1; false for
// any other bytes, which the trit algorithms take as they are.
bool float_parts(const Cube& f, int64_t& m, int64_t& e) {
  int64_t v;
  if (!cube_valid_int(f, v)) return false;
  split_value(v, m, e);
  return true;
}

// Six balanced trits of x - 364 for x in 0..728, one byte each in the low six bytes: the
// exponent field, or a third of the mantissa's. Small enough to stay in the first-level cache
// beside the cube tables.
struct SextetWords {
  uint64_t w[EXP_MOD];
};
constexpr SextetWords make_sextet_words() {
  SextetWords t{};
  for (int x = 0; x < EXP_MOD; ++x) {
    int rest = x;
    uint64_t w = 0;
    for (int k = 0; k < TF_EXP_TRITS; ++k, rest /= 3)
      w |= static_cast<uint64_t>(static_cast<uint8_t>(static_cast<int8_t>(rest % 3 - 1))) << (8 * k);
    t.w[x] = w;
  }
  return t;
}
constexpr SextetWords sextet_words = make_sextet_words();

// Writes the float of mantissa m and exponent e, both inside their fields, with the header
// (0, 2, 0) into r. Offset by their half ranges the fields are plain base-3 numbers of 18 and
// 6 digits: the mantissa's three groups of six (independent quotients) and the exponent are
// one table word each, shifted into place. The cube goes out in the two 16-byte stores that
// later reads of it take, so that they are forwarded instead of waiting on smaller header
// stores.
[[gnu::always_inline]] inline void store_float(Cube& r, int64_t m, int64_t e) {
  constexpr uint32_t SEXTET = static_cast<uint32_t>(EXP_MOD), TWO_SEXTETS = SEXTET * SEXTET;
  const uint32_t um = static_cast<uint32_t>(m + TF_MANT_MAX);
  const uint32_t q1 = um / SEXTET, top = um / TWO_SEXTETS;
  const uint64_t* words = sextet_words.w;
  const uint64_t s0 = words[um - q1 * SEXTET], s1 = words[q1 - top * SEXTET], s2 = words[top];
  const uint64_t s3 = words[static_cast<uint32_t>(e + TF_EXP_MAX)];
  const uint64_t w0 = s0 | s1 << 48, w1 = s1 >> 16 | s2 << 32, w2 = s2 >> 32 | s3 << 16;
#if defined(__SSE2__)
  constexpr int64_t header = static_cast<int64_t>(LAYER_PLAIN) | static_cast<int64_t>(VT_TFLOAT) << 8 |
                             static_cast<int64_t>(TF_KIND) << 16;
  __m128i v01 = _mm_set_epi64x(static_cast<int64_t>(w1), static_cast<int64_t>(w0));
  __m128i v23 = _mm_set_epi64x(header, static_cast<int64_t>(w2));
  cube_simd::store(r, v01, _mm_or_si128(_mm_srli_si128(v01, 11), _mm_slli_si128(v23, 5)));
#else
  cube_store_words(r, CubeValueWords{{w0, w1, w2}});
  r.t[HDR_TYPE] = VT_TFLOAT;
  r.t[HDR_KIND] = TF_KIND;
#endif
}

// Where the operations put the float they make, given as its fields (both inside them):
// a cube with the float header, or the integer value of its 24 value trits.
struct CubeOut {
  Cube& r;
  [[gnu::always_inline]] void put(int64_t m, int64_t e) { store_float(r, m, e); }
};
struct PartsOut {
  int64_t p;
  [[gnu::always_inline]] void put(int64_t m, int64_t e) { p = tf_parts(m, e); }
};

// The float of a mantissa of exactly 18 digits (|m| above (3^17 - 1) / 2, at most
// TF_MANT_MAX) and exponent e, which wraps in its field.
template <typename Out>
[[gnu::always_inline]] inline void float_of_normal(Out& r, int64_t m, int64_t e) {
  r.put(m, exp_field(e));
}

// The largest magnitude whose trit 17 is zero.
constexpr int64_t TOP_TRIT_FLOOR = static_cast<int64_t>(below_place_u(TF_MANT_TRITS - 1));

// The normalised float of mantissa m (|m| <= TF_MANT_MAX) and exponent e, as writing m and e
// into the fields and normalising give it: the exponent wraps in its field.
template <typename Out>
[[gnu::always_inline]] inline void float_of(Out& r, int64_t m, int64_t e) {
  if (abs64(m) > TOP_TRIT_FLOOR) [[likely]]
    return float_of_normal(r, m, e);
  if (m == 0) return r.put(0, 0);
  const int shift = TF_MANT_TRITS - balanced_digits(static_cast<uint64_t>(abs64(m)));
  r.put(m * static_cast<int64_t>(pow3u.p[shift]), exp_field(e - shift));
}

}  // namespace

constinit const std::array<tfloat_quick::MantissaDrop, TF_MANT_TRITS> tfloat_quick::mantissa_drop =
    make_mantissa_drops(std::make_index_sequence<TF_MANT_TRITS>{});

constinit const tfloat_quick::MantissaDropRows tfloat_quick::mantissa_drop_rows = [] {
  MantissaDropRows t{};
  for (size_t d = 0; d < TF_MANT_TRITS; ++d) {
    const MantissaDrop m = mantissa_drop_of(static_cast<int>(d));
    t.offset[d] = m.offset, t.magic[d] = m.magic, t.shift[d] = m.shift;
  }
  return t;
}();

constinit const std::array<int8_t, 64> tfloat_quick::digits_by_bits = [] {
  std::array<int8_t, 64> t{};
  for (size_t b = 0; b < t.size(); ++b) t[b] = ::digits_by_bits.n[b];
  return t;
}();
constinit const std::array<int64_t, TF_MANT_TRITS + 1> tfloat_quick::pow3_table = [] {
  std::array<int64_t, TF_MANT_TRITS + 1> t{};
  for (size_t k = 0; k < t.size(); ++k) t[k] = static_cast<int64_t>(pow3u.p[k]);
  return t;
}();

int32_t tfloat_exp(const Cube& f) {
  int32_t e = 0;
  for (int k = TF_EXP_BASE + TF_EXP_TRITS - 1; k >= TF_EXP_BASE; --k) e = e * 3 + f.t[k];
  return e;
}

int mant_is_zero(const Cube& f) {
  for (int k = 0; k < TF_MANT_TRITS; ++k)
    if (f.t[k] != 0) return 0;
  return 1;
}

void mant_neg(Cube& f) {
  for (int k = 0; k < TF_MANT_TRITS; ++k) f.t[k] = static_cast<int8_t>(-f.t[k]);
}

int64_t tfloat_mant_to_long(const Cube& f) {
  int64_t m = 0;
  for (int k = TF_MANT_TRITS - 1; k >= 0; --k) m = m * 3 + f.t[k];
  return m;
}

void tfloat_normalize(Cube& f) {
  if (mant_is_zero(f)) {
    for (int k = TF_EXP_BASE; k < TF_EXP_BASE + TF_EXP_TRITS; ++k) f.t[k] = 0;
    return;
  }
  int top = TF_MANT_TRITS - 1;
  while (f.t[top] == 0) --top;
  int shift = TF_MANT_TRITS - 1 - top;
  int64_t e = tfloat_exp(f) - shift;
  if (shift > 0) {
    for (int k = TF_MANT_TRITS - 1; k >= shift; --k) f.t[k] = f.t[k - shift];
    for (int k = 0; k < shift; ++k) f.t[k] = 0;
  }
  write_exp(f, e);
}

Cube tfloat_new(int64_t m, int32_t e) {
  Cube r;
  CubeOut out{r};
  float_of(out, balanced_residue(m, MANT_MOD), e);
  return r;
}

int64_t tfloat_int_view_parts(int64_t x) {
  PartsOut out{0};
  // Integers that meet floats are mostly small: no remainder for those.
  const int64_t m = x >= -TF_MANT_MAX && x <= TF_MANT_MAX ? x : balanced_residue(x, MANT_MOD);
  float_of(out, m, 0);
  return out.p;
}

int64_t tfloat_int_view_value(int64_t x) { return tfloat_value_of_parts(tfloat_int_view_parts(x)); }

int64_t tfloat_parts_of_value(int64_t v) {
  int64_t m, e;
  split_value(v, m, e);
  return tf_parts(m, e);
}

int64_t tfloat_value_of_parts(int64_t p) { return tf_parts_mant(p) + tf_parts_exp(p) * MANT_MOD; }

namespace tfloat_ref {

Cube tfloat_new(int64_t m, int32_t e) {
  Cube f{};
  // Only the lowest trits are kept; reducing first keeps int_to_trits inside 64 bits.
  int_to_trits(m % MANT_MOD, f.t, TF_MANT_TRITS);
  write_exp(f, e);
  set_float_header(f);
  tfloat_normalize(f);
  return f;
}

// Scaled by steps of 3.0 as the conversion is defined; tfloat_from_double finds the same end
// in one product where it can.
Cube tfloat_from_double(double x) {
  if (x == 0.0 || std::isnan(x)) return ::tfloat_new(0, 0);
  double a = std::fabs(x);
  int32_t e = 0;
  if (a >= MANT_MAX_D) {
    for (int i = 0; i < SCALE_STEPS_MAX && a >= MANT_MAX_D; ++i, ++e) a /= 3.0;
  } else {
    for (int i = 0; i < SCALE_STEPS_MAX && a > 0 && a < MANT_MAX_D / 3.0; ++i, --e) a *= 3.0;
  }
  // Still too large after the last step: beyond the float range (or infinite).
  if (a >= MANT_MAX_D) return ::tfloat_new(x < 0 ? -TF_MANT_MAX : TF_MANT_MAX, TF_EXP_MAX);
  double v = x < 0 ? -a : a;
  int64_t n = static_cast<int64_t>(v);
  double rest = v - static_cast<double>(n);
  if (rest > 0.5)
    ++n;
  else if (rest < -0.5)
    --n;
  return ::tfloat_new(n, e);
}

}  // namespace tfloat_ref

namespace {

// 3^k, exact in a double up to k = 33.
constexpr int POW3_EXACT_MAX = 33;
constexpr std::array<double, POW3_EXACT_MAX + 1> POW3_EXACT = [] {
  std::array<double, POW3_EXACT_MAX + 1> p{};
  double v = 1.0;
  for (double& d : p) d = v, v *= 3.0;
  return p;
}();

// The conversion from a double scales it up by steps of 3.0 (UP its bound, rounded as it
// rounds it), each step rounded. Its end is found here from p = r * 3^c in one product, where
// the double it is given is r * 3^s with a relative error below SLACK: the k = c - s steps
// move the value by k roundings of at most half an ulp each, so no boundary of the result
// (the step count's, the rounding to an integer's) may lie within SLACK of p. Where the
// double is r itself and r * 3^c is a double, every step is exact and p is their end.
constexpr double UP = MANT_MAX_D / 3.0;
constexpr double SLACK = 1e-12;  // relative; 1,100 roundings (364 steps thrice) move a value 1.3e-13
inline double times_pow3(double r, int c) { return c >= 0 ? r * POW3_EXACT[c] : r / POW3_EXACT[-c]; }

// Whether a * 3^k is a double (so are the steps below it): a's odd significand times 3^k
// stays below 2^53.
bool exact_times_pow3(double a, int k) {
  uint64_t sig = (std::bit_cast<uint64_t>(a) & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52;
  sig >>= std::countr_zero(sig);
  return static_cast<double>(sig) * POW3_EXACT[k] < 0x1p53;
}

// The reference's mantissa n (of r's sign) and exponent e for that double (r itself where
// given_exactly); false where the product cannot say, where the double is at or past
// MANT_MAX_D (it scales down) and where it takes a power of 3 a double does not hold exactly.
bool settled(double r, int s, bool given_exactly, int64_t& n, int32_t& e) {
  constexpr double LOG2_UP = 25.944;  // just below log2(UP)
  constexpr double INV_LOG2_3 = 0.6309297535714574;
  const double a = std::fabs(r);
  // a lies in [2^b, 2^(b + 1)) (a subnormal's b is far below any that is taken): the fewest
  // powers that may reach UP, then one or two more.
  const int b = static_cast<int>(std::bit_cast<uint64_t>(a) >> 52 & 0x7FF) - 1023;
  const double lower = (LOG2_UP - (b + 1)) * INV_LOG2_3;
  if (!(lower > -POW3_EXACT_MAX && lower < POW3_EXACT_MAX)) return false;
  int c = static_cast<int>(lower + 64.0) - 64;  // the floor: lower is above -64
  double p = times_pow3(a, c);
  while (p < UP) {
    if (++c > POW3_EXACT_MAX) return false;
    p = times_pow3(a, c);
  }
  const int k = c - s;
  if (k < 0 || k >= SCALE_STEPS_MAX || p >= MANT_MAX_D * (1 - SLACK)) return false;
  n = static_cast<int64_t>(p);
  const double rest = p - static_cast<double>(n), margin = p * SLACK;
  const bool near = p < UP * (1 + SLACK) || (k > 0 && times_pow3(a, c - 1) >= UP * (1 - SLACK)) ||
                    rest < margin || rest > 1 - margin || std::fabs(rest - 0.5) < margin;
  // Near a boundary only exact steps can tell: those of the double given, where p is a double.
  if (near && !(given_exactly && s == 0 && exact_times_pow3(a, c))) return false;
  if (rest > 0.5) ++n;
  if (r < 0) n = -n;
  e = -k;
  return true;
}

}  // namespace

Cube tfloat_from_double(double x) {
  int64_t n;
  int32_t e;
  const double a = std::fabs(x);
  if (a > 0.0 && a < MANT_MAX_D && settled(x, 0, true, n, e)) return tfloat_new(n, e);
  return tfloat_ref::tfloat_from_double(x);
}

bool tfloat_parts_quotient(int64_t x, bool x_float, int64_t y, bool y_float, int64_t& out) {
  const int64_t mx = x_float ? tf_parts_mant(x) : x, my = y_float ? tf_parts_mant(y) : y;
  if (mx == 0 || my == 0) return false;
  // The operands' own steps to a double and the division round once each: 730 at most.
  int64_t n;
  int32_t e;
  const int64_t s = (x_float ? tf_parts_exp(x) : 0) - (y_float ? tf_parts_exp(y) : 0);
  if (!settled(static_cast<double>(mx) / static_cast<double>(my), static_cast<int>(s), false, n, e))
    return false;
  if (std::abs(n) <= tfloat_quick::TOP_TRIT_FLOOR) return false;  // a mantissa the cube would shift up
  out = tf_parts(n, e);
  return true;
}

double tfloat_to_double(const Cube& f) {
  double v = static_cast<double>(tfloat_mant_to_long(f));
  int32_t e = tfloat_exp(f);
  for (int i = 0; i < e; ++i) v *= 3.0;
  for (int i = 0; i < -e; ++i) v /= 3.0;
  return v;
}

// Which float a sum of valid operands is: one of them unchanged, or a new one in r. With valid
// trits the ripple sum of the aligned mantissas is the integer sum of the high one and the
// low one with its d low digits dropped; a carry out of the top place drops one more digit.
enum class Sum { A, B, NEW };
template <typename Out>
[[gnu::always_inline]] static inline Sum add_of(int64_t ma, int64_t ea, int64_t mb, int64_t eb, Out& r) {
  if (ma == 0) return Sum::B;
  if (mb == 0) return Sum::A;
  bool a_high = ea >= eb;
  int64_t d = a_high ? ea - eb : eb - ea;
  if (d >= TF_MANT_TRITS) return a_high ? Sum::A : Sum::B;
  int64_t sum = (a_high ? ma : mb) + drop_mantissa_trits(a_high ? mb : ma, static_cast<int>(d));
  int64_t e = a_high ? ea : eb;
  if (abs64(sum) > TF_MANT_MAX) sum = drop_digits<1>(sum), ++e;
  float_of(r, sum, e);
  return Sum::NEW;
}

Cube tfloat_add(const Cube& a, const Cube& b) {
  int64_t ma, ea, mb, eb;
  if (!float_parts(a, ma, ea) || !float_parts(b, mb, eb)) return tfloat_ref::tfloat_add(a, b);
  Cube r;
  CubeOut out{r};
  Sum s = add_of(ma, ea, mb, eb, out);
  return s == Sum::A ? a : s == Sum::B ? b : r;
}

Cube tfloat_typed(const Cube& c) {
  Cube f = c;
  if (c.t[HDR_LAYER] == LAYER_FLOAT_MARK) f.t[HDR_TYPE] = VT_TFLOAT;
  return f;
}

// Two float operands are read as they lie; only an operand that is itself the result is
// copied and typed, which spares the common sum two copies.
Cube tfloat_add_floats(const Cube& a, const Cube& b, bool negate_b) {
  int64_t va, vb;
  if (!cube_valid_int(a, va) || !cube_valid_int(b, vb)) [[unlikely]] {
    Cube nb = tfloat_typed(b);
    if (negate_b) mant_neg(nb);
    return tfloat_ref::tfloat_add(tfloat_typed(a), nb);
  }
  Cube r;
  tfloat_add_valid(r, a, va, b, vb, negate_b);
  return r;
}

void tfloat_add_valid(Cube& r, const Cube& a, int64_t va, const Cube& b, int64_t vb, bool negate_b) {
  int64_t ma, ea, mb, eb;
  split_value(va, ma, ea);
  split_value(vb, mb, eb);
  if (negate_b) mb = -mb;
  CubeOut out{r};
  Sum s = add_of(ma, ea, mb, eb, out);
  if (s == Sum::NEW) return;
  if (s == Sum::A) {
    r = tfloat_typed(a);
    return;
  }
  r = tfloat_typed(b);
  if (negate_b) mant_neg(r);
}

// The largest products of fewer than 34, 35 and 36 digits.
constexpr int64_t PRODUCT_DIGITS_FLOOR = static_cast<int64_t>(below_place_u(33));
constexpr int64_t PRODUCT_35_FLOOR = static_cast<int64_t>(below_place_u(34));
constexpr int64_t PRODUCT_36_FLOOR = static_cast<int64_t>(below_place_u(35));

// The product's top 18 digits from its highest non-zero one (lower ones dropped), as the
// trit form takes them.
template <typename Out>
[[gnu::always_inline]] static inline void mul_of(Out& r, int64_t ma, int64_t ea, int64_t mb, int64_t eb) {
  int64_t p = ma * mb, e = ea + eb;
  // Normal mantissas make products of 34 to 36 digits: the size picks the one constant
  // divisor that drops all but the top 18.
  if (const int64_t size = abs64(p); size > PRODUCT_DIGITS_FLOOR) [[likely]] {
    if (size > PRODUCT_36_FLOOR) return float_of_normal(r, drop_digits<18>(p), e + 18);
    if (size > PRODUCT_35_FLOOR) return float_of_normal(r, drop_digits<17>(p), e + 17);
    return float_of_normal(r, drop_digits<16>(p), e + 16);
  }
  int low = balanced_digits(static_cast<uint64_t>(abs64(p))) - TF_MANT_TRITS;
  if (low <= 0) return float_of(r, p, e);
  float_of_normal(r, drop_trits(p, low), e + low);
}

namespace tfloat_ref {

Cube tfloat_add(const Cube& a, const Cube& b) {
  if (mant_is_zero(a)) return b;
  if (mant_is_zero(b)) return a;
  int32_t ea = tfloat_exp(a), eb = tfloat_exp(b);
  const Cube& hi = ea >= eb ? a : b;
  const Cube& lo = ea >= eb ? b : a;
  int d = std::abs(ea - eb);
  if (d >= TF_MANT_TRITS) return hi;
  Cube r{};
  int carry = 0;
  for (int k = 0; k < TF_MANT_TRITS; ++k) {
    int low_trit = k + d < TF_MANT_TRITS ? lo.t[k + d] : 0;
    r.t[k] = norm_trit(carry + hi.t[k] + low_trit, carry);
  }
  int64_t e = ea >= eb ? ea : eb;
  if (carry != 0) {
    for (int k = 0; k < TF_MANT_TRITS - 1; ++k) r.t[k] = r.t[k + 1];
    r.t[TF_MANT_TRITS - 1] = static_cast<int8_t>(carry);
    ++e;
  }
  write_exp(r, e);
  set_float_header(r);
  tfloat_normalize(r);
  return r;
}

}  // namespace tfloat_ref

// With valid trits the exact 64-bit product has the same balanced digits as the
// shift-and-add product, and the mantissas (below 2^28) cannot overflow it.
Cube tfloat_mul(const Cube& a, const Cube& b) {
  int64_t ma, ea, mb, eb;
  if (float_parts(a, ma, ea) && float_parts(b, mb, eb)) {
    Cube r;
    CubeOut out{r};
    mul_of(out, ma, ea, mb, eb);
    return r;
  }
  if (!mant_trits_valid(a) || !mant_trits_valid(b)) return tfloat_ref::tfloat_mul(a, b);
  int8_t prod[PRODUCT_TRITS];
  int_to_trits(tfloat_mant_to_long(a) * tfloat_mant_to_long(b), prod, PRODUCT_TRITS);
  return mul_result(prod, static_cast<int64_t>(tfloat_exp(a)) + tfloat_exp(b));
}

void tfloat_mul_valid(Cube& r, int64_t va, int64_t vb) {
  int64_t ma, ea, mb, eb;
  split_value(va, ma, ea);
  split_value(vb, mb, eb);
  CubeOut out{r};
  mul_of(out, ma, ea, mb, eb);
}

int64_t tfloat_parts_mul(int64_t a, int64_t b) {
  PartsOut out{0};
  mul_of(out, tf_parts_mant(a), tf_parts_exp(a), tf_parts_mant(b), tf_parts_exp(b));
  return out.p;
}

int tfloat_parts_add(int64_t a, int64_t b, bool negate_b, int64_t& out) {
  const int64_t ma = tf_parts_mant(a), ea = tf_parts_exp(a), eb = tf_parts_exp(b);
  const int64_t mb = negate_b ? -tf_parts_mant(b) : tf_parts_mant(b);
  PartsOut sum{0};
  const Sum s = add_of(ma, ea, mb, eb, sum);
  if (s == Sum::NEW) {
    out = sum.p;
    return TF_SUM_NEW;
  }
  if (s == Sum::A) {
    out = tf_parts(ma, ea);
    return TF_SUM_A;
  }
  out = tf_parts(mb, eb);
  return TF_SUM_B;
}

double tfloat_parts_to_double(int64_t p) {
  double d = static_cast<double>(tf_parts_mant(p));
  const int64_t e = tf_parts_exp(p);
  for (int64_t i = 0; i < e; ++i) d *= 3.0;
  for (int64_t i = 0; i < -e; ++i) d /= 3.0;
  return d;
}

int64_t tfloat_mul_value(int64_t va, int64_t vb) {
  return tfloat_value_of_parts(tfloat_parts_mul(tfloat_parts_of_value(va), tfloat_parts_of_value(vb)));
}

int tfloat_add_value(int64_t va, int64_t vb, bool negate_b, int64_t& out) {
  const int which = tfloat_parts_add(tfloat_parts_of_value(va), tfloat_parts_of_value(vb), negate_b, out);
  out = tfloat_value_of_parts(out);
  return which;
}

double tfloat_value_to_double(int64_t v) { return tfloat_parts_to_double(tfloat_parts_of_value(v)); }

// The sign of a value m x 3^e: that of m.
static int sign_of(int64_t m) { return (m > 0) - (m < 0); }

// Orders m_hi x 3^d against m_lo for d > 0, both of the same sign s: beyond 3^25 the scaled
// side is the larger magnitude (|m_lo| is below 3^25 for floats and cube integers alike).
static int scaled_order(int64_t m_hi, int64_t d, int64_t m_lo, int s) {
  constexpr int64_t DOMINANT_SHIFT = 26;
  if (d >= DOMINANT_SHIFT) return s;
  const __int128 scaled = static_cast<__int128>(m_hi) * static_cast<__int128>(pow3u.p[d]);
  return scaled < m_lo ? -1 : (scaled > m_lo ? 1 : 0);
}

// The doubles of tfloat_to_double order as the exact values do. A valid float's double never
// overflows or underflows (3^364 times a mantissa stays below 10^183), and its steps round at
// most 364 times, which moves it by less than 2^-44 of itself. Unequal values m_a x 3^ea and
// m_b x 3^eb with ea >= eb differ by at least 3^eb. When the lower exponent is a float's, that
// is at least 1 / 193,710,244 of its value (its |m| bounds it), so of either value when the
// two are close; when it is an integer's (eb = 0), the gap is at least 1, and a float's steps
// are exact until past 2^53, far beyond every cube integer. Equal values give equal doubles:
// the steps of the one with the larger mantissa are exact until they meet the other's.
int tfloat_order_valid(int64_t va, bool a_float, int64_t vb, bool b_float) {
  int64_t ma = va, ea = 0, mb = vb, eb = 0;
  if (a_float) split_value(va, ma, ea);
  if (b_float) split_value(vb, mb, eb);
  return tfloat_order_of(ma, ea, mb, eb);
}

int tfloat_order_of(int64_t ma, int64_t ea, int64_t mb, int64_t eb) {
  const int sa = sign_of(ma), sb = sign_of(mb);
  if (sa != sb || sa == 0) return sa < sb ? -1 : (sa > sb ? 1 : 0);
  if (ea == eb) return ma < mb ? -1 : (ma > mb ? 1 : 0);
  if (ea > eb) return scaled_order(ma, ea - eb, mb, sa);
  return -scaled_order(mb, eb - ea, ma, sa);
}

namespace tfloat_ref {

Cube tfloat_mul(const Cube& a, const Cube& b) {
  int8_t acc[PRODUCT_TRITS] = {};
  for (int i = 0; i < TF_MANT_TRITS; ++i) {
    if (a.t[i] == 0) continue;
    int carry = 0;
    for (int j = 0; j < TF_MANT_TRITS; ++j)
      acc[i + j] = norm_trit(acc[i + j] + carry + a.t[i] * b.t[j], carry);
    for (int p = i + TF_MANT_TRITS; p < PRODUCT_TRITS && carry != 0; ++p)
      acc[p] = norm_trit(acc[p] + carry, carry);
  }
  return mul_result(acc, static_cast<int64_t>(tfloat_exp(a)) + tfloat_exp(b));
}

}  // namespace tfloat_ref

static const char* type_word(int8_t vt) {
  if (vt == VT_CHAR) return "문자";
  if (vt == VT_CELL) return "셀";
  return "?";
}

static ReportKind u_operand{"U상 경고"};
static ReportKind type_warning{"타입 경고 (type warning)"};

void check_arith(const Cube& a, const Cube& b, const char* label) {
  if (trace_mode && a.t[HDR_KIND] == KIND_U && report_may_print(u_operand))
    fprintf(stderr, "U상 경고: %s 좌항 — 구분자(U)는 연산 불가\n", label);
  if (trace_mode && b.t[HDR_KIND] == KIND_U && report_may_print(u_operand))
    fprintf(stderr, "U상 경고: %s 우항 — 구분자(U)는 연산 불가\n", label);
  if (a.t[HDR_TYPE] != VT_NUMBER && report_may_print(type_warning))
    fprintf(
        stderr,
        "타입 경고 (type warning): %s 좌항 (left operand) — 기대(expected) '수/number', 실제(actual) '%s'\n",
        label, type_word(a.t[HDR_TYPE]));
  if (b.t[HDR_TYPE] != VT_NUMBER && report_may_print(type_warning))
    fprintf(
        stderr,
        "타입 경고 (type warning): %s 우항 (right operand) — 기대(expected) '수/number', 실제(actual) '%s'\n",
        label, type_word(b.t[HDR_TYPE]));
}
