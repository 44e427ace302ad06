#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/opcodes.h"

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
// Opcodes from here up do not fit one cube: they are written as [number] [MACRO].
constexpr int EXTENDED_OPCODE_FIRST = OPCODE_CELL_MAX + 1;
// The value of the compiled word 없음 (none), which 없나 compares with.
constexpr int64_t NONE_VALUE = -2147483647;

// Wraps any 64-bit value into the cube integer range (congruent modulo 3^24).
inline int64_t cube_wrap(int64_t v) {
  int64_t r = v % CUBE_MOD;
  if (r > CUBE_INT_MAX) r -= CUBE_MOD;
  if (r < -CUBE_INT_MAX) r += CUBE_MOD;
  return r;
}

Cube cube_mul(const Cube& a, const Cube& b);
struct CubePair {
  Cube high, low;
};
CubePair wide_mul(const Cube& a, const Cube& b);
struct CubeDivmod {
  Cube quot, rem;
};
CubeDivmod cube_divmod(const Cube& a, const Cube& b);
// The balanced division of cube_divmod on integers (b not 0): the quotient rounded to the
// nearest, a remainder of at most half of |b|, an exact half kept toward zero.
inline void int_divmod_nearest(int64_t a, int64_t b, int64_t& q, int64_t& r) {
  q = a / b;
  r = a - b * q;
  int64_t abs_b = b < 0 ? -b : b;
  if (2 * (r < 0 ? -r : r) <= abs_b) return;
  if (r > 0) {
    q += b > 0 ? 1 : -1;
    r -= abs_b;
  } else {
    q += b > 0 ? -1 : 1;
    r += abs_b;
  }
}
Cube cube_neg(const Cube& c);
Cube trit_and(const Cube& a, const Cube& b);
Cube trit_or(const Cube& a, const Cube& b);
Cube trit_not(const Cube& c);
Cube opcode_to_cube(int op);
inline Cube opcode_to_cube(Op op) { return opcode_to_cube(op_num(op)); }
void int_to_trits(int64_t v, int8_t* out, int n);

// Opcode number of an opcode cube (trits 0..5 plus the bias).
int cube_opcode(const Cube& c);
inline void cube_set_int_header(Cube& c) {
  c.t[HDR_LAYER] = LAYER_PLAIN;
  c.t[HDR_TYPE] = VT_NUMBER;
  c.t[HDR_KIND] = KIND_DATA;
}

// The trit-by-trit reference algorithms; the fast paths must agree with them.
namespace cube_ref {
bool cube_trits_valid(const Cube& c);
Cube int_to_cube(int64_t v);
int64_t cube_to_int(const Cube& c);
int cube_to_trit(const Cube& c);
int cube_compare(const Cube& a, const Cube& b);
Cube cube_add(const Cube& a, const Cube& b);
Cube cube_mul(const Cube& a, const Cube& b);
CubePair wide_mul(const Cube& a, const Cube& b);
}  // namespace cube_ref

// The integer view and the integer cube sit under every opcode, so their common case is
// inline: 64-bit arithmetic on cubes whose value bytes are all -1, 0 or +1, with the trit
// algorithms (any byte values) out of line. With SSE2 a cube is read as the two 16-byte
// halves at bytes 0 and 11 and written the same way, the shape in which 27-byte copies move
// it, so a cube that was just written is forwarded to the next read instead of stalling on
// reads that straddle smaller stores.

// Sum of t_k * 3^k for any byte values (the reference the fast paths fall back to).
int64_t cube_to_int_any(const Cube& c);
// Eight balanced trits of x - 3280 for x in 0..6560, one byte each: a third of a cube's
// value bytes, so an integer's cube is three table words and its header.
constexpr int64_t OCTET_VALUES = 6561;                 // 3^8
constexpr int64_t OCTET_MAX = (OCTET_VALUES - 1) / 2;  // the largest value of eight trits
struct CubeOctetWords {
  uint64_t w[OCTET_VALUES];
};
extern const CubeOctetWords cube_octet_words;

namespace cube_simd {
#if defined(__SSE2__)
struct Halves {
  __m128i lo;    // bytes 0..15
  __m128i hi;    // bytes 11..26
  __m128i high;  // bytes 16..23 in its low 8 bytes (then the header, then zeros)
};

inline Halves load(const Cube& c) {
  Halves h;
  h.lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.t));
  h.hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.t + 11));
  h.high = _mm_srli_si128(h.hi, 5);
  return h;
}

// Bit k set when value byte k (0..23) satisfies the byte-wise test.
inline uint32_t value_mask(__m128i lo_test, __m128i high_test) {
  return static_cast<uint32_t>(_mm_movemask_epi8(lo_test)) |
         (static_cast<uint32_t>(_mm_movemask_epi8(high_test)) & 0xFF) << 16;
}
constexpr uint32_t ALL_VALUE_BYTES = 0xFFFFFF;

// valid for halves whose bytes already had 1 added: every value byte is at most 2.
inline bool valid_shifted(const Halves& h) {
  const __m128i two = _mm_set1_epi8(2);
  return value_mask(_mm_cmpeq_epi8(_mm_max_epu8(h.lo, two), two),
                    _mm_cmpeq_epi8(_mm_max_epu8(h.high, two), two)) == ALL_VALUE_BYTES;
}

// Every value byte is -1, 0 or +1: byte + 1 is at most 2 as an unsigned number.
inline bool valid(const Halves& h) {
  const __m128i one = _mm_set1_epi8(1);
  return valid_shifted({_mm_add_epi8(h.lo, one), _mm_setzero_si128(), _mm_add_epi8(h.high, one)});
}

// Base-3 digits (one per byte) of eight bytes per 64-bit half, folded to pairs and quads:
// 32-bit lanes holding the values of bytes 4j..4j+3.
inline __m128i quads(__m128i digits) {
  __m128i even = _mm_and_si128(digits, _mm_set1_epi16(0x00FF));
  __m128i odd = _mm_srli_epi16(digits, 8);
  __m128i pairs = _mm_add_epi16(even, _mm_add_epi16(odd, _mm_slli_epi16(odd, 1)));  // d0 + 3 d1
  return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00090001));                         // p0 + 9 p1
}

// The value of a cube whose value bytes 16..23 are zero, from its digits (bytes 0..15 plus
// one, all at most 2): below 3^16, it needs no 64-bit step.
inline int64_t value16(__m128i digits) {
  const __m128i q = _mm_packs_epi32(quads(digits), quads(digits));
  const __m128i octets = _mm_madd_epi16(q, _mm_set1_epi32(0x00510001));  // q0 + 81 q1
  const __m128i by_octet = _mm_set_epi16(0, 1, OCTET_VALUES, 1, 0, 1, OCTET_VALUES, 1);
  const int64_t v = _mm_cvtsi128_si32(_mm_madd_epi16(_mm_packs_epi32(octets, octets), by_octet));
  return v - (OCTET_VALUES * OCTET_VALUES - 1) / 2;
}

// The value of a valid cube.
inline int64_t value(const Halves& h) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i q = _mm_packs_epi32(quads(_mm_add_epi8(h.lo, one)), quads(_mm_add_epi8(h.high, one)));
  __m128i octets = _mm_madd_epi16(q, _mm_set1_epi32(0x00510001));  // q0 + 81 q1
  // The three octets, below 3^8, fit 16-bit lanes: o0 + 3^8 o1 and o2 from one more multiply
  // (the fourth, of the header's bytes, weighs nothing).
  const __m128i by_octet = _mm_set_epi16(0, 1, OCTET_VALUES, 1, 0, 1, OCTET_VALUES, 1);
  const __m128i halves = _mm_madd_epi16(_mm_packs_epi32(octets, octets), by_octet);
  const int64_t low = _mm_cvtsi128_si32(halves), o2 = _mm_cvtsi128_si32(_mm_srli_si128(halves, 4));
  return low + OCTET_VALUES * OCTET_VALUES * o2 - CUBE_INT_MAX;  // the digits carried +1 per trit
}

// Bit k set when value byte k is not zero.
inline uint32_t nonzero_mask(const Halves& h) {
  const __m128i zero = _mm_setzero_si128();
  return ~value_mask(_mm_cmpeq_epi8(h.lo, zero), _mm_cmpeq_epi8(h.high, zero)) & ALL_VALUE_BYTES;
}

// Bit k set when value byte k differs between the two cubes.
inline uint32_t differ_mask(const Halves& a, const Halves& b) {
  return ~value_mask(_mm_cmpeq_epi8(a.lo, b.lo), _mm_cmpeq_epi8(a.high, b.high)) & ALL_VALUE_BYTES;
}

inline void store(Cube& c, __m128i lo, __m128i hi) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c.t), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c.t + 11), hi);
}
#endif
}  // namespace cube_simd

inline bool cube_trits_valid(const Cube& c) {
#if defined(__SSE2__)
  return cube_simd::valid(cube_simd::load(c));
#else
  return cube_ref::cube_trits_valid(c);
#endif
}

inline int64_t cube_to_int(const Cube& c) {
#if defined(__SSE2__)
  cube_simd::Halves h = cube_simd::load(c);
  if (cube_simd::valid(h)) [[likely]]
    return cube_simd::value(h);
#endif
  return cube_to_int_any(c);
}

// u / 6561 for u below 3^24 as the high half of one multiply: with m = ceil(2^64 / 6561)
// the product overshoots u / 6561 by u * (6561 m - 2^64) / (6561 * 2^64), below 1/6561 over
// that range, so the floor is exact. The compiler would otherwise pair each quotient with
// its remainder in a real divide.
constexpr uint64_t DIV6561_M = UINT64_MAX / OCTET_VALUES + 1;
static_assert((DIV6561_M * OCTET_VALUES) < UINT64_MAX / static_cast<uint64_t>(CUBE_MOD),
              "the multiply must stay exact");
inline uint64_t cube_div6561(uint64_t u) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(u) * DIV6561_M) >> 64);
}

// The value bytes 0..7, 8..15 and 16..23 of the integer cube of v (inside the cube range).
struct CubeValueWords {
  uint64_t w[3];
};
inline CubeValueWords cube_value_words(int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v + CUBE_INT_MAX);  // plain base-3 digits = trits + 1
  const uint64_t u1 = cube_div6561(u), u2 = cube_div6561(u1);
  const uint64_t* words = cube_octet_words.w;
  return {{words[u - u1 * OCTET_VALUES], words[u1 - u2 * OCTET_VALUES], words[u2]}};
}

// Writes those value bytes and the integer header 0, 1, 1 into c.
inline void cube_store_words(Cube& c, const CubeValueWords& q) {
#if defined(__SSE2__)
  __m128i v01 = _mm_set_epi64x(static_cast<int64_t>(q.w[1]), static_cast<int64_t>(q.w[0]));
  __m128i v23 = _mm_set_epi64x(0x010100, static_cast<int64_t>(q.w[2]));
  cube_simd::store(c, v01, _mm_or_si128(_mm_srli_si128(v01, 11), _mm_slli_si128(v23, 5)));
#else
  const uint64_t header = 0x010100;
  memcpy(c.t, q.w, 24);
  memcpy(c.t + 24, &header, 3);
#endif
}

// Bytes 23..26 of an integer cube of sixteen trits read as one dword: value byte 23 zero, then
// the integer header.
static_assert(HDR_LAYER == 24 && HDR_TYPE == 25 && HDR_KIND == 26, "byte 23, then the header");
constexpr uint32_t CUBE_NARROW_TAIL = static_cast<uint32_t>(LAYER_PLAIN) << 8 |
                                      static_cast<uint32_t>(VT_NUMBER) << 16 |
                                      static_cast<uint32_t>(KIND_DATA) << 24;

// cube_store_words by plain stores, for cells that are not read back soon (a load across
// two of those stores waits for both to leave the store buffer): fewer instructions.
inline void cube_store_words_plain(Cube& c, const CubeValueWords& q) {
  memcpy(c.t, &q.w[0], 8);
  memcpy(c.t + 8, &q.w[1], 8);
  memcpy(c.t + 16, &q.w[2], 8);
  const uint32_t tail = static_cast<uint32_t>(q.w[2] >> 56) | CUBE_NARROW_TAIL;
  memcpy(c.t + 23, &tail, 4);
}

// Writes the integer cube of v (already inside the cube range) into c, header included.
inline void cube_store_int(Cube& c, int64_t v) { cube_store_words(c, cube_value_words(v)); }

// cube_value_words for callers whose integers mostly have sixteen trits (map keys and
// values): their top octet is zero, so they take one quotient instead of two. Elsewhere the
// test costs more than it saves, on string handles above that range.
constexpr int64_t SIXTEEN_TRITS_MAX = (OCTET_VALUES * OCTET_VALUES - 1) / 2;
inline CubeValueWords cube_value_words_near(int64_t v) {
  if (v < -SIXTEEN_TRITS_MAX || v > SIXTEEN_TRITS_MAX) [[unlikely]]
    return cube_value_words(v);
  const uint64_t u = static_cast<uint64_t>(v + SIXTEEN_TRITS_MAX), u1 = cube_div6561(u);
  return {{cube_octet_words.w[u - u1 * OCTET_VALUES], cube_octet_words.w[u1], 0}};
}
inline void cube_store_int_near(Cube& c, int64_t v) { cube_store_words(c, cube_value_words_near(v)); }

// The integer of c when its value bytes are all -1, 0 or +1; false (v untouched) otherwise.
inline bool cube_valid_int(const Cube& c, int64_t& v) {
#if defined(__SSE2__)
  cube_simd::Halves h = cube_simd::load(c);
  if (!cube_simd::valid(h)) [[unlikely]]
    return false;
  v = cube_simd::value(h);
  return true;
#else
  if (!cube_ref::cube_trits_valid(c)) return false;
  v = cube_to_int_any(c);
  return true;
#endif
}

#if defined(__SSE2__)
// The integer of value bytes 0..15 when each is a trit, for a cube whose bytes 16..23 the
// caller found zero: one load, tested and folded whole.
[[gnu::always_inline]] inline bool cube_low16_int(const Cube& c, int64_t& v) {
  const __m128i two = _mm_set1_epi8(2);
  const __m128i d = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c.t)), _mm_set1_epi8(1));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, two), two)) != 0xFFFF) [[unlikely]]
    return false;
  v = cube_simd::value16(d);
  return true;
}
#endif

// cube_valid_int for callers whose integers mostly have sixteen trits (loop variables): their
// high value bytes are zero, and their low ones are one load. Elsewhere, as for
// cube_value_words_near, the test costs more than it saves.
inline bool cube_valid_int_near(const Cube& c, int64_t& v) {
#if defined(__SSE2__)
  uint64_t high;
  memcpy(&high, c.t + 16, sizeof high);
  if (high == 0) [[likely]]
    return cube_low16_int(c, v);
#endif
  return cube_valid_int(c, v);
}

// cube_wrap for a sum or difference of two cube integers, which lies within one modulus.
inline int64_t cube_wrap_near(int64_t s) {
  if (s > CUBE_INT_MAX) return s - CUBE_MOD;
  if (s < -CUBE_INT_MAX) return s + CUBE_MOD;
  return s;
}

inline Cube int_to_cube(int64_t v) {
  Cube c;
  if (v > CUBE_INT_MAX || v < -CUBE_INT_MAX) [[unlikely]]
    v = cube_wrap(v);
  cube_store_int(c, v);
  return c;
}

inline Cube cube_add(const Cube& a, const Cube& b) {
  int64_t x, y;
  if (cube_valid_int(a, x) && cube_valid_int(b, y)) [[likely]] {
    Cube r;
    cube_store_int(r, cube_wrap_near(x + y));
    return r;
  }
  return cube_ref::cube_add(a, b);
}

inline Cube cube_sub(const Cube& a, const Cube& b) {
  int64_t x, y;
  if (cube_valid_int(a, x) && cube_valid_int(b, y)) [[likely]] {
    Cube r;
    cube_store_int(r, cube_wrap_near(x - y));
    return r;
  }
  return cube_ref::cube_add(a, cube_neg(b));
}

// Ternary truth: the most significant non-zero value byte, whatever it holds.
inline int cube_to_trit(const Cube& c) {
#if defined(__SSE2__)
  uint32_t nonzero = cube_simd::nonzero_mask(cube_simd::load(c));
  return nonzero ? c.t[31 - __builtin_clz(nonzero)] : 0;
#else
  return cube_ref::cube_to_trit(c);
#endif
}

inline int cube_is_zero(const Cube& c) {
#if defined(__SSE2__)
  return cube_simd::nonzero_mask(cube_simd::load(c)) == 0;
#else
  for (int k = 0; k < VALUE_TRITS; ++k)
    if (c.t[k] != 0) return 0;
  return 1;
#endif
}

// -1, 0 or +1 as the integer of a is below, equal to or above that of b. For valid cubes
// the highest differing trit decides, since the trits below it add up to less than one
// unit of its place.
inline int cube_int_compare(const Cube& a, const Cube& b) {
#if defined(__SSE2__)
  cube_simd::Halves ha = cube_simd::load(a), hb = cube_simd::load(b);
  if (cube_simd::valid(ha) && cube_simd::valid(hb)) [[likely]] {
    uint32_t d = cube_simd::differ_mask(ha, hb);
    if (d == 0) return 0;
    int k = 31 - __builtin_clz(d);
    return a.t[k] < b.t[k] ? -1 : 1;
  }
#endif
  return cube_ref::cube_compare(a, b);
}

namespace cube_simd {
#if defined(__SSE2__)
// Byte deltas of a +1 (row 0) or -1 (row 1) step whose carry runs through n trits: the n
// trailing trits (all equal to the step) flip sign and trit n moves by the step.
struct StepDeltas {
  alignas(16) int8_t d[2][VALUE_TRITS + 1][32];
};
constexpr StepDeltas make_step_deltas() {
  StepDeltas s{};
  for (int row = 0; row < 2; ++row) {
    int step = row == 0 ? 1 : -1;
    for (int n = 0; n <= VALUE_TRITS; ++n) {
      for (int k = 0; k < n; ++k) s.d[row][n][k] = static_cast<int8_t>(-2 * step);
      if (n < VALUE_TRITS) s.d[row][n][n] = static_cast<int8_t>(step);
    }
  }
  return s;
}
inline constexpr StepDeltas step_deltas = make_step_deltas();

inline void step(Cube& c, const Halves& h, int d) {
  const __m128i dv = _mm_set1_epi8(static_cast<char>(d));
  uint32_t carrying = value_mask(_mm_cmpeq_epi8(h.lo, dv), _mm_cmpeq_epi8(h.high, dv));
  int n = __builtin_ctz(~carrying);  // at most 24: ALL_VALUE_BYTES leaves bit 24 clear
  const int8_t* delta = step_deltas.d[d > 0 ? 0 : 1][n];
  __m128i lo = _mm_add_epi8(h.lo, _mm_load_si128(reinterpret_cast<const __m128i*>(delta)));
  __m128i hi = _mm_add_epi8(h.hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(delta + 11)));
  // Bytes 24..26 (13..15 of the high half) become the integer header 0, 1, 1.
  const __m128i keep = _mm_set_epi8(0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i header = _mm_set_epi8(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  store(c, lo, _mm_or_si128(_mm_and_si128(hi, keep), header));
}
#endif
}  // namespace cube_simd

// For cubes known to be valid: cube_int_compare without the validity test.
inline int cube_valid_compare(const Cube& a, const Cube& b) {
#if defined(__SSE2__)
  uint32_t d = cube_simd::differ_mask(cube_simd::load(a), cube_simd::load(b));
  if (d == 0) return 0;
  int k = 31 - __builtin_clz(d);
  return a.t[k] < b.t[k] ? -1 : 1;
#else
  return cube_ref::cube_compare(a, b);
#endif
}

// The order of a and b as cube_valid_compare gives it, when both cubes are valid (each read
// once); false when either is not.
inline bool cube_valid_order(const Cube& a, const Cube& b, int& order) {
#if defined(__SSE2__)
  cube_simd::Halves ha = cube_simd::load(a), hb = cube_simd::load(b);
  // Both are valid when every byte of each is at most 2 after adding 1: one test of the
  // larger of each byte pair.
  const __m128i one = _mm_set1_epi8(1);
  cube_simd::Halves both{_mm_max_epu8(_mm_add_epi8(ha.lo, one), _mm_add_epi8(hb.lo, one)),
                         _mm_setzero_si128(),
                         _mm_max_epu8(_mm_add_epi8(ha.high, one), _mm_add_epi8(hb.high, one))};
  if (!cube_simd::valid_shifted(both)) return false;
  uint32_t d = cube_simd::differ_mask(ha, hb);
  order = d == 0 ? 0 : a.t[31 - __builtin_clz(d)] < b.t[31 - __builtin_clz(d)] ? -1 : 1;
  return true;
#else
  if (!cube_ref::cube_trits_valid(a) || !cube_ref::cube_trits_valid(b)) return false;
  order = cube_ref::cube_compare(a, b);
  return true;
#endif
}

// False when trits 19..23 of a valid cube are all 0: its value is then below 3^19 / 2 in
// size, far from every string handle, so the handle test can be skipped.
inline bool cube_high_trits_set(const Cube& c) {
  uint64_t w;
  memcpy(&w, c.t + 16, 8);
  return (w >> 24) != 0;
}

// c = c + d for d = +1 or -1, wrapping at 24 trits, with the integer header: the step of
// INC, DEC and the loop counters.
inline void cube_step_in_place(Cube& c, int d) {
#if defined(__SSE2__)
  cube_simd::Halves h = cube_simd::load(c);
  if (cube_simd::valid(h)) [[likely]] {
    cube_simd::step(c, h, d);
    return;
  }
#endif
  Cube one = int_to_cube(1);
  c = d > 0 ? cube_add(c, one) : cube_sub(c, one);
}

// cube_step_in_place for a valid c, reading it once; false (c untouched) when c is not valid.
inline bool cube_step_valid(Cube& c, int d) {
#if defined(__SSE2__)
  cube_simd::Halves h = cube_simd::load(c);
  if (!cube_simd::valid(h)) [[unlikely]]
    return false;
  cube_simd::step(c, h, d);
  return true;
#else
  if (!cube_ref::cube_trits_valid(c)) return false;
  cube_step_in_place(c, d);
  return true;
#endif
}
