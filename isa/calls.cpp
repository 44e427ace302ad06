// Calls, returns and the frames that hold compiled functions' locals.
#include "isa/calls.h"

#include <cinttypes>
#include <cstdio>

#include "core/machine.h"
#include "core/program.h"
#include "core/reports.h"
#include "isa/dispatch.h"
#include "isa/family.h"

namespace {

// Program indices and frame sizes travel as the low 32 bits of the integer.
int32_t pop_low32() { return low32(pop_int()); }

// With nothing on the return stack there is no caller to go back to (a return statement
// at the top level of a program): the run ends. RET_NONE leaves the call records alone.
void return_to_caller() {
  if (rsp >= 1)
    pc = rstack[--rsp];
  else
    running = 1;
}

// Restated by the fused runs (engine/exec_loop.cpp) and the call code (engine/fast/call_code.cpp): a change
// of meaning here goes there too.
void op_call() { call_function(pop_low32()); }

// Restated by the fused runs (engine/exec_loop.cpp) and the call code (engine/fast/call_code.cpp): a change
// of meaning here goes there too.
void op_ret() { return_from_call(); }

void op_ret_none() {
  push_int(0);
  return_to_caller();
}

void op_tail_call() { pc = pop_low32(); }

// CALL_METHOD, CALL_KW, CALL_VAR: a call without a call record.
void op_call_plain() { enter_function(pop_low32()); }

// Restated by the fused runs (engine/exec_loop.cpp) and the call code (engine/fast/call_code.cpp): a change
// of meaning here goes there too.
void op_frame_enter() { frame_enter(pop_int()); }

// Restated by the fused runs (engine/exec_loop.cpp) and the call code (engine/fast/call_code.cpp): a change
// of meaning here goes there too.
void op_frame_leave() { frame_leave(); }

// Restated by the fused runs (engine/exec_loop.cpp), the regions (engine/fast/region_run_calls.cpp) and the
// call code (engine/fast/call_code.cpp): a change of meaning here goes there too.
void op_load_fp() { push_int(frame_ptr); }

const OpReg ops[] = {
    {Op::CALL, op_call},
    {Op::RET, op_ret},
    {Op::RET_NONE, op_ret_none},
    {Op::TAIL_CALL, op_tail_call},
    {Op::CALL_METHOD, op_call_plain},
    {Op::CALL_KW, op_call_plain},
    {Op::CALL_VAR, op_call_plain},
    {Op::FRAME_ENTER, op_frame_enter},
    {Op::FRAME_LEAVE, op_frame_leave},
    {Op::LOAD_FP, op_load_fp},
};

}  // namespace

void report_frame_past_memory(int32_t end, int64_t size) {
  static ReportKind frame_past_memory{"[VM경고] mem_count >= MEM_MAX"};
  if (report_may_print(frame_past_memory))
    fprintf(stderr, "[VM경고] mem_count(%d) >= MEM_MAX(%d), frame_size=%" PRId64 "\n", end, MEM_MAX, size);
  mem_count = MEM_MAX - 1;
}

int32_t nested_depth = 0;
bool nesting_refused = false;

bool nested_enter() {
  if (nested_depth < NESTED_DEPTH_LIMIT && !nesting_refused) [[likely]] {
    ++nested_depth;
    return true;
  }
  if (!nesting_refused)
    fprintf(stderr, "[3진VM/Orbamach] 중첩 호출 한도 넘침 (nested call limit) (%d)\n", NESTED_DEPTH_LIMIT);
  nesting_refused = true;
  return false;
}

void enter_function(int32_t target) {
  rpush(pc);
  pc = target;
}

void nested_call(int32_t f, int32_t step_limit) {
  const int32_t r0 = rsp;
  const int32_t saved_pc = pc;
  rpush(saved_pc);
  pc = f;
  for (int32_t steps = 0; !running && !nesting_refused && rsp > r0 &&
                          static_cast<uint32_t>(pc) < static_cast<uint32_t>(prog_len) && steps < step_limit;
       ++steps) {
    const Cube& cell = program[pc++];
    if (cell.t[HDR_KIND] == KIND_OPCODE)
      exec_opcode(cube_opcode(cell));
    else if (cell.t[HDR_KIND] == KIND_DATA)
      push(cell);
  }
  if (rsp > r0) rsp = r0;
  pc = saved_pc;
}

const OpFamily family_calls = make_family("calls", ops);
