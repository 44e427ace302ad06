#pragma once
#include <cstdint>

// The execution loop over the program buffer, and the table that lets its fast form run
// without decoding cells.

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
// full or empty stack), goes on cell by cell with exactly the same effects.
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
};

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
  int32_t b;
  int32_t c;
  int64_t k;         // an immediate operand
  PrecompBody body;  // what the dispatcher runs for an opcode cell
  int32_t region;    // 1 + the register-code loop whose head this is, 0 none
};

extern "C" {
extern PrecompEntry* precomp;
extern uint8_t precomp_ready;
// Runs the loaded program from cell 0 until the stop flag is set or pc leaves it.
void execute();
}

// Rebuilds the table for the first prog_len cells; clears precomp_ready when it cannot.
void precompile_program();
