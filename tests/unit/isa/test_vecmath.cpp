/*
 * Pins down the integer results of the interpolation, noise, vector and matrix opcodes. Curves and
 * noise work purely on the stack, so they go through a helper that expects one result. Vector and
 * matrix opcodes take addresses and counts, and their tests fill three memory windows, run the
 * opcode and read the cells back. Fractions are in thousandths: 500 is one half and 1000 is one.
 */
#include <vector>

#include "op_harness.h"

namespace {

using namespace harness;

// EXPECT_EQ records a wrong result count but lets the test go on, so the empty case needs its own
// return value to avoid reading out[0].
int64_t value_of(Op op, std::initializer_list<int64_t> in) {
  std::vector<int64_t> out = ints(run(op, Is(in)));
  EXPECT_EQ(out.size(), 1u) << opcode_info(op).en;
  return out.empty() ? 0 : out[0];
}

TEST(VecMath, InterpolationAndCurves) {
  struct Case {
    Op op;
    std::initializer_list<int64_t> in;
    int64_t want;
  } cases[] = {
      {Op::LERP2, {0, 3, 500}, 1},  // 1500 / 1000 is a tie, kept at 1
      {Op::LERP2, {-1, 0, 500}, 0},
      {Op::LERP2, {0, 1000, 250}, 250},
      {Op::LERP2, {10, 20, 0}, 10},
      {Op::LERP2, {10, 20, 1000}, 20},
      {Op::SLERP, {-1, 0, 500}, -1},  // only the offset is rounded
      {Op::SLERP, {0, 3, 500}, 1},
      {Op::SLERP, {10, 20, 1000}, 20},
      {Op::EASE_IN, {500}, 250},
      {Op::EASE_IN, {333}, 111},
      {Op::EASE_IN, {0}, 0},
      {Op::EASE_OUT, {500}, 750},
      {Op::EASE_OUT, {250}, 438},  // 562.5 ties to 562
      {Op::EASE_OUT, {1000}, 1000},
      {Op::EASE_IO, {500}, 500},
      {Op::EASE_IO, {0}, 0},
      {Op::EASE_IO, {1000}, 1000},
      {Op::EASE_IO, {250}, 156},
      {Op::HERMITE, {0, 1000, 0, 0, 500}, 500},
      {Op::HERMITE, {10, 50, 300, -200, 333}, 80},
      {Op::HERMITE, {-7, 9, 4, -4, 0}, -7},
      {Op::HERMITE, {-7, 9, 4, -4, 1000}, 9},
      {Op::CATMULL, {0, 10, 20, 30, 500}, 15},
      {Op::CATMULL, {5, -20, 40, 7, 250}, -9},
      {Op::CATMULL, {5, -20, 40, 7, 0}, -20},
      {Op::CATMULL, {5, -20, 40, 7, 1000}, 40},
      {Op::CATMULL, {1, 2, 3, 100, 777}, -3},
  };
  // Worked from the table: EASE_IN at 333 is 110.889, rounded to 111. EASE_IO at 250 is 3t² - 2t³
  // = 0.15625, giving 156. HERMITE takes both end points, then both slopes, then t. CATMULL runs
  // between its second and third points, so t 0 gives -20 and t 1000 gives 40; with a far fourth
  // point it can dip below both, as the -3 shows.
  for (const Case& c : cases)
    EXPECT_EQ(value_of(c.op, c.in), c.want) << opcode_info(c.op).en << " " << c.in.size();
}

TEST(VecMath, NoiseAtFixedPoints) {
  struct Case {
    Op op;
    std::initializer_list<int64_t> in;
    int64_t want;
  } cases[] = {
      {Op::NOISE2D, {0, 0}, 2008},  // the zero cube hashes to 364
      {Op::NOISE2D, {12345, 0}, 2008},
      {Op::NOISE2D, {0, -777}, 2008},
      {Op::NOISE2D, {1, 1}, 2016},
      {Op::NOISE2D, {-1, -1}, 2016},
      {Op::NOISE2D, {-1, 1}, 2000},
      {Op::NOISE2D, {5, 7}, 2099},
      {Op::NOISE2D, {123456, -98765}, 3347},
      {Op::NOISE2D, {CUBE_INT_MAX, CUBE_INT_MAX}, 5016},  // the largest hash
      {Op::NOISE3D, {1000, 2000, 3000}, 2008},
      {Op::NOISE3D, {7, 7, 7}, 2066},
      {Op::NOISE3D, {5, 7, 0}, 2008},
  };
  // Exact values are fixed so that a change to the hash shows up. A zero operand gives the same
  // 2008 as the origin, and (1, 1) matches (-1, -1) while (-1, 1) differs.
  for (const Case& c : cases)
    EXPECT_EQ(value_of(c.op, c.in), c.want) << opcode_info(c.op).en << " " << *c.in.begin();
  // Only the value trits count: a float-marked operand hashes like its trits.
  Cube marked = with_header(I(5), LAYER_FLOAT_MARK, VT_TFLOAT, KIND_OPCODE);
  // 2099 is the value the table has for the plain pair (5, 7).
  EXPECT_EQ(cube_to_int(run(Op::NOISE2D, {marked, I(7)})[0]), 2099);
}

struct VecMemory : MemoryOps {
  // The windows are 100 cells apart, so the 300 cells zeroed from A cover all three. A longer
  // vector would run into the next window.
  static constexpr int64_t A = 20000, B = 20100, C = 20200;
  void SetUp() override {
    MemoryOps::SetUp();
    for (int64_t i = 0; i < 300; ++i) memory[A + i] = I(0);
  }
  using V = std::vector<int64_t>;
};

TEST_F(VecMemory, ElementWise) {
  fill(A, {1, 2, 3});
  fill(B, {10, 20, -30});
  EXPECT_TRUE(exec(Op::VEC_ADD, {A, B, 3, C}).empty());
  EXPECT_EQ(cells(C, 4), (V{11, 22, -27, 0}));
  EXPECT_TRUE(exec(Op::VEC_MUL, {A, 5, 2, C}).empty());
  // VEC_MUL takes a number, not an address, as its second operand. Only two cells are scaled, so
  // the third still holds -27 from the addition.
  EXPECT_EQ(cells(C, 3), (V{5, 10, -27}));
  EXPECT_TRUE(exec(Op::VEC_ADD, {A, B, 0, C}).empty());
  EXPECT_EQ(cells(C, 1), (V{5}));
  fill(A, {CUBE_INT_MAX});
  exec(Op::VEC_MUL, {A, 2, 1, C});
  // Twice the maximum is one less than 3^24, the number of values that 24 trits hold, so it wraps
  // to -1.
  EXPECT_EQ(cells(C, 1), (V{-1}));  // wraps at 24 trits
}

TEST_F(VecMemory, DestinationsOutsideMemoryAreRefusedWhole) {
  fill(A, {1, 2, 3});
  fill(B, {4, 5, 6});
  const int64_t last = MEM_MAX - 1;
  memory[last] = I(99);
  for (Op op : {Op::VEC_ADD, Op::VEC_MUL}) {
    // The run from the last cell has room for one of its two results, yet nothing is written: 99
    // must survive. VEC729_ADD differs here, as it writes the part that fits.
    for (int64_t dst : {last, int64_t{-1}}) EXPECT_TRUE(exec(op, {A, B, 2, dst}).empty());
    EXPECT_EQ(cube_to_int(memory[last]), 99) << opcode_info(op).en;
    EXPECT_TRUE(exec(op, {A, B, CUBE_INT_MAX, C}).empty());
  }
  // A cross product needs three cells and only two remain, whether as destination here or as
  // source below.
  EXPECT_TRUE(exec(Op::VEC_CROSS, {A, B, MEM_MAX - 2}).empty());
  EXPECT_EQ(cube_to_int(memory[last]), 99);
  EXPECT_TRUE(exec(Op::VEC_CROSS, {MEM_MAX - 2, B, C}).empty());
  EXPECT_EQ(cells(C, 3), (V{0, 0, 0}));
  // A 2 x 2 matrix needs four cells; the refusal pushes 0, so the stack still gets its one result.
  EXPECT_EQ(exec(Op::MAT_DET, {MEM_MAX - 2, 2}), (V{0}));
  EXPECT_TRUE(exec(Op::MAT_MUL, {A, B, MEM_MAX - 1, 1, 2, 1}).empty());
  EXPECT_EQ(cube_to_int(memory[last]), 99);
}

TEST_F(VecMemory, ProductsLengthsAndNorms) {
  fill(A, {1, 2, 3});
  fill(B, {4, 5, 6});
  EXPECT_EQ(exec(Op::VEC_DOT, {A, B, 3}), (V{32}));
  EXPECT_EQ(exec(Op::VEC_DOT, {A, B, 0}), (V{0}));
  EXPECT_TRUE(exec(Op::VEC_CROSS, {A, B, C}).empty());
  // 2 * 6 - 3 * 5 = -3, 3 * 4 - 1 * 6 = 6 and 1 * 5 - 2 * 4 = -3.
  EXPECT_EQ(cells(C, 3), (V{-3, 6, -3}));
  struct Len {
    V cells;
    int64_t len;
    V normed;
  } lens[] = {
      {{3, 4}, 5, {600, 800}}, {{0, 0}, 0, {0, 0}},        {{1, 1}, 1, {1000, 1000}},
      {{5, 0}, 5, {1000, 0}},  {{-6, 8}, 10, {-600, 800}}, {{1, 1, 1, 1, 1}, 2, {500, 500, 500, 500, 500}},
  };
  for (const Len& l : lens) {
    fill(A, l.cells);
    EXPECT_EQ(exec(Op::VEC_LEN, {A, static_cast<int64_t>(l.cells.size())}), V{l.len});
    // Normalizing works in place and scales to 1000, dividing by the integer length. Five ones
    // have length 2 (from 2.236), so each becomes 1000 / 2 = 500, and (1, 1) has length 1 and
    // becomes (1000, 1000). A zero vector stays zero.
    EXPECT_TRUE(exec(Op::VEC_NORM, {A, static_cast<int64_t>(l.cells.size())}).empty());
    EXPECT_EQ(cells(A, l.cells.size()), l.normed);
  }
}

TEST_F(VecMemory, Matrices) {
  fill(A, {1, 2, 3, 4, 5, 6});     // 2 x 3
  fill(B, {7, 8, 9, 10, 11, 12});  // 3 x 2
  // The sizes are rows, cols and inner. The first cell is 1 * 7 + 2 * 9 + 3 * 11 = 58.
  EXPECT_TRUE(exec(Op::MAT_MUL, {A, B, C, 2, 2, 3}).empty());
  EXPECT_EQ(cells(C, 5), (V{58, 64, 139, 154, 0}));
  // The marker -1 makes any write by the refused sizes visible; a zero or negative size must leave
  // the destination alone.
  fill(C, {-1, -1, -1, -1});
  for (auto dims : {V{0, 2, 3}, V{2, -1, 3}, V{2, 2, 0}})
    EXPECT_TRUE(exec(Op::MAT_MUL, {A, B, C, dims[0], dims[1], dims[2]}).empty());
  EXPECT_EQ(cells(C, 4), (V{-1, -1, -1, -1}));
  EXPECT_TRUE(exec(Op::MAT_TRANS, {A, C, 2, 3}).empty());
  EXPECT_EQ(cells(C, 6), (V{1, 4, 2, 5, 3, 6}));
  EXPECT_TRUE(exec(Op::MAT_TRANS, {B, C, 0, 3}).empty());
  // The 1 is left from the transpose before; zero rows write nothing.
  EXPECT_EQ(cells(C, 1), (V{1}));
  fill(A, {1, 2, 3, 4});
  EXPECT_EQ(exec(Op::MAT_DET, {A, 2}), (V{-2}));
  EXPECT_EQ(exec(Op::MAT_DET, {A, 3}), (V{0}));
  // Size 1 gives 0, not the value of the single cell, which is 1.
  EXPECT_EQ(exec(Op::MAT_DET, {A, 1}), (V{0}));
}

}  // namespace
