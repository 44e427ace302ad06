/*
 * Checks the HDL opcodes on a machine reset before each test. They compute a loop's trip count,
 * match a value against a pattern, move signals to and from memory and answer system tasks.
 * Matching and signals work on whole cubes, so those tests push cubes with a type byte set and not
 * bare integers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "op_fixture.h"

namespace {

using namespace op_fixture;

class HdlOps : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
};

TEST_F(HdlOps, GenerateLoopTripCount) {
  struct Case {
    int64_t start, end, step, n;
  };
  // The end is excluded and the count rounds up: 0 to 10 by 3 visits 0, 3, 6 and 9, which makes 4.
  // A zero step, or one leading away from the end, gives 0. The last case needs 64 bits,
  // 140000000000 / 7 = 20000000000.
  const Case cases[] = {{0, 10, 3, 4},  {10, 0, -3, 4},
                        {0, 10, 0, 0},  {5, 5, 1, 0},
                        {5, 5, -1, 0},  {0, 10, 1, 10},
                        {0, 9, 3, 3},   {10, 0, 2, 0},
                        {0, 10, -2, 0}, {-70000000000, 70000000000, 7, 20000000000}};
  for (const Case& c : cases)
    EXPECT_EQ(std::vector<int64_t>{c.n}, run_on(Op::HDL_GENFOR, {c.start, c.end, c.step, 777}))
        << c.start << ".." << c.end << " by " << c.step;
}

TEST_F(HdlOps, CaseXMatchesHeaderAndDontCares) {
  Cube ch = int_to_cube(1);
  ch.t[HDR_TYPE] = VT_CHAR;
  struct Case {
    Cube value, pattern;
    int64_t r;
  };
  const Case cases[] = {
      {int_to_cube(4), int_to_cube(1), 1},   // trit 1 of the pattern is a don't-care
      {int_to_cube(2), int_to_cube(1), -1},  // trit 0 differs
      {ch, int_to_cube(1), -1},              // the pattern's type byte takes part
      {int_to_cube(1), ch, 1},               // a zero type byte in the pattern does not
  };
  for (const Case& c : cases) {
    sp = 0;
    push(c.value);
    // The pattern goes on top of the value. The order matters, as the last two cases swap the same
    // cubes and expect opposite answers.
    push(c.pattern);
    exec_opcode(Op::HDL_CASEX);
    EXPECT_EQ(std::vector<int64_t>{c.r}, stack_ints());
  }
}

TEST_F(HdlOps, SignalsAreWholeCells) {
  Cube s = int_to_cube(new_str("wire"));
  s.t[HDR_TYPE] = VT_CHAR;
  sp = 0;
  push_int(20000);
  push(s);
  exec_opcode(Op::HDL_FORCE);
  EXPECT_EQ(std::vector<int64_t>{1}, stack_ints());
  sp = 0;
  push_int(20000);
  exec_opcode(Op::HDL_INOUT);
  ASSERT_EQ(1, sp);
  EXPECT_EQ(0, memcmp(&stack[0], &s, sizeof(Cube)));
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::HDL_DEFPARAM, {20000, 5, 31}));
  EXPECT_EQ(31, int_at(20005));
  // Writes outside memory still push 1, so the result does not show that nothing was stored; a
  // read gives 0.
  for (int64_t bad : {int64_t{-1}, int64_t{MEM_MAX}}) {
    EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::HDL_FORCE, {bad, 9}));
    EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::HDL_DEFPARAM, {bad, 0, 9}));
    EXPECT_EQ(std::vector<int64_t>{0}, run_on(Op::HDL_INOUT, {bad}));
  }
  // The sum of address and offset is what must lie in memory: MEM_MAX alone does not, but MEM_MAX
  // - 1 is the last cell.
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::HDL_DEFPARAM, {MEM_MAX, -1, 9}));
  EXPECT_EQ(9, int_at(MEM_MAX - 1));
}

TEST_F(HdlOps, SystemTasks) {
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::HDL_SYSTASK, {2}));
  EXPECT_EQ(std::vector<int64_t>{0}, run_on(Op::HDL_SYSTASK, {1}));
  int64_t before = time(nullptr);
  int64_t now = run_on(Op::HDL_SYSTASK, {3}).at(0);
  EXPECT_GE(now, before);
  // The clock may tick between the two readings, so up to two seconds are allowed.
  EXPECT_LE(now, before + 2);
}

}  // namespace
