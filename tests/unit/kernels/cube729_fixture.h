#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/machine.h"
#include "kernels/vec729.h"

// Lane helpers and a shrunken memory shared by the 729-vector and matrix tests.

struct Lanes {
  int32_t d[4];
};

inline Cube lanes_cube(Lanes l) { return cube729_pack(l.d); }

inline Lanes cube_lanes(const Cube& c) {
  Lanes l;
  cube729_unpack(c, l.d);
  return l;
}

inline bool same_lanes(const Cube& c, Lanes want) {
  Lanes got = cube_lanes(c);
  return memcmp(got.d, want.d, sizeof got.d) == 0;
}

inline bool same_cube(const Cube& a, const Cube& b) { return memcmp(a.t, b.t, sizeof a.t) == 0; }

inline bool int_header(const Cube& c) { return c.t[24] == 0 && c.t[25] == 1 && c.t[26] == 1; }

inline std::string show(const Cube& c) {
  Lanes l = cube_lanes(c);
  return std::to_string(l.d[0]) + "," + std::to_string(l.d[1]) + "," + std::to_string(l.d[2]) + "," +
         std::to_string(l.d[3]);
}

// Shrinks the memory for a test so that cells at and just past MEM_MAX can be inspected;
// those past it stay mapped, so a stray write shows up as a changed cell instead of a crash.
// Cells from FILL_BASE on hold the integer FILL.
class SmallMemory : public testing::Test {
 protected:
  static constexpr int32_t SMALL_MAX = 30000;
  static constexpr int32_t FILL_BASE = 20000;
  static constexpr int64_t FILL = -7;
  void SetUp() override {
    mem_init();
    saved_max_ = MEM_MAX;
    MEM_MAX = SMALL_MAX;
    for (int32_t i = FILL_BASE; i < SMALL_MAX + 100; ++i) memory[i] = int_to_cube(FILL);
  }
  void TearDown() override { MEM_MAX = saved_max_; }
  int32_t saved_max_ = 0;
};
