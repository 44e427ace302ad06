// Every number opcode on arbitrary cubes: no crash, no undefined behaviour (the sanitizer
// build runs this too), and at most two results. Warnings go to standard error uncaptured,
// so a sanitizer report stays visible.
#include <random>
#include <string>

#include "op_harness.h"

namespace {

using namespace harness;

const int number_ops[] = {81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
                          96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
                          111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125,
                          162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 486, 487,
                          488, 489, 490, 504, 505, 601, 602, 603, 604, 605, 606, 607, 608, 609, 613,
                          657, 658, 659, 660, 661, 662, 714, 715, 716, 717, 718, 719};

// Valid integers, floats, strings, and cubes of any bytes (as a damaged program may hold).
Cube random_cube(std::mt19937_64& rng) {
  switch (rng() % 5) {
    case 0:
      return I(cube_wrap(static_cast<int64_t>(rng())));
    case 1:
      return F(
          std::ldexp(static_cast<double>(static_cast<int64_t>(rng())), static_cast<int>(rng() % 400) - 200));
    case 2:
      return S(std::to_string(static_cast<int64_t>(rng() % 2000) - 1000) + (rng() % 2 ? ".5" : ""));
    case 3:
      return I(static_cast<int64_t>(rng() % 41) - 20);
    default: {
      Cube c;
      for (int k = 0; k < CUBE_TRITS; ++k) c.t[k] = static_cast<int8_t>(rng());
      return c;
    }
  }
}

TEST(NumberOpcodes, ArbitraryOperandsAreSafe) {
  std::mt19937_64 rng(77);
  for (int op : number_ops) {
    for (int i = 0; i < 150; ++i) {
      reset();
      push(random_cube(rng));
      push(random_cube(rng));
      push(random_cube(rng));
      exec_opcode(op);
      ASSERT_LE(sp, 4) << "op " << op;
      if (op == 489 && sp > 0) {
        std::string t = text(stack[sp - 1]);
        EXPECT_EQ(t.find_first_not_of("TOA"), std::string::npos) << t;
      }
    }
  }
  sp = 0;
}

}  // namespace
