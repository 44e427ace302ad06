/*
 * Checks how the exception opcodes move control and what they leave on the stacks. Two mechanisms
 * are covered: TRY_V2, CATCH and THROW2 keep handlers on a try stack of their own, while TRY,
 * ENTER_TRY, RERAISE and the FINALLY words keep plain words on the return stack. The last tests
 * cover error values: header marks, and records cut from a heap that grows downwards. Each test
 * resets the machine first, since these stacks and pointers are global.
 */
#include <gtest/gtest.h>

#include "op_fixture.h"

namespace {

using namespace op_fixture;

std::string throw_uncaught(int64_t v) {
  push_int(v);
  return messages_of(Op::THROW2);
}

// TRY_V2 takes 300 as the handler while 1 and 2 stay below it. The call, the frame and the cells
// pushed later must then be undone by THROW2, which cuts the stack back to those two cells and
// puts the thrown 7 on top. The handler entry is used up as well, so tsp returns to 0.
TEST(TryStack, ThrowUnwindsToHandlerWithValueOnTop) {
  reset_machine();
  push_all({1, 2, 300});
  pc = 10;
  exec_opcode(Op::TRY_V2);
  const int32_t fp_before = frame_ptr;
  push_all({3, 4, 500});
  exec_opcode(Op::CALL);
  push_int(6);
  exec_opcode(Op::FRAME_ENTER);
  push_all({5, 7});
  exec_opcode(Op::THROW2);
  EXPECT_EQ(pc, 300);
  EXPECT_EQ(stack_ints(), (std::vector<int64_t>{1, 2, 7}));
  EXPECT_EQ(rsp, 0);
  EXPECT_EQ(callstack_depth, 0);
  EXPECT_EQ(fsp, 0);
  EXPECT_EQ(frame_ptr, fp_before);
  EXPECT_EQ(tsp, 0);
  EXPECT_FALSE(running);
}

// A throw removes the entry it uses, so the second one reaches 100 and the third finds no handler
// and is reported.
TEST(TryStack, NestedHandlersCatchInnermostFirst) {
  reset_machine();
  push_int(100);
  exec_opcode(Op::TRY_V2);
  push_int(200);
  exec_opcode(Op::TRY_V2);
  push_int(1);
  exec_opcode(Op::THROW2);
  EXPECT_EQ(pc, 200);
  sp = 0;
  push_int(2);
  exec_opcode(Op::THROW2);
  EXPECT_EQ(pc, 100);
  sp = 0;
  EXPECT_EQ(throw_uncaught(3), "미처리 예외 (uncaught): 3\n");
  EXPECT_TRUE(running);
  EXPECT_EQ(sp, 0);  // the value is not pushed back
}

TEST(TryStack, CatchDiscardsNewestEntry) {
  reset_machine();
  exec_opcode(Op::CATCH);  // empty: nothing
  EXPECT_EQ(tsp, 0);
  push_int(100);
  exec_opcode(Op::TRY_V2);
  push_int(200);
  exec_opcode(Op::TRY_V2);
  exec_opcode(Op::CATCH);
  push_int(9);
  exec_opcode(Op::THROW2);
  EXPECT_EQ(pc, 100);
}

TEST(TryStack, FullTryStackDropsHandler) {
  reset_machine();
  // The count alone is set to full; no entries are written, so nothing may be thrown here. The
  // handler operand is taken even though it is not stored.
  tsp = TRYSTACK_SIZE;
  push_int(100);
  exec_opcode(Op::TRY_V2);
  EXPECT_EQ(tsp, TRYSTACK_SIZE);
  EXPECT_EQ(sp, 0);
}

TEST(TryStack, UncaughtMessageShowsNegativeValue) {
  reset_machine();
  EXPECT_EQ(throw_uncaught(-42), "미처리 예외 (uncaught): -42\n");
}

// The two words are the handler, 70, and the stack depth once it is popped, 2. With fewer than two
// words, LEAVE_TRY and FINALLY leave rsp alone.
TEST(TryFrames, EnterAndLeaveUseTwoWords) {
  reset_machine();
  push_all({8, 9, 70});
  exec_opcode(Op::ENTER_TRY);
  ASSERT_EQ(rsp, 2);
  EXPECT_EQ(rstack[0], 70);
  EXPECT_EQ(rstack[1], 2);
  for (Op op : {Op::LEAVE_TRY, Op::FINALLY}) {
    rsp = 2;
    exec_opcode(op);
    EXPECT_EQ(rsp, 0) << op;
    rsp = 1;
    exec_opcode(op);
    EXPECT_EQ(rsp, 1) << op;
  }
}

// TRY adds a third word, 0, above handler and depth. RERAISE jumps to the third word from the top
// and cuts the stack to the second: 80 and 2 here.
TEST(TryFrames, ReraiseAfterTryJumpsAndCutsStack) {
  reset_machine();
  push_all({1, 2, 80});
  exec_opcode(Op::TRY);
  ASSERT_EQ(rsp, 3);
  EXPECT_EQ(rstack[2], 0);
  push_all({3, 4, 5});
  exec_opcode(Op::RERAISE);
  EXPECT_EQ(pc, 80);
  EXPECT_EQ(stack_ints(), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(rsp, 3);  // the frame stays
}

// After ENTER_TRY alone the top three words are a return index, the handler and the
// depth: the return index becomes the jump target and the handler, read as a depth, is no
// depth of this stack, so the stack stays as it is.
TEST(TryFrames, ReraiseKeepsDepthThatStackDoesNotHave) {
  reset_machine();
  rpush(9);
  push_all({1, 50});
  exec_opcode(Op::ENTER_TRY);
  push_int(2);
  exec_opcode(Op::RERAISE);
  EXPECT_EQ(pc, 9);
  EXPECT_EQ(stack_ints(), (std::vector<int64_t>{1, 2}));
  // A negative depth is ignored just like one above the stack's height.
  rstack[1] = -3;
  exec_opcode(Op::RERAISE);
  EXPECT_EQ(sp, 2);
}

TEST(TryFrames, ReraiseNeedsThreeWords) {
  reset_machine();
  rpush(4);
  rpush(0);
  pc = 17;
  push_int(1);
  exec_opcode(Op::RERAISE);
  EXPECT_EQ(pc, 17);
  EXPECT_EQ(sp, 1);
}

TEST(TryFrames, Finally2RunsBlockAndReturnsHere) {
  reset_machine();
  pc = 33;
  rpush(120);
  exec_opcode(Op::FINALLY2);
  EXPECT_EQ(pc, 120);
  ASSERT_EQ(rsp, 1);
  EXPECT_EQ(rstack[0], 33);
  // Words that are no valid target are dropped: pc stays and no return index is pushed.
  for (int32_t word : {0, -5, MEM_MAX}) {
    rsp = 0;
    pc = 33;
    rpush(word);
    exec_opcode(Op::FINALLY2);
    EXPECT_EQ(pc, 33) << word;
    EXPECT_EQ(rsp, 0) << word;
  }
}

// THROW leaves its operand on the stack, while PANIC takes the -12 it prints: sp is 1 after both.
// running is cleared in between so that the second check shows PANIC's own effect.
TEST(Stopping, ThrowStopsSilentlyAndPanicReports) {
  reset_machine();
  push_int(5);
  EXPECT_EQ(messages_of(Op::THROW), "");
  EXPECT_TRUE(running);
  EXPECT_EQ(sp, 1);
  running = 0;
  push_int(-12);
  EXPECT_EQ(messages_of(Op::PANIC), "치명적 오류 (fatal error): -12\n");
  EXPECT_TRUE(running);
  EXPECT_EQ(sp, 1);
}

// The layer keeps the low 8 bits of the flag as a signed byte: 300 - 256 = 44 and 200 - 256 = -56.
TEST(ErrorValues, ErrorAndResultMarkHeader) {
  reset_machine();
  push_int(5);
  exec_opcode(Op::ERROR);
  EXPECT_EQ(stack[0].t[HDR_TYPE], VT_CELL);
  EXPECT_EQ(cube_to_int(stack[0]), 5);
  struct {
    int64_t flag;
    int8_t layer;
  } cases[] = {{300, 44}, {1, 1}, {-1, -1}, {200, -56}};
  for (auto c : cases) {
    sp = 0;
    push_all({6, c.flag});
    exec_opcode(Op::RESULT);
    ASSERT_EQ(sp, 1);
    EXPECT_EQ(stack[0].t[HDR_LAYER], c.layer) << c.flag;
    EXPECT_EQ(cube_to_int(stack[0]), 6);
  }
  sp = 0;
  push_int(6);
  exec_opcode(Op::RESULT);  // one cell: marked with 1
  EXPECT_EQ(sp, 1);
  EXPECT_EQ(stack[0].t[HDR_LAYER], 1);
  sp = 0;
  exec_opcode(Op::RESULT);
  EXPECT_EQ(sp, 0);
  EXPECT_EQ(stack_underflow_count, 0);
}

// The record takes 15 cells, h - 14 to h, and its lowest address is the result. The second operand
// goes into its first cell, the first operand four cells further up.
TEST(ErrorValues, ChainRecordLayout) {
  reset_machine();
  const int32_t h = heap_ptr;
  push_all({11, 22});
  exec_opcode(Op::ERROR_CHAIN);
  EXPECT_EQ(stack_ints(), std::vector<int64_t>{h - 14});
  EXPECT_EQ(heap_ptr, h - 15);
  EXPECT_EQ(int_at(h - 14), 22);
  EXPECT_EQ(int_at(h - 13), 0);
  EXPECT_EQ(int_at(h - 10), 11);
}

// Refusal must leave heap_ptr where it was. The second case has only 5 cells between mem_count and
// the heap, too few for a record of 15.
TEST(ErrorValues, ChainRefusedKeepsSecondOperand) {
  reset_machine();
  for (int32_t mc : {MEM_MAX - 28, heap_ptr - 5}) {
    mem_count = mc;
    const int32_t h = heap_ptr;
    EXPECT_EQ(run_on(Op::ERROR_CHAIN, {11, 22}), std::vector<int64_t>{22}) << mc;
    EXPECT_EQ(heap_ptr, h);
  }
}

TEST(ErrorValues, WrapAndChainRoundTrip) {
  reset_machine();
  const int32_t h = heap_ptr;
  push_all({31, 32});
  exec_opcode(Op::EXC_WRAP);
  EXPECT_EQ(stack_ints(), std::vector<int64_t>{h});
  EXPECT_EQ(heap_ptr, h - 2);
  EXPECT_EQ(int_at(h), 32);
  EXPECT_EQ(int_at(h - 1), 31);
  // CHAIN_EXC reads the cell below the address it is given, h - 1, where EXC_WRAP put its first
  // operand.
  exec_opcode(Op::CHAIN_EXC);
  EXPECT_EQ(stack_ints(), std::vector<int64_t>{31});
  for (int64_t bad : {0LL, -4LL, static_cast<long long>(MEM_MAX)})
    EXPECT_EQ(run_on(Op::CHAIN_EXC, {bad}), std::vector<int64_t>{0}) << bad;
}

TEST(ErrorValues, WrapRefusedWhenHeapMeetsBump) {
  reset_machine();
  mem_count = heap_ptr - 1;
  const int32_t h = heap_ptr;
  EXPECT_EQ(run_on(Op::EXC_WRAP, {1, 2}), std::vector<int64_t>{-1});
  EXPECT_EQ(heap_ptr, h);
}

TEST(ErrorValues, MessageAndType) {
  reset_machine();
  push_int(4);
  stack[0].t[HDR_LAYER] = 1;
  exec_opcode(Op::EXC_MSG);
  EXPECT_EQ(stack[0].t[HDR_LAYER], 1);  // whole cube back
  sp = 0;
  // With nothing on the stack the answer is 0; otherwise the type goes on top and the value stays
  // below it.
  EXPECT_EQ(run_on(Op::EXC_TYPE, {}), std::vector<int64_t>{0});
  struct {
    int8_t type;
    int64_t want;
  } cases[] = {{VT_CHAR, 0}, {VT_TFLOAT, 2}, {VT_CELL, -1}, {VT_NUMBER, 1}};
  for (auto c : cases) {
    sp = 0;
    push_int(9);
    stack[0].t[HDR_TYPE] = c.type;
    exec_opcode(Op::EXC_TYPE);
    EXPECT_EQ(stack_ints(), (std::vector<int64_t>{9, c.want})) << int(c.type);
  }
}

}  // namespace
