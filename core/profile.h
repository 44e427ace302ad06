#pragma once
#include <cstdint>

constexpr int PROFILE_OPS = 729;    // opcodes 0..728 are counted
constexpr int BREAKPOINT_MAX = 27;  // room of the --debug dialogue's table

constexpr int JIT_COUNTERS = 4096;  // indexed by a call target's low 12 bits

extern "C" {
// Set by a passing JIT self-test; callbacks then count their calls per target.
extern uint8_t jit_enabled;
extern uint64_t jit_call_count[JIT_COUNTERS];
extern int32_t trace_mode;
extern uint8_t profile_mode;
extern uint8_t debug_mode;
extern uint64_t opcode_counts[PROFILE_OPS];
// Program indices at which the instrumented loop enters the debugger (--debug).
extern int32_t breakpoints[BREAKPOINT_MAX];
extern int32_t bp_count;
void print_profile();
}
