#pragma once
// The integer square root of the statistics and vector opcodes, in cube arithmetic:
// Newton's iteration from 1 with the balanced quotient, at most 30 steps.
#include "core/cube.h"

constexpr int NEWTON_ROOT_STEPS = 30;

inline bool same_value_trits(const Cube& a, const Cube& b) {
  for (int k = 0; k < VALUE_TRITS; ++k)
    if (a.t[k] != b.t[k]) return false;
  return true;
}

inline Cube newton_root(const Cube& s) {
  const Cube two = int_to_cube(2);
  Cube g = int_to_cube(1);
  for (int step = 0; step < NEWTON_ROOT_STEPS && !cube_is_zero(g); ++step) {
    Cube next = cube_divmod(cube_add(g, cube_divmod(s, g).quot), two).quot;
    if (same_value_trits(next, g)) break;
    g = next;
  }
  return g;
}
