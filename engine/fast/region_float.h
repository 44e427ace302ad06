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
constexpr int header_code(int layer, int type, int kind) { return ((layer + 1) * 4 + (type + 1)) * 3 + (kind + 1); }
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
[[gnu::always_inline]] inline int64_t value_of(int64_t r) { return tf_parts_mant(r) + tf_parts_exp(r) * MANT_MOD; }
// tfloat_typed's header: a literal's value type reads TFLOAT.
[[gnu::always_inline]] inline int typed(int code) { return code / 12 == 0 ? TYPED_LITERAL_CODE + code % 3 : code; }

// Bits of Insn::takes: which operands are floats.
constexpr uint8_t A_FLOAT = 1, B_FLOAT = 2;

// An operand as a float: an integer's is tfloat_new of it, with the header floats are made with.
[[gnu::always_inline]] inline int64_t as_float(int64_t r, bool fl) { return fl ? r : tfloat_int_view_parts(r); }
// Its value as the string tests read it: a float cube's, or the integer.
[[gnu::always_inline]] inline int64_t raw_of(int64_t r, bool fl) { return fl ? value_of(r) : r; }

}  // namespace region_code::float_reg

namespace region_code {

// ADD (negate false) and SUB: ADD joins when either cube's value is a string's handle (no
// value is one while there are no strings).
[[gnu::always_inline]] inline bool run_float_sum(int64_t* R, const Insn& in, bool negate) {
  using namespace float_reg;
  const bool fa = in.takes & A_FLOAT, fb = in.takes & B_FLOAT;
  const int64_t x = R[in.a], y = R[in.b];
  if (!negate && str_count != 0 &&
      (str_is_handle_strict(raw_of(x, fa)) || str_is_handle_strict(raw_of(y, fb)))) [[unlikely]]
    return false;
  int64_t out;
  const int which = tfloat_parts_add(as_float(x, fa), as_float(y, fb), negate, out);
  if (which != TF_SUM_NEW) [[unlikely]]
    out = with_code(out, typed(which == TF_SUM_A ? (fa ? code_of(x) : MADE_CODE) : (fb ? code_of(y) : MADE_CODE)));
  R[in.dst] = out;
  return true;
}

[[gnu::always_inline]] inline void run_float_mul(int64_t* R, const Insn& in) {
  using namespace float_reg;
  R[in.dst] = tfloat_parts_mul(as_float(R[in.a], in.takes & A_FLOAT), as_float(R[in.b], in.takes & B_FLOAT));
}

// A relation with a float operand: the order of the values; two strings compare by text.
[[gnu::always_inline]] inline bool run_float_set(int64_t* R, const Insn& in) {
  using namespace float_reg;
  const bool fa = in.takes & A_FLOAT, fb = in.takes & B_FLOAT;
  const int64_t x = R[in.a], y = R[in.b];
  if (str_count != 0 && str_is_handle_strict(raw_of(x, fa)) && str_is_handle_strict(raw_of(y, fb))) [[unlikely]]
    return false;
  const int order = tfloat_order_of(fa ? tf_parts_mant(x) : x, fa ? tf_parts_exp(x) : 0, fb ? tf_parts_mant(y) : y,
                                    fb ? tf_parts_exp(y) : 0);
  R[in.dst] = int_path::relation_holds(in.rel + EQ, order, 0) ? 1 : -1;
  return true;
}

}  // namespace region_code
