#pragma once
#include <cstdint>

#include "core/cube.h"

// The execution loop over the program buffer, and the table that lets its fast form run
// without decoding cells.
//
// The reference loop: every cell on its own, every opcode through exec_opcode. It is the
// instrumented loop, and the fast loop while profiling or tracing, or with its tiers off (the
// reference build). Every fast tier (fused runs, call plans, regions, the call code) leaves
// exactly the state the reference loop leaves, or declines and leaves the cells to it.

// The most cells any fused run, or the call code, pushes above the depth it starts at: with
// this much room none of their pushes can overflow.
constexpr int32_t RUN_HEADROOM = 4;

// What the fast loop does with a cell, decided once when the table is built.
enum PrecompStep : uint8_t {
  STEP_SKIP = 0,    // T cube, chain, separator or any other kind
  STEP_OPCODE,      // hand the decoded opcode to the dispatcher
  STEP_PUSH,        // data cell not followed by LOAD or STORE
  STEP_FUSE_LOAD,   // data cell followed by LOAD: push the addressed cell
  STEP_FUSE_STORE,  // data cell followed by STORE: store the top, or push when the stack is empty
};

// Runs of cells that the compiler emits together, done by the fast loop as one step while
// nothing is counted or traced. Each cell keeps its own step, so a jump into the middle of a
// run, or a run whose operands need an opcode's full body (strings, floats, warnings, a
// full or empty stack), goes on in the reference loop with exactly the same effects.
enum SuperStep : uint8_t {
  SUPER_NONE = 0,
  SUPER_LOCAL_LOAD,          // LOAD_FP [s] ADD LOAD, or LOAD_FP LOAD: push frame cell s
  SUPER_LOCAL_STORE,         // LOAD_FP [s] ADD STORE, or LOAD_FP STORE: pop into frame cell s
  SUPER_IMM_OP,              // [k] OP: top = top OP k
  SUPER_JMP,                 // [t] JMP
  SUPER_BRANCH,              // [t] JMPIF or JMPIFN
  SUPER_CALL,                // [t] CALL
  SUPER_FRAME_ENTER,         // [n] FRAME_ENTER
  SUPER_LEAVE_RET,           // FRAME_LEAVE RET
  SUPER_REL_BRANCH,          // REL [t] JMPIF or JMPIFN
  SUPER_DUP_STORE_BRANCH,    // DUP (global or local store) [t] JMPIF or JMPIFN
  SUPER_GLOBALS_REL_BRANCH,  // [a] LOAD [b] LOAD REL [t] JMPIF or JMPIFN
  SUPER_GLOBALS_OP_STORE,    // [a] LOAD [b] LOAD OP [c] STORE
  SUPER_GLOBAL_IMM_STORE,    // [a] LOAD [k] OP [c] STORE
  SUPER_GLOBALS_OP,          // [a] LOAD [b] LOAD OP: push the result
  SUPER_GLOBALS_ADD_LOAD,    // [a] LOAD [b] LOAD ADD LOAD: push the cell at the sum
  SUPER_SWAP_STORE,          // SWAP STORE: the top into the cell addressed below it
  // The shapes of a compiled function: its prologue, a local against an immediate with
  // what follows it, and its returns.
  SUPER_ENTER_STORE,              // [n] FRAME_ENTER (local store): open the frame, store the argument
  SUPER_LOCAL_IMM,                // (local load) [k] OP: push frame cell OP k
  SUPER_LOCAL_IMM_CALL,           // (local load) [k] OP [t] CALL: the argument, then the call
  SUPER_LOCAL_IMM_BRANCH,         // (local load) [k] REL [t] JMPIF or JMPIFN
  SUPER_LOCAL_IMM_STORE_BRANCH,   // (local load) [k] OP DUP (global or local store) [t] JMPIF or JMPIFN
  SUPER_LOCAL_LEAVE_RET,          // (local load) FRAME_LEAVE RET: return a local
  SUPER_STACK_OP,                 // OP on the two top cells
  SUPER_STACK_OP_LEAVE_RET,       // OP FRAME_LEAVE RET: return the result
  SUPER_IMM_DIV,                  // [k] DIV, k a plain integer other than zero: top = top / k
  SUPER_LOCALS_CALL,              // (local load)... [t] CALL: locals as the arguments, then the call
  SUPER_LOCALS_REL_STORE_BRANCH,  // (local load) (local load) REL DUP (global or local store) [t] JMPIF or
                                  // JMPIFN
  SUPER_IMM_LEAVE_RET,            // [k] FRAME_LEAVE RET: return a constant
  // A loop head that runs as register code (engine/fast/region.h); its own run is region_super.
  SUPER_REGION,
};

// How a run of a local against an immediate computes: by the integer values, by the order
// of the two cubes (relations), or by trit steps (ADD or SUB of 1 or 2).
enum LocalPath : uint8_t { LOCAL_PATH_VALUE = 0, LOCAL_PATH_ORDER, LOCAL_PATH_STEPS };

constexpr uint16_t PRECOMP_NO_OPCODE = 0xFFFF;

using PrecompBody = void (*)();

struct PrecompEntry {
  uint8_t kind;       // byte 26 of the cell
  uint8_t step;       // PrecompStep
  uint16_t opcode;    // decoded opcode of an opcode cell, PRECOMP_NO_OPCODE otherwise
  int32_t addr;       // fused address of a STEP_FUSE_* cell
  uint8_t super;      // SuperStep of the run starting here
  uint8_t span;       // cells of that run
  uint16_t super_op;  // the opcode inside the run that the variant turns on
  int32_t a;          // run operands: slot, address or target
  // A call of locals: a is the first argument's slot, b the number of arguments, c the
  // target and d the cells of the first load (the run of the remaining arguments starts there).
  int32_t b;
  int32_t c;
  int32_t d;             // the store of a run that stores and branches: address or slot
  uint16_t branch_op;    // its JMPIF or JMPIFN
  uint8_t local;         // 1 when d is a frame slot
  uint8_t local_path;    // LocalPath of a run of a local against an immediate
  uint8_t truth_mask;    // a relation's answers by order, bit order + 1
  uint8_t call_through;  // 1 when a call run's callee opens with the prologue and test it runs on through
  uint8_t region_super;  // the head's own run while it is SUPER_REGION
  int32_t plan;          // a call run that runs on through: its plan (one argument, or locals), else -1
  int64_t k;             // an immediate operand
  PrecompBody body;      // what the dispatcher runs for an opcode cell
  int32_t region;        // 1 + the register-code region whose head this is, 0 none
};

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
