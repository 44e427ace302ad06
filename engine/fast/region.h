#pragma once
#include <cstdint>

// Loops whose cells only move and combine plain integers run as register code. The cells a
// loop names (globals and frame cells) are read once into 64-bit registers, the loop runs on
// them, and when it leaves (its exit, a branch out, or an operand that needs an opcode's own
// body) the registers go back into their cubes and the values that were on the stack are
// pushed, so memory, stack, pc and the cell count end exactly as the reference loop
// (engine/exec_loop.h) would leave them. Only the plain fast loop enters regions: tracing and profiling see
// every cell.

// Finds the loops of the freshly precompiled program and marks their heads in the table.
void region_build();
// Runs region r (the table's mark minus one) from its head. False, with nothing changed,
// when a named cell lies outside memory or shares its cube with another, when a cell the
// loop reads before writing it is not a plain integer, or when the stack lacks room.
// Otherwise next is the cell to go on with and ops the cell count after the cells it ran.
bool region_run(int32_t r, int32_t& next, uint32_t& ops);
// The regions of the current program (for tests).
int32_t region_count();
// Entries into the current program's regions so far (for tests: a loop that stays in its
// region is entered once, one that leaves for the cells again at every head).
extern uint64_t region_entries;
// Whether regions run as machine code where the machine allows it (else as register code);
// the tests compare the two.
extern bool region_native;
