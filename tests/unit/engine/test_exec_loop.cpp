/*
 * Runs small programs through the machine's execution loop and checks the stack, memory, counters
 * and messages they leave. The parameterised tests put the same program through the fast and the
 * instrumented loop and expect one result from both. The plain tests pin down where the two loops
 * differ, what the precomputed table holds and what tracing prints. The machine is global state,
 * so a test resets it, sets up memory, loads the cells and then runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/opcode_names.h"
#include "core/opcodes.h"
#include "core/strpool.h"
#include "vm_fixture.h"

namespace {

enum class Loop { Fast, Instrumented };

// The instrumented loop runs whenever the table is not ready.
void run(Loop loop) {
  // Has to come after load_cells, which leaves the flag at 1 and would undo the choice.
  if (loop == Loop::Instrumented) precomp_ready = 0;
  execute();
}

struct LoopCase {
  const char* name;
  std::vector<Cube> cells;
  std::vector<int64_t> stack;
  // Cells passed, not steps taken: a fused 5 LOAD counts 2 and a skipped cell counts 1, but a cell
  // that is jumped over counts nothing.
  uint32_t ops;
};

class BothLoops : public testing::TestWithParam<Loop> {};

TEST_P(BothLoops, CommonCases) {
  // Addresses keep their low 32 bits, so 4294967296 + 5 reads cell 5 and finds the 42 put there
  // before each case.
  const std::vector<LoopCase> cases = {
      {"empty program", {}, {}, 0},
      {"data cells stay in order", {data(1), data(2), data(3)}, {1, 2, 3}, 3},
      {"fused load skips the LOAD cell", {data(5), op(op_num(Op::LOAD))}, {42}, 2},
      {"fused store then load",
       {data(9), data(6), op(op_num(Op::STORE)), data(6), op(op_num(Op::LOAD))},
       {9},
       5},
      {"store on an empty stack runs unfused", {data(5), op(op_num(Op::STORE))}, {}, 2},
      {"last data cell is pushed", {data(3), data(7)}, {3, 7}, 2},
      {"address wraps to its low 32 bits", {data(4294967296LL + 5), op(op_num(Op::LOAD))}, {42}, 2},
      {"chain and separator cells are skipped",
       {with_kind(data(5), KIND_CHAIN), with_kind(data(6), KIND_U), data(3)},
       {3},
       3},
      {"a T opcode never runs", {data(1), data(2), t_layer(op(op_num(Op::SWAP)))}, {1, 2}, 3},
      {"HALT stops before the next cell", {data(1), op(op_num(Op::HALT)), data(2)}, {1}, 2},
      {"a jump continues at its target", {data(3), op(op_num(Op::JMP)), data(99), data(4)}, {4}, 3},
  };
  for (const LoopCase& c : cases) {
    reset_vm();
    memory[5] = data(42);
    load_cells(c.cells);
    run(GetParam());
    EXPECT_EQ(stack_values(), c.stack) << c.name;
    EXPECT_EQ(total_ops_executed, c.ops) << c.name;
  }
}

// STORE takes the 5 as its address and then finds no value to pop: one underflow, and the empty
// cube replaces the 42.
TEST_P(BothLoops, EmptyStoreStoresTheEmptyCube) {
  reset_vm();
  memory[5] = data(42);
  load_cells({data(5), op(op_num(Op::STORE))});
  run(GetParam());
  EXPECT_TRUE(same_cube(memory[5], empty_cube()));
  EXPECT_EQ(stack_underflow_count, 1);
}

TEST_P(BothLoops, FusedLoadCopiesTheWholeCube) {
  reset_vm();
  Cube handle = data(str_new_cstr("abc"));
  // A character type on a string handle is an unusual header, so a load that rebuilt the cube from
  // its integer would lose it and fail the comparison.
  handle.t[HDR_TYPE] = VT_CHAR;
  memory[7] = handle;
  load_cells({data(7), op(op_num(Op::LOAD))});
  run(GetParam());
  ASSERT_EQ(sp, 1);
  EXPECT_TRUE(same_cube(stack[0], handle));
}

// A negative target stops the run with a message, while one at or past the end (2 is just past
// these two cells) ends it silently.
TEST_P(BothLoops, PcLeavingTheProgram) {
  struct {
    int64_t target;
    const char* message;
  } cases[] = {
      {-1, "[3진VM/Orbamach] pc 음수 이탈 감지 — 정지 (pc=-1)\n"},
      {-7, "[3진VM/Orbamach] pc 음수 이탈 감지 — 정지 (pc=-7)\n"},
      {2, ""},
      {1000, ""},
  };
  for (const auto& c : cases) {
    reset_vm();
    load_cells({data(c.target), op(op_num(Op::JMP))});
    testing::internal::CaptureStderr();
    run(GetParam());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.target;
  }
}

// The second run starts again at cell 0 but keeps the stack, hence two ones and a pc of 1.
TEST_P(BothLoops, RunAgainKeepsTheState) {
  reset_vm();
  load_cells({data(1)});
  run(GetParam());
  run(GetParam());
  EXPECT_EQ(stack_values(), (std::vector<int64_t>{1, 1}));
  EXPECT_EQ(pc, 1);
}

TEST_P(BothLoops, OverflowIsReportedOnceAndDropsTheValue) {
  reset_vm();
  // Two cells more than the stack holds: both are counted as overflows, but only one report is
  // printed.
  std::vector<Cube> cells(STACK_SIZE + 2, data(1));
  load_cells(cells);
  testing::internal::CaptureStderr();
  run(GetParam());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sp, STACK_SIZE);
  EXPECT_EQ(stack_overflow_count, 2);
  EXPECT_NE(err.find("원인: 스택 넘침"), std::string::npos);
  // Equal first and last positions mean a single report. With no report both would be npos, so the
  // check above is needed too.
  EXPECT_EQ(err.find("원인:"), err.rfind("원인:"));
  sp = 0;
}

INSTANTIATE_TEST_SUITE_P(Loops, BothLoops, testing::Values(Loop::Fast, Loop::Instrumented),
                         [](const testing::TestParamInfo<Loop>& p) {
                           return p.param == Loop::Fast ? "Fast" : "Instrumented";
                         });

TEST(ExecLoop, TDataBeforeLoadDiffersBetweenLoops) {
  struct {
    Loop loop;
    std::vector<int64_t> stack;
  } cases[] = {
      {Loop::Fast, {66}},             // T cube skipped, LOAD pops the 6
      {Loop::Instrumented, {6, 55}},  // fused before the layer test
  };
  for (const auto& c : cases) {
    reset_vm();
    // The two values tell which address was read: 66 means the 6 was popped, 55 means the T cell's
    // 5 was used.
    memory[5] = data(55);
    memory[6] = data(66);
    load_cells({data(6), t_layer(data(5)), op(op_num(Op::LOAD))});
    run(c.loop);
    EXPECT_EQ(stack_values(), c.stack);
  }
}

TEST(ExecLoop, ProfileCountsFusedStepsOnlyInTheInstrumentedLoop) {
  struct {
    Loop loop;
    uint64_t push, load, store;
  } cases[] = {{Loop::Fast, 0, 0, 0}, {Loop::Instrumented, 2, 1, 1}};
  for (const auto& c : cases) {
    reset_vm();
    profile_mode = 1;
    // The counts are global and would otherwise carry over from the previous case.
    for (uint64_t& n : opcode_counts) n = 0;
    load_cells({data(5), op(op_num(Op::LOAD)), data(6), op(op_num(Op::STORE))});
    run(c.loop);
    profile_mode = 0;
    // Entry 2 takes the data pushes: the instrumented loop counts one for each of the two fused
    // pairs, besides the LOAD or STORE itself.
    EXPECT_EQ(opcode_counts[2], c.push);
    EXPECT_EQ(opcode_counts[op_num(Op::LOAD)], c.load);
    EXPECT_EQ(opcode_counts[op_num(Op::STORE)], c.store);
  }
}

TEST(ExecLoop, TableHoldsKindAndOpcode) {
  reset_vm();
  load_cells({data(3), op(op_num(Op::DEPTH)), with_kind(data(1), KIND_CHAIN), t_layer(op(op_num(Op::SWAP)))});
  ASSERT_EQ(precomp_ready, 1);
  // Cells that are no opcode get 0xFFFF, and a kind of -1 is stored as its unsigned byte. The T
  // layer shows in neither field: that SWAP looks like a runnable one.
  struct {
    uint8_t kind;
    uint16_t opcode;
  } want[] = {{1, 0xFFFF}, {0, op_num(Op::DEPTH)}, {static_cast<uint8_t>(-1), 0xFFFF}, {0, op_num(Op::SWAP)}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(precomp[i].kind, want[i].kind) << i;
    EXPECT_EQ(precomp[i].opcode, want[i].opcode) << i;
  }
  EXPECT_EQ(precomp[4].kind, 0);  // the spare entry after the last cell
}

// The dispatcher's own line, as the frame writes it before the listing.
std::string frame_line(int at, int n) {
  char buf[128];
  const char* kr = opcode_name_kr(n);
  // Names without a Korean form come back starting with '?', and the frame then leaves out the
  // parentheses.
  if (kr[0] == '?')
    snprintf(buf, sizeof buf, "[%03d] %-10s", at, opcode_name(n));
  else
    snprintf(buf, sizeof buf, "[%03d] %-10s (%s)", at, opcode_name(n), kr);
  return buf;
}

std::string loop_line(int at, int n, const char* top) {
  char buf[128];
  snprintf(buf, sizeof buf, "[%03d] %-12s%s\n", at, opcode_name(n), top);
  return buf;
}

TEST(ExecLoop, TraceLines) {
  reset_vm();
  int64_t hello = str_new_cstr("hello");
  int64_t longer = str_new_cstr("0123456789012345678901234567890123456789");
  Cube cell = data(5);
  cell.t[HDR_TYPE] = VT_CELL;
  // Covers each form of trace line. DEPTH pushes 3 for the three values below it, and JMP lands on
  // cell 8, whose kind 5 prints nothing and pushes nothing.
  load_cells({t_layer(data(1)), with_kind(data(4), KIND_CHAIN), cell, data(hello), data(longer),
              op(op_num(Op::DEPTH)), data(8), op(op_num(Op::JMP)), with_kind(data(2), 5)});
  trace_mode = 1;
  testing::internal::CaptureStderr();
  execute();
  std::string err = testing::internal::GetCapturedStderr();
  trace_mode = 0;
  // Listings show strings as handle numbers, known only at run time, while DATA lines show their
  // text, cut to 30 characters.
  std::string h = std::to_string(hello), l = std::to_string(longer);
  std::string want =
      "[000] T-LAYER   (자연어, skip)\n"
      "[001] CHAIN     (확장 데이터)\n"
      "[002] DATA  5 :셀\n"
      "[003] DATA  \"hello\"\n"
      "[004] DATA  \"012345678901234567890123456789\"\n" +
      loop_line(5, op_num(Op::DEPTH), "") + frame_line(5, op_num(Op::DEPTH)) + "  stack[4]: [5:셀, " + h +
      ", " + l + ", 3]\n" + "[006] DATA  8\n" + loop_line(7, op_num(Op::JMP), " [8]") +
      frame_line(7, op_num(Op::JMP)) + "  stack[4]: [5:셀, " + h + ", " + l + ", 3]\n";
  EXPECT_EQ(err, want);
}

// Only the lone 1 is traced. The fused pairs store it in cell 5 and load it back without a line,
// so the stack ends as it was.
TEST(ExecLoop, TraceShowsNoLineForFusedSteps) {
  reset_vm();
  load_cells({data(1), data(5), op(op_num(Op::STORE)), data(5), op(op_num(Op::LOAD))});
  trace_mode = 1;
  testing::internal::CaptureStderr();
  execute();
  std::string err = testing::internal::GetCapturedStderr();
  trace_mode = 0;
  EXPECT_EQ(err, "[000] DATA  1\n");
  EXPECT_EQ(stack_values(), std::vector<int64_t>{1});
}

}  // namespace
