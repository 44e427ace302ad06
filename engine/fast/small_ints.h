#pragma once
// The small integers of the fused runs and the call runs: reading and writing the cubes of
// values of eight trits without converting the whole cube. Included by the fast loop alone
// (engine/exec_loop.cpp, through fused_steps.h).
#include <cstdint>
#include <cstring>

#include "core/cube.h"
#include "isa/int_path.h"

namespace fused {
// Internal linkage: the fast loop, the one file that includes this, inlines them all and keeps
// its state in registers.
namespace {

// Cubes whose value bytes 8..23 are zero hold the arguments, counters, indices and most sums
// of a program. Their value comes from two masks of bytes 0..7, the bytes that are not zero
// and those that are -1, and a table of places, cheaper than converting the whole cube.
constexpr int SMALL_TRITS = 8;
struct SmallPlaces {
  int32_t v[1 << SMALL_TRITS];  // the sum of 3^k over the bits k of the index
};
constexpr SmallPlaces make_small_places() {
  SmallPlaces p{};
  for (int m = 0; m < (1 << SMALL_TRITS); ++m) {
    int32_t place = 1;
    for (int k = 0; k < SMALL_TRITS; ++k, place *= 3)
      if (m & (1 << k)) p.v[m] += place;
  }
  return p;
}
constexpr SmallPlaces small_places = make_small_places();

// Bit k of the result is bit 8k of m, for m with no other bits set: every product of a bit
// of m with a bit of the factor lands on its own place, so no carry reaches the top byte.
uint32_t byte_bits(uint64_t m) { return static_cast<uint32_t>((m * 0x0102040810204080ULL) >> 56); }

// The value of c when its value bytes 0..7 are trits and bytes 8..23 are zero; else false.
[[gnu::always_inline]] inline bool small_value(const Cube& c, int64_t& v) {
  uint64_t low, mid, high;
  memcpy(&low, c.t, 8);
  memcpy(&mid, c.t + 8, 8);
  memcpy(&high, c.t + 16, 8);
  if ((mid | high) != 0) return false;
  constexpr uint64_t LOW_BITS = 0x0101010101010101ULL;
  const uint64_t nonzero = low & LOW_BITS, negative = (low >> 7) & LOW_BITS;
  // +1 is a byte of only its low bit, -1 a byte of all bits; any other byte fails here.
  if ((negative & ~nonzero) != 0 || low != (nonzero | negative * 0xFE)) return false;
  v = small_places.v[byte_bits(nonzero)] - 2 * small_places.v[byte_bits(negative)];
  return true;
}

// What the plain integer path of ADD, SUB or MUL gives for the small value x and
// y, below 2^31: small values are no string handles, and such sums and products neither wrap
// nor overflow. numbers: both operands have the number type, without which SUB and MUL run
// their bodies.
bool small_op(int op, bool numbers, int64_t x, int64_t y, int64_t& r) {
  if (op == int_path::ADD) {
    r = x + y;
    return true;
  }
  if (!numbers) return false;
  r = op == int_path::SUB ? x - y : x * y;
  return true;
}

// cube_store_int, with the values of eight trits, the table's range, written from one
// octet word: the rest of the value is zero.
[[gnu::noinline]] void store_wide_int(Cube& c, int64_t v) { cube_store_int_near(c, v); }
void store_int(Cube& c, int64_t v) {
#if defined(__SSE2__)
  if (v >= -OCTET_MAX && v <= OCTET_MAX) {
    const __m128i low = _mm_cvtsi64_si128(static_cast<int64_t>(cube_octet_words.w[v + OCTET_MAX]));
    // Bytes 11..26: zero value bytes, then the integer header 0, 1, 1.
    const __m128i high = _mm_set_epi8(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    cube_simd::store(c, low, high);
    return;
  }
#endif
  store_wide_int(c, v);
}

}  // namespace
}  // namespace fused
