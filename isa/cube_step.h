#pragma once
#include "core/cube.h"

// a + d for d = +1 or -1, wrapping at 24 trits, with the integer header: the step of INC,
// DEC and the loop counters. A cube of valid trits takes a carry ripple that usually ends at
// trit 0; any other byte goes through cube_add / cube_sub, so the result always matches the
// trit algorithm.
inline Cube cube_step(const Cube& a, int d) {
  if (!cube_trits_valid(a)) [[unlikely]] {
    Cube one = int_to_cube(1);
    return d > 0 ? cube_add(a, one) : cube_sub(a, one);
  }
  Cube r = a;
  for (int k = 0; k < VALUE_TRITS; ++k) {
    int s = r.t[k] + d;
    if (s >= -1 && s <= 1) {
      r.t[k] = static_cast<int8_t>(s);
      break;
    }
    r.t[k] = static_cast<int8_t>(-d);  // 1 + 1 is -1 carry 1; -1 - 1 is 1 carry -1
  }
  cube_set_int_header(r);
  return r;
}
