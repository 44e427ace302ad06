#pragma once
#include <cstdint>

#include "engine/fast/fast_tiers.h"

// Loops whose cells only move and combine plain integers run as register code. The cells a
// loop names (globals and frame cells) are read once into 64-bit registers, the loop runs on
// them, and when it leaves (its exit, a branch out, or an operand that needs an opcode's own
// body) the registers go back into their cubes and the values that were on the stack are
// pushed, so memory, stack, pc and the cell count end exactly as the reference loop
// (engine/exec_loop.h) would leave them. Only the plain fast loop enters regions: tracing and
// profiling see every cell. Building and running them goes through fast_tiers.h
// (region_build, region_run).

// The regions of the current program (for tests).
int32_t region_count();
// Entries into the current program's regions so far (for tests: a loop that stays in its
// region is entered once, one that leaves for the cells again at every head).
extern uint64_t region_entries;
// Calls from inside regions that came back to them so far (for tests).
extern uint64_t region_calls;
// Whether regions run as machine code where the machine allows it (else as register code);
// the tests compare the two.
extern bool region_native;
// Whether a region translates small callees that write only their own locals in place of
// their calls, when its table is built (else each call is one instruction that makes it); the
// tests take both.
extern bool region_inline;
// Calls translated in place that ran to their return so far (for tests).
extern uint64_t region_inlined;
// Products, sums and differences the translation took from an earlier one of the same
// registers so far (for tests).
extern uint64_t region_results_reused;
// Calls from inside a region open now: each runs its callee in a loop of its own on the C
// stack, so past REGION_CALL_DEPTH_MAX a region's call leaves for the cells instead.
constexpr int32_t REGION_CALL_DEPTH_MAX = 32;
extern int32_t region_call_depth;
// Set when a region left after a call that ended the way the fast loop must notice (the
// machine stopped, tracing or profiling switched, the table rebuilt or lost); the loop that
// entered the region clears it and ends its run where the machine stands.
extern bool region_call_ended;
