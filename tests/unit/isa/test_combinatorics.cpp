/*
 * Checks the counting and arrangement opcodes against hand-worked tables, plain reference loops,
 * and properties such as a shuffle keeping its values. Counts pass through the operand stack
 * alone, while the array tests write cells into memory, run an opcode at a chosen pc and read the
 * cells back. NEXT_PERM, PREV_PERM and SHUFFLE work in place, so the cells are refilled wherever
 * the starting order matters. The random draws depend on pc: the same pc with the same input must
 * give the same result.
 */
#include <algorithm>
#include <vector>

#include "op_harness.h"

namespace {

using namespace harness;

// Brings a product back into -CUBE_INT_MAX..CUBE_INT_MAX. The C++ remainder keeps the sign of v,
// so it can overshoot on either side, and one correction by CUBE_MOD is enough. The argument is
// 128 bits wide because two values near CUBE_INT_MAX (about 1.4e11) multiply to about 2e22, past
// int64_t.
int64_t wrap(__int128 v) {
  __int128 r = v % CUBE_MOD;
  if (r > CUBE_INT_MAX) r -= CUBE_MOD;
  if (r < -CUBE_INT_MAX) r += CUBE_MOD;
  return static_cast<int64_t>(r);
}

// The counting loops step by step, without stopping early.
int64_t literal_perm(int64_t n, int64_t k) {
  int64_t r = 1;
  for (int64_t i = 0; i < k; ++i) r = wrap(static_cast<__int128>(r) * wrap(n - i));
  return r;
}
// Multiplies before dividing, so small counts stay exact: for (5, 2), 5 / 1 = 5, then 5 x 4 / 2 =
// 10. Once a product has wrapped, the division may leave a remainder, which is dropped in favour
// of the nearest quotient.
int64_t literal_comb(int64_t n, int64_t k) {
  int64_t r = 1;
  for (int64_t i = 0; i < k; ++i) {
    int64_t q, rem;
    int_divmod_nearest(wrap(static_cast<__int128>(r) * wrap(n - i)), i + 1, q, rem);
    r = q;
  }
  return r;
}

int64_t count(Op op, int64_t n, int64_t k) { return cube_to_int(run(op, {I(n), I(k)}).at(0)); }

TEST(Combinatorics, Counts) {
  struct Case {
    Op op;
    int64_t n, k, want;
  } cases[] = {
      {Op::PERM, 5, 2, 20},   {Op::PERM, 5, 0, 1},
      {Op::PERM, 5, -1, 1},   {Op::PERM, 5, 5, 120},
      {Op::PERM, 5, 6, 0},    {Op::PERM, -3, 2, 12},
      {Op::COMB, 5, 2, 10},   {Op::COMB, 10, 0, 1},
      {Op::COMB, 10, 3, 120}, {Op::COMB, 10, 10, 1},
      {Op::COMB, 10, 11, 0},  {Op::COMB, 4, -1, 1},
      {Op::COMB, -2, 3, -4},  {Op::COMB, 60, 30, literal_comb(60, 30)},  // wrapped: quotients no longer exact
  };
  for (const Case& c : cases)
    EXPECT_EQ(count(c.op, c.n, c.k), c.want) << opcode_info(c.op).en << c.n << " " << c.k;
}

TEST(Combinatorics, CountsAgreeWithTheStepByStepLoop) {
  for (int64_t n = -40; n <= 90; n += 3)
    for (int64_t k = -1; k <= 120; k += 7) {
      EXPECT_EQ(count(Op::PERM, n, k), literal_perm(n, k)) << n << " " << k;
      EXPECT_EQ(count(Op::COMB, n, k), literal_comb(n, k)) << n << " " << k;
    }
  // Huge counts end as soon as the product is 0, which the full loop keeps.
  for (int64_t n : {int64_t{1000}, int64_t{-1000}, CUBE_INT_MAX}) {
    // Among 200 consecutive factors at least 66 are multiples of 3, more than the 24 trits of a
    // value can hold, so the wrapped product is 0 even for n = -1000, where no factor is 0 itself.
    EXPECT_EQ(literal_perm(n, 200), 0) << n;
    EXPECT_EQ(count(Op::PERM, n, CUBE_INT_MAX), 0) << n;
  }
  EXPECT_EQ(count(Op::COMB, 1000, CUBE_INT_MAX), 0);
}

// The runs of cells of MemoryOps, with the pc the opcode runs at (WEIGHTED's draw reads it).
struct CombinatoricsArrays : MemoryOps {
  static constexpr int64_t BASE = 20000;
  static constexpr int64_t VALS = 21000;
  std::vector<int64_t> exec(Op op, std::initializer_list<int64_t> in, int32_t at_pc = 0) {
    // Set before each run, so a pc left by an earlier opcode cannot change a draw.
    pc = at_pc;
    return MemoryOps::exec(op, in);
  }
};

TEST_F(CombinatoricsArrays, PermutationSteps) {
  struct Case {
    Op op;
    std::vector<int64_t> cells, want;
    int64_t result;
  } cases[] = {
      {Op::NEXT_PERM, {1, 2, 3}, {1, 3, 2}, 1},  {Op::NEXT_PERM, {3, 2, 1}, {3, 2, 1}, -1},
      {Op::NEXT_PERM, {1, 3, 2}, {2, 1, 3}, 1},  {Op::NEXT_PERM, {1, 1, 2}, {1, 2, 1}, 1},
      {Op::NEXT_PERM, {2, 2, 2}, {2, 2, 2}, -1}, {Op::NEXT_PERM, {-5, 7}, {7, -5}, 1},
      {Op::PREV_PERM, {1, 3, 2}, {1, 2, 3}, 1},  {Op::PREV_PERM, {1, 2, 3}, {1, 2, 3}, -1},
      {Op::PREV_PERM, {2, 1, 3}, {1, 3, 2}, 1},  {Op::PREV_PERM, {3, 2, 1}, {3, 1, 2}, 1},
  };
  // For {1, 3, 2} the last rise is 1 before 3: 1 changes places with 2, and the tail {3, 1} is
  // turned round, giving {2, 1, 3}. At the last arrangement the answer is -1 and the cells stay as
  // they are, with no return to the sorted order.
  for (const Case& c : cases) {
    fill(BASE, c.cells);
    EXPECT_EQ(exec(c.op, {BASE, static_cast<int64_t>(c.cells.size())}), std::vector<int64_t>{c.result});
    EXPECT_EQ(cells(BASE, c.cells.size()), c.want);
  }
  for (int64_t n : {1, 0, -3}) EXPECT_EQ(exec(Op::NEXT_PERM, {BASE, n}), std::vector<int64_t>{-1});
  // Stepping from the sorted order visits all 24 arrangements of four values once.
  fill(BASE, {1, 2, 3, 4});
  // The start counts as one of the 24, which leaves 23 successful steps; the call that ends the
  // loop must not disturb the final order.
  int steps = 0;
  while (exec(Op::NEXT_PERM, {BASE, 4})[0] == 1) ++steps;
  EXPECT_EQ(steps, 23);
  EXPECT_EQ(cells(BASE, 4), (std::vector<int64_t>{4, 3, 2, 1}));
}

TEST_F(CombinatoricsArrays, ShuffleIsARepeatablePermutation) {
  const std::vector<int64_t> start = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  fill(BASE, start);
  EXPECT_TRUE(exec(Op::SHUFFLE, {BASE, 10}, 77).empty());
  std::vector<int64_t> once = cells(BASE, 10);
  std::vector<int64_t> sorted = once;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, start);
  fill(BASE, start);
  exec(Op::SHUFFLE, {BASE, 10}, 77);
  EXPECT_EQ(cells(BASE, 10), once);
  fill(BASE, {4, 3});
  exec(Op::SHUFFLE, {BASE, 1}, 77);
  EXPECT_EQ(cells(BASE, 2), (std::vector<int64_t>{4, 3}));
}

// A count running past memory would only spin over the one out-of-range cell (2^40 steps):
// the arrangement opcodes refuse it at once and change nothing.
TEST_F(CombinatoricsArrays, CountsPastMemoryAreRefused) {
  fill(BASE, {3, 1, 2});
  const int64_t huge = int64_t{1} << 40;
  EXPECT_EQ(exec(Op::NEXT_PERM, {BASE, huge}), std::vector<int64_t>{-1});
  EXPECT_EQ(exec(Op::PREV_PERM, {BASE, huge}), std::vector<int64_t>{-1});
  EXPECT_EQ(exec(Op::NEXT_PERM, {MEM_MAX - 2, 3}), std::vector<int64_t>{-1});
  EXPECT_TRUE(exec(Op::SHUFFLE, {BASE, huge}).empty());
  EXPECT_EQ(cells(BASE, 3), (std::vector<int64_t>{3, 1, 2}));
}

TEST_F(CombinatoricsArrays, SampleDrawsIntoAHeapRecord) {
  struct Case {
    int64_t n, k;
    int64_t drawn;
  } cases[] = {{8, 3, 3}, {8, 8, 8}, {3, 5, 3}, {0, 2, 0}};
  for (const Case& c : cases) {
    heap_ptr = HEAP_TOP_INIT;
    fill(BASE, {11, 12, 13, 14, 15, 16, 17, 18});
    int64_t out = heap_ptr;
    EXPECT_EQ(exec(Op::SAMPLE, {BASE, c.n, c.k}, 5), (std::vector<int64_t>{out, c.k}));
    EXPECT_EQ(heap_ptr, out - c.k);  // the whole k is reserved, even when fewer are drawn
    std::vector<int64_t> got;
    // The record runs downward from the old heap_ptr, so element i is at out - i. Cells past the
    // drawn ones are reserved but not checked.
    for (int64_t i = 0; i < c.drawn; ++i) got.push_back(cube_to_int(memory[out - i]));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(std::unique(got.begin(), got.end()), got.end()) << c.n << " " << c.k;  // no element twice
    for (int64_t v : got) EXPECT_TRUE(v >= 11 && v < 11 + c.n) << v;
  }
}

TEST_F(CombinatoricsArrays, SampleRefusesWhatTheHeapCannotHold) {
  fill(BASE, {1, 2, 3});
  // A refusal still pushes two values, -1 in place of the address and then k, so the stack has the
  // same depth as after a success.
  for (int64_t k : {int64_t{-1}, int64_t{HEAP_TOP_INIT}}) {
    heap_ptr = HEAP_TOP_INIT;
    EXPECT_EQ(exec(Op::SAMPLE, {BASE, 3, k}), (std::vector<int64_t>{-1, k}));
    EXPECT_EQ(heap_ptr, HEAP_TOP_INIT);
    EXPECT_EQ(cells(BASE, 3), (std::vector<int64_t>{1, 2, 3}));
  }
}

TEST_F(CombinatoricsArrays, ChoiceIsAnElementAndRepeatable) {
  fill(BASE, {40, 41, 42, 43, 44});
  int64_t first = exec(Op::CHOICE, {BASE, 5}, 123)[0];
  EXPECT_TRUE(first >= 40 && first <= 44);
  EXPECT_EQ(exec(Op::CHOICE, {BASE, 5}, 123)[0], first);
  EXPECT_EQ(exec(Op::CHOICE, {BASE, 0}, 123)[0], 40);  // an empty array names its first cell
  EXPECT_EQ(exec(Op::CHOICE, {BASE, -7}, 9)[0], 40);
}

TEST_F(CombinatoricsArrays, WeightedChoice) {
  fill(VALS, {70, 71, 72});
  struct Case {
    std::vector<int64_t> weights;
    int32_t at_pc;
    int64_t want;
  } cases[] = {
      {{0, 0, 5}, 0, 72}, {{0, 0, 5}, 9, 72}, {{0, 0, 0}, 3, 70}, {{-4, 1, 1}, 3, 70},  // total <= 0
      {{1, 1, 0}, 0, 71},  // draw (0 x m + 1) mod 2 = 1: the running sum must pass 1
      {{1, 1, 0}, 1, 70},  // draw (m + 1) mod 2 = 0
  };
  // Zero weights leave the running sum unchanged, so {0, 0, 5} picks the third value for any draw
  // from 0 to 4. With {1, 1, 0} and draw 1, the sums are 1, which is not past the draw, then 2,
  // which picks 71.
  for (const Case& c : cases) {
    fill(BASE, c.weights);
    EXPECT_EQ(exec(Op::WEIGHTED, {VALS, BASE, 3}, c.at_pc), std::vector<int64_t>{c.want}) << c.at_pc;
  }
}

}  // namespace
