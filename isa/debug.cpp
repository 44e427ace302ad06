// Trace, profile and debugger opcodes. Everything they write goes to standard error; the
// debugger reads its commands from standard input.
#include <cinttypes>
#include <cstdio>

#include "core/machine.h"
#include "core/profile.h"
#include "core/strpool.h"
#include "isa/dispatch.h"
#include "isa/family.h"

namespace {

constexpr int DEBUG_LINE = 64;         // a command line holds at most 63 bytes
constexpr int DEBUG_STACK_SHOWN = 10;  // cells the s command lists, top first

// TRACE_ON (72), STEP_IN (596): the frame leaves the listing to this body.
void op_trace_on() {
  trace_mode = 1;
  trace_listing();
}

// TRACE_OFF (73), STEP_OUT (597): no listing for this opcode.
void op_trace_off() { trace_mode = 0; }

// PERF_ENTER (74)
void op_perf_enter() { push_int(pc); }

// PERF_LEAVE (75)
void op_perf_leave() {
  int64_t t = pop_int();
  fprintf(stderr, "성능: %" PRId64 " 사이클\n", pc - t);
}

// MEM_SNAP (76)
void op_mem_snap() {
  fprintf(stderr, "메모리: 스택=%d 리턴=%d 힙=%d 문자열=%d\n", sp, rsp, heap_ptr, str_count);
}

// LOG_EVENT (77): the top stays.
void op_log_event() {
  if (sp >= 1) fprintf(stderr, "기록: %" PRId64 "\n", cube_to_int(stack[sp - 1]));
}

// GC_HINT (568): reports the pool size; collects nothing.
void op_gc_hint() { push_int(str_count); }

// STEP (595)
void op_step() {
  trace_mode = 1;
  fprintf(stderr, "[STEP] pc=%d sp=%d rsp=%d top=", pc, sp, rsp);
  if (sp >= 1)
    fprintf(stderr, "%" PRId64, cube_to_int(stack[sp - 1]));
  else
    fprintf(stderr, "(empty)");
  fprintf(stderr, "\n");
}

// WATCH (598)
void op_watch() {
  int64_t addr = pop_int();
  if (addr < 0 || addr >= MEM_MAX) return;
  fprintf(stderr, "감시[%" PRId64 "]=%" PRId64 "\n", addr, cube_to_int(mem_get(addr)));
}

// CALLSTACK (599): the return-stack words, bottom first.
void op_callstack() {
  fprintf(stderr, "RSTACK[%d]:", rsp);
  for (int32_t i = 0; i < rsp; ++i) fprintf(stderr, " %d", rstack[i]);
  fprintf(stderr, "\n");
}

void debugger_show_stack() {
  fprintf(stderr, "  스택 (%d):", sp);
  for (int32_t i = sp - 1; i >= 0 && i >= sp - DEBUG_STACK_SHOWN; --i)
    fprintf(stderr, " %" PRId64, cube_to_int(stack[i]));
  fprintf(stderr, "\n");
}

void debugger_show_cell(const char* arg) {
  int addr;
  if (sscanf(arg, "%d", &addr) != 1) return;
  fprintf(stderr, "  mem[%d] = %" PRId64 "\n", addr, cube_to_int(mem_get(addr)));
}

// Runs one debugger command; false when the program should go on.
bool debugger_command(const char* line) {
  switch (line[0]) {
    case 'c':
    case '\n':
      return false;
    case 'q':
      running = 1;
      return false;
    case 's':
      debugger_show_stack();
      return true;
    case 't':
      trace_mode = !trace_mode;
      fprintf(stderr, "  trace=%d\n", trace_mode);
      return true;
    case 'm':
      debugger_show_cell(line + 1);
      return true;
    default:
      fprintf(stderr, "  c=계속 s=스택 m<주소>=메모리 t=트레이스 q=종료\n");
      return true;
  }
}

// BREAKPOINT (594): the error report, then commands until one returns to the program.
void op_breakpoint() {
  fprintf(stderr, "\n═ 중단점 @ PC=%d ═\n", pc);
  print_stacktrace("BREAKPOINT");
  char line[DEBUG_LINE];
  do {
    fprintf(stderr, "디버그> ");
    if (!fgets(line, sizeof line, stdin)) return;
  } while (debugger_command(line));
}

const OpReg ops[] = {
    {Op::TRACE_ON, op_trace_on},     {Op::STEP_IN, op_trace_on},
    {Op::TRACE_OFF, op_trace_off},   {Op::STEP_OUT, op_trace_off},
    {Op::PERF_ENTER, op_perf_enter}, {Op::PERF_LEAVE, op_perf_leave},
    {Op::MEM_SNAP, op_mem_snap},     {Op::LOG_EVENT, op_log_event},
    {Op::GC_HINT, op_gc_hint},       {Op::STEP, op_step},
    {Op::WATCH, op_watch},           {Op::CALLSTACK, op_callstack},
    {Op::BREAKPOINT, op_breakpoint},
};

}  // namespace

const OpFamily family_debug = make_family("debug", ops);
