/*
 * Checks the opcodes for ternary-weight arithmetic (sums, matrix product, convolution, pooling)
 * and the one that spreads a value through linked records. Operands are addresses of cell arrays
 * plus lengths; a test fills the arrays, runs one opcode, then compares the pushed result and the
 * output cells. The fixture marks the first output cells with -77 before a test, so a cell that
 * should not be written can be told from one written as 0. Later cases in a test often reuse
 * arrays set earlier, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "op_fixture.h"

namespace {

using namespace op_fixture;

// The arrays start 1,000 cells apart, so the short inputs used here cannot overlap.
constexpr int64_t W = 20000, X = 21000, OUT = 22000, ACC = 23000;

class TnnOps : public testing::Test {
 protected:
  void SetUp() override {
    reset_machine();
    put_ints(OUT, {-77, -77, -77, -77, -77});
  }
};

// TMAC adds the weighted sum to the accumulator cell and pushes how many weights were zero: 5 - 2
// = 3 takes 10 to 13, with one zero. TVEC takes the values before the weights and pushes the sum
// itself.
TEST_F(TnnOps, WeightedSums) {
  put_ints(W, {1, 0, -1});
  put_ints(X, {5, 7, 2});
  put_ints(ACC, {10});
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::TMAC, {W, X, 3, ACC}));
  EXPECT_EQ(13, int_at(ACC));
  EXPECT_EQ(std::vector<int64_t>{0}, run_on(Op::TMAC, {W, X, 0, ACC}));
  EXPECT_EQ(13, int_at(ACC));
  EXPECT_EQ(std::vector<int64_t>{3}, run_on(Op::TVEC, {X, W, 3}));
  EXPECT_EQ(std::vector<int64_t>{0}, run_on(Op::TVEC, {X, W, 0}));
  // A weight's sign, not its size, counts: 9 acts as +1 and -4 as -1.
  put_ints(W, {9, -4});
  // 5 - 7 = -2; using the sizes would give 9*5 - 4*7 = 17.
  EXPECT_EQ(std::vector<int64_t>{-2}, run_on(Op::TVEC, {X, W, 2}));
  put_ints(X, {0, 4, 0, -1});
  EXPECT_EQ((std::vector<int64_t>{3, 2}), run_on(Op::ZSKP, {X, 4}));
  EXPECT_EQ((std::vector<int64_t>{0, 0}), run_on(Op::ZSKP, {X, -1}));
}

// The last three operands are the two sizes of the result and then the inner length. The pushed
// number counts the products in which neither factor was zero: the identity has two ones, and each
// meets two cells of B, giving 4.
TEST_F(TnnOps, SparseMatrixProduct) {
  constexpr int64_t A = 24000, B = 25000;
  put_ints(A, {1, 0, 0, 1});
  put_ints(B, {2, 3, 4, 5});
  EXPECT_EQ(std::vector<int64_t>{4}, run_on(Op::SMAT, {A, B, OUT, 2, 2, 2}));
  EXPECT_EQ((std::vector<int64_t>{2, 3, 4, 5}), ints_at(OUT, 4));
  // A zero of B is skipped too; 1x2 times 2x1: 3*0 skipped, 2*6.
  put_ints(A, {3, 2});
  put_ints(B, {0, 6});
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::SMAT, {A, B, OUT, 1, 1, 2}));
  EXPECT_EQ(12, int_at(OUT));
  // With inner length 0 the sum is empty and the output cell is still written, as 0. With no rows,
  // as in the next call, nothing is written.
  EXPECT_EQ(std::vector<int64_t>{0}, run_on(Op::SMAT, {A, B, OUT, 1, 1, 0}));
  EXPECT_EQ(0, int_at(OUT));
  put_ints(OUT, {-77});
  EXPECT_EQ(std::vector<int64_t>{0}, run_on(Op::SMAT, {A, B, OUT, 0, 3, 2}));
  EXPECT_EQ(-77, int_at(OUT));
}

// The kernel slides without padding or flipping, giving 5 - 3 + 1 = 3 outputs: 1*1 + 0*2 - 2*3 =
// -5 is the first. Here a weight's size does count. A kernel longer than the input writes nothing.
TEST_F(TnnOps, Convolution) {
  put_ints(X, {1, 2, 3, 4, 5});
  put_ints(W, {1, 0, -2});
  EXPECT_EQ(std::vector<int64_t>{3}, run_on(Op::TCONV, {X, W, 5, 3, OUT}));
  EXPECT_EQ((std::vector<int64_t>{-5, -6, -7, -77}), ints_at(OUT, 4));
  EXPECT_EQ(std::vector<int64_t>{0}, run_on(Op::TCONV, {X, W, 2, 3, OUT + 3}));
  EXPECT_EQ(-77, int_at(OUT + 3));
}

// A window of w cells yields the value of largest magnitude with its sign kept, so {3, -5} gives
// -5. On a tie the positive one wins in either order. There are L / w windows, and a width of 0
// gives none.
TEST_F(TnnOps, Pooling) {
  struct Case {
    std::initializer_list<int64_t> in;
    int64_t L, w, m;
    std::vector<int64_t> out;
  };
  const Case cases[] = {
      {{3, -5, 5, 1}, 4, 2, 2, {-5, 5}},   {{-5, 5}, 2, 2, 1, {5}}, {{5, -5}, 2, 2, 1, {5}},
      {{1, 2, 3, 4, 99}, 5, 2, 2, {2, 4}},  // the fifth cell is in no window
      {{0, -1, 0}, 3, 3, 1, {-1}},         {{1, 2}, 2, 0, 0, {}},
  };
  for (const Case& c : cases) {
    put_ints(X, c.in);
    EXPECT_EQ(std::vector<int64_t>{c.m}, run_on(Op::TPOOL, {X, c.L, c.w, OUT}));
    EXPECT_EQ(c.out, ints_at(OUT, static_cast<int>(c.out.size())));
  }
}

TEST_F(TnnOps, PoolingCopiesTheWholeCube) {
  Cube ch = int_to_cube(9);
  ch.t[HDR_TYPE] = VT_CHAR;
  memory[X] = int_to_cube(2);
  memory[X + 1] = ch;
  run_on(Op::TPOOL, {X, 2, 2, OUT});
  EXPECT_EQ(0, memcmp(&memory[OUT], &ch, sizeof(Cube)));
}

TEST_F(TnnOps, OperandsOutsideMemoryNeverReachIt) {
  put_ints(X, {1, 1, 1});
  put_ints(ACC, {4});
  // Weights outside memory read as zeros.
  EXPECT_EQ(std::vector<int64_t>{3}, run_on(Op::TMAC, {-3, X, 3, ACC}));
  EXPECT_EQ(4, int_at(ACC));
  // Three outputs are counted although only the first has a cell, the last one of memory.
  EXPECT_EQ(std::vector<int64_t>{3}, run_on(Op::TCONV, {X, X, 3, 1, MEM_MAX - 1}));
  EXPECT_EQ(1, int_at(MEM_MAX - 1));
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::TPOOL, {MEM_MAX + 5, 1, 1, -1}));
}

// Records of five cells (TI, OM, TA links in cells 1..3, D0 in cell 4).
class Rbcs : public TnnOps {
 protected:
  static constexpr int64_t R0 = 30000, R1 = 30100, R2 = 30200, R3 = 30300;
  // Also zeroes the data cell, so linking a record again clears a value delivered to it. A link of
  // 0 leads nowhere.
  void link(int64_t r, int64_t ti, int64_t om = 0, int64_t ta = 0) { put_ints(r + 1, {ti, om, ta, 0}); }
  bool reached(int64_t r) { return int_at(r + 4) == 42; }
};

// The four records form a ring. The start is level 1, so depth 2 reaches R0 and R1. A depth of 0
// or below acts as 3, and a depth past the ring's length still delivers once to a record.
TEST_F(Rbcs, SpreadsByLevels) {
  link(R0, R1, R0);  // a link back to the start is not followed again
  link(R1, R2);
  link(R2, R3);
  link(R3, R0);
  struct Case {
    int64_t depth, delivered;
  };
  for (Case c : {Case{1, 1}, Case{2, 2}, Case{0, 3}, Case{-4, 3}, Case{4, 4}, Case{100, 4}}) {
    // Clears the 42s of the previous case, which would otherwise be counted again.
    for (int64_t r : {R0, R1, R2, R3}) put_ints(r + 4, {0});
    EXPECT_EQ(std::vector<int64_t>{c.delivered}, run_on(Op::RBCS, {R0, 42, c.depth})) << c.depth;
    int got = reached(R0) + reached(R1) + reached(R2) + reached(R3);
    EXPECT_EQ(c.delivered, got) << c.depth;
  }
  EXPECT_EQ(std::vector<int64_t>{0}, run_on(Op::RBCS, {-1, 42, 3}));
  EXPECT_EQ(std::vector<int64_t>{0}, run_on(Op::RBCS, {MEM_MAX - 13, 42, 3}));
}

TEST_F(Rbcs, StopsAtItsQueueBound) {
  // A binary tree of records: each links to two new ones, so the queue fills long before
  // depth 27 would.
  constexpr int64_t BASE = 40000;
  // Record i links to records 2i+1 and 2i+2, five cells apiece, so no two parents share a child.
  // The links reach 2,001 records, far above the limit of 250 checked below, so a count under it
  // comes from the queue and not from running out of records.
  for (int64_t i = 0; i < 1000; ++i) link(BASE + 5 * i, BASE + 5 * (2 * i + 1), BASE + 5 * (2 * i + 2));
  std::vector<int64_t> r = run_on(Op::RBCS, {BASE, 42, 27});
  ASSERT_EQ(1u, r.size());
  EXPECT_GT(r[0], 100);
  EXPECT_LT(r[0], 250);
}

}  // namespace
