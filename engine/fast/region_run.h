#pragma once
// What the register code's files share: region.cpp (entry, the variables' cubes), region_run.cpp
// (the interpreter), region_run_maps.cpp (map instructions), region_run_calls.cpp (bodies, calls).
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
// The values of stub s onto the stack.
void push_stub(const Activation& a, const Stub& s);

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
// STR_GETC and STR_SLICE on the top two and three values of their stub, as their bodies
// answer: both read only their operands and the pool, and a slice is stored only where the
// pool stores it on its plain path. False, with nothing changed, otherwise.
bool getc_direct(const Activation& act, const Insn& in);
bool slice_direct(const Activation& act, const Insn& in);
// TUPLE of the values of its stub, the count on top, as group_block makes it, where the block
// holds no variable's cube and the heap has room: what is dirty goes back first, as the
// translation takes it from a body that may write any cell. False, with nothing changed,
// otherwise.
bool tuple_direct(const Activation& act, const Insn& in);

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
