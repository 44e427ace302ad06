/*
 * Runs the debugging opcodes and compares what they write to standard error, character for
 * character, along with the stack and flags they leave. Each test first puts the machine in a
 * known state with pc at 10, then captures the output of one opcode. The breakpoint tests also
 * replace standard input with a temporary file that plays the user. Tracing adds output of its own
 * around an opcode, so trace_mode must be off again before the next check.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/opcode_names.h"
#include "core/profile.h"
#include "core/strpool.h"
#include "isa/dispatch.h"
#include "tests/unit/op_print.h"

namespace {

// The reports print pc, the stack depths and the number of executed instructions, so all of these
// are fixed here. The values are pushed after sp is cleared, the last one on top.
void prepare(const std::vector<int64_t>& values) {
  mem_init();
  trace_mode = 0;
  profile_mode = 0;
  running = 0;
  sp = rsp = callstack_depth = 0;
  total_ops_executed = 0;
  for (int64_t v : values) push_int(v);
  pc = 10;
}

std::string run_captured(Op op) {
  testing::internal::CaptureStderr();
  exec_opcode(op);
  return testing::internal::GetCapturedStderr();
}

TEST(DebugOps, Reports) {
  // PERF_LEAVE pops a starting pc and prints the distance to the current one: 10 - 4 = 6. TRACE_ON
  // gives a listing but no line with the pc, because tracing was still off when the opcode began.
  struct {
    const char* name;
    Op op;
    std::vector<int64_t> before;
    std::string err;
    int depth_after;
  } cases[] = {
      {"PERF_LEAVE", Op::PERF_LEAVE, {4}, "성능: 6 사이클\n", 0},
      {"LOG_EVENT keeps the top", Op::LOG_EVENT, {1, 7}, "기록: 7\n", 2},
      {"LOG_EVENT on empty", Op::LOG_EVENT, {}, "", 0},
      {"STEP on empty", Op::STEP, {}, "[STEP] pc=10 sp=0 rsp=0 top=(empty)\n  stack[0]: []\n", 0},
      {"STEP shows the top", Op::STEP, {3, -8}, "[STEP] pc=10 sp=2 rsp=0 top=-8\n  stack[2]: [3, -8]\n", 2},
      {"WATCH", Op::WATCH, {300}, "감시[300]=-12\n", 0},
      {"WATCH outside memory", Op::WATCH, {-1}, "", 0},
      {"TRACE_ON writes the listing at once", Op::TRACE_ON, {7}, "  stack[1]: [7]\n", 1},
      {"STEP_IN is TRACE_ON", Op::STEP_IN, {}, "  stack[0]: []\n", 0},
  };
  for (const auto& c : cases) {
    prepare(c.before);
    memory[300] = int_to_cube(-12);
    EXPECT_EQ(run_captured(c.op), c.err) << c.name;
    EXPECT_EQ(sp, c.depth_after) << c.name;
  }
  // The last row leaves tracing on, and no prepare follows it in this test.
  trace_mode = 0;
}

// The pushed pc is the operand that PERF_LEAVE later subtracts.
TEST(DebugOps, PerfEnterPushesThePc) {
  prepare({});
  exec_opcode(Op::PERF_ENTER);
  ASSERT_EQ(sp, 1);
  EXPECT_EQ(cube_to_int(stack[0]), 10);
}

TEST(DebugOps, MemSnapAndCallstack) {
  prepare({1, 2});
  rpush(5);
  rpush(9);
  char want[128];
  // Heap pointer and string count are taken from the machine, so the expected text holds whatever
  // their values are.
  snprintf(want, sizeof want, "메모리: 스택=2 리턴=2 힙=%d 문자열=%d\n", heap_ptr, str_count);
  EXPECT_EQ(run_captured(Op::MEM_SNAP), want);
  // The return stack is listed from the bottom up, and printing it pops nothing.
  EXPECT_EQ(run_captured(Op::CALLSTACK), "RSTACK[2]: 5 9\n");
  rsp = 0;
  EXPECT_EQ(run_captured(Op::CALLSTACK), "RSTACK[0]:\n");
}

TEST(DebugOps, GcHintPushesThePoolCount) {
  prepare({});
  exec_opcode(Op::GC_HINT);
  ASSERT_EQ(sp, 1);
  EXPECT_EQ(cube_to_int(stack[0]), str_count);
}

TEST(DebugOps, TraceOffWritesNoListing) {
  prepare({});
  trace_mode = 1;
  for (Op op : {Op::TRACE_OFF, Op::STEP_OUT}) {
    trace_mode = 1;
    // With pc at 10 the trace line shows 009, one less. It is written before the body switches
    // tracing off; the listing would come after the body and so is absent.
    pc = 10;
    std::string err = run_captured(op);
    EXPECT_EQ(trace_mode, 0);
    EXPECT_EQ(err.find("stack["), std::string::npos) << op;
    EXPECT_EQ(err.rfind("[009] ", 0), 0u) << op;  // only the frame's own line
  }
}

// Feeds the debugger its commands through standard input.
std::string debugger_session(const std::string& input) {
  // Rewinding makes the debugger read from the first command; once the text is used up it meets
  // the end of input. The real stdin is put back before the file is closed, so it never points to
  // a closed stream.
  FILE* in = tmpfile();
  fputs(input.c_str(), in);
  rewind(in);
  FILE* saved = stdin;
  stdin = in;
  std::string err = run_captured(Op::BREAKPOINT);
  stdin = saved;
  fclose(in);
  // What follows the error report.
  const std::string report_end = "══════════════\n\n";
  // If the report is missing, the whole output is returned and the failed comparison shows it.
  size_t at = err.find(report_end);
  return at == std::string::npos ? err : err.substr(at + report_end.size());
}

TEST(DebugOps, BreakpointCommands) {
  const std::string help = "  c=계속 s=스택 m<주소>=메모리 t=트레이스 q=종료\n";
  // Each prompt in the expected text stands for one line read. After "c" the "s" stays unread, so
  // there is one prompt; "mx" prints nothing but prompts again. Of the twelve values, "s" shows
  // ten from the top down, leaving out 1 and 0.
  struct {
    const char* name;
    std::string input;
    std::string out;
    uint8_t running;
    int32_t trace;
  } cases[] = {
      {"c continues", "c\ns\n", "디버그> ", 0, 0},
      {"an empty line continues", "\n", "디버그> ", 0, 0},
      {"end of input continues", "", "디버그> ", 0, 0},
      {"q stops the run", "q\n", "디버그> ", 1, 0},
      {"s lists the top ten", "s\nc\n", "디버그>   스택 (12): 11 10 9 8 7 6 5 4 3 2\n디버그> ", 0, 0},
      {"m reads a cell", "m300\nc\n", "디버그>   mem[300] = -12\n디버그> ", 0, 0},
      {"m without a number", "mx\nc\n", "디버그> 디버그> ", 0, 0},
      {"anything else shows the help", "x\nc\n", "디버그> " + help + "디버그> ", 0, 0},
      {"t toggles tracing", "t\nt\nt\n", "디버그>   trace=1\n디버그>   trace=0\n디버그>   trace=1\n디버그> ",
       0, 1},
  };
  for (const auto& c : cases) {
    prepare({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    memory[300] = int_to_cube(-12);
    std::string out = debugger_session(c.input);
    // The flag is copied before it is cleared, since the comparison below still needs it.
    bool traced = trace_mode;
    trace_mode = 0;
    // With tracing switched on inside, the frame appends the listing after the body.
    if (traced) out = out.substr(0, out.find("  stack["));
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(running, c.running) << c.name;
    EXPECT_EQ(static_cast<int32_t>(traced), c.trace) << c.name;
  }
  running = 0;
}

TEST(DebugOps, BreakpointHeaderAndReport) {
  prepare({});
  // The empty file ends the session at its first prompt, leaving just the header, the report and
  // that prompt.
  FILE* in = tmpfile();
  FILE* saved = stdin;
  stdin = in;
  std::string err = run_captured(Op::BREAKPOINT);
  stdin = saved;
  fclose(in);
  EXPECT_EQ(err,
            "\n═ 중단점 @ PC=10 ═\n"
            "\n══ 3진VM 에러 ══\n  원인: BREAKPOINT\n  PC: 10 (실행된 명령: 0)\n  스택 깊이: 0, 리턴스택: 0\n"
            "══════════════\n\n디버그> ");
}

}  // namespace
