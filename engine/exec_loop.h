#pragma once
#include <cstdint>

#include "core/cube.h"
#include "engine/fast/fast_tiers.h"

// The execution loop over the program buffer. The table that lets its fast form run without
// decoding cells is declared with the tiers' interface (engine/fast/fast_tiers.h), which the
// tiers read it through.
//
// The reference loop: every cell on its own, every opcode through exec_opcode. It is the
// instrumented loop, and the fast loop while profiling or tracing, or with its tiers off (the
// reference build). Every fast tier (fused runs, call plans, regions, the call code) leaves
// exactly the state the reference loop leaves, or declines and leaves the cells to it.

extern "C" {
// Runs the loaded program from cell 0 until the stop flag is set or pc leaves it.
void execute();
}

// Whether the fast loop may use its tiers (fused runs, call plans, regions and call code).
// Cleared only by the reference build the tests compare against: the fast loop then takes
// every cell on its own through exec_opcode, with the table's base steps, so any difference
// from the normal build is a tier's. (The instrumented loop is no reference for that: it
// fuses a T data cube with a following LOAD or STORE, which the table skips.)
extern bool fast_tiers_enabled;

// Rebuilds the table (precomp, engine/fast/fast_tiers.h) for the first prog_len cells; clears
// precomp_ready when it cannot.
void precompile_program();
