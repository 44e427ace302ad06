// Lane-wise arithmetic on cube729 values and the saturating sum of memory vectors.
#include "kernels/vec729.h"

#include <cstring>

#include "core/machine.h"

namespace {

// Turns integers into four-lane cubes and back and does lane arithmetic on them. Functions that
// compute new lanes read the digits as plain integers, gather 64-bit results and pass them to
// cube729_pack_saturated, which clamps them and copies trits from digit_trits. cube729_pack wraps
// instead, going through digit729_encode. vec729_mem_add applies the same saturated sum to memory
// cells, reached through the two cell helpers.
constexpr int32_t DIGIT729_MOD = 729;

// The six trits of every balanced digit, indexed by digit + 364. Built with the reference
// algorithm, so the table path and the reference differ only in how they reduce v.
struct DigitTrits {
  int8_t trit[DIGIT729_MOD][DIGIT729_TRITS];
};

constexpr void encode_steps(int32_t v, int8_t* out) {
  for (int j = 0; j < DIGIT729_TRITS; ++j) {
    int32_t q = v / 3;
    int32_t r = v - 3 * q;
    // Division truncates toward zero, so r is -2..2, and a 2 becomes -1 with a carry into q. For v
    // = 5 the trits are -1, -1, 1, 0, 0, 0: -1 - 3 + 9.
    if (r == 2) {
      r = -1;
      ++q;
    } else if (r == -2) {
      r = 1;
      --q;
    }
    out[j] = static_cast<int8_t>(r);
    v = q;
  }
}

constexpr DigitTrits make_digit_trits() {
  DigitTrits d{};
  for (int32_t x = 0; x < DIGIT729_MOD; ++x) encode_steps(x - static_cast<int32_t>(DIGIT729_MAX), d.trit[x]);
  return d;
}
constexpr DigitTrits digit_trits = make_digit_trits();

Cube fresh_int_cube() {
  Cube c{};
  cube_set_int_header(c);
  return c;
}

}  // namespace

namespace vec729_ref {
void digit729_encode(int32_t v, int8_t* out) { encode_steps(v, out); }
}  // namespace vec729_ref

void digit729_encode(int32_t v, int8_t* out) {
  // 64 bits so that v + 364 cannot overflow.
  int64_t r = (static_cast<int64_t>(v) + DIGIT729_MAX) % DIGIT729_MOD;
  // The remainder takes the sign of the dividend: v = -365 gives -1, which becomes row 728, digit
  // 364.
  if (r < 0) r += DIGIT729_MOD;
  memcpy(out, digit_trits.trit[r], DIGIT729_TRITS);
}

Cube cube729_pack(const int32_t d[CUBE729_DIGITS]) {
  Cube c = fresh_int_cube();
  for (int k = 0; k < CUBE729_DIGITS; ++k) digit729_encode(d[k], c.t + k * DIGIT729_TRITS);
  return c;
}

Cube cube729_pack_saturated(const int64_t s[CUBE729_DIGITS]) {
  Cube c = fresh_int_cube();
  for (int k = 0; k < CUBE729_DIGITS; ++k) {
    int32_t v = static_cast<int32_t>(digit729_saturate(s[k]));
    // Saturation keeps the row within 0..728, so no modulo is needed.
    memcpy(c.t + k * DIGIT729_TRITS, digit_trits.trit[v + DIGIT729_MAX], DIGIT729_TRITS);
  }
  return c;
}

void cube729_unpack(const Cube& c, int32_t d[CUBE729_DIGITS]) {
  for (int k = 0; k < CUBE729_DIGITS; ++k) d[k] = digit729_read(c, k);
}

int32_t cube729_get_digit(const Cube& c, int32_t k) {
  if (static_cast<uint32_t>(k) > 3) return 0;
  return digit729_read(c, k);
}

Cube vec729_sub_cube(const Cube& a, const Cube& b) {
  int64_t s[CUBE729_DIGITS];
  for (int k = 0; k < CUBE729_DIGITS; ++k) s[k] = digit729_read(a, k) - digit729_read(b, k);
  return cube729_pack_saturated(s);
}

Cube vec729_scale_cube(const Cube& src, int32_t k) {
  int64_t s[CUBE729_DIGITS];
  for (int d = 0; d < CUBE729_DIGITS; ++d) s[d] = static_cast<int64_t>(digit729_read(src, d)) * k;
  return cube729_pack_saturated(s);
}

int64_t vec729_dot_cube(const Cube& a, const Cube& b) {
  int64_t s = 0;
  for (int k = 0; k < CUBE729_DIGITS; ++k)
    s += static_cast<int64_t>(digit729_read(a, k)) * digit729_read(b, k);
  return s;
}

Cube vec729_lerp_cube(const Cube& a, const Cube& b, int32_t t) {
  // 729 - t is a 32-bit quantity that wraps for t near the lower limit.
  int32_t w = static_cast<int32_t>(static_cast<uint32_t>(DIGIT729_MOD) - static_cast<uint32_t>(t));
  int64_t s[CUBE729_DIGITS];
  for (int k = 0; k < CUBE729_DIGITS; ++k) {
    int64_t sum =
        static_cast<int64_t>(digit729_read(a, k)) * w + static_cast<int64_t>(digit729_read(b, k)) * t;
    // t = 0 gives a and t = 729 gives b. With a = 10, b = -10 and t = 243 the sum is 4860 - 2430 =
    // 2430, and 2430 / 729 gives 3.
    s[k] = sum / DIGIT729_MOD;
  }
  return cube729_pack_saturated(s);
}

Cube vec729_proj_cube(const Cube& a, const Cube& b) {
  int64_t bb = vec729_dot_cube(b, b);
  static constexpr int64_t zero[CUBE729_DIGITS] = {};
  if (bb == 0) return cube729_pack_saturated(zero);
  int64_t ab = vec729_dot_cube(a, b);
  int64_t s[CUBE729_DIGITS];
  // Multiplying before dividing keeps the fraction: ab = 6, bb = 4 and digit 2 give 12 / 4 = 3,
  // where 6 / 4 first would give 2.
  for (int k = 0; k < CUBE729_DIGITS; ++k) s[k] = ab * digit729_read(b, k) / bb;
  return cube729_pack_saturated(s);
}

Cube phase_extract(const Cube& src, int32_t phase) {
  // 64 bits so that the negation of the lowest 32-bit phase stays exact.
  int64_t p = phase;
  Cube m = fresh_int_cube();
  for (int i = 0; i < VALUE_TRITS; ++i) {
    int64_t s = src.t[i];
    m.t[i] = s == p ? 1 : (p != 0 && s == -p ? -1 : 0);
  }
  return m;
}

Cube* vec729_dest_cell(int64_t x) {
  if (!memory) mem_init();
  if (x < 0 || x >= MEM_MAX) return nullptr;
  mem_note_write(x);
  return &memory[x];
}

const Cube& vec729_src_cell(int64_t x) { return *mem_read(low32(x)); }

void vec729_mem_add(int32_t dst, int32_t a, int32_t b, int32_t n) {
  for (int64_t i = 0; i < n; ++i) {
    // Checked before the sources are read, and in 64 bits, so dst + i past the int32 limit fails
    // the range test rather than wrapping.
    if (!vec729_dest_cell(dst + i)) return;
    const Cube& ca = vec729_src_cell(a + i);
    const Cube& cb = vec729_src_cell(b + i);
    int64_t s[CUBE729_DIGITS];
    for (int k = 0; k < CUBE729_DIGITS; ++k) s[k] = digit729_read(ca, k) + digit729_read(cb, k);
    // The whole sum is formed before the store, so dst may equal a or b; with dst = a + 1 each
    // later step reads the sum just stored.
    Cube r = cube729_pack_saturated(s);
    *vec729_dest_cell(dst + i) = r;
  }
}
