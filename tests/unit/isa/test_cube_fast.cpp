/*
 * Compares the cube routines with their cube_ref counterparts on identical inputs, so the
 * reference supplies each expected result. One test uses edge values and random cubes, some with
 * bytes that are no trit; the other sweeps all 256 byte values at chosen positions.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/cube.h"
#include "tests/unit/machine_fixture.h"

namespace {

constexpr int64_t MAX = CUBE_INT_MAX;

// Edge values, random valid cubes with random headers, and cubes with bytes beyond one trit
// (2, -2, 127, -128) in random places.
std::vector<Cube> samples() {
  std::vector<Cube> out;
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, MAX, -MAX, MAX - 1, -MAX + 1, int64_t{13},
                    int64_t{-13}, int64_t{6560}, int64_t{-3280}, int64_t{43046721}})
    out.push_back(int_to_cube(v));
  // The fixed seed makes a failing sample repeatable.
  std::mt19937_64 rng(7);
  const int8_t odd[] = {2, -2, 3, 127, -128, 64};
  for (int i = 0; i < 50000; ++i) {
    Cube c = int_to_cube(static_cast<int64_t>(rng() % (2 * MAX + 1)) - MAX);
    for (int k = HDR_LAYER; k < CUBE_TRITS; ++k) c.t[k] = static_cast<int8_t>(rng() % 3) - 1;
    if (i % 3 == 0) c.t[rng() % VALUE_TRITS] = odd[rng() % 6];
    if (i % 7 == 0) c.t[rng() % VALUE_TRITS] = static_cast<int8_t>(rng());
    out.push_back(c);
  }
  return out;
}

TEST(CubeFast, AgreesWithTheTritAlgorithms) {
  const Cube one = int_to_cube(1);
  for (const Cube& c : samples()) {
    ASSERT_EQ(cube_trits_valid(c), cube_ref::cube_trits_valid(c));
    ASSERT_EQ(cube_to_int(c), cube_ref::cube_to_int(c));
    ASSERT_EQ(cube_to_trit(c), cube_ref::cube_to_trit(c));
    Cube up = c, down = c;
    // Stepping changes its argument, hence the copies; the result must equal adding 1 or -1, also
    // at MAX and -MAX.
    cube_step_in_place(up, 1);
    cube_step_in_place(down, -1);
    ASSERT_TRUE(same_cube(up, cube_ref::cube_add(c, one)));
    ASSERT_TRUE(same_cube(down, cube_ref::cube_add(c, cube_neg(one))));
  }
}

TEST(CubeFast, EveryByteValueOfOneTrit) {
  // The counter is an int because an int8_t could not reach 128. The positions are the first and
  // last bytes of the three 8-byte groups in the value trits.
  for (int b = -128; b < 128; ++b)
    for (int k : {0, 7, 8, 15, 16, 23}) {
      Cube c = int_to_cube(5);
      c.t[k] = static_cast<int8_t>(b);
      ASSERT_EQ(cube_trits_valid(c), cube_ref::cube_trits_valid(c)) << b << " at " << k;
      ASSERT_EQ(cube_to_int(c), cube_ref::cube_to_int(c)) << b << " at " << k;
    }
}

}  // namespace
