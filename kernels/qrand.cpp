// Quantum random source: one shared state, advanced by exactly one step per draw.
#include "kernels/qrand.h"

#include <cstdlib>
#include <ctime>

uint64_t sv_rng_s = 0;

uint64_t sv_rng_seed() {
  const char* env = getenv("ZORVIK_QSEED");
  if (env && *env) {
    uint64_t v = strtoull(env, nullptr, 10);
    return v <= 1 ? 1 : v;
  }
  uint64_t t = static_cast<uint64_t>(time(nullptr));
  return t * 2654435761ULL + static_cast<uint64_t>(clock()) + 1;
}

uint64_t sv_rand64() {
  uint64_t x = sv_rng_s ? sv_rng_s : sv_rng_seed();
  sv_rng_s = sv_rng_step(x);
  return sv_rng_s;
}

double sv_rand01() { return static_cast<double>(sv_rand64() >> 11) * 0x1p-53; }
