#pragma once
// The one clean machine of the unit tests, the one comparison of cubes and the one full
// snapshot of a machine, with which a fast tier is compared against the reference loop.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/profile.h"
#include "core/program.h"
#include "core/reports.h"
#include "core/strpool.h"

// Depths, pointers, counters and switches as a fresh process has them. Memory cells and the
// program buffer keep their contents: a test that needs them cleared clears what it uses.
inline void reset_machine() {
  mem_init();
  program_init();
  sp = rsp = callstack_depth = tsp = fsp = 0;
  stack_overflow_count = stack_underflow_count = mem_oob_count = 0;
  rstack_full_reported = false;
  report_kinds_reset();
  mem_count = frame_ptr = BUMP_BASE;
  heap_ptr = HEAP_TOP_INIT;
  pc = 0;
  running = 0;
  prog_len = 0;
  total_ops_executed = 0;
  trace_mode = 0;
  profile_mode = 0;
  debug_mode = 0;
  bp_count = 0;
}

// All 27 bytes alike, also those outside one trit.
inline bool same_cube(const Cube& a, const Cube& b) { return memcmp(a.t, b.t, sizeof a.t) == 0; }

// The state a run leaves: the stack and the watched memory cells byte for byte, the records
// of calls and frames, and every depth, pointer and counter.
struct MachineSnapshot {
  std::vector<std::string> cells;  // stack, watched memory, the shared cell past memory's end
  std::vector<int64_t> scalars;
  std::string messages;  // what the run wrote to standard error, where the test keeps it
  bool operator==(const MachineSnapshot&) const = default;
};

inline std::string cube_bytes(const Cube& c) {
  return std::string(reinterpret_cast<const char*>(c.t), CUBE_TRITS);
}

// watched holds [first, end) ranges of memory cells.
template <size_t N>
MachineSnapshot snapshot_machine(const int32_t (&watched)[N][2]) {
  MachineSnapshot s;
  for (int i = 0; i < sp; ++i) s.cells.push_back(cube_bytes(stack[i]));
  for (const auto& r : watched)
    for (int32_t a = r[0]; a < r[1]; ++a) s.cells.push_back(cube_bytes(memory[a]));
  // Addresses past the memory limit share one cell; reading it counts as a miss, undone here.
  s.cells.push_back(cube_bytes(*mem_at_slow(-1)));
  --mem_oob_count;
  for (int i = 0; i < rsp; ++i) s.scalars.push_back(rstack[i]);
  for (int i = 0; i < callstack_depth; ++i) {
    const CallFrame& f = callstack[i];
    s.scalars.insert(s.scalars.end(), {f.return_pc, f.target, f.frame_ptr});
  }
  for (int i = 0; i < fsp; ++i) s.scalars.insert(s.scalars.end(), {fstack[i], fstack_mc[i]});
  s.scalars.insert(s.scalars.end(),
                   {sp, pc, static_cast<int64_t>(total_ops_executed), rsp, callstack_depth, fsp, frame_ptr,
                    mem_count, MEM_MAX, stack_underflow_count, stack_overflow_count, mem_oob_count, running,
                    str_count, gc_runs, gc_freed});
  return s;
}

// Where two snapshots part, for a failure message; empty when they do not.
inline std::string first_difference(const MachineSnapshot& a, const MachineSnapshot& b) {
  if (a.scalars.size() != b.scalars.size()) return "record counts differ";
  for (size_t k = 0; k < a.scalars.size(); ++k)
    if (a.scalars[k] != b.scalars[k])
      return "scalar " + std::to_string(k) + ": " + std::to_string(a.scalars[k]) + " vs " +
             std::to_string(b.scalars[k]);
  if (a.cells.size() != b.cells.size()) return "cell counts differ";
  for (size_t k = 0; k < a.cells.size(); ++k)
    if (a.cells[k] != b.cells[k]) return "cell " + std::to_string(k);
  if (a.messages != b.messages) return "messages differ";
  return "";
}
