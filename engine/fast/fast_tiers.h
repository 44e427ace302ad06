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
//   table and the program (precomp, program), and never write them: a region that keeps
//   refusing its entry says so (RegionRun::Retired) and the loop takes the mark off its head.
//   A region's call runs its callee in the loop, through run_until_return.
// - The tiers need nothing else of the loop: what both read is declared here and defined in
//   fast_tiers.cpp, so zorvik_fast links without zorvik_engine.
#include <cstdint>
#include <vector>

#include "core/cube.h"
#include "core/machine.h"
#include "isa/int_path.h"

// The most cells any fused run, or the call code, pushes above the depth it starts at: with
// this much room none of their pushes can overflow.
constexpr int32_t RUN_HEADROOM = 4;

// The fused run starting at a cell (engine/fast/fused_runs.def lists them, what each does).
enum SuperStep : uint8_t {
  SUPER_NONE = 0,
#define FUSED_RUN(name, finder, ...) SUPER_##name,
#include "engine/fast/fused_runs.def"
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

// The answers of relation op by order, bit order + 1, as truth_mask keeps them.
inline uint8_t relation_orders(int op) {
  uint8_t mask = 0;
  for (int order = -1; order <= 1; ++order)
    if (int_path::relation_holds(op, order, 0)) mask |= static_cast<uint8_t>(1 << (order + 1));
  return mask;
}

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

// A cell's entry: the base step, the tiers' marks as the loop copied them in, and what the
// dispatcher runs. One cache line, read once per cell.
struct PrecompEntry : PrecompBase, RunMark {
  PrecompBody body;  // what the dispatcher runs for an opcode cell
  int32_t region;    // 1 + the register-code region whose head this is, 0 none
};
static_assert(sizeof(PrecompEntry) == 64, "an entry fills one cache line");

// What the loop and the tiers share while the program runs. Defined on the tiers' side
// (fast_tiers.cpp), so that their library needs nothing of the loop's; the loop alone writes
// them, when it builds the table.
extern "C" {
extern PrecompEntry* precomp;  // the table, one entry per cell and a spare one after the last
extern uint8_t precomp_ready;
}
// Tables built so far: a region waiting for its call tells by it whether it still exists.
extern uint32_t precomp_builds;
// The fast loop from pc until a return brings the return stack down to `returns` entries,
// the machine stops, pc leaves the program, tracing or profiling is switched or the table is
// rebuilt, with pc and the count in the machine as the loop leaves them. A region's call runs
// its callee here: the callee's fused runs, call code and regions run as they would outside.
extern void (*run_until_return)(int32_t returns);

// The slot s of LOAD_FP [s] ADD when the data cell c keeps that ADD on the plain integer
// path (valid trits, no float, far from every string handle).
bool frame_slot_literal(const Cube& c, int32_t& s);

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
