#pragma once
#include <cstdint>

// Calls of program functions from inside an opcode body.

// A callback that never returns is abandoned after this many cells, so an opcode that
// runs one (COMPREHENSION, ZIPWITH, SQL_SELECT) always comes back.
constexpr int32_t NESTED_RUN_STEP_LIMIT = 5000000;

// Runs the program function at index f on the machine's own stacks and waits for its RET.
// The caller pushes the arguments first and pops the result afterwards. The inner loop
// pushes data cells and dispatches opcode cells; it neither skips T cubes nor fuses loads
// and stores. It ends when the function returns, the stop flag is set, pc leaves the
// program or NESTED_RUN_STEP_LIMIT cells have run; pc and the return stack depth are then
// as they were before the call.
void nested_call(int32_t f);

// Enters the function at index target the way the main loop sees a call: the return index
// goes on the return stack (no call record) and pc jumps; its RET comes back to the cell
// after the current opcode.
void enter_function(int32_t target);

// The bodies of the compiled calling convention, for the execution loop's fused forms of
// [target] CALL, [size] FRAME_ENTER and FRAME_LEAVE RET. pc already holds the cell after
// the opcode.
// CALL: the return index and a call record, then the jump.
void call_function(int32_t target);
// RET: back to the newest return index (the run ends when there is none), one record less.
void return_from_call();
// FRAME_ENTER with the popped size.
void frame_enter(int64_t size);
// FRAME_LEAVE.
void frame_leave();
