#pragma once
// The plain-integer meaning of ADD, SUB, MUL and the relations, the one copy that the opcode
// bodies (isa/arith.cpp, isa/compare.cpp) and every fast tier (the fused runs of
// engine/exec_loop.cpp, engine/fast/region_run.cpp, engine/fast/call_code.cpp) call: whoever
// changes what one of these opcodes computes on plain integers changes it here. Below them,
// MOD, NEG, TSHL, TSHR, NOT, AND and OR on plain integers as the register code runs them
// (engine/fast/region_run.cpp); their bodies compute on the trits and must agree.
#include <algorithm>
#include <array>
#include <cstdint>

#include "core/cube.h"
#include "core/opcodes.h"
#include "core/strpool.h"
#include "core/tfloat.h"

// The plain integer path of the binary arithmetic and comparison opcodes, shared by their
// bodies and by the execution loop's fused runs: the result that the body computes when it
// takes that path and writes no message. Each test returns false when the body's own path
// must run instead (strings, floats, bytes outside one trit, type or overflow warnings).
namespace int_path {

// The opcodes of the path as ints, for the switches of engine/fast/ only: code elsewhere names
// them through Op.
constexpr int ADD = op_num(Op::ADD), SUB = op_num(Op::SUB), MUL = op_num(Op::MUL);
constexpr int EQ = op_num(Op::EQ), NEQ = op_num(Op::NEQ), GT = op_num(Op::GT), LT = op_num(Op::LT),
              GTE = op_num(Op::GTE), LTE = op_num(Op::LTE);

inline bool is_relation(int op) {
  return op == op_num(Op::EQ) || op == op_num(Op::NEQ) || op == op_num(Op::GT) || op == op_num(Op::LT) ||
         op == op_num(Op::GTE) || op == op_num(Op::LTE);
}
inline bool is_binop(int op) {
  return op == op_num(Op::ADD) || op == op_num(Op::SUB) || op == op_num(Op::MUL) || is_relation(op);
}

inline bool relation_holds(int op, int64_t x, int64_t y) {
  switch (op) {
    case op_num(Op::EQ):
      return x == y;
    case op_num(Op::NEQ):
      return x != y;
    case op_num(Op::GT):
      return x > y;
    case op_num(Op::LT):
      return x < y;
    case op_num(Op::GTE):
      return x >= y;
    default:
      return x <= y;
  }
}

// The handle test of the arithmetic and comparison opcodes, on a valid cube whose value is v.
inline bool maybe_string(const Cube& c, int64_t v) {
  return cube_high_trits_set(c) && str_is_handle_strict(v);
}

// Whether the valid cubes a and b both hold string handles; out of line, since the fast
// paths ask it only of values beyond 3^19 / 2.
bool both_handles(const Cube& a, const Cube& b);

// A relation on valid integer cubes: the highest differing trit orders them, unless both
// are strings, which compare by their bytes.
[[gnu::always_inline]] inline bool relation(int op, const Cube& a, const Cube& b, int64_t& r) {
  int order;
  if (!cube_valid_order(a, b, order)) return false;
  if (cube_high_trits_set(a) && cube_high_trits_set(b) && both_handles(a, b)) return false;
  r = relation_holds(op, order, 0) ? 1 : -1;
  return true;
}

// binop for a relation op, for callers that know op is one. Forced inline: the fused runs
// that branch on a relation spend most of their time in it.
[[gnu::always_inline]] inline bool relation_binop(int op, const Cube& a, const Cube& b, int64_t& r) {
  if (tfloat_is_float(a) || tfloat_is_float(b)) return false;
  return relation(op, a, b, r);
}

// binop for ADD, SUB or MUL, for callers that know op is one of them.
inline bool arith_binop(int op, const Cube& a, const Cube& b, int64_t& r) {
  if (tfloat_is_float(a) || tfloat_is_float(b)) return false;
  int64_t x, y;
  if (!cube_valid_int(a, x) || !cube_valid_int(b, y)) return false;
  if (op == op_num(Op::ADD)) {
    if (maybe_string(a, x) || maybe_string(b, y)) return false;
    r = cube_wrap_near(x + y);
    return true;
  }
  if (a.t[HDR_TYPE] != VT_NUMBER || b.t[HDR_TYPE] != VT_NUMBER) return false;
  if (op == op_num(Op::SUB)) {
    r = cube_wrap_near(x - y);
    return true;
  }
  __int128 p = static_cast<__int128>(x) * y;
  if (p > CUBE_INT_MAX || p < -CUBE_INT_MAX) return false;  // the overflow warning
  r = static_cast<int64_t>(p);
  return true;
}

// The integer result of a binary opcode on a and b (b was on top), when its body would take
// the plain integer path and write no message; false when the body itself must run
// (strings, floats, bytes outside one trit, type or overflow warnings).
inline bool binop(int op, const Cube& a, const Cube& b, int64_t& r) {
  if (is_relation(op)) return relation_binop(op, a, b, r);
  return arith_binop(op, a, b, r);
}

// binop with b a plain integer immediate k (valid trits, integer header, |k| below the
// string handle floor), which needs neither conversion nor any test of its own.
inline bool binop_imm(int op, const Cube& a, int64_t k, int64_t& r) {
  int64_t x;
  if (tfloat_is_float(a) || !cube_valid_int(a, x)) return false;
  if (is_relation(op)) {
    r = relation_holds(op, x, k) ? 1 : -1;
    return true;
  }
  if (op == op_num(Op::ADD)) {
    if (maybe_string(a, x)) return false;
    r = cube_wrap_near(x + k);
    return true;
  }
  if (a.t[HDR_TYPE] != VT_NUMBER) return false;
  if (op == op_num(Op::SUB)) {
    r = cube_wrap_near(x - k);
    return true;
  }
  __int128 p = static_cast<__int128>(x) * k;
  if (p > CUBE_INT_MAX || p < -CUBE_INT_MAX) return false;  // the overflow warning
  r = static_cast<int64_t>(p);
  return true;
}

// Whether c is such an immediate (its value into k).
inline bool plain_immediate(const Cube& c, int64_t& k) {
  int64_t v;
  if (!cube_valid_int(c, v) || tfloat_is_float(c) || c.t[HDR_TYPE] != VT_NUMBER) return false;
  if (v <= -STR_HANDLE_FLOOR || v >= STR_HANDLE_FLOOR) return false;
  k = v;
  return true;
}

// ADD or SUB of a plain immediate +1 or -1 to the cube c in place, by the trit step;
// false when the opcode's body must run.
inline bool unit_step(int op, int64_t k, Cube& c) {
  if (tfloat_is_float(c)) return false;
  if (op == op_num(Op::SUB)) {
    if (c.t[HDR_TYPE] != VT_NUMBER) return false;
    k = -k;
  } else if (cube_high_trits_set(c) && str_is_handle_strict(cube_to_int(c))) {
    return false;  // a handle, or a cube that is not valid and so takes the body anyway
  }
  return cube_step_valid(c, static_cast<int>(k));
}

// ---- The remainder, negation, trit shifts and truth operators on plain integers ----------
// Each takes valid cube integers (|x| at most CUBE_INT_MAX) and gives the integer the body
// pushes for them; none writes a message, so none has a way out except MOD by zero.

// As ints for engine/fast/ only, as above.
constexpr int MOD = op_num(Op::MOD), NEG = op_num(Op::NEG), TSHL = op_num(Op::TSHL), TSHR = op_num(Op::TSHR),
              NOT = op_num(Op::NOT), AND = op_num(Op::AND), OR = op_num(Op::OR);

// 3^k for k = 0..VALUE_TRITS.
constexpr auto POW3 = [] {
  std::array<int64_t, VALUE_TRITS + 1> p{};
  p[0] = 1;
  for (int k = 1; k <= VALUE_TRITS; ++k) p[k] = 3 * p[k - 1];
  return p;
}();

// MOD for y not 0 (a zero divisor pushes nothing: the body's own case): the balanced
// remainder, within half of |y|.
inline int64_t mod_int(int64_t x, int64_t y) {
  int64_t q, r;
  int_divmod_nearest(x, y, q, r);
  return r;
}

// NEG: every trit negated; the balanced range is symmetric, so nothing wraps.
inline int64_t neg_int(int64_t x) { return -x; }

// The places the shifts move by for a count n: n itself from 1 to 23, else none.
inline int shift_places(int64_t n) { return n >= 1 && n < VALUE_TRITS ? static_cast<int>(n) : 0; }

// TSHL: times 3^s, the trits pushed past the top lost. The trits that stay are the balanced
// remainder of x by 3^(24-s), which moved up cannot leave the range.
inline int64_t tshl_int(int64_t x, int64_t n) {
  const int s = shift_places(n);
  int64_t p;
  if (!__builtin_mul_overflow(x, POW3[s], &p) && p <= CUBE_INT_MAX && p >= -CUBE_INT_MAX) [[likely]]
    return p;
  return mod_int(x, POW3[VALUE_TRITS - s]) * POW3[s];
}

// TSHR: the trits below s dropped, which is x divided by 3^s rounded to the nearest (3^s is
// odd, so there is no tie).
inline int64_t tshr_int(int64_t x, int64_t n) {
  int64_t q, r;
  // The common counts divide by a constant, which needs no division instruction.
  switch (shift_places(n)) {
    case 0:
      return x;
    case 1:
      int_divmod_nearest(x, 3, q, r);
      return q;
    case 2:
      int_divmod_nearest(x, 9, q, r);
      return q;
    default:
      int_divmod_nearest(x, POW3[shift_places(n)], q, r);
      return q;
  }
}

// The truth of a valid integer: its top non-zero trit, which is its sign.
inline int64_t truth(int64_t x) { return (x > 0) - (x < 0); }
inline int64_t not_int(int64_t x) { return -truth(x); }
inline int64_t and_int(int64_t x, int64_t y) { return std::min(truth(x), truth(y)); }
inline int64_t or_int(int64_t x, int64_t y) { return std::max(truth(x), truth(y)); }

}  // namespace int_path
