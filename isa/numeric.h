#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cube.h"
#include "core/machine.h"
#include "core/strpool.h"
#include "core/tfloat.h"

// Operand views shared by the number families (arithmetic, real math, comparison, logic,
// conversion).

// A string operand: its value passes the handle test with the floor of 20,000 first.
inline bool operand_is_string(const Cube& c) { return str_is_handle_strict(cube_to_int(c)); }

// A float operand as the float arithmetic reads it (a literal's value type reads TFLOAT);
// any other operand becomes the float of its integer value (18 lowest trits).
Cube float_view(const Cube& c);
// tfloat_to_double of a float operand, else the integer value as a double.
double real_value(const Cube& c);
// The text a number takes in a string: "%ld", or for a float "%ld" when it is integral and
// within +-10^15, else "%g". Writes and returns what snprintf would.
int number_text(const Cube& c, char* buf, size_t cap);
// Longest "%ld" text of a 64-bit integer: the sign and 19 digits.
constexpr int DECIMAL_TEXT_MAX = 20;
// Room for any number text: "%g" of a double takes at most 13 bytes, so this is "%ld".
constexpr int NUMBER_TEXT_ROOM = DECIMAL_TEXT_MAX + 1;
// v as "%ld" writes it, without a terminating zero, into out (DECIMAL_TEXT_MAX bytes of
// room); returns the length. Joins spend most of their time converting, so no printf.
int decimal_text(int64_t v, char* out);
// A double as a 64-bit integer, truncated toward zero; NaN gives 0 and values past the
// 64-bit range saturate, since converting them is undefined.
int64_t double_to_int(double x);
// -1, 0 or 1 by the value trits from trit 23 down; headers take no part.
int cube_trit_compare(const Cube& a, const Cube& b);

// One body for every opcode that is a cube operation on the two top cells; numbers that
// share an operation share the instance, across families.
template <Cube (*Op)(const Cube&, const Cube&)>
void op_cube_binary() {
  Cube b = pop();
  Cube a = pop();
  push(Op(a, b));
}

template <Cube (*Op)(const Cube&)>
void op_cube_unary() {
  push(Op(pop()));
}
