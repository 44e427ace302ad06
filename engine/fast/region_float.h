#pragma once
// Float registers and the float instructions the register code runs inline (the rest is in
// region_float.cpp). A float register holds its cube's mantissa and exponent as one word
// (tf_parts) and, from bit 48 up, a code of its header: zero for the header (0, 2, 0) that
// every float operation makes, so a result needs no code of its own. The headers kept are
// those of trits, the value type also TFLOAT's 2: a literal as the compiler writes it is
// (-1, 1, 1), typed (-1, 2, 1).
#include "core/strpool.h"
#include "core/tfloat.h"
#include "engine/fast/region_code.h"

namespace region_code::float_reg {

// The code of a header: each byte moved to start at 0, the type taking four places.
constexpr int header_code(int layer, int type, int kind) {
  return ((layer + 1) * 4 + (type + 1)) * 3 + (kind + 1);
}
constexpr int MADE_CODE = header_code(LAYER_PLAIN, VT_TFLOAT, TF_KIND);
// A literal's code typed, less its kind's place.
constexpr int TYPED_LITERAL_CODE = header_code(LAYER_FLOAT_MARK, VT_TFLOAT, -1);
constexpr int64_t MANT_MOD = 2 * TF_MANT_MAX + 1;

[[gnu::always_inline]] inline int code_of(int64_t r) {
  return static_cast<int>(static_cast<uint64_t>(r) >> TF_PARTS_TAG_SHIFT) ^ MADE_CODE;
}
[[gnu::always_inline]] inline int64_t with_code(int64_t parts, int code) {
  return parts | static_cast<int64_t>(code ^ MADE_CODE) << TF_PARTS_TAG_SHIFT;
}
// The cube's own value, which the string tests read.
[[gnu::always_inline]] inline int64_t value_of(int64_t r) {
  return tf_parts_mant(r) + tf_parts_exp(r) * MANT_MOD;
}
// tfloat_typed's header: a literal's value type reads TFLOAT.
[[gnu::always_inline]] inline int typed(int code) {
  return code / 12 == 0 ? TYPED_LITERAL_CODE + code % 3 : code;
}

// Bits of Insn::takes: which operands are floats.
constexpr uint8_t A_FLOAT = 1, B_FLOAT = 2;

// An operand as a float: an integer's is tfloat_new of it, with the header floats are made with.
[[gnu::always_inline]] inline int64_t as_float(int64_t r, bool fl) {
  return fl ? r : tfloat_int_view_parts(r);
}
// Its value as the string tests read it: a float cube's, or the integer.
[[gnu::always_inline]] inline int64_t raw_of(int64_t r, bool fl) { return fl ? value_of(r) : r; }

}  // namespace region_code::float_reg

namespace region_code {

// ADD (negate false) and SUB of registers x and y whose kinds takes gives, into out: ADD
// joins when either cube's value is a string's handle (no value is one while there are no
// strings), and false leaves it to the cells.
[[gnu::always_inline]] inline bool float_sum(int64_t x, int64_t y, uint8_t takes, bool negate, int64_t& out) {
  using namespace float_reg;
  const bool fa = takes & A_FLOAT, fb = takes & B_FLOAT;
  if (!negate && str_count != 0 &&
      (str_is_handle_strict(raw_of(x, fa)) || str_is_handle_strict(raw_of(y, fb)))) [[unlikely]]
    return false;
  const int64_t ax = as_float(x, fa), ay = as_float(y, fb);
  // A new float's header code is zero: the tags of the operands are no part of it.
  if (const int64_t quick = tfloat_quick::sum(ax, ay, negate); quick != tfloat_quick::NOT_QUICK) [[likely]] {
    out = quick;
    return true;
  }
  const int which = tfloat_parts_add(ax, ay, negate, out);
  if (which != TF_SUM_NEW) [[unlikely]]
    out = with_code(out,
                    typed(which == TF_SUM_A ? (fa ? code_of(x) : MADE_CODE) : (fb ? code_of(y) : MADE_CODE)));
  return true;
}

[[gnu::always_inline]] inline int64_t float_mul(int64_t x, int64_t y, uint8_t takes) {
  using namespace float_reg;
  const int64_t ax = as_float(x, takes & A_FLOAT), ay = as_float(y, takes & B_FLOAT);
  if (const int64_t quick = tfloat_quick::mul(ax, ay); quick != tfloat_quick::NOT_QUICK) [[likely]]
    return quick;
  return tfloat_parts_mul(ax, ay);
}

// Relation rel (less EQ) with a float operand, as +1 or -1 by the order of the values; 0
// for two strings, which compare by their text in the cells.
[[gnu::always_inline]] inline int64_t float_relation(int64_t x, int64_t y, uint8_t takes, uint8_t rel) {
  using namespace float_reg;
  const bool fa = takes & A_FLOAT, fb = takes & B_FLOAT;
  if (str_count != 0 && str_is_handle_strict(raw_of(x, fa)) && str_is_handle_strict(raw_of(y, fb)))
      [[unlikely]]
    return 0;
  int order = fa && fb ? tfloat_quick::order(x, y) : tfloat_quick::NO_ORDER;
  if (order == tfloat_quick::NO_ORDER) [[unlikely]]
    order = tfloat_order_of(fa ? tf_parts_mant(x) : x, fa ? tf_parts_exp(x) : 0, fb ? tf_parts_mant(y) : y,
                            fb ? tf_parts_exp(y) : 0);
  return int_path::relation_holds(rel + EQ, order, 0) ? 1 : -1;
}

[[gnu::always_inline]] inline bool run_float_sum(int64_t* R, const Insn& in, bool negate) {
  int64_t out;
  if (!float_sum(R[in.a], R[in.b], in.takes, negate, out)) [[unlikely]]
    return false;
  R[in.dst] = out;
  return true;
}

[[gnu::always_inline]] inline void run_float_mul(int64_t* R, const Insn& in) {
  R[in.dst] = float_mul(R[in.a], R[in.b], in.takes);
}

// R_TOFLT; false past a mantissa's reach, where TOFLT's body drops the low trits.
[[gnu::always_inline]] inline bool run_toflt(int64_t* R, const Insn& in) {
  const int64_t v = R[in.a];
  if (v < -TF_MANT_MAX || v > TF_MANT_MAX) [[unlikely]]
    return false;
  R[in.dst] = tfloat_int_view_parts(v);
  return true;
}

[[gnu::always_inline]] inline bool run_float_set(int64_t* R, const Insn& in) {
  const int64_t r = float_relation(R[in.a], R[in.b], in.takes, in.rel);
  if (r == 0) [[unlikely]]
    return false;
  R[in.dst] = r;
  return true;
}

}  // namespace region_code
