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

constexpr uint16_t PRECOMP_NO_OPCODE = 0xFFFF;

struct PrecompEntry {
  uint8_t kind;     // byte 26 of the cell
  uint8_t step;     // PrecompStep
  uint16_t opcode;  // decoded opcode of an opcode cell, PRECOMP_NO_OPCODE otherwise
  int32_t addr;     // fused address of a STEP_FUSE_* cell
};

extern "C" {
extern PrecompEntry* precomp;
extern uint8_t precomp_ready;
// Runs the loaded program from cell 0 until the stop flag is set or pc leaves it.
void execute();
}

// Rebuilds the table for the first prog_len cells; clears precomp_ready when it cannot.
void precompile_program();
