#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "op_fixture.h"

namespace {

using namespace op_fixture;

class TmrOps : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
};

TEST_F(TmrOps, VoteAndCheck) {
  struct Case {
    int64_t a, b, c, v, s, check;
  };
  // 4 is (+1, +1) and 2 is (-1, +1): with 3 = (0, +1) trit 0 differs in all three.
  const Case cases[] = {
      {5, 5, 7, 5, 0, 0},
      {9, 9, 9, 9, 1, 1},
      {4, 2, 3, 4, -1, 0},
      {7, 5, 5, 5, 0, 0},
      {0, 0, -141214768240, 0, 0, 0},  // a equals b everywhere
      {0, 141214768240, -141214768240, 0, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((std::vector<int64_t>{c.v, c.s}), run_on(Op::TMR_VOTE, {c.a, c.b, c.c})) << c.a << c.b << c.c;
    EXPECT_EQ(std::vector<int64_t>{c.check}, run_on(Op::TMR_CHECK, {c.a, c.b, c.c})) << c.a << c.b << c.c;
  }
}

TEST_F(TmrOps, VoteGivesAnIntegerHeader) {
  sp = 0;
  Cube ch = int_to_cube(65);
  ch.t[HDR_TYPE] = VT_CHAR;
  push(ch), push(ch), push(ch);
  exec_opcode(Op::TMR_VOTE);
  ASSERT_EQ(2, sp);
  EXPECT_EQ(VT_NUMBER, stack[0].t[HDR_TYPE]);
  EXPECT_EQ(65, cube_to_int(stack[0]));
}

TEST_F(TmrOps, ScrubRepairsTheOddCopy) {
  constexpr int64_t A = 20000, B = 21000, C = 22000;
  // The first cell holds the length 3; cell 1 of b and cell 2 of c are faulty; cell 3 is
  // past the length and stays as it is.
  const int64_t good[] = {3, 11, 12, 13};
  for (int i = 0; i < 4; ++i)
    for (int64_t base : {A, B, C}) memory[base + i] = int_to_cube(good[i]);
  memory[B + 1] = int_to_cube(-40);
  memory[C + 2] = int_to_cube(99);
  memory[C + 3] = int_to_cube(77);
  EXPECT_EQ(std::vector<int64_t>{2}, run_on(Op::TMR_SCRUB, {A, B, C}));
  for (int i = 0; i < 3; ++i)
    for (int64_t base : {A, B, C}) EXPECT_EQ(good[i], int_at(base + i)) << base << "+" << i;
  EXPECT_EQ(77, int_at(C + 3));
  EXPECT_EQ(std::vector<int64_t>{0}, run_on(Op::TMR_SCRUB, {A, B, C}));
}

TEST_F(TmrOps, ScrubLengthAndHeaders) {
  constexpr int64_t A = 20000, B = 21000, C = 22000;
  // A first cell of 0 means six cells; a character header differs from the vote's, so every
  // agreeing character cell counts as repaired and keeps a's header.
  Cube ch = int_to_cube(7);
  ch.t[HDR_TYPE] = VT_CHAR;
  for (int64_t base : {A, B, C}) {
    memory[base] = int_to_cube(0);
    for (int i = 1; i < 8; ++i) memory[base + i] = ch;
  }
  EXPECT_EQ(std::vector<int64_t>{5}, run_on(Op::TMR_SCRUB, {A, B, C}));
  EXPECT_EQ(0, memcmp(&memory[C + 5], &ch, sizeof(Cube)));
  // Cells of a copy that lie outside memory are skipped: of the six, only the second is
  // voted (and repaired) with b two cells before the end.
  EXPECT_EQ(std::vector<int64_t>{0}, run_on(Op::TMR_SCRUB, {-10, B, C}));
  memory[MEM_MAX - 2] = int_to_cube(0);
  EXPECT_EQ(std::vector<int64_t>{1}, run_on(Op::TMR_SCRUB, {A, MEM_MAX - 2, C}));
  EXPECT_EQ(7, int_at(MEM_MAX - 1));
}

class TmrExec : public TmrOps {
 protected:
  ProgramBuilder p;
};

TEST_F(TmrExec, VotesTheResultAndRewindsTheStack) {
  int32_t f = p.data(7);
  p.op(Op::RET);
  push_all({100, 200});
  rpush(55);
  int32_t depth = callstack_depth;
  pc = 1234;
  push_int(f);
  exec_opcode(Op::TMR_EXEC);
  EXPECT_EQ((std::vector<int64_t>{100, 200, 7, 1}), stack_ints());
  EXPECT_EQ(1, rsp);
  EXPECT_EQ(55, rstack[0]);
  EXPECT_EQ(1234, pc);
  EXPECT_EQ(depth, callstack_depth);
}

TEST_F(TmrExec, SideEffectsHappenThreeTimes) {
  constexpr int64_t CELL = 30000;
  memory[CELL] = int_to_cube(10);
  int32_t f = p.data(CELL);
  p.op(Op::LOAD);
  p.op(Op::INC);
  p.op(Op::DUP);
  p.data(CELL);
  p.op(Op::STORE);
  p.op(Op::RET);
  push_int(f);
  exec_opcode(Op::TMR_EXEC);
  EXPECT_EQ(13, int_at(CELL));
  EXPECT_EQ(2, sp);  // the vote of 11, 12 and 13 and its summary
}

TEST_F(TmrExec, RewindsWhatAPassBreaks) {
  // The function drops the caller's cells and leaves frames and bump memory taken.
  int32_t f = p.op(Op::POP);
  p.op(Op::POP);
  p.data(9);
  p.op(Op::RET);
  push_all({1, 2});
  int32_t mc = mem_count;
  push_int(f);
  exec_opcode(Op::TMR_EXEC);
  EXPECT_EQ((std::vector<int64_t>{1, 2, 9, 1}), stack_ints());
  EXPECT_EQ(mc, mem_count);
}

TEST_F(TmrExec, APassThatNeverReturnsIsCutOff) {
  // Seven cells per round of an endless counting loop: each pass stops after 100,000 cells.
  constexpr int64_t CELL = 30000;
  memory[CELL] = int_to_cube(0);
  int32_t f = p.data(CELL);
  p.op(Op::LOAD);
  p.op(Op::INC);
  p.data(CELL);
  p.op(Op::STORE);
  p.data(f);
  p.op(Op::JMP);
  push_int(f);
  exec_opcode(Op::TMR_EXEC);
  EXPECT_EQ(2, sp);
  EXPECT_EQ(0, running);
  EXPECT_EQ(0, rsp);
  EXPECT_NEAR(3 * 100000 / 7.0, static_cast<double>(int_at(CELL)), 3);
}

TEST_F(TmrExec, OutsideTheProgramVotesZeros) {
  push_all({4});
  push_int(-5);
  exec_opcode(Op::TMR_EXEC);
  // No pass ran: each result is the top cell below the operand, 4.
  EXPECT_EQ((std::vector<int64_t>{4, 4, 1}), stack_ints());
  sp = 0;
  push_int(99999);
  exec_opcode(Op::TMR_EXEC);
  EXPECT_EQ((std::vector<int64_t>{0, 1}), stack_ints());
}

}  // namespace
