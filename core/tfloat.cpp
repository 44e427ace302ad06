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

Cube tfloat_new(int64_t m, int32_t e) {
  Cube f{};
  // Only the lowest trits are kept; reducing first keeps int_to_trits inside 64 bits.
  int_to_trits(m % MANT_MOD, f.t, TF_MANT_TRITS);
  write_exp(f, e);
  set_float_header(f);
  tfloat_normalize(f);
  return f;
}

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

// With valid trits the exact 64-bit product has the same balanced digits as the
// shift-and-add product, and the mantissas (below 2^28) cannot overflow it.
Cube tfloat_mul(const Cube& a, const Cube& b) {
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
