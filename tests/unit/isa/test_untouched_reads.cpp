#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "op_fixture.h"

namespace {

using namespace op_fixture;

// Bytes of the process that are resident: pages of the shared zero page that untouched
// memory reads as are not counted.
int64_t resident_bytes() {
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return -1;
  int got = fscanf(f, "%ld %ld", &pages, &resident);
  fclose(f);
  return got == 2 ? static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE) : -1;
}

// Cells far above what the other tests touch: each case reads and writes its own window of
// untouched memory, which it would bring in whole if reads or zero results brought pages in.
constexpr int64_t WINDOW = 2'000'000;  // cells: 54 MB
constexpr int64_t FIRST_WINDOW = 100'000'000;
constexpr int64_t BROUGHT_IN_MAX = 8 << 20;

// An operand W + k is cell k of the case's window; the others are counts.
constexpr int64_t W = int64_t{1} << 40;

TEST(UntouchedMemory, WalksOverNeverWrittenCellsBringNoPagesIn) {
  struct Case {
    Op op;
    std::vector<int64_t> operands;
    int32_t left;  // values left on the stack
  } cases[] = {
      {Op::MULTI_LOAD, {2'000'000'000, W}, STACK_SIZE},           // count addr: ends with the stack full
      {Op::ZIP, {W, W + WINDOW / 2, WINDOW / 2, W + WINDOW}, 0},  // a b n dst
      {Op::VEC729_LERP, {W, W + WINDOW, 300, WINDOW, W + 2 * WINDOW}, 0},  // a b t n dst
      {Op::VEC729_CONV, {W, W + WINDOW, WINDOW, 1, W + 2 * WINDOW}, 1},    // src ker n klen dst
  };
  int64_t window = FIRST_WINDOW;
  for (const Case& c : cases) {
    reset_machine();
    const int64_t before = resident_bytes();
    for (int64_t v : c.operands) push_int(v >= W ? window + (v - W) : v);
    exec_opcode(op_num(c.op));
    EXPECT_EQ(sp, c.left) << op_num(c.op);
    EXPECT_LT(resident_bytes() - before, BROUGHT_IN_MAX) << op_num(c.op);
    EXPECT_EQ(cube_to_int(memory[window + 2 * WINDOW + 5]), 0) << op_num(c.op);
    window += 3 * WINDOW;
    sp = 0;
  }
}

// A zero result is kept where the cell holds something: only a cell that reads as zero already
// is passed over.
TEST(UntouchedMemory, ZeroResultsStillReplaceWrittenCells) {
  reset_machine();
  const int64_t a = 200'000, dst = 200'010;
  memory[a] = int_to_cube(0);
  memory[dst] = int_to_cube(7);
  push_all({a, a, 0, 1, dst});
  exec_opcode(Op::VEC729_LERP);
  EXPECT_EQ(cube_to_int(memory[dst]), 0);
  EXPECT_EQ(memory[dst].t[HDR_TYPE], VT_NUMBER);
}

// MULTI_LOAD that stops with the stack full still counts every push it refused.
TEST(UntouchedMemory, MultiLoadCountsTheRefusedPushes) {
  reset_machine();
  sp = STACK_SIZE - 2;
  stack_overflow_count = 1;
  push_all({10, 500});
  exec_opcode(Op::MULTI_LOAD);
  EXPECT_EQ(sp, STACK_SIZE);
  EXPECT_EQ(stack_overflow_count, 1 + 8);
  sp = 0;
}

}  // namespace
