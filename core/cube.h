#pragma once
#include <cstdint>

// A cube is 27 trits, one signed byte each. Bytes 0..23 hold the value, trit 0 least
// significant; bytes 24..26 are the header: layer, value type, kind.
struct Cube {
  int8_t t[27];
};

constexpr int CUBE_TRITS = 27;
constexpr int VALUE_TRITS = 24;
constexpr int HDR_LAYER = 24;
constexpr int HDR_TYPE = 25;
constexpr int HDR_KIND = 26;

// Layer byte.
constexpr int8_t LAYER_T = 1;  // natural-language layer: never executed
constexpr int8_t LAYER_PLAIN = 0;
constexpr int8_t LAYER_FLOAT_MARK = -1;  // compiler-written float literal
// Value type byte.
constexpr int8_t VT_NUMBER = 1;
constexpr int8_t VT_TFLOAT = 2;
constexpr int8_t VT_CHAR = 0;
constexpr int8_t VT_CELL = -1;
// Kind byte.
constexpr int8_t KIND_OPCODE = 0;
constexpr int8_t KIND_DATA = 1;
constexpr int8_t KIND_CHAIN = -1;
constexpr int8_t KIND_U = -2;

constexpr int64_t CUBE_MOD = 282429536481LL;      // 3^24
constexpr int64_t CUBE_INT_MAX = 141214768240LL;  // (3^24 - 1) / 2
constexpr int OPCODE_BIAS = 364;
constexpr int OPCODE_CELL_MAX = 728;  // highest opcode one cell can name
constexpr int OPCODE_MACRO = 727;

// Wraps any 64-bit value into the cube integer range (congruent modulo 3^24).
inline int64_t cube_wrap(int64_t v) {
  int64_t r = v % CUBE_MOD;
  if (r > CUBE_INT_MAX) r -= CUBE_MOD;
  if (r < -CUBE_INT_MAX) r += CUBE_MOD;
  return r;
}

Cube int_to_cube(int64_t v);
int64_t cube_to_int(const Cube& c);
Cube cube_add(const Cube& a, const Cube& b);
Cube cube_sub(const Cube& a, const Cube& b);
Cube cube_mul(const Cube& a, const Cube& b);
struct CubePair {
  Cube high, low;
};
CubePair wide_mul(const Cube& a, const Cube& b);
struct CubeDivmod {
  Cube quot, rem;
};
CubeDivmod cube_divmod(const Cube& a, const Cube& b);
Cube cube_neg(const Cube& c);
Cube trit_and(const Cube& a, const Cube& b);
Cube trit_or(const Cube& a, const Cube& b);
Cube trit_not(const Cube& c);
int cube_is_zero(const Cube& c);
int cube_to_trit(const Cube& c);
Cube opcode_to_cube(int op);
void int_to_trits(int64_t v, int8_t* out, int n);

// Opcode number of an opcode cube (trits 0..5 plus the bias).
int cube_opcode(const Cube& c);
// True when bytes 0..23 all hold -1, 0 or +1, so 64-bit paths give the trit algorithms' results.
bool cube_trits_valid(const Cube& c);
inline void cube_set_int_header(Cube& c) {
  c.t[HDR_LAYER] = LAYER_PLAIN;
  c.t[HDR_TYPE] = VT_NUMBER;
  c.t[HDR_KIND] = KIND_DATA;
}

// The trit-by-trit reference algorithms; the functions above must agree with them.
namespace cube_ref {
Cube int_to_cube(int64_t v);
int64_t cube_to_int(const Cube& c);
Cube cube_add(const Cube& a, const Cube& b);
Cube cube_mul(const Cube& a, const Cube& b);
CubePair wide_mul(const Cube& a, const Cube& b);
}  // namespace cube_ref
