#pragma once
#include <cstdint>

#include "core/cube.h"

// A cube729 is an integer cube read as four balanced base-729 digits (lanes) of six trits
// each: digit d is trits 6d..6d+5, so the cube's integer value is d0 + 729 d1 + 729^2 d2 +
// 729^3 d3. None of these functions keeps state; only vec729_mem_add touches VM memory.

constexpr int DIGIT729_TRITS = 6;
constexpr int CUBE729_DIGITS = 4;
// The largest digit six proper trits hold: (729 - 1) / 2. Lane results saturate here.
constexpr int64_t DIGIT729_MAX = 364;

/// Writes the balanced residue ((v + 364) mod 729) - 364 as six trits into out[0..5], least
/// significant first. Values outside -364..364 wrap; nothing else is touched.
void digit729_encode(int32_t v, int8_t* out);

/// Digit d (0..3, unchecked) of c, its six bytes read as signed values with weights 1..243.
inline int32_t digit729_read(const Cube& c, int d) {
  const int8_t* t = c.t + d * DIGIT729_TRITS;
  return t[0] + 3 * t[1] + 9 * t[2] + 27 * t[3] + 81 * t[4] + 243 * t[5];
}

/// Clamps a lane result to -364..364.
inline int64_t digit729_saturate(int64_t v) {
  return v > DIGIT729_MAX ? DIGIT729_MAX : (v < -DIGIT729_MAX ? -DIGIT729_MAX : v);
}

/// A fresh cube (header 0/1/1) of four digits, each wrapped modulo 729 as digit729_encode does.
Cube cube729_pack(const int32_t d[CUBE729_DIGITS]);
/// A fresh cube (header 0/1/1) of four 64-bit lane results, each saturated first.
Cube cube729_pack_saturated(const int64_t s[CUBE729_DIGITS]);
void cube729_unpack(const Cube& c, int32_t d[CUBE729_DIGITS]);
/// Digit k, or 0 when k (as an unsigned number) is above 3.
int32_t cube729_get_digit(const Cube& c, int32_t k);

/// Lane-wise a - b, saturated.
Cube vec729_sub_cube(const Cube& a, const Cube& b);
/// Every lane times k (64-bit), saturated.
Cube vec729_scale_cube(const Cube& src, int32_t k);
/// Sum of the four lane products, not saturated.
int64_t vec729_dot_cube(const Cube& a, const Cube& b);
/// Per lane (a (729 - t) + b t) / 729 truncated toward zero, saturated; t counts 729ths.
Cube vec729_lerp_cube(const Cube& a, const Cube& b, int32_t t);
/// Per lane dot(a, b) b / dot(b, b) truncated toward zero, saturated; all zero when dot(b, b) = 0.
Cube vec729_proj_cube(const Cube& a, const Cube& b);
/// Trit i of the mask is +1 where src has phase, -1 where it has -phase (phase not 0), else 0.
Cube phase_extract(const Cube& src, int32_t phase);

/// Cell dst+i = lane-wise saturated sum of cells a+i and b+i, for i < n in order. Stops at
/// the first destination outside the memory (at or above MEM_MAX, or below 0).
void vec729_mem_add(int32_t dst, int32_t a, int32_t b, int32_t n);

/// Memory cell x for a destination, or nullptr when x lies outside 0..MEM_MAX-1. Destinations
/// are written directly, never through the growth of mem_at.
Cube* vec729_dest_cell(int64_t x);
/// Source cell x, read through mem_at with the cell number's low 32 bits.
const Cube& vec729_src_cell(int64_t x);

// The digit-by-digit reference algorithm; digit729_encode must agree with it.
namespace vec729_ref {
void digit729_encode(int32_t v, int8_t* out);
}  // namespace vec729_ref
