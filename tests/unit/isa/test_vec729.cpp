/*
 * Checks the opcodes that treat a cell as four lanes of six balanced trits, along with their
 * whole-integer relatives for convolution, matrices and trit phases. Operands go on the stack,
 * exec_opcode runs the operation, and results are read from the stack or from a destination
 * window. The fixture refills both windows before each test, with a marker in the destination so
 * that stray writes show. Later tests cover runs at the top of memory, refused addresses and an
 * empty stack.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/machine.h"
#include "isa/dispatch.h"
#include "kernels/vec729.h"
#include "tests/unit/op_print.h"

namespace {

constexpr int32_t SRC = 30000;   // source vectors
constexpr int32_t DST = 31000;   // destination vectors
constexpr int64_t MARK = -7777;  // what untouched destination cells hold

// Builds a cell's integer from its lanes, lane 0 lowest, with weights 1, 729, 729² and 729³. Lanes
// are balanced, -364 to 364, so a negative lane simply subtracts: lanes(1, -2, 0, 0) is 1 - 1458 =
// -1457.
int64_t lanes(int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  return d0 + 729LL * d1 + 531441LL * d2 + 387420489LL * d3;
}

std::vector<int32_t> cell_lanes(int32_t x) {
  int32_t d[4];
  cube729_unpack(memory[x], d);
  return {d[0], d[1], d[2], d[3]};
}

// Lists the stack from bottom to top, so the last element is the top.
std::vector<int64_t> stack_ints() {
  std::vector<int64_t> v;
  for (int i = 0; i < sp; ++i) v.push_back(cube_to_int(stack[i]));
  return v;
}

class Vec729Ops : public testing::Test {
 protected:
  void SetUp() override {
    mem_init();
    sp = 0;
    // Only 64 cells from each base are prepared; a test that uses a higher offset would start from
    // whatever mem_init leaves there.
    for (int32_t i = 0; i < 64; ++i) {
      memory[SRC + i] = int_to_cube(0);
      memory[DST + i] = int_to_cube(MARK);
    }
  }
  void put(int32_t base, std::initializer_list<int64_t> vs) {
    for (int64_t v : vs) memory[base++] = int_to_cube(v);
  }
  // Pushes the operands, runs op and returns the whole stack as integers.
  std::vector<int64_t> run(Op op, std::initializer_list<int64_t> operands) {
    // Clearing the stack first makes the returned vector exactly what the opcode left, including
    // an operand it failed to pop.
    sp = 0;
    for (int64_t v : operands) push_int(v);
    exec_opcode(op);
    return stack_ints();
  }
};

using V = std::vector<int64_t>;
using L = std::vector<int32_t>;

TEST_F(Vec729Ops, EncodeDecodeGetSet) {
  EXPECT_EQ(run(Op::CUBE729_ENCODE, {1, 2, 3, 4}), V{lanes(1, 2, 3, 4)});
  // Works on the cell that the encode above left on the stack, so nothing may run between the two.
  exec_opcode(Op::CUBE729_DECODE);
  EXPECT_EQ(stack_ints(), (V{1, 2, 3, 4}));
  // Encoding wraps by 729 instead of clamping: 365 - 729 = -364, -365 + 729 = 364 and 1000 - 729 =
  // 271.
  EXPECT_EQ(run(Op::CUBE729_ENCODE, {365, 0, -365, 1000}), V{lanes(-364, 0, 364, 271)});

  int64_t c = lanes(1, -2, 3, -4);
  struct Case {
    int64_t k, want;
  } gets[] = {{0, 1}, {1, -2}, {2, 3}, {3, -4}, {4, 0}, {-1, 0}, {(1LL << 32) + 2, 3}};
  // Lane numbers outside 0 to 3 read as 0. The index counts by its low 32 bits, so 2^32 + 2
  // selects lane 2 and gives 3.
  for (auto& g : gets) EXPECT_EQ(run(Op::CUBE729_GET, {c, g.k}), V{g.want}) << g.k;

  EXPECT_EQ(run(Op::CUBE729_SET, {c, 1, 365}), V{lanes(1, -364, 3, -4)});
  // Setting a lane that does not exist gives the cell back unchanged.
  EXPECT_EQ(run(Op::CUBE729_SET, {c, 4, 9}), V{c});
  EXPECT_EQ(run(Op::CUBE729_SET, {c, -1, 9}), V{c});
}

TEST_F(Vec729Ops, SetKeepsTheHeader) {
  sp = 0;
  Cube ch = int_to_cube(65);
  // Trit 25 lies above the 24 value trits, in the header. Setting a lane must carry it over, not
  // rebuild the cell from its integer.
  ch.t[25] = 0;
  push(ch);
  push_int(3);
  push_int(2);
  exec_opcode(Op::CUBE729_SET);
  ASSERT_EQ(sp, 1);
  // Lane 3 was 0 and becomes 2, adding 2 * 729³; lane 0 keeps its 65.
  EXPECT_EQ(cube_to_int(stack[0]), 65 + 2 * 387420489LL);
  EXPECT_EQ(stack[0].t[25], 0);
}

TEST_F(Vec729Ops, TritSix) {
  // The first operand is the lowest trit: -1 + 3^5 = 242.
  EXPECT_EQ(run(Op::TRIT6_PACK, {-1, 0, 0, 0, 0, 1}), V{242});
  EXPECT_EQ(run(Op::TRIT6_PACK, {255, 257, 0, 0, 0, 0}), V{-1 + 3});  // low byte as a signed trit
  EXPECT_EQ(run(Op::TRIT6_UNPACK, {242}), (V{-1, 0, 0, 0, 0, 1}));
  // 365 - 729 = -364, which is -(1 + 3 + 9 + 27 + 81 + 243), so all six trits are -1.
  EXPECT_EQ(run(Op::TRIT6_UNPACK, {365}), (V{-1, -1, -1, -1, -1, -1}));  // wraps to -364
}

TEST_F(Vec729Ops, LaneWiseVectorOps) {
  put(SRC, {lanes(300, 200, -5, 1), lanes(1, 2, 3, 4)});
  put(SRC + 2, {lanes(300, 0, 5, 1), lanes(0, 0, 0, 0)});
  run(Op::VEC729_ADD, {SRC, SRC + 2, 2, DST});  // ADD ( a b n dst -- )
  // Lane sums clamp at 364 where encoding wraps: 300 + 300 gives 364, not -129. No carry reaches
  // the next lane.
  EXPECT_EQ(cell_lanes(DST), (L{364, 200, 0, 2}));
  EXPECT_EQ(cell_lanes(DST + 1), (L{1, 2, 3, 4}));
  EXPECT_EQ(cube_to_int(memory[DST + 2]), MARK);

  EXPECT_TRUE(run(Op::VEC729_SUB, {SRC + 2, SRC, 1, DST}).empty());  // SUB
  // The first operand is the one subtracted from: 0 - 200 = -200 and 5 - (-5) = 10.
  EXPECT_EQ(cell_lanes(DST), (L{0, -200, 10, 0}));
  run(Op::VEC729_SCALE, {SRC, -2, 1, DST});  // SCALE ( src k n dst -- )
  // Clamped at the low end too: 300 * -2 and 200 * -2 both stop at -364.
  EXPECT_EQ(cell_lanes(DST), (L{-364, -364, 10, -2}));
  run(Op::VEC729_LERP, {SRC, SRC + 2, 364, 1, DST});  // LERP ( a b t n dst -- )
  // A t of 364 lands halfway: 200 and 0 give 100, -5 and 5 give 0.
  EXPECT_EQ(cell_lanes(DST), (L{300, 100, 0, 1}));
  // A zero vector has no length to divide by; the projection comes out as zero lanes.
  run(Op::VEC729_PROJ, {SRC, SRC + 3, 1, DST});  // PROJ onto zero
  EXPECT_EQ(cell_lanes(DST), (L{0, 0, 0, 0}));
}

// These sums run over all lanes of all n cells and are pushed as one integer. Distance and norm
// are squared, with no root taken: four lanes that differ by 4 give 64, and (1, 2, 3, 4) adds 30
// to a norm. A zero or negative count gives 0.
TEST_F(Vec729Ops, Sums) {
  put(SRC, {lanes(1, 0, 0, 0), lanes(1, 2, 3, 4), lanes(0, 0, 0, 0), lanes(5, 6, 7, 8)});
  struct Case {
    Op op;
    V operands, want;
  } cases[] = {
      {Op::VEC729_DOT, {SRC + 1, SRC + 3, 1}, {70}},   // DOT
      {Op::VEC729_DOT, {SRC, SRC + 1, 2}, {1 + 0}},    // sums over cells
      {Op::VEC729_DOT, {SRC, SRC, 0}, {0}},            // empty
      {Op::VEC729_DIST, {SRC + 1, SRC + 1, 2}, {0}},   // DIST of a vector with itself
      {Op::VEC729_DIST, {SRC, SRC + 2, 1}, {1}},       // (1, 0, 0, 0) against zero
      {Op::VEC729_DIST, {SRC + 1, SRC + 3, 1}, {64}},  // 4 * 16
      {Op::VEC729_NORM, {SRC, 2}, {1 + 30}},           // NORM
      {Op::VEC729_NORM, {SRC, -3}, {0}},
  };
  for (auto& c : cases) {
    sp = 0;
    for (int64_t v : c.operands) push_int(v);
    exec_opcode(c.op);
    EXPECT_EQ(stack_ints(), c.want) << c.op;
  }
}

// The operation number picks sum (0), product (1), maximum (2) or minimum (3) over all lanes. An
// empty run gives the neutral value of each: 0, 1, -364 and 364. An unknown number such as 7 gives
// 0. Two cells sum to (3 - 5 + 2 + 0) + (7 + 1 - 1 + 4) = 11.
TEST_F(Vec729Ops, Reduce) {
  put(SRC, {lanes(3, -5, 2, 0), lanes(7, 1, -1, 4)});
  struct Case {
    int64_t n, op, want;
  } cases[] = {
      {0, 0, 0},  {0, 1, 1}, {0, 2, -364}, {0, 3, 364}, {2, 7, 0},
      {2, 0, 11}, {2, 2, 7}, {2, 3, -5},   {1, 1, 0},   {1, 0, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(run(Op::VEC729_REDUCE, {SRC, c.n, c.op}), V{c.want}) << c.n << " op " << c.op;
  // The product cases above contain a zero lane or no lanes at all; this cell has none that is
  // zero: 3 * -5 * 2 * 1 = -30.
  put(SRC + 2, {lanes(3, -5, 2, 1)});
  EXPECT_EQ(run(Op::VEC729_REDUCE, {SRC + 2, 1, 1}), V{-30});
}

TEST_F(Vec729Ops, Convolution) {
  put(SRC, {1, 2, 3, 4});
  put(SRC + 10, {1, 1});
  // The kernel slides only where it fits whole, so n - klen + 1 = 3 cells are written and that
  // count is pushed. The cells are 1 + 2, 2 + 3 and 3 + 4, as whole integers and not lanes.
  EXPECT_EQ(run(Op::VEC729_CONV, {SRC, SRC + 10, 4, 2, DST}), V{3});
  EXPECT_EQ(cube_to_int(memory[DST]), 3);
  EXPECT_EQ(cube_to_int(memory[DST + 1]), 5);
  EXPECT_EQ(cube_to_int(memory[DST + 2]), 7);
  EXPECT_EQ(cube_to_int(memory[DST + 3]), MARK);

  // A kernel longer than the source pushes -1 and writes nothing.
  EXPECT_EQ(run(Op::VEC729_CONV, {SRC, SRC + 10, 3, 5, DST + 10}), V{-1});
  EXPECT_EQ(cube_to_int(memory[DST + 10]), MARK);
  // With klen 0 the same formula gives 1 - 0 + 1 = 2 cells, each an empty sum.
  EXPECT_EQ(run(Op::VEC729_CONV, {SRC, SRC + 10, 1, 0, DST + 10}), V{2});  // empty kernel: zero cubes
  EXPECT_EQ(cube_to_int(memory[DST + 10]), 0);
  EXPECT_EQ(cube_to_int(memory[DST + 11]), 0);
}

TEST_F(Vec729Ops, ClampAndMap) {
  put(SRC, {lanes(-10, 5, 300, 0)});
  run(Op::VEC729_CLAMP, {SRC, 1, -5, 100, DST});  // CLAMP ( src n lo hi dst -- )
  EXPECT_EQ(cell_lanes(DST), (L{-5, 5, 100, 0}));
  run(Op::VEC729_CLAMP, {SRC, 1, 10, 0, DST});  // lo above hi: below lo gives lo, else at most hi
  // Lanes -10, 5 and 0 are below lo and become 10; 300 passes that test and is then held to hi, 0.
  EXPECT_EQ(cell_lanes(DST), (L{10, 10, 0, 10}));
  run(Op::VEC729_MAP, {SRC, 1, 3, 10, DST});  // MAP ( src n scale offset dst -- )
  // Scaling comes before the offset: -10 * 3 + 10 = -20. The lane of 300 reaches 910 and clamps to
  // 364.
  EXPECT_EQ(cell_lanes(DST), (L{-20, 25, 364, 10}));
}

TEST_F(Vec729Ops, Phases) {
  // Cell with trits (+1, -1, 0, 0, ...): the integer 1 - 3 = -2.
  put(SRC, {-2, 0, 0});
  struct Case {
    int64_t phase, want;
  } splits[] = {{1, -2}, {-1, 2}, {0, CUBE_INT_MAX - 1 - 3}, {2, 0}};
  // Phase 1 returns the cell as it is and -1 negates it. Phase 0 puts +1 at each zero trit and 0
  // elsewhere, hence the largest integer less 1 and 3. A number that is no phase gives 0.
  for (auto& c : splits) EXPECT_EQ(run(Op::PHASE_SPLIT, {SRC, c.phase}), V{c.want}) << c.phase;

  // MERGE prefers a, then c, then b.
  put(SRC + 10, {1, 3, 9});  // a: trit 0; b: trit 1; c: trit 2
  EXPECT_EQ(run(Op::PHASE_MERGE, {SRC + 10, SRC + 11, SRC + 12}), V{1 + 3 + 9});
  put(SRC + 13, {-1, 1 - 3, 4});  // a = (-1), b = (1, -1), c = (1, 1)
  // Trit 0 comes from a, -1. In trit 1 a is zero and c's +1 wins over b's -1, giving 2; taking b
  // first would give -4.
  EXPECT_EQ(run(Op::PHASE_MERGE, {SRC + 13, SRC + 14, SRC + 15}), V{-1 + 3});

  put(SRC + 20, {-2, 4});
  struct Mode {
    int64_t mode, want0, want1;
  } modes[] = {{0, -2, 4}, {1, 2, -4}, {2, -4, 8}, {9, -2, 4}};
  // With phase 1, mode 0 copies, mode 1 negates and mode 2 doubles; the unknown mode 9 acts like
  // mode 0.
  for (auto& m : modes) {
    EXPECT_TRUE(run(Op::PHASE_VEC, {SRC + 20, 2, 1, m.mode, DST}).empty());  // PHASE_VEC, phase 1
    EXPECT_EQ(cube_to_int(memory[DST]), m.want0) << m.mode;
    EXPECT_EQ(cube_to_int(memory[DST + 1]), m.want1) << m.mode;
  }
  // 4 = (+1, +1): two +1 trits, 22 zero trits.
  EXPECT_EQ(run(Op::PHASE_WEIGHT, {SRC + 21, 1, 100, 1, -1000}), V{200 + 22});
  // The weights are for +1, 0 and -1 trits in that order. The cell -2 has one +1, one -1 and 22
  // zeros; the zero cell adds 24 more.
  EXPECT_EQ(run(Op::PHASE_WEIGHT, {SRC, 2, 100, 1, -1000}), V{100 - 1000 + 22 + 24});
}

TEST_F(Vec729Ops, MatrixOps) {
  put(SRC, {1, 2, 3, 4});                              // A 2 x 2
  put(SRC + 10, {5, 6, 7, 8});                         // B 2 x 2
  run(Op::MAT729_MUL, {SRC, SRC + 10, DST, 2, 2, 2});  // MUL ( A B dst rows cols inner -- )
  // Matrices are stored row by row: the first cell is 1 * 5 + 2 * 7 = 19.
  EXPECT_EQ(cube_to_int(memory[DST]), 19);
  EXPECT_EQ(cube_to_int(memory[DST + 1]), 22);
  EXPECT_EQ(cube_to_int(memory[DST + 2]), 43);
  EXPECT_EQ(cube_to_int(memory[DST + 3]), 50);
  // Unequal sizes expose the operand order: read as cols 1 and inner 2, this would write the
  // single cell 1 * 5 + 2 * 6 = 17.
  run(Op::MAT729_MUL, {SRC, SRC + 10, DST + 10, 1, 2, 1});  // 1 x 1 times 1 x 2: cols before inner
  EXPECT_EQ(cube_to_int(memory[DST + 10]), 5);
  EXPECT_EQ(cube_to_int(memory[DST + 11]), 6);

  put(SRC + 20, {1, 2, 3, 4, 5, 6});
  run(Op::MAT729_TRANS, {SRC + 20, DST + 20, 2, 3});  // TRANS ( src dst rows cols -- )
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cube_to_int(memory[DST + 20 + i]), (V{1, 4, 2, 5, 3, 6}[i])) << i;

  put(SRC + 30, {3, 1, 2, 5});
  EXPECT_EQ(run(Op::MAT729_DET, {SRC + 30, 2}), V{13});  // DET ( base n -- det )
  EXPECT_EQ(run(Op::MAT729_DET, {SRC + 30, 0}), V{0});

  put(SRC + 40, {lanes(5, 6, 7, 8)});
  run(Op::VEC729_BATCH, {SRC + 40, 1, 2, 1, DST + 40});  // BATCH ( src n op k dst -- ), shift by 1
  // Lanes move up by one: 0 enters at lane 0 and the 8 in lane 3 drops out.
  EXPECT_EQ(cell_lanes(DST + 40), (L{0, 5, 6, 7}));
}

TEST_F(Vec729Ops, DestinationRunsEndAtTheTopOfMemory) {
  put(SRC, {1, 2, 3});
  int32_t top = MEM_MAX - 1;
  Cube saved = memory[top];
  // Three cells are asked for and one fits. A destination run is cut at the end of memory and its
  // first part still written, while a source run that crosses the end refuses the opcode.
  run(Op::VEC729_ADD, {SRC, SRC, 3, top});
  EXPECT_EQ(cube_to_int(memory[top]), 2);
  // The top cell is outside the windows that SetUp refills, so it is put back by hand.
  memory[top] = saved;
}

// An address outside memory (negative, at MEM_MAX, or one whose low 32 bits would name a cell
// of this test), or a source run that crosses the top of memory, refuses the whole opcode: no
// cell changes, nothing is read through the out-of-range cell, and the failure value is pushed.
TEST_F(Vec729Ops, AddressesOutsideMemoryAreRefused) {
  // Cut to 32 bits, these become SRC and DST. An opcode that narrowed the address before checking
  // it would work on valid cells and be caught by the result or the marker.
  const int64_t WRAP_SRC = (1LL << 32) + SRC;
  const int64_t WRAP_DST = (1LL << 32) + DST;
  const int64_t TOP = MEM_MAX;
  struct Case {
    Op op;
    V operands, want;
  } cases[] = {
      {Op::VEC729_ADD, {WRAP_SRC, SRC, 1, DST}, {}},
      {Op::VEC729_ADD, {SRC, SRC, 1, WRAP_DST}, {}},
      {Op::VEC729_ADD, {TOP - 1, SRC, 3, DST}, {}},
      {Op::VEC729_SUB, {SRC, -1, 1, DST}, {}},
      {Op::VEC729_SCALE, {WRAP_SRC, 2, 1, DST}, {}},
      {Op::VEC729_DOT, {WRAP_SRC, SRC, 1}, {0}},
      {Op::VEC729_DIST, {SRC, -1, 1}, {0}},
      {Op::VEC729_LERP, {SRC, TOP, 0, 1, DST}, {}},
      {Op::VEC729_PROJ, {SRC, SRC, 1, -DST}, {}},
      {Op::MAT729_MUL, {WRAP_SRC, SRC, DST, 1, 1, 1}, {}},
      {Op::MAT729_MUL, {SRC, SRC, WRAP_DST, 1, 1, 1}, {}},
      {Op::MAT729_MUL, {SRC, TOP - 1, DST, 1, 1, 2}, {}},
      {Op::MAT729_TRANS, {WRAP_SRC, DST, 1, 1}, {}},
      {Op::MAT729_TRANS, {SRC, -5, 1, 1}, {}},
      {Op::MAT729_DET, {WRAP_SRC, 1}, {0}},
      {Op::MAT729_DET, {TOP - 3, 2}, {0}},
      {Op::PHASE_SPLIT, {WRAP_SRC, 1}, {0}},
      {Op::PHASE_MERGE, {SRC, WRAP_SRC, SRC}, {0}},
      {Op::PHASE_VEC, {WRAP_SRC, 1, 1, 0, DST}, {}},
      {Op::VEC729_BATCH, {WRAP_SRC, 1, 8, 0, DST}, {}},
      {Op::VEC729_NORM, {WRAP_SRC, 1}, {0}},
      {Op::VEC729_CLAMP, {-1, 1, 0, 3, DST}, {}},
      {Op::VEC729_MAP, {WRAP_SRC, 1, 1, 0, DST}, {}},
      {Op::VEC729_REDUCE, {WRAP_SRC, 1, 0}, {0}},
      {Op::PHASE_WEIGHT, {WRAP_SRC, 1, 1, 1, 1}, {0}},
      {Op::VEC729_CONV, {WRAP_SRC, SRC, 1, 1, DST}, {-1}},
      {Op::VEC729_CONV, {SRC, SRC, 1, 1, WRAP_DST}, {-1}},
      {Op::VEC729_CONV, {SRC, TOP - 1, 2, 2, DST}, {-1}},
  };
  for (auto& c : cases) {
    // Nonzero source lanes matter: with zero cells, a reduction or dot product that wrongly ran
    // would also give 0 and look refused.
    for (int i = 0; i < 4; ++i) {
      memory[SRC + i] = int_to_cube(lanes(5, 5, 5, 5));
      memory[DST + i] = int_to_cube(MARK);
    }
    int32_t oob_before = mem_oob_count;
    sp = 0;
    for (int64_t v : c.operands) push_int(v);
    exec_opcode(c.op);
    EXPECT_EQ(stack_ints(), c.want) << c.op << " " << c.operands[0];
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(cube_to_int(memory[SRC + i]), lanes(5, 5, 5, 5)) << c.op;
      EXPECT_EQ(cube_to_int(memory[DST + i]), MARK) << c.op;
    }
    // The count of out-of-range accesses must not rise, so the range check has to come before any
    // cell is touched.
    EXPECT_EQ(mem_oob_count, oob_before) << c.op;
  }
}

// Programs rely on a fixed number of results, so each opcode must leave its exact count even when
// its operands are absent.
TEST_F(Vec729Ops, EveryOpcodeRunsOnAnEmptyStack) {
  // Results each opcode pushes; 846 to 849 have no body.
  struct Case {
    int op, results;
  } cases[] = {{820, 0}, {821, 0}, {822, 0}, {823, 1}, {824, 1}, {825, 0}, {826, 0}, {827, 0},
               {828, 0}, {829, 1}, {830, 1}, {831, 1}, {832, 0}, {833, 1}, {834, 4}, {835, 1},
               {836, 1}, {837, 0}, {838, 1}, {839, 6}, {840, 1}, {841, 0}, {842, 0}, {843, 1},
               {844, 1}, {845, 1}, {846, 0}, {847, 0}, {848, 0}, {849, 0}};
  // An opcode run without operands may write to cell 0, so that cell is saved and restored.
  Cube slot0 = memory[0];
  for (auto& c : cases) {
    sp = 0;
    exec_opcode(c.op);
    EXPECT_EQ(sp, c.results) << c.op;
  }
  memory[0] = slot0;
}

}  // namespace
