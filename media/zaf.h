#pragma once
#include <cstdint>

// The ZAF cube stream: an audio slot's samples as second-order prediction residuals, in
// blocks of 24 at the smallest balanced-ternary width that holds them, 24 trits to a cube.
//
//   a      integer 600 (ZAF_MAGIC)     a+3  first sample
//   a+1    sample rate                 a+4  second sample (the first again below 2)
//   a+2    sample count                a+5… blocks: a header cube (kind 0) and its payload
//   last   the number of cubes of the stream, this one included

constexpr int64_t ZAF_MAGIC = 600;
constexpr int ZAF_HEAD_CUBES = 5;
constexpr int ZAF_BLOCK = 24;  // residuals per block

// Writes the stream of slot's samples from cell a and returns the number of cubes written;
// 0 for a slot above 7 or a free slot. Writing stops before MEM_MAX (no trailer when no
// cell is left for it).
uint32_t aud_encode_zaf(uint32_t slot, int32_t a);
// The same with the first cell that must not be written given: the bump region passes
// heap_ptr so a stream never runs into heap records.
uint32_t aud_encode_zaf_until(uint32_t slot, int32_t a, int64_t end);
// Decodes the stream of n cubes at cell a into a taken slot, at most the slot's aud_len
// samples (its capacity on entry), and sets aud_len to the number decoded. Cells outside
// VM memory read as zero cubes.
void aud_decode_zaf(int32_t a, int32_t n, int32_t slot);
