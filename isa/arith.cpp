// Arithmetic opcodes: the four operations with their float and string paths, the divisions
// with their zero-divisor rules, powers, minimum and maximum, number theory, and the
// fixed-width names, which all wrap like every cube integer.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/cube.h"
#include "core/machine.h"
#include "core/reports.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "isa/dispatch.h"
#include "isa/family.h"
#include "isa/int_path.h"
#include "isa/numeric.h"

namespace {

// A join keeps at most this many bytes (the reach of the dispatcher's 65,536-byte buffer).
constexpr int64_t JOIN_MAX = 65535;

constexpr int POW_STEPS_MAX = 40;  // beyond this the product has long wrapped anyway
constexpr int64_t FACT_ARG_MAX = 20;

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

bool either_float(const Cube& a, const Cube& b) { return tfloat_is_float(a) || tfloat_is_float(b); }
bool both_float(const Cube& a, const Cube& b) { return tfloat_is_float(a) && tfloat_is_float(b); }

// One side of a join: a pool string's bytes, or the number text written into text.
struct JoinPart {
  const char* p;
  int64_t n;
};

// The part of an operand whose value is v, cut to room bytes.
[[gnu::always_inline]] inline JoinPart join_part(const Cube& c, int64_t v, char* text, int64_t room) {
  JoinPart part{text, 0};
  if (str_is_handle_strict(v)) {
    int32_t idx = str_index(v);
    part = JoinPart{str_bytes(idx), str_lengths[idx]};
  } else if (tfloat_is_float(c)) {
    part.n = number_text(c, text, NUMBER_TEXT_ROOM);
  } else {
    part.n = decimal_text(v, text);
  }
  if (part.n > room) part.n = room;
  return part;
}

// The join of a and b, whose values are va and vb. Both parts are read first; then the pops
// operands still on the stack leave it, since a collection inside the store must not count
// them as roots. str_new_pair takes pool parts aside itself before anything that may
// collect; otherwise the joined bytes go straight into the pool. A long left string that is
// not cut is left to the pool to copy (str_new_join).
void join_strings(const Cube& a, int64_t va, const Cube& b, int64_t vb, int32_t pops) {
  char text_a[NUMBER_TEXT_ROOM], text_b[NUMBER_TEXT_ROOM];
  int64_t h;
  if (str_is_handle_strict(va) && str_lengths[str_index(va)] >= STR_DEFER_MIN &&
      str_lengths[str_index(va)] <= JOIN_MAX) {
    const int32_t left = str_index(va);
    JoinPart pb = join_part(b, vb, text_b, JOIN_MAX - str_lengths[left]);
    sp -= pops;
    h = str_new_join(left, pb.p, pb.n);
  } else {
    JoinPart pa = join_part(a, va, text_a, JOIN_MAX);
    JoinPart pb = join_part(b, vb, text_b, JOIN_MAX - pa.n);
    sp -= pops;
    h = str_new_pair(pa.p, pa.n, pb.p, pb.n);
  }
  // Two operands have just left the stack, so the result has room, and a handle lies in
  // the cube range.
  cube_store_int(stack[sp++], h < 0 ? 0 : h);
}

// The plain integer path of ADD, SUB, MUL in place on the two top cells; false when the
// body's full path must run. The opcode is a template argument so that each body's copy
// keeps only its own tests.
template <Op O>
bool int_op_in_place() {
  int64_t r;
  if (sp < 2 || !int_path::arith_binop(op_num(O), stack[sp - 2], stack[sp - 1], r)) return false;
  --sp;
  cube_store_int(stack[sp - 1], r);
  return true;
}

// ADD on the two top cells when both are valid integer cubes: the sum in place, as the
// integer path gives it, or the join when either is a string, decoded once for both tests.
// False when the full body must run (floats, bytes outside one trit, a short stack).
bool add_in_place() {
  if (sp < 2) return false;
  const Cube& top = stack[sp - 1];
  const Cube& below = stack[sp - 2];
  int64_t x, y;
  if (either_float(below, top) || !cube_valid_int(below, x) || !cube_valid_int(top, y)) return false;
  if (!int_path::maybe_string(below, x) && !int_path::maybe_string(top, y)) {
    --sp;
    cube_store_int(stack[sp - 1], cube_wrap_near(x + y));
    return true;
  }
  join_strings(below, x, top, y, 2);
  return true;
}

// ADD (Negate false) and SUB (true) of two floats with valid trits, in place on the two top
// cells; false when the full body must run (a short stack, other operands, bytes outside one
// trit, or for ADD a value that passes the string handle test, which joins).
template <bool Negate>
bool float_add_in_place() {
  if (sp < 2) return false;
  Cube& below = stack[sp - 2];
  const Cube& top = stack[sp - 1];
  int64_t x, y;
  if (!both_float(below, top) || !cube_valid_int(below, x) || !cube_valid_int(top, y)) return false;
  if (!Negate && (str_is_handle_strict(x) || str_is_handle_strict(y))) return false;
  tfloat_add_valid(below, below, x, top, y, Negate);
  --sp;
  return true;
}

// MUL of two floats with valid trits in place; false when the full body must run.
bool float_mul_in_place() {
  if (sp < 2) return false;
  Cube& below = stack[sp - 2];
  const Cube& top = stack[sp - 1];
  int64_t x, y;
  if (!both_float(below, top) || !cube_valid_int(below, x) || !cube_valid_int(top, y)) return false;
  tfloat_mul_valid(below, x, y);
  --sp;
  return true;
}

// ADD, SUB and MUL: their plain-integer path is isa/int_path.h, which every fast tier calls.
void op_add() {
  if (add_in_place() || float_add_in_place<false>()) return;
  Cube b = pop();
  Cube a = pop();
  int64_t va = cube_to_int(a), vb = cube_to_int(b);
  if (str_is_handle_strict(va) || str_is_handle_strict(vb)) return join_strings(a, va, b, vb, 0);
  if (both_float(a, b)) return push(tfloat_add_floats(a, b, false));
  if (either_float(a, b)) return push(tfloat_add(float_view(a), float_view(b)));
  push(cube_add(a, b));
}

void op_sub() {
  if (int_op_in_place<Op::SUB>() || float_add_in_place<true>()) return;
  Cube b = pop();
  Cube a = pop();
  if (both_float(a, b)) return push(tfloat_add_floats(a, b, true));
  if (either_float(a, b)) {
    Cube nb = float_view(b);
    mant_neg(nb);
    return push(tfloat_add(float_view(a), nb));
  }
  check_arith(a, b, "SUB");
  push(cube_sub(a, b));
}

ReportKind mul_overflow{"[경고] 정수 곱셈 오버플로"};
ReportKind div_zero{"0으로 나누기"};

void warn_mul_overflow(int64_t x, int64_t y) {
  if (x == 0 || y == 0 || abs64(y) <= CUBE_INT_MAX / abs64(x) || !report_may_print(mul_overflow)) return;
  fprintf(
      stderr,
      "[경고] 정수 곱셈 오버플로: %lld * %lld 가 ±141214768240 범위를 넘어 결과가 손상됩니다(자연 래핑)\n",
      static_cast<long long>(x), static_cast<long long>(y));
}

void op_mul() {
  if (int_op_in_place<Op::MUL>() || float_mul_in_place()) return;
  Cube b = pop();
  Cube a = pop();
  // The product reads no header, so two floats need no views.
  if (both_float(a, b)) return push(tfloat_mul(a, b));
  if (either_float(a, b)) return push(tfloat_mul(float_view(a), float_view(b)));
  check_arith(a, b, "MUL");
  warn_mul_overflow(cube_to_int(a), cube_to_int(b));
  push(cube_mul(a, b));
}

void report_div_zero() {
  print_stacktrace_capped(div_zero);
  push_int(0);
}

// DIV (Remainder false) and MOD (true) of two plain integers in place on the two top cells,
// the one result asked for (cube_divmod makes both cubes); false for the bodies' other cases:
// floats, bytes outside one trit, a zero divisor, and for DIV an operand that is no number or,
// traced, a separator (their warnings).
template <bool Remainder>
bool divmod_in_place() {
  if (sp < 2) return false;
  const Cube& a = stack[sp - 2];
  const Cube& b = stack[sp - 1];
  int64_t x, y, q, r;
  if (either_float(a, b) || !cube_valid_int(a, x) || !cube_valid_int(b, y) || y == 0) return false;
  if (!Remainder && (a.t[HDR_TYPE] != VT_NUMBER || b.t[HDR_TYPE] != VT_NUMBER ||
                     (trace_mode && (a.t[HDR_KIND] == KIND_U || b.t[HDR_KIND] == KIND_U))))
    return false;
  int_divmod_nearest(x, y, q, r);
  --sp;
  cube_store_int(stack[sp - 1], Remainder ? r : q);
  return true;
}

// Restated by the fused runs (engine/exec_loop.cpp) and the regions (engine/fast/region_run.cpp): a change of
// meaning here goes there too.
void op_div() {
  if (divmod_in_place<false>()) return;
  Cube b = pop();
  Cube a = pop();
  if (either_float(a, b)) {
    double y = real_value(b);
    if (y == 0.0) return report_div_zero();
    return push(tfloat_from_double(real_value(a) / y));
  }
  check_arith(a, b, "DIV");
  if (cube_is_zero(b)) return report_div_zero();
  push(cube_divmod(a, b).quot);
}

// MOD and NEG on plain integers are restated in isa/int_path.h, which the regions
// (engine/fast/region_run.cpp) call: a change of meaning here goes there too.
void op_mod() {
  if (divmod_in_place<true>()) return;
  Cube b = pop();
  Cube a = pop();
  if (either_float(a, b)) {
    double y = real_value(b);
    if (y == 0.0) return push_int(0);
    return push(tfloat_from_double(std::fmod(real_value(a), y)));
  }
  if (cube_is_zero(b)) return;
  push(cube_divmod(a, b).rem);
}

void op_neg() {
  Cube a = pop();
  if (!tfloat_is_float(a)) return push(cube_neg(a));
  mant_neg(a);
  push(a);
}

void op_pow() {
  Cube b = pop();
  Cube a = pop();
  if (either_float(a, b)) return push(tfloat_from_double(std::pow(real_value(a), real_value(b))));
  int64_t n = cube_to_int(b);
  if (n > POW_STEPS_MAX) n = POW_STEPS_MAX;
  Cube r = int_to_cube(1);
  for (int64_t i = 0; i < n; ++i) r = cube_mul(r, a);
  push(r);
}

// MIN (Larger false) and MAX (Larger true): the chosen operand as popped; ties give a.
template <bool Larger>
void op_min_max() {
  Cube b = pop();
  Cube a = pop();
  int c = cube_trit_compare(b, a);
  push((Larger ? c > 0 : c < 0) ? b : a);
}

// DIVMOD pushes quotient and remainder, FLOOR_DIV the quotient; a zero divisor pushes nothing.
template <bool WithRemainder>
void op_divmod() {
  Cube b = pop();
  Cube a = pop();
  if (cube_is_zero(b)) return;
  CubeDivmod d = cube_divmod(a, b);
  push(d.quot);
  if (WithRemainder) push(d.rem);
}

// The quotient, 0 for a zero divisor (cube_divmod gives it), no exactness test.
void op_exact_div() {
  Cube b = pop();
  Cube a = pop();
  push(cube_divmod(a, b).quot);
}

void op_ceil_div() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  if (b == 0) return;
  push_int((a + b - 1) / b);
}

int64_t gcd64(int64_t x, int64_t y) {
  x = abs64(x);
  y = abs64(y);
  while (y != 0) {
    int64_t r = x % y;
    x = y;
    y = r;
  }
  return x;
}

void op_gcd() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  push_int(gcd64(a, b));
}

void op_lcm() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  int64_t g = gcd64(a, b);
  if (g == 0) return push_int(0);
  push(cube_mul(int_to_cube(abs64(a) / g), int_to_cube(abs64(b))));
}

void op_sign() { push_int(cube_to_trit(pop())); }

void op_fact() {
  int64_t n = pop_int();
  if (n > FACT_ARG_MAX) n = FACT_ARG_MAX;
  Cube r = int_to_cube(1);
  for (int64_t k = 2; k <= n; ++k) r = cube_mul(r, int_to_cube(k));
  push(r);
}

// F(n) modulo 3^24 by doubling: the same residue as n wrapping additions, without n steps.
int64_t fib_wrapped(int64_t n) {
  using u128 = unsigned __int128;
  const uint64_t m = static_cast<uint64_t>(CUBE_MOD);
  uint64_t f = 0, g = 1;  // F(k), F(k+1)
  for (int bit = 62; bit >= 0; --bit) {
    uint64_t two_g = (2 * g + m - f) % m;
    uint64_t f2 = static_cast<uint64_t>(static_cast<u128>(f) * two_g % m);
    uint64_t g2 = static_cast<uint64_t>((static_cast<u128>(f) * f + static_cast<u128>(g) * g) % m);
    f = f2;
    g = g2;
    if ((n >> bit) & 1) {
      uint64_t next = (f + g) % m;
      f = g;
      g = next;
    }
  }
  return cube_wrap(static_cast<int64_t>(f));
}

void op_fib() {
  int64_t n = pop_int();
  push_int(n < 1 ? 0 : fib_wrapped(n));
}

void op_is_prime() {
  int64_t n = pop_int();
  if (n < 2) return push_int(-1);
  for (int64_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return push_int(-1);
  push_int(1);
}

// ADDOV and MULOV: the wrapped result, then the flag 0.
template <Cube (*Op)(const Cube&, const Cube&)>
void op_with_flag() {
  Cube b = pop();
  Cube a = pop();
  push(Op(a, b));
  push_int(0);
}

// In place on the two top cells: a's cell takes the low half, b's the high half.
void op_wide_mul() {
  if (sp < 2) {
    sp = 0;
    return;
  }
  CubePair w = wide_mul(stack[sp - 2], stack[sp - 1]);
  stack[sp - 2] = w.low;
  stack[sp - 1] = w.high;
}

const OpReg ops[] = {
    {Op::ADD, op_add},
    {Op::SUB, op_sub},
    {Op::MUL, op_mul},
    {Op::DIV, op_div},
    {Op::MOD, op_mod},
    {Op::NEG, op_neg},
    {Op::POW, op_pow},
    {Op::MIN, op_min_max<false>},
    {Op::MAX, op_min_max<true>},
    {Op::DIVMOD, op_divmod<true>},
    {Op::FLOOR_DIV, op_divmod<false>},
    {Op::CEIL_DIV, op_ceil_div},
    {Op::GCD, op_gcd},
    {Op::LCM, op_lcm},
    {Op::SIGN, op_sign},
    {Op::FACT, op_fact},
    {Op::FIB, op_fib},
    {Op::IS_PRIME, op_is_prime},
    {Op::SADD, op_cube_binary<cube_add>},
    {Op::SSUB, op_cube_binary<cube_sub>},
    {Op::SMUL, op_cube_binary<cube_mul>},
    {Op::ADDOV, op_with_flag<cube_add>},
    {Op::MULOV, op_with_flag<cube_mul>},
    {Op::WRAP_ADD, op_cube_binary<cube_add>},
    {Op::WRAP_MUL, op_cube_binary<cube_mul>},
    {Op::WIDE_MUL, op_wide_mul},
    {Op::EXACT_DIV, op_exact_div},
    {Op::LOCK, op_cube_binary<cube_add>},    // runs the body of SADD
    {Op::UNLOCK, op_cube_binary<cube_sub>},  // runs the body of SSUB
};

}  // namespace

const OpFamily family_arith = make_family("arith", ops);
