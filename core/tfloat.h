#pragma once
#include <array>
#include <cstdint>

#include "core/cube.h"

// Ternary floats: a balanced mantissa in trits 0..17 and a balanced exponent in trits
// 18..23 of one cube; the value is mantissa x 3^exponent. Floats made here carry the
// header (0, 2, 0) and are in normal form: trit 17 non-zero, or mantissa and exponent zero.

constexpr int TF_MANT_TRITS = 18;
constexpr int TF_EXP_TRITS = 6;
constexpr int TF_EXP_BASE = TF_MANT_TRITS;  // first exponent trit
constexpr int64_t TF_MANT_MAX = 193710244;  // (3^18 - 1) / 2
constexpr int32_t TF_EXP_MAX = 364;         // (3^6 - 1) / 2
constexpr int8_t TF_KIND = KIND_OPCODE;     // the kind byte floats are made with

Cube tfloat_new(int64_t m, int32_t e);
// Nearest float to x. NaN gives the zero float; an infinity or a magnitude beyond the
// largest float saturates at the largest float of that sign.
Cube tfloat_from_double(double x);
double tfloat_to_double(const Cube& f);
Cube tfloat_add(const Cube& a, const Cube& b);
Cube tfloat_mul(const Cube& a, const Cube& b);
void tfloat_normalize(Cube& f);
int mant_is_zero(const Cube& f);
void mant_neg(Cube& f);
int64_t tfloat_mant_to_long(const Cube& f);
// Balanced value of the exponent trits.
int32_t tfloat_exp(const Cube& f);
// Warnings for the operands of an integer arithmetic opcode; changes nothing.
void check_arith(const Cube& a, const Cube& b, const char* label);

// The arithmetic opcodes take a cube as a float when its value type is TFLOAT or its layer
// marks a compiler float literal.
inline bool tfloat_is_float(const Cube& c) {
  return c.t[HDR_TYPE] == VT_TFLOAT || c.t[HDR_LAYER] == LAYER_FLOAT_MARK;
}

// A float operand as the operations take it: a compiler literal typed as TFLOAT.
Cube tfloat_typed(const Cube& c);
// tfloat_add of two float operands as tfloat_typed gives them, b's mantissa negated when
// negate_b (subtraction).
Cube tfloat_add_floats(const Cube& a, const Cube& b, bool negate_b);

// tfloat_add_floats of float operands whose value trits are all -1, 0 or +1 and whose
// integer values are va and vb, written into r, which may be a or b.
void tfloat_add_valid(Cube& r, const Cube& a, int64_t va, const Cube& b, int64_t vb, bool negate_b);
// tfloat_mul of such floats, from their integer values, written into r.
void tfloat_mul_valid(Cube& r, int64_t va, int64_t vb);
// -1, 0 or 1 as the value of a is below, equal to or above that of b, each given by the
// integer value of a cube with valid trits and whether it is read as a float (else it is that
// integer): the order of tfloat_to_double of a float and the double of an integer, without
// computing either.
int tfloat_order_valid(int64_t va, bool a_float, int64_t vb, bool b_float);

// A float's fields in one word, as the operations below take and make them: the mantissa
// in the low 32 bits, the exponent moved up by TF_EXP_MAX in the 16 above. Bits 48 up are
// the caller's: the operations read none of them and leave them zero. A caller that keeps
// floats so converts to the cube's value, and to trits, only when it stores them.
constexpr int TF_PARTS_TAG_SHIFT = 48;
inline int64_t tf_parts(int64_t m, int64_t e) {
  return static_cast<int64_t>(static_cast<uint64_t>(e + TF_EXP_MAX) << 32 | static_cast<uint32_t>(m));
}
inline int64_t tf_parts_mant(int64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p)); }
inline int64_t tf_parts_exp(int64_t p) {
  return static_cast<int64_t>(static_cast<uint64_t>(p) >> 32 & 0xFFFF) - TF_EXP_MAX;
}
// The fields of a float whose 24 value trits are valid and have the integer value v, and
// that value from the fields.
int64_t tfloat_parts_of_value(int64_t v);
int64_t tfloat_value_of_parts(int64_t p);
// tfloat_new(x, 0), the float an integer operand is taken as.
int64_t tfloat_int_view_parts(int64_t x);
// tfloat_mul_valid's product.
int64_t tfloat_parts_mul(int64_t a, int64_t b);
// Which float tfloat_add_valid makes: a new one (TF_SUM_NEW, its fields in out), a unchanged
// (TF_SUM_A, out = a's fields) or b (TF_SUM_B, out = b's, its mantissa negated when
// negate_b); a or b keep their own header, a literal's typed as TFLOAT.
constexpr int TF_SUM_NEW = 0, TF_SUM_A = 1, TF_SUM_B = 2;
int tfloat_parts_add(int64_t a, int64_t b, bool negate_b, int64_t& out);
// tfloat_to_double of the float of fields p.
double tfloat_parts_to_double(int64_t p);
// DIV's quotient of x by y, each a float's fields where its flag says so and an integer
// otherwise, as the parts of tfloat_from_double(x / y) of their doubles, computed without
// the conversions' steps; false where that cannot be told apart from the steps' answer (then
// the steps give it) and for a zero.
bool tfloat_parts_quotient(int64_t x, bool x_float, int64_t y, bool y_float, int64_t& out);
// tfloat_order_valid of values m_a x 3^e_a and m_b x 3^e_b (an integer's exponent is 0).
int tfloat_order_of(int64_t ma, int64_t ea, int64_t mb, int64_t eb);

// The common cases of the three, inline for callers that make many floats: normal operands
// (trit 17 non-zero) and a normal result of the exponent's field. Each gives NOT_QUICK where
// the case is not one of them, and the caller then takes the full operation.
namespace tfloat_quick {
constexpr int64_t NOT_QUICK = -1;  // no float's fields: those are never negative
constexpr int NO_ORDER = 2;

constexpr uint64_t pow3(int k) { return k == 0 ? 1 : 3 * pow3(k - 1); }
// The largest magnitude whose balanced digits stop below place k.
constexpr int64_t below_place(int k) { return static_cast<int64_t>((pow3(k) - 1) / 2); }
constexpr int64_t TOP_TRIT_FLOOR = below_place(TF_MANT_TRITS - 1);

// Division of an offset mantissa by 3^d as one multiply and shift (see tfloat.cpp), and
// the offset of the digits that remain.
struct MantissaDrop {
  uint64_t magic;
  uint64_t shift;
  int64_t offset;
};
extern const std::array<MantissaDrop, TF_MANT_TRITS> mantissa_drop;
// The same, each field in a row of its own, for code that indexes them by d. The offsets
// come first, so a row read one past its end reads a value no offset has.
struct MantissaDropRows {
  int64_t offset[TF_MANT_TRITS];
  uint64_t magic[TF_MANT_TRITS];
  uint64_t shift[TF_MANT_TRITS];
};
extern const MantissaDropRows mantissa_drop_rows;

// x (|x| <= (3^40 - 1) / 2) with its low D balanced digits dropped, rounded to the nearest:
// offset so that its digits are plain ones, a floor division by a constant.
template <int D>
[[gnu::always_inline]] inline int64_t drop_digits(int64_t x) {
  const uint64_t u = static_cast<uint64_t>(x) + static_cast<uint64_t>(below_place(40));
  return static_cast<int64_t>(u / pow3(D)) - below_place(40 - D);
}

[[gnu::always_inline]] inline bool normal_nonzero(int64_t m) {
  const int64_t size = m < 0 ? -m : m;
  return size > TOP_TRIT_FLOOR && size <= TF_MANT_MAX;
}

// Tables of tfloat.cpp: the fewest balanced digits a magnitude of each bit length can need,
// and the powers of three up to 3^18.
extern const std::array<int8_t, 64> digits_by_bits;
extern const std::array<int64_t, TF_MANT_TRITS + 1> pow3_table;

// tfloat_parts_add's new float when the operands are non-zero and less than 18 places apart
// and the exponent stays inside its field: a carry out of the top place drops one more
// digit, a sum that cancels top digits is moved up until its trit 17 is non-zero.
[[gnu::always_inline]] inline int64_t sum(int64_t a, int64_t b, bool negate_b) {
  const int64_t ma = tf_parts_mant(a), ea = tf_parts_exp(a), eb = tf_parts_exp(b);
  const int64_t mb = negate_b ? -tf_parts_mant(b) : tf_parts_mant(b);
  if (ma == 0 || mb == 0) return NOT_QUICK;
  const bool a_high = ea >= eb;
  const int64_t d = a_high ? ea - eb : eb - ea;
  if (d >= TF_MANT_TRITS) return NOT_QUICK;
  const MantissaDrop& m = mantissa_drop[static_cast<size_t>(d)];
  const uint64_t u = static_cast<uint64_t>((a_high ? mb : ma) + TF_MANT_MAX);
  int64_t s = (a_high ? ma : mb) + static_cast<int64_t>((u * m.magic) >> m.shift) - m.offset;
  int64_t e = a_high ? ea : eb;
  const int64_t size = s < 0 ? -s : s;
  if (size > TOP_TRIT_FLOOR) [[likely]] {
    if (size > TF_MANT_MAX) {
      if (e == TF_EXP_MAX) return NOT_QUICK;
      s = drop_digits<1>(s), ++e;
    }
    return tf_parts(s, e);
  }
  // Most sums that cancel lose one digit.
  if (3 * size > TOP_TRIT_FLOOR) return e == -TF_EXP_MAX ? NOT_QUICK : tf_parts(3 * s, e - 1);
  if (s == 0) return tf_parts(0, 0);
  const uint64_t mag = static_cast<uint64_t>(size);
  const int n = digits_by_bits[static_cast<size_t>(64 - __builtin_clzll(mag))];
  const int shift =
      TF_MANT_TRITS - (mag > static_cast<uint64_t>(pow3_table[static_cast<size_t>(n)] / 2) ? n + 1 : n);
  if (e - shift < -TF_EXP_MAX) return NOT_QUICK;
  return tf_parts(s * pow3_table[static_cast<size_t>(shift)], e - shift);
}

// tfloat_parts_mul of normal operands whose product's exponent stays inside its field: a
// product of 34 to 36 digits, whose size picks the digits dropped.
[[gnu::always_inline]] inline int64_t mul(int64_t a, int64_t b) {
  const int64_t p = tf_parts_mant(a) * tf_parts_mant(b), e = tf_parts_exp(a) + tf_parts_exp(b);
  const int64_t size = p < 0 ? -p : p;
  if (size <= below_place(33) || e < -TF_EXP_MAX - 16 || e > TF_EXP_MAX - 18) return NOT_QUICK;
  if (size > below_place(35)) return tf_parts(drop_digits<18>(p), e + 18);
  if (size > below_place(34)) return tf_parts(drop_digits<17>(p), e + 17);
  return tf_parts(drop_digits<16>(p), e + 16);
}

// tfloat_order_of two floats, each zero or normal: a normal float of a higher exponent has
// the larger magnitude, so (exponent, magnitude) with the sign is one integer in the values'
// order.
[[gnu::always_inline]] inline int64_t order_key(int64_t p) {
  const int64_t m = tf_parts_mant(p);
  const int64_t key = static_cast<int64_t>(static_cast<uint64_t>(p) >> 32 & 0xFFFF) << 32 | (m < 0 ? -m : m);
  return m < 0 ? -key : (m == 0 ? 0 : key);
}
[[gnu::always_inline]] inline int order(int64_t a, int64_t b) {
  const int64_t ma = tf_parts_mant(a), mb = tf_parts_mant(b);
  if ((ma != 0 && !normal_nonzero(ma)) || (mb != 0 && !normal_nonzero(mb))) return NO_ORDER;
  const int64_t ka = order_key(a), kb = order_key(b);
  return (ka > kb) - (ka < kb);
}
}  // namespace tfloat_quick
// The same on the integer values of float cubes with valid trits: the value of the float
// made (its header (0, 2, 0)), or of the operand given back.
int64_t tfloat_int_view_value(int64_t x);
int64_t tfloat_mul_value(int64_t va, int64_t vb);
int tfloat_add_value(int64_t va, int64_t vb, bool negate_b, int64_t& out);
double tfloat_value_to_double(int64_t v);

// The trit-by-trit references, which the integer forms of the operations must match.
namespace tfloat_ref {
Cube tfloat_new(int64_t m, int32_t e);
Cube tfloat_add(const Cube& a, const Cube& b);
Cube tfloat_mul(const Cube& a, const Cube& b);
// Scaled by one step of 3.0 at a time, as the conversion is defined.
Cube tfloat_from_double(double x);
}  // namespace tfloat_ref
