#pragma once
#include <cstdint>

#include "core/cube.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Fast forms of the integer view, the truth view and the +/-1 step for the hot opcodes.
// They give exactly the results of the trit algorithms in core/cube.h: cubes with a value
// byte outside -1..+1 are handed to those.
//
// With SSE2 a cube is read and written as the two 16-byte halves at bytes 0 and 11, the
// shape in which 27-byte copies move it, so a cube that was just pushed is forwarded to
// the next read instead of stalling on reads that straddle the halves.

#if defined(__SSE2__)
namespace cube_fast {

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

// Every value byte is -1, 0 or +1: byte + 1 is at most 2 as an unsigned number.
inline bool valid(const Halves& h) {
  const __m128i one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
  __m128i lo = _mm_add_epi8(h.lo, one), high = _mm_add_epi8(h.high, one);
  return value_mask(_mm_cmpeq_epi8(_mm_max_epu8(lo, two), two),
                    _mm_cmpeq_epi8(_mm_max_epu8(high, two), two)) == ALL_VALUE_BYTES;
}

// Base-3 digits (one per byte) of eight bytes per 64-bit half, folded to pairs and quads:
// 32-bit lanes holding the values of bytes 4j..4j+3.
inline __m128i quads(__m128i digits) {
  __m128i even = _mm_and_si128(digits, _mm_set1_epi16(0x00FF));
  __m128i odd = _mm_srli_epi16(digits, 8);
  __m128i pairs = _mm_add_epi16(even, _mm_add_epi16(odd, _mm_slli_epi16(odd, 1)));  // d0 + 3 d1
  return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00090001));                         // p0 + 9 p1
}

inline int64_t value(const Halves& h) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i q = _mm_packs_epi32(quads(_mm_add_epi8(h.lo, one)), quads(_mm_add_epi8(h.high, one)));
  __m128i octets = _mm_madd_epi16(q, _mm_set1_epi32(0x00510001));  // q0 + 81 q1
  int64_t o0 = _mm_cvtsi128_si32(octets);
  int64_t o1 = _mm_cvtsi128_si32(_mm_srli_si128(octets, 4));
  int64_t o2 = _mm_cvtsi128_si32(_mm_srli_si128(octets, 8));
  constexpr int64_t P8 = 6561;                     // 3^8
  return o0 + P8 * (o1 + P8 * o2) - CUBE_INT_MAX;  // the digits carried +1 per trit
}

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
  hi = _mm_or_si128(_mm_and_si128(hi, keep), header);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c.t), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c.t + 11), hi);
}

}  // namespace cube_fast
#endif

// True when trits 0..23 are all -1, 0 or +1 (the test of cube_trits_valid).
inline bool cube_trits_valid_fast(const Cube& c) {
#if defined(__SSE2__)
  return cube_fast::valid(cube_fast::load(c));
#else
  return cube_trits_valid(c);
#endif
}

// cube_to_int.
inline int64_t cube_int_fast(const Cube& c) {
#if defined(__SSE2__)
  cube_fast::Halves h = cube_fast::load(c);
  if (cube_fast::valid(h)) [[likely]]
    return cube_fast::value(h);
#endif
  return cube_to_int(c);
}

// cube_to_trit: the highest nonzero value byte, whatever it holds.
inline int cube_truth_fast(const Cube& c) {
#if defined(__SSE2__)
  cube_fast::Halves h = cube_fast::load(c);
  const __m128i zero = _mm_setzero_si128();
  uint32_t nonzero = ~cube_fast::value_mask(_mm_cmpeq_epi8(h.lo, zero), _mm_cmpeq_epi8(h.high, zero)) &
                     cube_fast::ALL_VALUE_BYTES;
  return nonzero ? c.t[31 - __builtin_clz(nonzero)] : 0;
#else
  return cube_to_trit(c);
#endif
}

// c = c + d for d = +1 or -1, wrapping at 24 trits, with the integer header: the step of
// INC, DEC and the loop counters.
inline void cube_step_in_place(Cube& c, int d) {
#if defined(__SSE2__)
  cube_fast::Halves h = cube_fast::load(c);
  if (cube_fast::valid(h)) [[likely]] {
    cube_fast::step(c, h, d);
    return;
  }
#endif
  Cube one = int_to_cube(1);
  c = d > 0 ? cube_add(c, one) : cube_sub(c, one);
}
