#pragma once
#include <cstdint>

#include "core/cube.h"
#include "engine/fast/fast_tiers.h"

// The execution loop over the program buffer, and the table that lets its fast form run
// without decoding cells.
//
// The reference loop: every cell on its own, every opcode through exec_opcode. It is the
// instrumented loop, and the fast loop while profiling or tracing, or with its tiers off (the
// reference build). Every fast tier (fused runs, call plans, regions, the call code) leaves
// exactly the state the reference loop leaves, or declines and leaves the cells to it.

// What the fast loop does with a cell, decided once when the table is built.
enum PrecompStep : uint8_t {
  STEP_SKIP = 0,    // T cube, chain, separator or any other kind
  STEP_OPCODE,      // hand the decoded opcode to the dispatcher
  STEP_PUSH,        // data cell not followed by LOAD or STORE
  STEP_FUSE_LOAD,   // data cell followed by LOAD: push the addressed cell
  STEP_FUSE_STORE,  // data cell followed by STORE: store the top, or push when the stack is empty
};

constexpr uint16_t PRECOMP_NO_OPCODE = 0xFFFF;

using PrecompBody = void (*)();

// The loop's own part of a cell's entry, filled in before the tiers are asked.
struct PrecompBase {
  uint8_t kind;     // byte 26 of the cell
  uint8_t step;     // PrecompStep
  uint16_t opcode;  // decoded opcode of an opcode cell, PRECOMP_NO_OPCODE otherwise
  int32_t addr;     // fused address of a STEP_FUSE_* cell
};

// A cell's entry: the base step, the tiers' marks (engine/fast/fast_tiers.h) as the loop
// copied them in, and what the dispatcher runs. One cache line, read once per cell.
struct PrecompEntry : PrecompBase, RunMark {
  PrecompBody body;  // what the dispatcher runs for an opcode cell
  int32_t region;    // 1 + the register-code region whose head this is, 0 none
};
static_assert(sizeof(PrecompEntry) == 64, "an entry fills one cache line");

extern "C" {
extern PrecompEntry* precomp;
extern uint8_t precomp_ready;
// Runs the loaded program from cell 0 until the stop flag is set or pc leaves it.
void execute();
}

// Whether the fast loop may use its tiers (fused runs, call plans, regions and call code).
// Cleared only by the reference build the tests compare against: the fast loop then takes
// every cell on its own through exec_opcode, with the table's base steps, so any difference
// from the normal build is a tier's. (The instrumented loop is no reference for that: it
// fuses a T data cube with a following LOAD or STORE, which the table skips.)
extern bool fast_tiers_enabled;

// The slot s of LOAD_FP [s] ADD when the data cell c keeps that ADD on the plain integer
// path (valid trits, no float, far from every string handle).
bool frame_slot_literal(const Cube& c, int32_t& s);

// Rebuilds the table for the first prog_len cells; clears precomp_ready when it cannot.
void precompile_program();
// Tables built so far: a region waiting for its call tells by it whether it still exists.
extern uint32_t precomp_builds;

// The fast loop from pc until a return brings the return stack down to `returns` entries,
// the machine stops, pc leaves the program, tracing or profiling is switched or the table is
// rebuilt, with pc and the count in the machine as the loop leaves them. A region's call runs
// its callee here: the callee's fused runs, call code and regions run as they would outside.
void run_until_return(int32_t returns);
