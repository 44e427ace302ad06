#pragma once
#include <cstdint>

// The one random source of the quantum opcodes: a process-wide xorshift64 generator that
// seeds itself on its first draw, from ZORVIK_QSEED when that is set and not empty (so a
// run can be repeated exactly), otherwise from the clocks.

/// Generator state; 0 until the first draw seeds it.
extern uint64_t sv_rng_s;

/// Seed used when the state is 0: ZORVIK_QSEED read as by strtoull (0 and 1 give 1), or
/// time in seconds * 2654435761 + processor time + 1.
uint64_t sv_rng_seed();
/// One xorshift64 step (13, 7, 17).
inline uint64_t sv_rng_step(uint64_t x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

/// Next number of the sequence.
uint64_t sv_rand64();
/// Next number of the sequence as a fraction in [0, 1): its top 53 bits times 2^-53.
double sv_rand01();
