#pragma once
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

// The same operations on the integer values of float cubes with valid trits, giving the
// integer value of the float they make (whose header is (0, 2, 0)), so that a caller that
// keeps floats as integers converts to trits only when it stores them.
// The value of tfloat_new(x, 0), the float an integer operand is taken as.
int64_t tfloat_int_view_value(int64_t x);
// The value of tfloat_mul_valid's product.
int64_t tfloat_mul_value(int64_t va, int64_t vb);
// Which float tfloat_add_valid makes: a new one (TF_SUM_NEW, its value in out), a unchanged
// (TF_SUM_A, out = va) or b (TF_SUM_B, out = vb with its mantissa negated when negate_b);
// a or b keep their own header, a literal's typed as TFLOAT.
constexpr int TF_SUM_NEW = 0, TF_SUM_A = 1, TF_SUM_B = 2;
int tfloat_add_value(int64_t va, int64_t vb, bool negate_b, int64_t& out);
// tfloat_to_double of the float whose value trits have the integer value v.
double tfloat_value_to_double(int64_t v);

// The trit-by-trit references, which the integer forms of the operations must match.
namespace tfloat_ref {
Cube tfloat_new(int64_t m, int32_t e);
Cube tfloat_add(const Cube& a, const Cube& b);
Cube tfloat_mul(const Cube& a, const Cube& b);
}  // namespace tfloat_ref
