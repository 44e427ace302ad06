// The execution loop: a fast form that reads the precompiled table and tests no trace or
// debug state per cell, and an instrumented form that decodes cells itself and serves
// tracing, breakpoints and the profile of fused steps.
#include "engine/exec_loop.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/opcode_names.h"
#include "core/opcodes.h"
#include "core/profile.h"
#include "core/program.h"
#include "core/reports.h"
#include "core/strpool.h"
#include "engine/fast/call_runs.inc"
#include "engine/fast/fast_tiers.h"
#include "engine/fast/fused_steps.inc"
#include "engine/fast/map_steps.inc"
#include "engine/fast/region.h"
#include "isa/calls.h"
#include "isa/dispatch.h"
#include "isa/int_path.h"

bool fast_tiers_enabled = true;

using namespace fused;

namespace {

// Data strings in the trace are cut so one line stays readable.
constexpr int TRACE_STR_MAX = 30;

// The address of a fused load or store: the cell's value wrapped to 32 bits.
int32_t fused_addr(const Cube& c) { return low32(cube_to_int(c)); }

uint8_t step_of(int32_t i) {
  const Cube& c = program[i];
  if (c.t[HDR_LAYER] == LAYER_T) return STEP_SKIP;
  int8_t kind = c.t[HDR_KIND];
  if (kind == KIND_OPCODE) return STEP_OPCODE;
  if (kind != KIND_DATA) return STEP_SKIP;
  if (i + 1 < prog_len && precomp[i + 1].kind == KIND_OPCODE) {
    if (precomp[i + 1].opcode == op_num(Op::LOAD)) return STEP_FUSE_LOAD;
    if (precomp[i + 1].opcode == op_num(Op::STORE)) return STEP_FUSE_STORE;
  }
  return STEP_PUSH;
}

void instrumented_loop();

void fast_push(const Cube& c, const FastState& st) {
  if (sp < STACK_SIZE) [[likely]] {
    stack[sp++] = c;
  } else {
    st.sync();
    push_overflow();
  }
}

// How a run of the fast loop ended.
enum class LoopEnd {
  Done,          // stop flag, or pc left the program
  Reframe,       // tracing or profiling was switched: go on in the other form
  Instrumented,  // an opcode rebuilt the table and could not allocate it
};

// One cell on its own, as the loop's step for it says. False when an opcode cell has run
// (the caller then reloads what the opcode may have changed).
bool base_step(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  switch (e.step) {
    case STEP_PUSH:
      fast_push(cells[i], st);
      return true;
    case STEP_FUSE_LOAD:
      fast_push(*mem_read(e.addr), st);
      st.next = i + 2;
      ++st.ops;
      return true;
    case STEP_FUSE_STORE:
      if (sp >= 1) {
        Cube* dst = mem_at_fixed(e.addr);
        *dst = stack[--sp];
        st.next = i + 2;
        ++st.ops;
      } else {
        fast_push(cells[i], st);
      }
      return true;
    default:
      return true;
  }
}

// ---- The tiers' marks and the dispatch of the fused runs ----------------------------------

// The tiers' marks as the loop writes them into its table.
void mark_region(PrecompEntry& e, int32_t region) {
  e.region = region + 1;
  e.region_super = e.super;
  e.super = SUPER_REGION;
}
// A head whose region keeps refusing its entry runs its own run again, without asking. Out of
// line: inlined, it costs the fast loop a register after every opcode body.
[[gnu::noinline, gnu::cold]] void unmark_region(int32_t i) {
  PrecompEntry& e = precomp[i];
  e.super = e.region_super;
  e.region = 0;
}

// Asks the tiers for their marks, each seeing those of the tiers before it.
void mark_tiers(int32_t n) {
  const TierView view{program, precomp, n};
  const std::vector<RunMark> runs = find_fused_runs(view);
  for (int32_t i = 0; i < n; ++i) static_cast<RunMark&>(precomp[i]) = runs[static_cast<size_t>(i)];
  for (const RegionMark& m : region_build(view)) mark_region(precomp[m.head], m.region);
  for (const CallMark& m : build_call_plans(view)) {
    precomp[m.at].call_through = 1;
    precomp[m.at].plan = m.plan;
  }
  for (int32_t at : find_quiet_drops(view)) precomp[at].quiet_drop = 1;
}

bool run_super(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st);

// A region's call ended the way the loop must notice (region.h): the run stops where the
// machine stands, and the loop goes on in the form it then asks for. The table may have been
// rebuilt: nothing of the head's entry is read.
[[gnu::noinline, gnu::cold]] bool end_after_call(FastState& st) {
  region_call_ended = false;
  st.stopped = true;
  return true;
}

// A loop head: the loop runs as register code and stops at a cell that is not its head (at
// its head the cells go on in the reference loop, so an operand that stops it makes progress). When it
// does not run, the head's own fused run or step does.
bool run_region(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  st.next = i;
  --st.ops;
  const RegionRun ran = region_run(e.region - 1, st.next, st.ops);
  if (region_call_ended) [[unlikely]]
    return end_after_call(st);
  if (ran == RegionRun::Ran && st.next != i) return true;
  if (ran == RegionRun::Retired) [[unlikely]]
    unmark_region(i);
  ++st.ops;
  st.next = i + 1;
  if (e.region_super == SUPER_NONE) return false;
  PrecompEntry own = e;
  own.super = e.region_super;
  return run_super(own, cells, i, st);
}

// One fused run at cell i; false when its operands need the reference loop. The cases are the
// rows of engine/fast/fused_runs.def.
bool run_super(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  switch (e.super) {
#define FUSED_RUN(name, finder, ...) \
  case SUPER_##name:                 \
    __VA_OPT__(return __VA_ARGS__;)
#include "engine/fast/fused_runs.def"
    default:
      return false;
  }
}

// ---- The two forms of the fast loop ---------------------------------------------------

// With nothing counted or traced: fused runs, and opcode bodies called without the frame.
// Everything the loop calls in this file is inlined, so that its state stays in registers.
// The bounded form (a region's call, run_until_return) also ends once a return brings the
// return stack down to `returns` entries, and when an opcode rebuilt the table, whose regions
// the region waiting for the call then no longer has.
template <bool bounded = false>
[[gnu::flatten]] LoopEnd plain_loop(int32_t returns = 0) {
  FastState st{pc, total_ops_executed};
  [[maybe_unused]] const uint32_t builds = precomp_builds;
  int32_t len = prog_len;
  const PrecompEntry* tab = precomp;
  const Cube* cells = program;
  for (int32_t i = st.next; static_cast<uint32_t>(i) < static_cast<uint32_t>(len); i = st.next) {
    const PrecompEntry& e = tab[i];
    ++st.ops;
    st.next = i + 1;
    if (e.super != SUPER_NONE && run_super(e, cells, i, st)) {
      if (st.stopped) [[unlikely]]
        break;
      if constexpr (bounded)
        if (rsp <= returns) break;
      continue;
    }
    if (e.step != STEP_OPCODE) {
      base_step(e, cells, i, st);
      continue;
    }
    // The body may rebuild the table: nothing of the entry is read after it.
    const int32_t op = e.opcode;
    st.sync();
    e.body();
    st.load();
    len = prog_len;
    tab = precomp;
    if (running) return LoopEnd::Done;
    if (!precomp_ready) [[unlikely]]
      return LoopEnd::Instrumented;
    if (!frame_is_plain()) [[unlikely]] {
      frame_listing(op);
      return LoopEnd::Reframe;
    }
    if constexpr (bounded) {
      if (precomp_builds != builds) [[unlikely]]
        return LoopEnd::Reframe;
      if (rsp <= returns) break;
    }
  }
  st.sync();
  // A region stopped the run for a call that ended the way no region follows (the machine
  // stopped, tracing or profiling switched, the table rebuilt): go on in the form the machine
  // now asks for.
  if (st.stopped && !running) [[unlikely]]
    return precomp_ready ? LoopEnd::Reframe : LoopEnd::Instrumented;
  return LoopEnd::Done;
}

// While profiling or tracing, and always in the reference build: every cell on its own, every
// opcode through the dispatcher's frame.
LoopEnd framed_loop() {
  FastState st{pc, total_ops_executed};
  int32_t len = prog_len;
  const PrecompEntry* tab = precomp;
  const Cube* cells = program;
  for (int32_t i = st.next; static_cast<uint32_t>(i) < static_cast<uint32_t>(len); i = st.next) {
    const PrecompEntry& e = tab[i];
    ++st.ops;
    st.next = i + 1;
    if (e.step != STEP_OPCODE) {
      base_step(e, cells, i, st);
      continue;
    }
    st.sync();
    exec_opcode(e.opcode);
    st.load();
    len = prog_len;
    tab = precomp;
    if (running) return LoopEnd::Done;
    if (!precomp_ready) [[unlikely]]
      return LoopEnd::Instrumented;
    if (fast_tiers_enabled && frame_is_plain()) return LoopEnd::Reframe;
  }
  st.sync();
  return LoopEnd::Done;
}

// What a region's call runs its callee in (run_until_return, fast_tiers.h).
void run_bounded(int32_t returns) { plain_loop<true>(returns); }

void fast_loop() {
  for (;;) {
    LoopEnd end = fast_tiers_enabled && frame_is_plain() ? plain_loop() : framed_loop();
    if (end == LoopEnd::Done) return;
    if (end == LoopEnd::Instrumented) return instrumented_loop();
  }
}

bool is_breakpoint(int32_t i) {
  int n = bp_count < BREAKPOINT_MAX ? bp_count : BREAKPOINT_MAX;
  for (int k = 0; k < n; ++k)
    if (breakpoints[k] == i) return true;
  return false;
}

void count_fused(int op) {
  if (!profile_mode) return;
  ++opcode_counts[op_num(Op::PUSH)];
  ++opcode_counts[op];
}

// Fuses the data cell i with a LOAD or STORE at pc; false when it does not apply.
bool try_fuse(int32_t i) {
  int32_t next = pc;
  if (static_cast<uint32_t>(next) >= static_cast<uint32_t>(prog_len)) return false;
  if (program[next].t[HDR_KIND] != KIND_OPCODE) return false;
  int op = cube_opcode(program[next]);
  if (op == op_num(Op::LOAD)) {
    push(*mem_read(fused_addr(program[i])));
  } else if (op == op_num(Op::STORE) && sp >= 1) {
    Cube* dst = mem_at(fused_addr(program[i]));
    *dst = stack[--sp];
  } else {
    return false;
  }
  pc += 1;
  ++total_ops_executed;
  count_fused(op);
  return true;
}

bool shows_top(int op) {
  for (Op o : {Op::STORE, Op::LOAD, Op::JMP, Op::JMPIF, Op::JMPIFN, Op::CALL})
    if (op == op_num(o)) return true;
  return false;
}

void trace_opcode(int32_t i, int op) {
  fprintf(stderr, "[%03d] %-12s", i, opcode_name(op));
  if (shows_top(op) && sp >= 1) fprintf(stderr, " [%" PRId64 "]", cube_to_int(stack[sp - 1]));
  fprintf(stderr, "\n");
}

void trace_data(int32_t i, const Cube& c) {
  int64_t v = cube_to_int(c);
  int32_t low = low32(v);
  if (low >= STR_HANDLE_BASE && low - STR_HANDLE_BASE < str_count) {
    int len = str_len(low);
    fprintf(stderr, "[%03d] DATA  \"%.*s\"\n", i, len < TRACE_STR_MAX ? len : TRACE_STR_MAX, str_ptr(low));
  } else {
    fprintf(stderr, "[%03d] DATA  %" PRId64 "%s\n", i, v, c.t[HDR_TYPE] == VT_CELL ? " :셀" : "");
  }
}

// One cell of the instrumented loop; fusion is tested before the layer flag here.
void instrumented_step(int32_t i) {
  const Cube& c = program[i];
  if (c.t[HDR_KIND] == KIND_DATA && try_fuse(i)) return;
  if (c.t[HDR_LAYER] == LAYER_T) {
    if (trace_mode) fprintf(stderr, "[%03d] T-LAYER   (자연어, skip)\n", i);
    return;
  }
  switch (c.t[HDR_KIND]) {
    case KIND_OPCODE: {
      int op = cube_opcode(c);
      if (trace_mode) trace_opcode(i, op);
      exec_opcode(op);
      break;
    }
    case KIND_CHAIN:
      if (trace_mode) fprintf(stderr, "[%03d] CHAIN     (확장 데이터)\n", i);
      break;
    case KIND_DATA:
      if (trace_mode) trace_data(i, c);
      push(c);
      break;
    default:
      break;
  }
}

void instrumented_loop() {
  while (!running && static_cast<uint32_t>(pc) < static_cast<uint32_t>(prog_len)) {
    int32_t i = pc;
    ++total_ops_executed;
    pc = i + 1;
    if (debug_mode && bp_count >= 1 && is_breakpoint(i)) exec_opcode(op_num(Op::BREAKPOINT));
    instrumented_step(i);
  }
}

}  // namespace

void precompile_program() {
  free(precomp);
  int32_t n = prog_len > 0 ? prog_len : 0;
  precomp = static_cast<PrecompEntry*>(calloc(static_cast<size_t>(n) + 1, sizeof(PrecompEntry)));
  if (!precomp) {
    precomp_ready = 0;
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    PrecompEntry& e = precomp[i];
    e.kind = static_cast<uint8_t>(program[i].t[HDR_KIND]);
    e.opcode = e.kind == KIND_OPCODE ? static_cast<uint16_t>(cube_opcode(program[i])) : PRECOMP_NO_OPCODE;
    e.body = op_runner(e.opcode);
  }
  for (int32_t i = 0; i < n; ++i) {
    precomp[i].step = step_of(i);
    if (precomp[i].step >= STEP_FUSE_LOAD) precomp[i].addr = fused_addr(program[i]);
  }
  run_until_return = run_bounded;
  mark_tiers(n);
  precomp_ready = 1;
  ++precomp_builds;
}

void execute() {
  pc = 0;
  running = 0;
  region_call_depth = 0;  // a run the embedding abandoned may have left its calls open
  region_call_ended = false;
  if (prog_len == 0) return;
  if (precomp_ready && !trace_mode && !debug_mode)
    fast_loop();
  else
    instrumented_loop();
  if (pc < 0) fprintf(stderr, "[3진VM/Orbamach] pc 음수 이탈 감지 — 정지 (pc=%d)\n", pc);
  report_summary();
}
