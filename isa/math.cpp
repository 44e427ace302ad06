// Real-valued math opcodes: rounding, roots, trigonometry and logarithms scaled by 1,000,
// fixed-point integer formulas, the parts of a ternary float, float tests and a random
// integer in a range. All answer with integers except FRAC.
#include <cmath>
#include <cstdlib>

#include "core/cube.h"
#include "core/machine.h"
#include "core/tfloat.h"
#include "isa/family.h"
#include "isa/numeric.h"

namespace {

constexpr double MILLI = 1000.0;
constexpr int64_t MILLI_INT = 1000;
constexpr int32_t TF_INF_EXP = 360;  // floats past this exponent count as infinite
constexpr int RAND_MASK = 0x7FFFFFFF;

double round_away(double x) { return std::round(x); }
double round_down(double x) { return std::floor(x); }
double round_up(double x) { return std::ceil(x); }
double sqrt_rounded(double x) { return x < 0 ? -1.0 : std::round(std::sqrt(x)); }
double abs_truncated(double x) { return std::trunc(std::fabs(x)); }
double milli_sin(double x) { return std::sin(x) * MILLI; }
double milli_cos(double x) { return std::cos(x) * MILLI; }
double milli_tan(double x) { return std::tan(x) * MILLI; }
double milli_log(double x) { return x <= 0 ? -1.0 : std::log(x) * MILLI; }

// ( x -- n ): the function of the real value, truncated toward zero into an integer.
template <double (*F)(double)>
void op_real_to_int() {
  push_int(double_to_int(F(real_value(pop()))));
}

void op_random() {
  int64_t hi = pop_int();
  int64_t lo = pop_int();
  int64_t span = hi - lo;
  if (span <= 0) return push_int(lo);
  push_int(lo + (rand() & RAND_MASK) % span);
}

// 64-bit two's-complement arithmetic, as the fixed-point formula is defined on it; unsigned
// steps keep an overflowing product defined.
void op_lerp() {
  int64_t t = pop_int();
  int64_t b = pop_int();
  int64_t a = pop_int();
  int64_t scaled = static_cast<int64_t>(static_cast<uint64_t>(b - a) * static_cast<uint64_t>(t));
  push_int(a + scaled / MILLI_INT);
}

// The integer nearest to the square root of s (the two distances are never equal).
int64_t nearest_root(uint64_t s) {
  using u128 = unsigned __int128;
  uint64_t k = static_cast<uint64_t>(std::sqrt(static_cast<long double>(s)));
  while (k > 0 && static_cast<u128>(k) * k >= s) --k;
  while (static_cast<u128>(k) * k < s) ++k;
  if (k == 0) k = 1;
  u128 below = static_cast<u128>(k - 1) * (k - 1);
  u128 above = static_cast<u128>(k) * k;
  return static_cast<int64_t>(s - below < above - s ? k - 1 : k);
}

// a^2 + b^2 in unsigned 64 bits; it wraps for operands past about 3e9.
void op_hypot() {
  uint64_t b = static_cast<uint64_t>(pop_int());
  uint64_t a = static_cast<uint64_t>(pop_int());
  push_int(nearest_root(a * a + b * b));
}

void op_atan2() {
  double x = static_cast<double>(pop_int()) / MILLI;
  double y = static_cast<double>(pop_int()) / MILLI;
  push_int(double_to_int(std::atan2(y, x) * MILLI));
}

void op_copysign() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  int64_t m = a < 0 ? -a : a;
  push_int(b < 0 ? -m : m);
}

void op_fmod() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  if (b == 0) return push_int(0);
  push_int(double_to_int(std::fmod(static_cast<double>(a), static_cast<double>(b))));
}

Cube float_zero() {
  Cube z{};
  z.t[HDR_TYPE] = VT_TFLOAT;
  z.t[HDR_KIND] = TF_KIND;
  return z;
}

// The integral part by clearing the -e lowest mantissa trits: balanced, so the nearest one.
void frac_in_place(Cube& top, int32_t e) {
  Cube whole = top;
  for (int k = 0; k < -e; ++k) whole.t[k] = 0;
  mant_neg(whole);
  top = tfloat_add(top, whole);
}

void op_frac() {
  if (sp < 1) return;
  Cube& top = stack[sp - 1];
  int32_t e = tfloat_exp(top);
  if (top.t[HDR_TYPE] != VT_TFLOAT || e >= 0) {
    top = float_zero();
  } else if (e >= -(TF_MANT_TRITS - 1)) {
    frac_in_place(top, e);
  }
}

// m x 3^e as an integer: the mantissa trits moved by e places inside the 24 value trits,
// which is the product wrapped modulo 3^24 (and the nearest integer for e < 0).
void op_trunc() {
  if (sp < 1 || stack[sp - 1].t[HDR_TYPE] != VT_TFLOAT) return;
  Cube& top = stack[sp - 1];
  int32_t e = tfloat_exp(top);
  Cube r{};
  for (int k = 0; k < TF_MANT_TRITS; ++k) {
    int place = k + e;
    if (place >= 0 && place < VALUE_TRITS) r.t[place] = top.t[k];
  }
  cube_set_int_header(r);
  top = r;
}

void op_isinf() {
  Cube x = pop();
  int32_t e = tfloat_exp(x);
  bool inf = x.t[HDR_TYPE] == VT_TFLOAT && (e < -TF_INF_EXP || e > TF_INF_EXP);
  push_int(inf ? 1 : -1);
}

void op_isnan() {
  Cube x = pop();
  bool nan = x.t[HDR_TYPE] == VT_TFLOAT && mant_is_zero(x) && tfloat_exp(x) != 0;
  push_int(nan ? 1 : -1);
}

const OpReg ops[] = {
    {Op::FRAC, op_frac},
    {Op::TRUNC, op_trunc},
    {Op::LERP, op_lerp},
    {Op::HYPOT, op_hypot},
    {Op::ATAN2, op_atan2},
    {Op::COPYSIGN, op_copysign},
    {Op::FMOD, op_fmod},
    {Op::ISINF, op_isinf},
    {Op::ISNAN, op_isnan},
    {Op::ROUND, op_real_to_int<round_away>},
    {Op::FLOOR, op_real_to_int<round_down>},
    {Op::CEIL, op_real_to_int<round_up>},
    {Op::SQRT, op_real_to_int<sqrt_rounded>},
    {Op::ABS, op_real_to_int<abs_truncated>},
    {Op::SIN, op_real_to_int<milli_sin>},
    {Op::COS, op_real_to_int<milli_cos>},
    {Op::TAN, op_real_to_int<milli_tan>},
    {Op::LOG, op_real_to_int<milli_log>},
    {Op::RANDOM, op_random},
};

}  // namespace

const OpFamily family_math = make_family("math", ops);
