#pragma once
// The one interface between the execution loop (engine/exec_loop.*) and its fast tiers
// (engine/fast/). What goes across, and why:
//
// - When the table is built, the loop fills in each cell's base step (kind, step, opcode,
//   fused address, body) and hands the tiers a TierView: the program and that table, read
//   only. Each tier hands back its marks (one RunMark per cell from the fused runs, a
//   RegionMark per loop head, a CallMark per call run that runs on through its callee) and
//   the loop alone writes them into its table. No tier writes the table, so the loop decides
//   its layout and what a later tier sees of an earlier one's marks.
// - While the program runs, the loop hands a fused run the cell's entry and its FastState
//   (pc and the cell count, kept in locals); a run moves them on and works on the machine's
//   stack, memory and records as an opcode body would. The runs and the call code read the
//   table and the program where the loop keeps them (precomp, program), and never write
//   them: a region that keeps refusing its entry says so (RegionRun::Retired) and the loop
//   takes the mark off its head.
#include <cstdint>
#include <vector>

#include "core/cube.h"
#include "core/machine.h"

// The most cells any fused run, or the call code, pushes above the depth it starts at: with
// this much room none of their pushes can overflow.
constexpr int32_t RUN_HEADROOM = 4;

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
  // Opcodes a function body runs between its calls, on plain integers.
  SUPER_IMM_MOD,    // [k] MOD, k a plain integer other than zero: top = top MOD k
  SUPER_IMM_SHIFT,  // [k] TSHL or TSHR, k a plain integer: top shifted by k places
  SUPER_UNARY_OP,   // NEG or NOT on the top cell
  SUPER_TRUTH_OP,   // AND or OR of the two top cells' truths
  SUPER_INDEX,      // INDEX: the array at the cell below the top, by the integer on top
  // Locals, globals and immediates through two or more of ADD, SUB, MUL and MOD, DIV and the
  // trit shifts by immediates, then a global or local store: c is its plan (fused_runs.h).
  SUPER_EXPR_STORE,
  // A loop head that runs as register code (engine/fast/region.h); its own run is region_super.
  SUPER_REGION,
  // (local load) [k] HASH_GET, k an integer key whose walk may stop at its home slot (a
  // struct's field read): a is the slot, b the key's home slot, c the key cell's offset.
  SUPER_FIELD_GET,
  SUPER_MAP_SET_POP,  // HASH_SET POP: the store, and the map it leaves dropped
  // The field read, then super_op (ADD, SUB, MUL or a relation) with the value below it, or
  // with the plain immediate k pushed after it: a to c as for SUPER_FIELD_GET.
  SUPER_FIELD_OP,
  SUPER_FIELD_IMM_OP,
  // (local load) [k] (field read) then (field read) OP or [k] OP, then HASH_SET POP: a field
  // assigned from fields; c is its plan (map_runs.h).
  SUPER_FIELD_STORE,
  SUPER_FIELD_LOCAL_OP,  // (field read) (local load) OP: the field OP frame cell d, pushed
  SUPER_MAP_GET,         // HASH_GET on the two top cells
  SUPER_MAP_HAS,         // [HASH_HAS] MACRO: HASH_HAS on the two top cells
  // Two field relations (with an immediate or a local) joined by AND or OR, then the truth
  // branched on, kept first or not, as `(a.f < 0 || a.f > w)` compiles: c is its plan
  // (map_runs.h).
  SUPER_FIELD_TEST,
  // [a] LOAD [b] LOAD INDEX, then super_op (0 to 2) times [c] STORE [c] LOAD, c being c and
  // then d: a global array's element by a global index, stored and read back, as a for-each
  // loop takes its element (and a method call its receiver).
  SUPER_GLOBALS_INDEX_STORES,
  // [a] LOAD FRAME_LEAVE RET: return a global.
  SUPER_GLOBAL_LEAVE_RET,
  // [a] LOAD (local load) INDEX: the element of the array in global a by frame cell b, then
  // FRAME_LEAVE RET when d is 1.
  SUPER_GLOBAL_INDEX,
  // [k] OP DUP (global or local store) [t] JMPIF or JMPIFN: top OP k, kept and branched on.
  SUPER_IMM_OP_STORE_BRANCH,
  // [k] MOD (local store): top MOD k into frame cell d.
  SUPER_IMM_MOD_STORE,
  // (local load) [k] OP (local store): frame cell a OP k into frame cell d.
  SUPER_LOCAL_IMM_STORE,
  // [a] LOAD [b] LOAD [HASH_HAS] MACRO: whether the map in global a holds global b's key.
  SUPER_GLOBALS_MAP_HAS,
  // [a] LOAD [b] LOAD HASH_GET: the value under global b in the map in global a, pushed.
  SUPER_GLOBALS_MAP_GET,
  // [a] LOAD [b] LOAD [a] LOAD [b] LOAD HASH_GET [k] OP HASH_SET POP, OP ADD or SUB: the
  // value under the key becomes itself OP k (a count kept by key).
  SUPER_GLOBALS_MAP_UPDATE,
  // SUPER_GLOBALS_MAP_HAS, then [k] REL DUP (global or local store) [t] JMPIF or JMPIFN, k a
  // plain immediate: the truth of HAS REL k kept in d and branched on to c; a counted update
  // of the same globals just after it runs on the same lookup.
  SUPER_GLOBALS_MAP_TEST,
  // ADD [a] STORE: the sum or the join of two short strings stored into global a.
  SUPER_ADD_STORE,
  // [k] MOD [b] REL DUP (global or local store) [t] JMPIF or JMPIFN, b a plain immediate:
  // the remainder's relation with b kept in d and branched on to c (`f() % 3 == 0`).
  SUPER_IMM_MOD_TEST,
  // [k] [t] CALL: the immediate pushed as the last argument, the call to t, and the callee's
  // prologue (its frame and the stores of its arguments) as far as it runs: a is t.
  SUPER_IMM_CALL,
  // SUPER_GLOBAL_IMM_STORE stepping global a by one before [d] JMP to a head whose
  // SUPER_GLOBALS_REL_BRANCH tests a, the body then reading an array's element by a
  // (SUPER_GLOBALS_INDEX_STORES): a for-each loop's step, run on through the jump, the test
  // and the element read.
  SUPER_LOOP_STEP,
};

// How a run of a local against an immediate computes: by the integer values, by the order
// of the two cubes (relations), or by trit steps (ADD or SUB of 1 or 2).
enum LocalPath : uint8_t { LOCAL_PATH_VALUE = 0, LOCAL_PATH_ORDER, LOCAL_PATH_STEPS };

// The tiers' marks at one cell, which the loop copies into the cell's entry of its table
// (PrecompEntry derives from it, so the fast loop reads one entry per cell).
struct RunMark {
  uint8_t super = SUPER_NONE;  // SuperStep of the run starting here
  uint8_t span = 0;            // cells of that run
  uint16_t super_op = 0;       // the opcode inside the run that the variant turns on
  int32_t a = 0;               // run operands: slot, address or target
  // A call of locals: a is the first argument's slot, b the number of arguments, c the
  // target and d the cells of the first load (the run of the remaining arguments starts there).
  int32_t b = 0;
  int32_t c = 0;
  int32_t d = 0;             // the store of a run that stores and branches: address or slot
  uint16_t branch_op = 0;    // its JMPIF or JMPIFN
  uint8_t local = 0;         // 1 when d is a frame slot
  uint8_t local_path = 0;    // LocalPath of a run of a local against an immediate
  uint8_t truth_mask = 0;    // a relation's answers by order, bit order + 1
  uint8_t call_through = 0;  // 1 when a call run's callee opens with the prologue and test it runs on through
  uint8_t region_super = 0;  // the head's own run while it is SUPER_REGION
  uint8_t quiet_drop = 0;    // 1 on a result's drop after which the call runs find no call
  int32_t plan = -1;         // a call run that runs on through: its plan (one argument, or locals), else -1
  int64_t k = 0;             // an immediate operand
};

struct PrecompEntry;

// The program and the loop's table as the tiers read them when the table is built.
struct TierView {
  const Cube* cells;
  const PrecompEntry* table;
  int32_t len;
};

// A loop head that runs as register code: region is its index among the regions built.
struct RegionMark {
  int32_t head;
  int32_t region;
};

// A call run that runs on through its callee, and its plan.
struct CallMark {
  int32_t at;
  int32_t plan;
};

namespace fused {
// The fused run that starts at each cell of the view (SUPER_NONE where none does).
std::vector<RunMark> find_fused_runs(const TierView& v);
// The call runs that run on through their callee; builds their plans and forgets the call
// code built from the previous ones. Reads the table with the runs and the loop heads marked.
std::vector<CallMark> build_call_plans(const TierView& v);
// The drops of a call's result after which the call runs would find no call to go on through
// (no call, return or drop follows the statements after them): a return landing there takes
// the drop itself. Reads the table with the call plans marked.
std::vector<int32_t> find_quiet_drops(const TierView& v);
}  // namespace fused

// Finds the loops of the view's program that run as register code, with the runs marked.
std::vector<RegionMark> region_build(const TierView& v);

// The fast loop keeps pc and the cell count in locals and writes them back before anything
// that can observe them runs: an opcode, or the report of a stack overflow.
struct FastState {
  int32_t next;  // pc while the current cell runs
  uint32_t ops;
  bool stopped = false;  // a fused return found no caller and set the stop flag
  void sync() const {
    pc = next;
    total_ops_executed = ops;
  }
  void load() {
    next = pc;
    ops = total_ops_executed;
  }
};

enum class RegionRun : uint8_t {
  Ran,       // next is the cell to go on with, ops the count after the cells it ran
  Declined,  // nothing changed
  Retired,   // nothing changed, and the head has refused its entry too often to ask again
};
// Runs region r (the head's mark) from its head. It declines when a named cell lies outside
// memory or shares its cube with another, when a cell the loop reads before writing it is
// not a plain integer, or when the stack lacks room.
RegionRun region_run(int32_t r, int32_t& next, uint32_t& ops);
