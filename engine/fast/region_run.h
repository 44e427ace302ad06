#pragma once
// What the register code's files share: the interpreter (region_run.cpp), its entry and the
// activation's cubes (region_entry.cpp), its map instructions (region_run_maps.cpp) and what
// runs outside the registers (region_run_calls.cpp).
#include "engine/fast/region_code.h"

namespace region_code {

// The register code from instruction resume / 4 (RESUME_*: how the machine code left it).
// Each instruction counts its cells when it completes; one that stops for an opcode's own
// body counts only the cells before its own. Returns the cell the reference loop goes on with,
// everything written back.
int32_t run_code(Activation& act, uint32_t& ops_io, int32_t resume = RESUME_START);

// Writes the variables of mask (bound ones) into their cubes; they mostly hold sixteen trits.
// Regions with more variables than a mask holds write back every variable they write.
void write_back(const Activation& a, uint64_t mask);
// Reports the cubes the region writes from registers (a map opcode may have widened the
// watched cells since entry).
void note_written(const Activation& a);
// Whether the variables of mask (all past what a mask holds) still have their registers'
// values in their cubes.
bool registers_hold(const Activation& a, uint64_t mask);
// The values of stub s onto the stack.
void push_stub(const Activation& a, const Stub& s);

// The variable whose cube is at cell, or -1.
inline int32_t var_at(const Activation& a, const Cube* cell) {
  if (cell < a.lo || cell > a.hi) [[likely]]
    return -1;
  const int32_t n = static_cast<int32_t>(a.g.vars.size());
  for (int32_t k = 0; k < n; ++k)
    if (a.cells[k] == cell) return k;
  return -1;
}

// The integer of the cube at address a, when the register code may read it there: inside
// memory, a plain integer, and not a variable's own cube (which may be behind its register,
// so the cells read it once it is written back).
[[gnu::always_inline]] inline bool read_cell(const Activation& act, const Cube* mem, uint32_t mem_max,
                                             uint32_t a, int64_t& r) {
  if (a >= mem_max) return false;
  const Cube* cell = &mem[a];
  return var_at(act, cell) < 0 && plain_int<true>(*cell, r);
}

// Writes the integer cube of v at address a when the register code may write it there:
// inside memory, not a variable's cube and not a watched cell (a store there leaves for the
// cells, which report it). False, with nothing written, otherwise.
[[gnu::always_inline]] inline bool write_cell(const Activation& act, Cube* mem, uint32_t mem_max, uint32_t a,
                                              int64_t v) {
  if (a >= mem_max) return false;
  Cube* cell = &mem[a];
  if (var_at(act, cell) >= 0 || static_cast<uint64_t>(a - mem_watch_lo) < mem_watch_len) return false;
  mem_will_write(a);
  cube_store_int(*cell, v);
  return true;
}

// Runs opcode op's own body in the middle of the register code, as the cells would at the
// cell of stub s: the variables go back to their cubes and the symbolic stack onto the
// stack, with pc and the count (counted: the cells up to the opcode's own) as the cell loop
// leaves them for a body. True, with the stack as before and the result (when it leaves
// one) in r, when the body took and left what c says, left a plain integer and collected no
// strings (a collection renumbers the handles in the cubes, which the registers would not
// follow). ADD's join, STR_NEW and the string opcodes do nothing else; any other body (any)
// may write cells, so it must also have moved pc only to the next cell, counted no cells,
// left the frame and the return stack and not stopped the machine, and the registers are
// read again after it. False leaves everything as the cells have it after the opcode.
// Opcodes that switch tracing or may stop the machine never run here (call_out_of); no body
// builds the regions again, so g stays where it is while one runs.
template <bool any>
bool body_in_place(const Activation& act, const Insn& in, int op, CallOut c, uint32_t counted, int64_t& r);
// ADD's join of the two top values of its stub (in the stack's order: R_ADDK takes its
// constant second), as its body makes it, when the pool stores it on its plain path: no
// collection can run, so no register needs to be in a cube or on the stack first. False,
// with nothing changed, otherwise (the body then runs in place).
bool join_direct(const Activation& act, const Insn& in);
// STR_NEW on the two top values of its stub, as its body makes it, when neither is a string
// and the pool stores the bytes on its plain path. A literal's letters are mostly variables
// the loop has just stored: a variable among the cells gives its register's value where a
// write-back would put it there (dirty and written), its cube's otherwise. False, with
// nothing changed, otherwise.
bool str_new_direct(const Activation& act, const Insn& in);
// [STR_FIND_FROM] MACRO on the top four values of its stub (the text, the pattern, the start,
// the opcode), as the body answers: it reads only its operands and the pool, collects
// nothing and writes no cell, so nothing goes back first. False, with nothing changed, where
// the body must run: another opcode, floats among the registers, a traced or profiled
// frame, or nesting at its limit (where MACRO runs nothing).
bool find_direct(const Activation& act, const Insn& in);

// How a region's call ended (run_call).
enum class CallEnd : uint8_t {
  Returned,  // back at the cell after the call as a call comes back: the region goes on
  Deep,      // too many calls open: nothing changed, the cells run this one
  Left,      // anything else: the machine stands as the call left it
};

// R_CALL: [t] CALL as the cells run it at the cell of its stub (t the constant on top of
// it, which CALL pops), the callee run by the fast loop until its return
// (run_until_return), counted from counted (the cells up to the CALL's own). What only the
// registers hold goes back first, since the callee may read any cell. Returned, with the stack as before
// and the result in r, when the call came back to the next cell with the return stack and
// the frame as before, the machine running in the same form and table, no string
// collected, the arguments taken and one plain integer left above the values below them,
// which are as they were; the registers a later instruction may use (held) are then read
// again from the cubes that changed, which must still hold plain integers.
CallEnd run_call(const Activation& act, const Insn& in, uint32_t counted, int64_t& r);

}  // namespace region_code
