/*
 * Converts between integers, opcodes and cubes, and does arithmetic and logic on cubes in balanced
 * ternary, where trit 0 is the lowest and each trit is -1, 0 or 1. The outer multiplications go
 * through native integers and fall back to cube_ref when an operand fails their validity check.
 * The versions in cube_ref work trit by trit or by plain place values, so both sets must agree on
 * valid operands.
 */
#include "core/cube.h"

namespace {

Cube zero_int_cube() {
  Cube c{};
  cube_set_int_header(c);
  return c;
}

constexpr CubeOctetWords make_octet_words() {
  CubeOctetWords d{};
  for (int x = 0; x < OCTET_VALUES; ++x) {
    int r = x;
    for (int j = 0; j < 8; ++j) {
      // Byte j holds trit j, shifted down by one from the base-3 digit: x = 5 has digits 2, 1, 0,
      // ... and gives bytes 1, 0, -1, .... The uint8_t cast stops the sign of -1 from filling the
      // higher bytes.
      d.w[x] |= static_cast<uint64_t>(static_cast<uint8_t>(r % 3 - 1)) << (8 * j);
      r /= 3;
    }
  }
  return d;
}

}  // namespace

constinit const CubeOctetWords cube_octet_words = make_octet_words();

int64_t cube_to_int_any(const Cube& c) {
  int64_t v = 0;
  for (int k = VALUE_TRITS - 1; k >= 0; --k) v = v * 3 + c.t[k];
  return v;
}

// The remainder is taken in 128 bits first, because narrowing the full product could lose its high
// part.
static int64_t wrap128(__int128 p) { return cube_wrap(static_cast<int64_t>(p % CUBE_MOD)); }

Cube cube_mul(const Cube& a, const Cube& b) {
  int64_t x, y;
  if (cube_valid_int(a, x) && cube_valid_int(b, y)) return int_to_cube(wrap128(static_cast<__int128>(x) * y));
  return cube_ref::cube_mul(a, b);
}

CubePair wide_mul(const Cube& a, const Cube& b) {
  if (!cube_trits_valid(a) || !cube_trits_valid(b)) return cube_ref::wide_mul(a, b);
  __int128 p = static_cast<__int128>(cube_to_int(a)) * cube_to_int(b);
  int64_t low = wrap128(p);
  // The product is high * CUBE_MOD + low; taking low off first makes the division exact even when
  // low is negative.
  int64_t high = static_cast<int64_t>((p - low) / CUBE_MOD);
  CubePair r{int_to_cube(high), int_to_cube(low)};
  // Both halves carry the header of a, replacing the one int_to_cube wrote.
  for (int k = HDR_LAYER; k < CUBE_TRITS; ++k) r.high.t[k] = r.low.t[k] = a.t[k];
  return r;
}

CubeDivmod cube_divmod(const Cube& a, const Cube& b) {
  // Division by zero does not fail: the quotient is zero and the remainder is a itself, header
  // included.
  if (cube_is_zero(b)) return {zero_int_cube(), a};
  int64_t q, r;
  int_divmod_nearest(cube_to_int(a), cube_to_int(b), q, r);
  return {int_to_cube(q), int_to_cube(r)};
}

// Negation flips each value trit and keeps the header of c, whereas trit_not writes an integer
// header.
Cube cube_neg(const Cube& c) {
  Cube r = c;
  for (int k = 0; k < VALUE_TRITS; ++k) r.t[k] = static_cast<int8_t>(-c.t[k]);
  return r;
}

Cube trit_and(const Cube& a, const Cube& b) {
  Cube r;
  // With -1 as false, 0 as unknown and 1 as true, AND is the smaller trit; trit_or takes the
  // larger.
  for (int k = 0; k < VALUE_TRITS; ++k) r.t[k] = a.t[k] < b.t[k] ? a.t[k] : b.t[k];
  cube_set_int_header(r);
  return r;
}

Cube trit_or(const Cube& a, const Cube& b) {
  Cube r;
  for (int k = 0; k < VALUE_TRITS; ++k) r.t[k] = a.t[k] > b.t[k] ? a.t[k] : b.t[k];
  cube_set_int_header(r);
  return r;
}

Cube trit_not(const Cube& c) {
  Cube r;
  for (int k = 0; k < VALUE_TRITS; ++k) r.t[k] = static_cast<int8_t>(-c.t[k]);
  cube_set_int_header(r);
  return r;
}

Cube opcode_to_cube(int op) {
  Cube c{};
  // Six trits span -364 to 364 around OPCODE_BIAS. The others stay zero, including trit 26, which
  // marks the cube as an opcode.
  int_to_trits(op - OPCODE_BIAS, c.t, 6);
  return c;
}

int cube_opcode(const Cube& c) {
  int v = 0;
  for (int k = 5; k >= 0; --k) v = v * 3 + c.t[k];
  return v + OPCODE_BIAS;
}

void int_to_trits(int64_t v, int8_t* out, int n) {
  for (int i = 0; i < n; ++i) {
    // C++ remainders of negative numbers are negative, hence the second modulo. For 5 the trits
    // are -1, -1, 1, as -1 - 3 + 9 = 5; whatever exceeds n trits is dropped.
    int64_t m = ((v % 3) + 3) % 3;
    if (m == 1) {
      out[i] = 1;
      v -= 1;
    } else if (m == 2) {
      out[i] = -1;
      v += 1;
    } else {
      out[i] = 0;
    }
    v /= 3;
  }
}

namespace cube_ref {

bool cube_trits_valid(const Cube& c) {
  for (int k = 0; k < VALUE_TRITS; ++k)
    if (c.t[k] < -1 || c.t[k] > 1) return false;
  return true;
}

int cube_to_trit(const Cube& c) {
  // The highest nonzero trit decides the sign, since all lower places together weigh less than it
  // does.
  for (int k = VALUE_TRITS - 1; k >= 0; --k)
    if (c.t[k] != 0) return c.t[k];
  return 0;
}

int cube_compare(const Cube& a, const Cube& b) {
  int64_t x = cube_ref::cube_to_int(a), y = cube_ref::cube_to_int(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

Cube int_to_cube(int64_t v) {
  Cube c{};
  // The magnitude is formed unsigned because negating the smallest int64_t would overflow.
  uint64_t rest = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  for (int k = 0; k < VALUE_TRITS && rest != 0; ++k) {
    uint64_t r = rest % 3;
    rest /= 3;
    if (r == 2) {
      c.t[k] = -1;
      rest += 1;
    } else {
      c.t[k] = static_cast<int8_t>(r);
    }
  }
  if (v < 0)
    for (int k = 0; k < VALUE_TRITS; ++k) c.t[k] = static_cast<int8_t>(-c.t[k]);
  cube_set_int_header(c);
  return c;
}

int64_t cube_to_int(const Cube& c) {
  int64_t v = 0, p = 1;
  for (int k = 0; k < VALUE_TRITS; ++k, p *= 3) v += c.t[k] * p;
  return v;
}

// For valid trits each sum lies in -3..3: 1 + 1 = 2 is stored as -1 with carry 1. The carry out of
// the last place is dropped, so results wrap.
static void ripple_add(int8_t* acc, const int8_t* b, int n) {
  int carry = 0;
  for (int k = 0; k < n; ++k) {
    int s = carry + acc[k] + b[k];
    if (s >= 2) {
      acc[k] = static_cast<int8_t>(s - 3);
      carry = 1;
    } else if (s <= -2) {
      acc[k] = static_cast<int8_t>(s + 3);
      carry = -1;
    } else {
      acc[k] = static_cast<int8_t>(s);
      carry = 0;
    }
  }
}

Cube cube_add(const Cube& a, const Cube& b) {
  Cube r = a;
  ripple_add(r.t, b.t, VALUE_TRITS);
  cube_set_int_header(r);
  return r;
}

Cube cube_mul(const Cube& a, const Cube& b) {
  Cube r{};
  for (int k = 0; k < VALUE_TRITS; ++k) {
    if (b.t[k] == 0) continue;
    int8_t shifted[VALUE_TRITS] = {};
    // Places shifted past the top are left out, which gives the same wrapping product as dropping
    // the carry.
    for (int j = 0; j + k < VALUE_TRITS; ++j)
      shifted[j + k] = static_cast<int8_t>(b.t[k] == -1 ? -a.t[j] : a.t[j]);
    ripple_add(r.t, shifted, VALUE_TRITS);
  }
  cube_set_int_header(r);
  return r;
}

static void norm_place(int8_t* acc, int place, int& carry, int s) {
  if (s >= 2) {
    acc[place] = static_cast<int8_t>(s - 3);
    carry = 1;
  } else if (s <= -2) {
    acc[place] = static_cast<int8_t>(s + 3);
    carry = -1;
  } else {
    acc[place] = static_cast<int8_t>(s);
    carry = 0;
  }
}

CubePair wide_mul(const Cube& a, const Cube& b) {
  int8_t acc[48] = {};
  for (int i = 0; i < VALUE_TRITS; ++i) {
    if (a.t[i] == 0) continue;
    int carry = 0;
    // The sum is passed by value, so it uses the old carry before norm_place overwrites it.
    for (int j = 0; j < VALUE_TRITS; ++j) norm_place(acc, i + j, carry, acc[i + j] + carry + a.t[i] * b.t[j]);
    // A row's last carry must travel on through the upper half, or the high cube would be wrong.
    for (int p = i + VALUE_TRITS; p < 48 && carry != 0; ++p) norm_place(acc, p, carry, acc[p] + carry);
  }
  CubePair r;
  for (int k = 0; k < VALUE_TRITS; ++k) {
    r.low.t[k] = acc[k];
    r.high.t[k] = acc[k + VALUE_TRITS];
  }
  for (int k = HDR_LAYER; k < CUBE_TRITS; ++k) r.high.t[k] = r.low.t[k] = a.t[k];
  return r;
}

}  // namespace cube_ref
