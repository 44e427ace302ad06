#include <gtest/gtest.h>

#include "isa/calls.h"
#include "op_fixture.h"

namespace {

using namespace op_fixture;

TEST(Calls, CallThenRetComesBackWithRecordsBalanced) {
  reset_machine();
  frame_ptr = 10020;
  pc = 5;
  push_all({9, 100});
  exec_opcode(Op::CALL);
  EXPECT_EQ(pc, 100);
  ASSERT_EQ(rsp, 1);
  EXPECT_EQ(rstack[0], 5);
  ASSERT_EQ(callstack_depth, 1);
  EXPECT_EQ(callstack[0].return_pc, 5);
  EXPECT_EQ(callstack[0].target, 100);
  EXPECT_EQ(callstack[0].frame_ptr, 10020);
  EXPECT_EQ(stack_ints(), std::vector<int64_t>{9});  // the argument stays for the callee
  exec_opcode(Op::RET);
  EXPECT_EQ(pc, 5);
  EXPECT_EQ(rsp, 0);
  EXPECT_EQ(callstack_depth, 0);
  EXPECT_FALSE(running);
}

TEST(Calls, RetNoneLeavesZeroAndKeepsCallRecords) {
  reset_machine();
  pc = 7;
  push_int(30);
  exec_opcode(Op::CALL);
  exec_opcode(Op::RET_NONE);
  EXPECT_EQ(pc, 7);
  EXPECT_EQ(stack_ints(), std::vector<int64_t>{0});
  EXPECT_EQ(callstack_depth, 1);
}

// A call without a record, returned from by RET, drops an outer record.
TEST(Calls, CallVariantsWithoutRecord) {
  for (int op : {48, 49, 50}) {
    reset_machine();
    callstack_depth = 2;
    pc = 11;
    push_int(40);
    exec_opcode(op);
    EXPECT_EQ(pc, 40) << op;
    EXPECT_EQ(callstack_depth, 2) << op;
    exec_opcode(Op::RET);
    EXPECT_EQ(pc, 11) << op;
    EXPECT_EQ(callstack_depth, 1) << op;
  }
}

TEST(Calls, TailCallJumpsWithoutReturnWord) {
  reset_machine();
  pc = 3;
  push_int(60);
  exec_opcode(Op::TAIL_CALL);
  EXPECT_EQ(pc, 60);
  EXPECT_EQ(rsp, 0);
  EXPECT_EQ(callstack_depth, 0);
}

// A return at the top level of a program has nowhere to go.
TEST(Calls, ReturnWithEmptyReturnStackEndsRun) {
  for (Op op : {Op::RET, Op::RET_NONE}) {
    reset_machine();
    pc = 12;
    exec_opcode(op);
    EXPECT_TRUE(running) << op;
    EXPECT_EQ(pc, 12) << op;
    EXPECT_EQ(rsp, 0) << op;
  }
}

TEST(Calls, FullReturnStackReportsAndJumpsAnyway) {
  reset_machine();
  rsp = RSTACK_SIZE;
  pc = 4;
  push_int(77);
  EXPECT_EQ(messages_of(Op::CALL), "[3진VM/Orbamach] 리턴스택 넘침 (return stack overflow) (16384)\n");
  EXPECT_EQ(pc, 77);
  EXPECT_EQ(rsp, RSTACK_SIZE);
  EXPECT_EQ(callstack_depth, 1);
}

TEST(Calls, FullCallRecordTableJumpsWithoutRecord) {
  reset_machine();
  callstack_depth = CALLSTACK_SIZE;
  push_int(90);
  exec_opcode(Op::CALL);
  EXPECT_EQ(pc, 90);
  EXPECT_EQ(rsp, 1);
  EXPECT_EQ(callstack_depth, CALLSTACK_SIZE);
}

TEST(Calls, CallTargetIsLow32Bits) {
  reset_machine();
  push_int((int64_t{1} << 32) + 25);
  exec_opcode(Op::CALL);
  EXPECT_EQ(pc, 25);
}

TEST(Frames, EnterAndLeaveRestoreBothPointers) {
  reset_machine();
  push_int(5);
  exec_opcode(Op::FRAME_ENTER);
  EXPECT_EQ(frame_ptr, 10000);
  EXPECT_EQ(mem_count, 10005);
  push_int(3);
  exec_opcode(Op::FRAME_ENTER);
  EXPECT_EQ(frame_ptr, 10005);
  EXPECT_EQ(mem_count, 10008);
  exec_opcode(Op::LOAD_FP);
  EXPECT_EQ(stack_ints(), std::vector<int64_t>{10005});
  exec_opcode(Op::FRAME_LEAVE);
  EXPECT_EQ(frame_ptr, 10000);
  EXPECT_EQ(mem_count, 10005);
  exec_opcode(Op::FRAME_LEAVE);
  EXPECT_EQ(frame_ptr, 10000);
  EXPECT_EQ(mem_count, 10000);
  EXPECT_EQ(fsp, 0);
}

// Bump memory taken inside the frame (an array, say) must not be given back with it.
TEST(Frames, LeaveKeepsCellsTakenSinceEnter) {
  reset_machine();
  push_int(4);
  exec_opcode(Op::FRAME_ENTER);
  mem_count += 4097;
  exec_opcode(Op::FRAME_LEAVE);
  EXPECT_EQ(mem_count, 10004 + 4097);
  EXPECT_EQ(frame_ptr, 10000);
}

TEST(Frames, FrameReachingEndOfMemoryWarns) {
  reset_machine();
  mem_count = MEM_MAX - 3;
  push_int(5);
  std::string want = "[VM경고] mem_count(" + std::to_string(MEM_MAX + 2) + ") >= MEM_MAX(" +
                     std::to_string(MEM_MAX) + "), frame_size=5\n";
  EXPECT_EQ(messages_of(Op::FRAME_ENTER), want);
  EXPECT_EQ(mem_count, MEM_MAX - 1);
  EXPECT_EQ(frame_ptr, MEM_MAX - 3);
  exec_opcode(Op::FRAME_LEAVE);
  EXPECT_EQ(mem_count, MEM_MAX - 1);
  EXPECT_EQ(frame_ptr, 10000);
}

// A negative size would lower mem_count into the frames below: it counts as 0.
TEST(Frames, NegativeSizeOpensAnEmptyFrame) {
  reset_machine();
  push_int(6);
  exec_opcode(Op::FRAME_ENTER);
  push_int(-4);
  exec_opcode(Op::FRAME_ENTER);
  EXPECT_EQ(frame_ptr, 10006);
  EXPECT_EQ(mem_count, 10006);
  exec_opcode(Op::FRAME_LEAVE);
  EXPECT_EQ(mem_count, 10006);
  EXPECT_EQ(frame_ptr, 10000);
}

TEST(Frames, FullFrameStackAndEmptyLeaveDoNothing) {
  reset_machine();
  exec_opcode(Op::FRAME_LEAVE);
  EXPECT_EQ(fsp, 0);
  EXPECT_EQ(frame_ptr, 10000);
  fsp = FSTACK_SIZE;
  push_int(8);
  exec_opcode(Op::FRAME_ENTER);
  EXPECT_EQ(sp, 0);  // the size is consumed
  EXPECT_EQ(fsp, FSTACK_SIZE);
  EXPECT_EQ(mem_count, 10000);
}

// --- nested call -------------------------------------------------------------------

TEST(NestedCall, RunsFunctionAndRestoresPosition) {
  reset_machine();
  ProgramBuilder p;
  p.data(0);
  int32_t f = p.data(7);
  Cube chain = int_to_cube(99);
  chain.t[HDR_KIND] = KIND_CHAIN;
  p.put(chain);  // skipped
  Cube t_cube = int_to_cube(8);
  t_cube.t[HDR_LAYER] = LAYER_T;
  p.put(t_cube);  // pushed: the inner loop does not look at the layer
  p.op(Op::RET);
  pc = 1234;
  rsp = 3;
  nested_call(f);
  EXPECT_EQ(stack_ints(), (std::vector<int64_t>{7, 8}));
  EXPECT_EQ(pc, 1234);
  EXPECT_EQ(rsp, 3);
  EXPECT_FALSE(running);
}

// The loop alternates one data cell and one TAIL_CALL, starting with the TAIL_CALL, so
// the count of TAIL_CALLs tells exactly how many cells ran.
TEST(NestedCall, FunctionThatNeverReturnsIsCutOffAfterLimit) {
  reset_machine();
  ProgramBuilder p;
  int32_t loop = p.data(0);
  int32_t f = p.op(Op::TAIL_CALL);
  push_int(loop);
  pc = 50;
  profile_mode = 1;
  opcode_counts[op_num(Op::TAIL_CALL)] = 0;
  nested_call(f);
  profile_mode = 0;
  EXPECT_EQ(opcode_counts[op_num(Op::TAIL_CALL)], static_cast<uint64_t>(NESTED_RUN_STEP_LIMIT / 2));
  EXPECT_EQ(pc, 50);
  EXPECT_EQ(rsp, 0);
  EXPECT_EQ(sp, 1);  // the last cell run was the data cell
}

TEST(NestedCall, StopFlagEndsInnerLoop) {
  reset_machine();
  ProgramBuilder p;
  int32_t f = p.op(Op::THROW);
  p.data(5);  // never reached
  p.op(Op::RET);
  nested_call(f);
  EXPECT_TRUE(running);
  EXPECT_EQ(sp, 0);
  EXPECT_EQ(rsp, 0);
}

TEST(NestedCall, FullReturnStackRunsNothing) {
  reset_machine();
  ProgramBuilder p;
  int32_t f = p.data(5);
  p.op(Op::RET);
  rsp = RSTACK_SIZE;
  testing::internal::CaptureStderr();
  nested_call(f);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sp, 0);
  EXPECT_EQ(rsp, RSTACK_SIZE);
}

TEST(NestedCall, TargetOutsideProgramRunsNothing) {
  reset_machine();
  ProgramBuilder p;
  p.data(1);
  for (int32_t f : {-1, 1, 500}) {
    sp = 0;
    pc = 9;
    nested_call(f);
    EXPECT_EQ(sp, 0) << f;
    EXPECT_EQ(pc, 9) << f;
    EXPECT_EQ(rsp, 0) << f;
  }
}

// A function that calls a deeper function with CALL/RET and frames comes back through
// both levels.
TEST(NestedCall, CallsInsideCallbackUnwindNormally) {
  reset_machine();
  ProgramBuilder p;
  int32_t inner = p.data(2);
  p.op(Op::FRAME_ENTER);
  p.op(Op::LOAD_FP);
  p.op(Op::FRAME_LEAVE);
  p.op(Op::RET);
  int32_t outer = p.data(inner);
  p.op(Op::CALL);
  p.op(Op::STR_PRINT);  // drops the pushed frame pointer (no string: prints nothing)
  p.data(42);
  p.op(Op::RET);
  nested_call(outer);
  EXPECT_EQ(stack_ints(), std::vector<int64_t>{42});
  EXPECT_EQ(callstack_depth, 0);
  EXPECT_EQ(fsp, 0);
  EXPECT_EQ(mem_count, 10000);
}

// Nested past the limit, each opcode is refused with its failure value, the report comes
// once, and the nest counts as unwinding until its outermost level has left.
TEST(Nesting, PastTheLimitTheOpcodeIsRefusedWithOneReport) {
  const std::string report = "[3진VM/Orbamach] 중첩 호출 한도 넘침 (nested call limit) (256)\n";
  struct Case {
    Op op;
    std::initializer_list<int64_t> operands;
    std::vector<int64_t> left;  // heap_ptr stands for -1
  } cases[] = {
      {Op::ZIPWITH, {100, 200, 3, 0, 300}, {300}},
      {Op::COMPREHENSION, {100, 3, 0, 1}, {-1, 0}},
      {Op::EVAL, {5, op_num(Op::INC)}, {5}},
      {Op::MACRO, {5, op_num(Op::INC)}, {5}},
  };
  for (const Case& c : cases) {
    reset_machine();
    std::vector<int64_t> want = c.left;
    for (int64_t& v : want)
      if (v == -1) v = heap_ptr;
    nested_depth = NESTED_DEPTH_LIMIT;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_on(c.op, c.operands), want) << op_num(c.op);
    EXPECT_EQ(run_on(c.op, c.operands), want) << op_num(c.op);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), report) << op_num(c.op);
    EXPECT_EQ(nested_depth, NESTED_DEPTH_LIMIT);
    nested_depth = 1;
    EXPECT_FALSE(nested_enter());  // still unwinding
    nested_leave();
    EXPECT_FALSE(nesting_refused);
    EXPECT_EQ(nested_depth, 0);
  }
}

// A callback that runs the opcode which called it again nests one C level per call: TMR_EXEC
// and SQL_SELECT stop at the nesting limit like the other callback opcodes instead of
// running the process off its stack.
TEST(Nesting, SelfCallingCallbacksStopAtTheLimit) {
  const std::string report = "[3진VM/Orbamach] 중첩 호출 한도 넘침 (nested call limit) (256)\n";
  struct Case {
    Op op;
    std::vector<int64_t> operands;  // what the function pushes before it runs op again
  } cases[] = {
      {Op::TMR_EXEC, {1}},
      {Op::SQL_SELECT, {BUMP_BASE, 1, 1}},
  };
  for (const Case& c : cases) {
    reset_machine();
    ProgramBuilder p;
    p.op(Op::NOP);  // the function starts at 1: SQL_SELECT takes 0 as no function
    for (int64_t v : c.operands) p.data(v);
    p.op(c.op);
    p.op(Op::RET);
    for (int64_t v : c.operands) push_int(v);
    EXPECT_EQ(messages_of(c.op), report) << op_num(c.op);
    EXPECT_EQ(nested_depth, 0) << op_num(c.op);
    EXPECT_FALSE(nesting_refused) << op_num(c.op);
    EXPECT_EQ(rsp, 0) << op_num(c.op);
  }
}

}  // namespace
