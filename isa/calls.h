#pragma once
#include <cstdint>

#include "core/machine.h"

// Calls of program functions from inside an opcode body.

// A callback that never returns is abandoned after this many cells, so an opcode that
// runs one (COMPREHENSION, ZIPWITH, SQL_SELECT) always comes back.
constexpr int32_t NESTED_RUN_STEP_LIMIT = 5000000;

// Every level of a nested call or of EVAL/MACRO re-entering the dispatcher costs C stack,
// and a callback that runs its own opcode again would otherwise nest until the process dies
// on its stack. Past this many levels the opcode is refused: 256 levels of ZIPWITH ran on
// 192 KiB of stack in the sanitizer build (under 750 bytes a level), so they stay well inside
// even a 1 MiB stack.
constexpr int32_t NESTED_DEPTH_LIMIT = 256;
extern int32_t nested_depth;
// Set by a refusal until the nesting has unwound: every level then ends its loop after the
// element at hand and no new level starts, so a nest of callbacks over many elements stops
// instead of running the refused opcode once for every element of every level.
extern bool nesting_refused;
// Takes one more nesting level; false when it would pass NESTED_DEPTH_LIMIT (reported
// once) or a refusal is unwinding. Each true is paired with nested_leave.
bool nested_enter();
inline void nested_leave() {
  if (--nested_depth == 0) nesting_refused = false;
}
// No nesting level open: a run abandoned inside a nested call leaves its levels taken.
inline void nested_reset() {
  nested_depth = 0;
  nesting_refused = false;
}

// Runs the program function at index f on the machine's own stacks and waits for its RET.
// The caller pushes the arguments first and pops the result afterwards. The inner loop
// pushes data cells and dispatches opcode cells; it neither skips T cubes nor fuses loads
// and stores. It ends when the function returns, the stop flag is set, pc leaves the
// program, step_limit cells have run or a nesting refusal is unwinding; pc and the return stack
// depth are then as they were before the call.
void nested_call(int32_t f, int32_t step_limit = NESTED_RUN_STEP_LIMIT);

// Enters the function at index target the way the main loop sees a call: the return index
// goes on the return stack (no call record) and pc jumps; its RET comes back to the cell
// after the current opcode.
void enter_function(int32_t target);

// The compiled calling convention, shared by the opcode bodies and the execution loop's
// fused forms of [target] CALL, [size] FRAME_ENTER and FRAME_LEAVE RET. Inline, since a
// compiled call runs all of it; the rare reports stay out of line.

// The records of a call whose return index is ret: the index on the return stack (reported
// and dropped when it is full) and a call record while the table has room.
inline void push_call_records(int32_t ret, int32_t target) {
  if (rsp < RSTACK_SIZE) [[likely]]
    rstack[rsp++] = ret;
  else
    rpush(ret);
  if (callstack_depth < CALLSTACK_SIZE) [[likely]]
    callstack[callstack_depth++] = CallFrame{ret, target, frame_ptr};
}

// The records of RET: the newest return index into to and one call record less. False (to
// untouched) when the return stack is empty: there is no caller and the run ends.
inline bool pop_call_records(int32_t& to) {
  bool has_caller = rsp >= 1;
  if (has_caller) [[likely]]
    to = rstack[--rsp];
  if (callstack_depth >= 1) [[likely]]
    --callstack_depth;
  return has_caller;
}

// CALL: the records, then the jump. pc already holds the cell after the opcode.
inline void call_function(int32_t target) {
  push_call_records(pc, target);
  pc = target;
}

// RET: back to the newest return index (the run ends when there is none), one record less.
inline void return_from_call() {
  int32_t to;
  if (pop_call_records(to))
    pc = to;
  else
    running = 1;
}

// The warning of a frame whose end lies at or past the last cell; mem_count stays inside.
void report_frame_past_memory(int32_t end, int64_t size);

// FRAME_ENTER with the popped size. The frame's cells are neither cleared nor allocated:
// memory hands them out on first use. A negative size is taken as 0: it would lower
// mem_count into the frames below.
inline void frame_enter(int64_t size) {
  if (fsp >= FSTACK_SIZE) [[unlikely]]
    return;
  if (size < 0) [[unlikely]]
    size = 0;
  int32_t end = static_cast<int32_t>(static_cast<uint32_t>(mem_count) + static_cast<uint32_t>(size));
  fstack[fsp] = frame_ptr;
  fstack_mc[fsp] = end;
  ++fsp;
  frame_ptr = mem_count;
  mem_count = end;
  if (end >= MEM_MAX) [[unlikely]]
    report_frame_past_memory(end, size);
}

// FRAME_LEAVE. The cells go back only when nothing else has taken bump memory since the
// frame opened.
inline void frame_leave() {
  if (fsp == 0) [[unlikely]]
    return;
  --fsp;
  if (mem_count == fstack_mc[fsp] && frame_ptr >= BUMP_BASE) mem_count = frame_ptr;
  frame_ptr = fstack[fsp];
}
