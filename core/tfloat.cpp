#include "core/tfloat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/profile.h"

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

// Powers of three up to 3^36, the reach of a product of two mantissas.
constexpr int POW3_COUNT = PRODUCT_TRITS + 1;
struct Pow3Table {
  int64_t p[POW3_COUNT];
};
constexpr Pow3Table make_pow3() {
  Pow3Table t{};
  t.p[0] = 1;
  for (int k = 1; k < POW3_COUNT; ++k) t.p[k] = t.p[k - 1] * 3;
  return t;
}
constexpr Pow3Table pow3 = make_pow3();
// The largest magnitude whose balanced digits stop below place k: (3^k - 1) / 2.
constexpr int64_t below_place(int k) { return (pow3.p[k] - 1) / 2; }
constexpr int64_t TOP_TRIT_FLOOR = below_place(TF_MANT_TRITS - 1);  // trit 17 is 0 up to here

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// x with its low d balanced digits dropped: x / 3^d rounded to the nearest (an odd divisor
// has no ties).
int64_t drop_trits(int64_t x, int d) {
  const int64_t p = pow3.p[d];
  int64_t q = x / p, r = x % p;
  if (2 * r > p) return q + 1;
  if (2 * r < -p) return q - 1;
  return q;
}

// The balanced residue of x modulo m (odd): the value the low digits of x write.
int64_t balanced_residue(int64_t x, int64_t m) {
  int64_t r = x % m;
  if (r > m / 2) return r - m;
  if (r < -(m / 2)) return r + m;
  return r;
}

// A float whose 24 value trits are all -1, 0 or +1, as its mantissa and exponent; false for
// any other bytes, which the trit algorithms take as they are.
bool float_parts(const Cube& f, int64_t& m, int64_t& e) {
  int64_t v;
  if (!cube_valid_int(f, v)) return false;
  m = balanced_residue(v, MANT_MOD);
  e = (v - m) / MANT_MOD;
  return true;
}

// The normalised float of mantissa m (|m| <= TF_MANT_MAX) and exponent e, as writing m and e
// into the fields and normalising give it: the exponent wraps in its field.
Cube float_of(int64_t m, int64_t e) {
  Cube r;
  if (m == 0) {
    cube_store_int(r, 0);
  } else {
    while (abs64(m) <= TOP_TRIT_FLOOR) m *= 3, --e;
    cube_store_int(r, m + MANT_MOD * balanced_residue(e, EXP_MOD));
  }
  r.t[HDR_TYPE] = VT_TFLOAT;
  r.t[HDR_KIND] = TF_KIND;
  return r;
}

}  // namespace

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

Cube tfloat_new(int64_t m, int32_t e) { return float_of(balanced_residue(m, MANT_MOD), e); }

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

}  // namespace tfloat_ref

Cube tfloat_from_double(double x) {
  if (x == 0.0 || std::isnan(x)) return tfloat_new(0, 0);
  double a = std::fabs(x);
  int32_t e = 0;
  if (a >= MANT_MAX_D) {
    for (int i = 0; i < SCALE_STEPS_MAX && a >= MANT_MAX_D; ++i, ++e) a /= 3.0;
  } else {
    for (int i = 0; i < SCALE_STEPS_MAX && a > 0 && a < MANT_MAX_D / 3.0; ++i, --e) a *= 3.0;
  }
  // Still too large after the last step: beyond the float range (or infinite).
  if (a >= MANT_MAX_D) return tfloat_new(x < 0 ? -TF_MANT_MAX : TF_MANT_MAX, TF_EXP_MAX);
  double v = x < 0 ? -a : a;
  int64_t n = static_cast<int64_t>(v);
  double rest = v - static_cast<double>(n);
  if (rest > 0.5)
    ++n;
  else if (rest < -0.5)
    --n;
  return tfloat_new(n, e);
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
static Sum add_of(int64_t ma, int64_t ea, int64_t mb, int64_t eb, Cube& r) {
  if (ma == 0) return Sum::B;
  if (mb == 0) return Sum::A;
  bool a_high = ea >= eb;
  int64_t d = a_high ? ea - eb : eb - ea;
  if (d >= TF_MANT_TRITS) return a_high ? Sum::A : Sum::B;
  int64_t sum = (a_high ? ma : mb) + drop_trits(a_high ? mb : ma, static_cast<int>(d));
  int64_t e = a_high ? ea : eb;
  if (abs64(sum) > TF_MANT_MAX) sum = drop_trits(sum, 1), ++e;
  r = float_of(sum, e);
  return Sum::NEW;
}

Cube tfloat_add(const Cube& a, const Cube& b) {
  int64_t ma, ea, mb, eb;
  if (!float_parts(a, ma, ea) || !float_parts(b, mb, eb)) return tfloat_ref::tfloat_add(a, b);
  Cube r;
  Sum s = add_of(ma, ea, mb, eb, r);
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
  int64_t ma, ea, mb, eb;
  if (!float_parts(a, ma, ea) || !float_parts(b, mb, eb)) [[unlikely]] {
    Cube nb = tfloat_typed(b);
    if (negate_b) mant_neg(nb);
    return tfloat_ref::tfloat_add(tfloat_typed(a), nb);
  }
  if (negate_b) mb = -mb;
  Cube r;
  Sum s = add_of(ma, ea, mb, eb, r);
  if (s == Sum::A) return tfloat_typed(a);
  if (s == Sum::NEW) return r;
  r = tfloat_typed(b);
  if (negate_b) mant_neg(r);
  return r;
}

// The product's top 18 digits from its highest non-zero one (lower ones dropped), as the
// trit form takes them.
static Cube mul_of(int64_t ma, int64_t ea, int64_t mb, int64_t eb) {
  int64_t p = ma * mb, e = ea + eb;
  int low = 0;
  while (abs64(p) > below_place(TF_MANT_TRITS + low)) ++low;
  return float_of(low > 0 ? drop_trits(p, low) : p, e + low);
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
  if (float_parts(a, ma, ea) && float_parts(b, mb, eb)) return mul_of(ma, ea, mb, eb);
  if (!mant_trits_valid(a) || !mant_trits_valid(b)) return tfloat_ref::tfloat_mul(a, b);
  int8_t prod[PRODUCT_TRITS];
  int_to_trits(tfloat_mant_to_long(a) * tfloat_mant_to_long(b), prod, PRODUCT_TRITS);
  return mul_result(prod, static_cast<int64_t>(tfloat_exp(a)) + tfloat_exp(b));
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

void check_arith(const Cube& a, const Cube& b, const char* label) {
  if (trace_mode && a.t[HDR_KIND] == KIND_U)
    fprintf(stderr, "U상 경고: %s 좌항 — 구분자(U)는 연산 불가\n", label);
  if (trace_mode && b.t[HDR_KIND] == KIND_U)
    fprintf(stderr, "U상 경고: %s 우항 — 구분자(U)는 연산 불가\n", label);
  if (a.t[HDR_TYPE] != VT_NUMBER)
    fprintf(
        stderr,
        "타입 경고 (type warning): %s 좌항 (left operand) — 기대(expected) '수/number', 실제(actual) '%s'\n",
        label, type_word(a.t[HDR_TYPE]));
  if (b.t[HDR_TYPE] != VT_NUMBER)
    fprintf(
        stderr,
        "타입 경고 (type warning): %s 우항 (right operand) — 기대(expected) '수/number', 실제(actual) '%s'\n",
        label, type_word(b.t[HDR_TYPE]));
}
