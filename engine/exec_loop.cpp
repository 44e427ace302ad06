// The execution loop: a fast form that reads the precompiled table and tests no trace or
// debug state per cell, and an instrumented form that decodes cells itself and serves
// tracing, breakpoints and the profile of fused steps.
#include "engine/exec_loop.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/machine.h"
#include "core/opcode_names.h"
#include "core/profile.h"
#include "core/program.h"
#include "core/strpool.h"
#include "isa/dispatch.h"

extern "C" {
PrecompEntry* precomp = nullptr;
uint8_t precomp_ready = 0;
}

namespace {

constexpr int OP_PUSH = 2;
constexpr int OP_STORE = 7;
constexpr int OP_LOAD = 8;
constexpr int OP_BREAKPOINT = 594;
// Data strings in the trace are cut so one line stays readable.
constexpr int TRACE_STR_MAX = 30;

// The address of a fused load or store: the cell's value wrapped to 32 bits.
int32_t fused_addr(const Cube& c) { return static_cast<int32_t>(static_cast<uint32_t>(cube_to_int(c))); }

uint8_t step_of(int32_t i) {
  const Cube& c = program[i];
  if (c.t[HDR_LAYER] == LAYER_T) return STEP_SKIP;
  int8_t kind = c.t[HDR_KIND];
  if (kind == KIND_OPCODE) return STEP_OPCODE;
  if (kind != KIND_DATA) return STEP_SKIP;
  if (i + 1 < prog_len && precomp[i + 1].kind == KIND_OPCODE) {
    if (precomp[i + 1].opcode == OP_LOAD) return STEP_FUSE_LOAD;
    if (precomp[i + 1].opcode == OP_STORE) return STEP_FUSE_STORE;
  }
  return STEP_PUSH;
}

void instrumented_loop();

// The fast loop keeps pc and the cell count in locals and writes them back before anything
// that can observe them runs: an opcode, or the report of a stack overflow.
struct FastState {
  int32_t next;  // pc while the current cell runs
  uint32_t ops;
  void sync() const {
    pc = next;
    total_ops_executed = ops;
  }
};

void fast_push(const Cube& c, const FastState& st) {
  if (sp < STACK_SIZE) [[likely]] {
    stack[sp++] = c;
  } else {
    st.sync();
    push_overflow();
  }
}

void fast_loop() {
  FastState st{pc, total_ops_executed};
  int32_t len = prog_len;
  const PrecompEntry* tab = precomp;
  const Cube* cells = program;
  for (int32_t i = st.next; static_cast<uint32_t>(i) < static_cast<uint32_t>(len); i = st.next) {
    const PrecompEntry e = tab[i];
    ++st.ops;
    st.next = i + 1;
    switch (e.step) {
      case STEP_OPCODE:
        st.sync();
        exec_opcode(e.opcode);
        st = FastState{pc, total_ops_executed};
        len = prog_len;
        tab = precomp;
        if (running) return;
        // An opcode that rebuilt the table and could not allocate it leaves no table to read.
        if (!precomp_ready) [[unlikely]]
          return instrumented_loop();
        break;
      case STEP_PUSH:
        fast_push(cells[i], st);
        break;
      case STEP_FUSE_LOAD:
        fast_push(*mem_at(e.addr), st);
        st.next = i + 2;
        ++st.ops;
        break;
      case STEP_FUSE_STORE:
        if (sp >= 1) {
          Cube* dst = mem_at(e.addr);
          *dst = stack[--sp];
          st.next = i + 2;
          ++st.ops;
        } else {
          fast_push(cells[i], st);
        }
        break;
      default:
        break;
    }
  }
  st.sync();
}

bool is_breakpoint(int32_t i) {
  int n = bp_count < BREAKPOINT_MAX ? bp_count : BREAKPOINT_MAX;
  for (int k = 0; k < n; ++k)
    if (breakpoints[k] == i) return true;
  return false;
}

void count_fused(int op) {
  if (!profile_mode) return;
  ++opcode_counts[OP_PUSH];
  ++opcode_counts[op];
}

// Fuses the data cell i with a LOAD or STORE at pc; false when it does not apply.
bool try_fuse(int32_t i) {
  int32_t next = pc;
  if (static_cast<uint32_t>(next) >= static_cast<uint32_t>(prog_len)) return false;
  if (program[next].t[HDR_KIND] != KIND_OPCODE) return false;
  int op = cube_opcode(program[next]);
  if (op == OP_LOAD) {
    push(*mem_at(fused_addr(program[i])));
  } else if (op == OP_STORE && sp >= 1) {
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

bool shows_top(int op) { return op == 7 || op == 8 || op == 243 || op == 244 || op == 245 || op == 247; }

void trace_opcode(int32_t i, int op) {
  fprintf(stderr, "[%03d] %-12s", i, opcode_name(op));
  if (shows_top(op) && sp >= 1) fprintf(stderr, " [%" PRId64 "]", cube_to_int(stack[sp - 1]));
  fprintf(stderr, "\n");
}

void trace_data(int32_t i, const Cube& c) {
  int64_t v = cube_to_int(c);
  int32_t low = static_cast<int32_t>(static_cast<uint32_t>(v));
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
    if (debug_mode && bp_count >= 1 && is_breakpoint(i)) exec_opcode(OP_BREAKPOINT);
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
  }
  for (int32_t i = 0; i < n; ++i) {
    precomp[i].step = step_of(i);
    if (precomp[i].step >= STEP_FUSE_LOAD) precomp[i].addr = fused_addr(program[i]);
  }
  precomp_ready = 1;
}

void execute() {
  pc = 0;
  running = 0;
  if (prog_len == 0) return;
  if (precomp_ready && !trace_mode && !debug_mode)
    fast_loop();
  else
    instrumented_loop();
  if (pc < 0) fprintf(stderr, "[3진VM/Orbamach] pc 음수 이탈 감지 — 정지 (pc=%d)\n", pc);
}
