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
#include "core/strpool.h"
#include "core/tfloat.h"
#include "engine/fast/call_code.h"
#include "engine/fast/fused_runs.h"
#include "engine/fast/region.h"
#include "isa/calls.h"
#include "isa/dispatch.h"
#include "isa/int_path.h"

extern "C" {
PrecompEntry* precomp = nullptr;
uint8_t precomp_ready = 0;
}

bool fast_tiers_enabled = true;

namespace fused {
std::vector<CallPlan> call_plans;
std::vector<ArgsPlan> args_plans;
}  // namespace fused

using namespace fused;

namespace {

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
    if (precomp[i + 1].opcode == op_num(Op::LOAD)) return STEP_FUSE_LOAD;
    if (precomp[i + 1].opcode == op_num(Op::STORE)) return STEP_FUSE_STORE;
  }
  return STEP_PUSH;
}

void instrumented_loop();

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

// ---- The fused runs -------------------------------------------------------------------

// ---- Small integers ------------------------------------------------------------------

// Cubes whose value bytes 8..23 are zero hold the arguments, counters, indices and most sums
// of a program. Their value comes from two masks of bytes 0..7, the bytes that are not zero
// and those that are -1, and a table of places, cheaper than converting the whole cube.
constexpr int SMALL_TRITS = 8;
struct SmallPlaces {
  int32_t v[1 << SMALL_TRITS];  // the sum of 3^k over the bits k of the index
};
constexpr SmallPlaces make_small_places() {
  SmallPlaces p{};
  for (int m = 0; m < (1 << SMALL_TRITS); ++m) {
    int32_t place = 1;
    for (int k = 0; k < SMALL_TRITS; ++k, place *= 3)
      if (m & (1 << k)) p.v[m] += place;
  }
  return p;
}
constexpr SmallPlaces small_places = make_small_places();

// Bit k of the result is bit 8k of m, for m with no other bits set: every product of a bit
// of m with a bit of the factor lands on its own place, so no carry reaches the top byte.
uint32_t byte_bits(uint64_t m) { return static_cast<uint32_t>((m * 0x0102040810204080ULL) >> 56); }

// The value of c when its value bytes 0..7 are trits and bytes 8..23 are zero; else false.
[[gnu::always_inline]] inline bool small_value(const Cube& c, int64_t& v) {
  uint64_t low, mid, high;
  memcpy(&low, c.t, 8);
  memcpy(&mid, c.t + 8, 8);
  memcpy(&high, c.t + 16, 8);
  if ((mid | high) != 0) return false;
  constexpr uint64_t LOW_BITS = 0x0101010101010101ULL;
  const uint64_t nonzero = low & LOW_BITS, negative = (low >> 7) & LOW_BITS;
  // +1 is a byte of only its low bit, -1 a byte of all bits; any other byte fails here.
  if ((negative & ~nonzero) != 0 || low != (nonzero | negative * 0xFE)) return false;
  v = small_places.v[byte_bits(nonzero)] - 2 * small_places.v[byte_bits(negative)];
  return true;
}

// What the plain integer path of ADD, SUB or MUL gives for the small value x and
// y, below 2^31: small values are no string handles, and such sums and products neither wrap
// nor overflow. numbers: both operands have the number type, without which SUB and MUL run
// their bodies.
bool small_op(int op, bool numbers, int64_t x, int64_t y, int64_t& r) {
  if (op == int_path::ADD) {
    r = x + y;
    return true;
  }
  if (!numbers) return false;
  r = op == int_path::SUB ? x - y : x * y;
  return true;
}

// cube_store_int, with the values of eight trits, the table's range, written from one
// octet word: the rest of the value is zero.
[[gnu::noinline]] void store_wide_int(Cube& c, int64_t v) { cube_store_int(c, v); }
void store_int(Cube& c, int64_t v) {
#if defined(__SSE2__)
  if (v >= -OCTET_MAX && v <= OCTET_MAX) {
    const __m128i low = _mm_cvtsi64_si128(static_cast<int64_t>(cube_octet_words.w[v + OCTET_MAX]));
    // Bytes 11..26: zero value bytes, then the integer header 0, 1, 1.
    const __m128i high = _mm_set_epi8(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    cube_simd::store(c, low, high);
    return;
  }
#endif
  store_wide_int(c, v);
}

// The frame cell of slot s, when LOAD_FP [s] ADD would give it without the ADD body: the
// frame pointer's cube is no string handle.
bool frame_cell(int32_t s, int32_t& addr) {
  if (frame_ptr < 0 || frame_ptr >= STR_HANDLE_BASE) return false;
  addr = static_cast<int32_t>(static_cast<uint32_t>(cube_wrap_near(static_cast<int64_t>(frame_ptr) + s)));
  return true;
}

// The cell at a when mem_at hands it out without growing memory or reporting, else nullptr.
// A run that may still give up reads memory only through this, so that the reference loop
// that then runs its cells does not count or report an access twice.
const Cube* plain_cell(int32_t a) {
  return memory && static_cast<uint32_t>(a) < static_cast<uint32_t>(MEM_MAX) ? &memory[a] : nullptr;
}

void finish_run(const PrecompEntry& e, int32_t i, FastState& st) {
  st.next = i + e.span;
  st.ops += e.span - 1u;
}

bool run_local_load(const PrecompEntry& e, int32_t i, FastState& st) {
  int32_t addr;
  if (sp > STACK_SIZE - 2 || !frame_cell(e.a, addr)) return false;
  stack[sp++] = *mem_read(addr);
  finish_run(e, i, st);
  return true;
}

bool run_local_store(const PrecompEntry& e, int32_t i, FastState& st) {
  int32_t addr;
  if (sp < 1 || sp > STACK_SIZE - 2 || !frame_cell(e.a, addr)) return false;
  Cube* dst = mem_at(addr);
  *dst = stack[--sp];
  finish_run(e, i, st);
  return true;
}

// The result of a run's opcode on a and its immediate cell imm, taken as the mode says.
bool imm_result(const PrecompEntry& e, const Cube& a, const Cube& imm, int64_t& r) {
  if (e.b == IMM_CELL) return int_path::binop(e.super_op, a, imm, r);
  return int_path::binop_imm(e.super_op, a, e.k, r);
}

// The same into dst, by the trit step where the mode allows it.
bool imm_op(const PrecompEntry& e, const Cube& a, const Cube& imm, Cube& dst) {
  if (e.b == IMM_STEP && &a == &dst) return int_path::unit_step(e.super_op, e.k, dst);
  int64_t r;
  if (!imm_result(e, a, imm, r)) return false;
  cube_store_int(dst, r);
  return true;
}

bool run_imm_op(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  if (sp < 1 || sp >= STACK_SIZE) return false;
  Cube& top = stack[sp - 1];
  if (!imm_op(e, top, cells[i], top)) return false;
  finish_run(e, i, st);
  return true;
}

// The quotient rounded to the nearest, as DIV gives it for a number over the immediate.
bool run_imm_div(const PrecompEntry& e, int32_t i, FastState& st) {
  int64_t x, q, r;
  if (sp < 1 || sp >= STACK_SIZE) return false;
  Cube& top = stack[sp - 1];
  if (tfloat_is_float(top) || top.t[HDR_TYPE] != VT_NUMBER || !cube_valid_int(top, x)) return false;
  int_divmod_nearest(x, e.k, q, r);
  cube_store_int(top, q);
  finish_run(e, i, st);
  return true;
}

bool run_jmp(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp >= STACK_SIZE) return false;
  st.next = e.a;
  st.ops += 1;
  return true;
}

bool run_branch(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp < 1 || sp >= STACK_SIZE) return false;
  finish_run(e, i, st);
  if (branch_taken(e.super_op, cube_to_trit(stack[--sp]))) st.next = e.a;
  return true;
}

bool run_rel_branch(const PrecompEntry& e, int32_t i, FastState& st) {
  int64_t r;
  if (sp < 2 || !int_path::relation_binop(e.super_op, stack[sp - 2], stack[sp - 1], r)) return false;
  sp -= 2;
  finish_run(e, i, st);
  if (branch_taken(e.b, static_cast<int>(r))) st.next = e.a;
  return true;
}

bool run_dup_store_branch(const PrecompEntry& e, int32_t i, FastState& st) {
  int32_t addr = e.b;
  if (sp < 1 || sp > STACK_SIZE - 3 || (e.c && !frame_cell(e.b, addr))) return false;
  Cube* dst = mem_at(addr);
  *dst = stack[sp - 1];
  finish_run(e, i, st);
  if (branch_taken(e.super_op, cube_to_trit(stack[--sp]))) st.next = e.a;
  return true;
}

bool run_globals_rel_branch(const PrecompEntry& e, int32_t i, FastState& st) {
  int64_t r;
  if (sp > STACK_SIZE - 2) return false;
  const Cube* x = plain_cell(e.a);
  const Cube* y = plain_cell(e.b);
  if (!x || !y || !int_path::relation_binop(e.super_op, *x, *y, r)) return false;
  finish_run(e, i, st);
  if (branch_taken(static_cast<int>(e.k), static_cast<int>(r))) st.next = e.c;
  return true;
}

bool run_globals_op_store(const PrecompEntry& e, int32_t i, FastState& st) {
  int64_t r;
  if (sp > STACK_SIZE - 2) return false;
  const Cube* x = plain_cell(e.a);
  const Cube* y = plain_cell(e.b);
  if (!x || !y || !int_path::binop(e.super_op, *x, *y, r)) return false;
  cube_store_int(*mem_at_fixed(e.c), r);
  finish_run(e, i, st);
  return true;
}

bool run_global_imm_store(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  if (sp > STACK_SIZE - 2 || !plain_cell(e.a)) return false;
  Cube* x = mem_at_fixed(e.a);
  if (e.b == IMM_STEP && e.a == e.c) {
    if (!int_path::unit_step(e.super_op, e.k, *x)) return false;
  } else {
    int64_t r;
    if (!imm_result(e, *x, cells[i + 2], r)) return false;
    cube_store_int(*mem_at_fixed(e.c), r);
  }
  finish_run(e, i, st);
  return true;
}

bool run_globals_op(const PrecompEntry& e, int32_t i, FastState& st) {
  int64_t r;
  if (sp > STACK_SIZE - 2) return false;
  const Cube* x = plain_cell(e.a);
  const Cube* y = plain_cell(e.b);
  if (!x || !y || !int_path::binop(e.super_op, *x, *y, r)) return false;
  if (e.super == SUPER_GLOBALS_ADD_LOAD) {
    stack[sp++] = *mem_read(static_cast<int32_t>(static_cast<uint32_t>(r)));
  } else {
    cube_store_int(stack[sp++], r);
  }
  finish_run(e, i, st);
  return true;
}

// SWAP then STORE: STORE pops the address the SWAP brought up and the value under it.
bool run_swap_store(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp < 2) return false;
  int32_t addr = static_cast<int32_t>(static_cast<uint32_t>(cube_to_int(stack[sp - 2])));
  Cube* dst = mem_at(addr);
  *dst = stack[sp - 1];
  sp -= 2;
  finish_run(e, i, st);
  return true;
}

// The calling convention inline: nothing in it reads pc or the cell count, so none of
// these runs writes them back.
bool run_call(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp >= STACK_SIZE) return false;
  finish_run(e, i, st);
  push_call_records(st.next, e.a);
  st.next = e.a;
  return true;
}

bool run_frame_enter(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp >= STACK_SIZE) return false;
  finish_run(e, i, st);
  frame_enter(e.k);
  return true;
}

// FRAME_LEAVE RET as the last two cells of the run at i.
void leave_and_return(const PrecompEntry& e, int32_t i, FastState& st) {
  finish_run(e, i, st);
  frame_leave();
  int32_t to;
  if (pop_call_records(to)) {
    st.next = to;
  } else {
    running = 1;
    st.stopped = true;
  }
}

bool run_leave_ret(const PrecompEntry& e, int32_t i, FastState& st) {
  leave_and_return(e, i, st);
  return true;
}

const Cube TRUE_CUBE = int_to_cube(1);
const Cube FALSE_CUBE = int_to_cube(-1);

bool has_headroom() { return sp <= STACK_SIZE - RUN_HEADROOM; }

// Frame cell s when a run may still give up after reading it: a frame pointer inside memory
// is no string handle, and with a slot below the handle floor the sum needs no wrap.
const Cube* local_cell(int32_t s) {
  const uint32_t limit = static_cast<uint32_t>(MEM_MAX);
  const uint32_t addr = static_cast<uint32_t>(frame_ptr) + static_cast<uint32_t>(s);
  if (!memory || static_cast<uint32_t>(frame_ptr) >= limit || addr >= limit) return nullptr;
  return &memory[addr];
}

// The result of OP on the cube x and the run's plain immediate k, when the opcode's body would
// take its plain integer path. A relation orders the cubes by their highest differing trit
// against the immediate's own cell and reads the answer from the truth mask.
bool local_imm_value(const PrecompEntry& e, const Cube& x, int64_t& r) {
  if (e.local_path != LOCAL_PATH_ORDER) return int_path::binop_imm(e.super_op, x, e.k, r);
  // The immediate's cell was found valid when the run was matched: only x is tested.
  if (tfloat_is_float(x) || !cube_trits_valid(x)) return false;
  int order = cube_valid_compare(x, program[e.b]);
  r = (e.truth_mask >> (order + 1)) & 1 ? 1 : -1;
  return true;
}

bool local_imm_result(const PrecompEntry& e, int64_t& r) {
  const Cube* x = local_cell(e.a);
  return x && local_imm_value(e, *x, r);
}

// Pushes OP of frame cell a and the immediate; false, with sp unchanged, when the body must
// run. ADD or SUB of 1 or 2 steps a copy of the cell by trits instead of converting it.
bool push_local_imm(const PrecompEntry& e) {
  const Cube* x = local_cell(e.a);
  if (!x) return false;
  Cube& top = stack[sp];
  int64_t v, r;
  if (e.local_path != LOCAL_PATH_ORDER && !tfloat_is_float(*x) && small_value(*x, v) &&
      small_op(e.super_op, x->t[HDR_TYPE] == VT_NUMBER, v, e.k, r)) {
    store_int(top, r);
  } else if (e.local_path == LOCAL_PATH_STEPS) {
    top = *x;
    const int d = (e.super_op == int_path::SUB) == (e.k > 0) ? -1 : 1;
    if (!int_path::unit_step(e.super_op, e.k > 0 ? 1 : -1, top)) return false;
    if (e.k == 2 || e.k == -2) cube_step_valid(top, d);
  } else {
    int64_t r;
    if (!local_imm_value(e, *x, r)) return false;
    cube_store_int(top, r);
  }
  ++sp;
  return true;
}

[[gnu::flatten]] bool run_local_imm(const PrecompEntry& e, int32_t i, FastState& st) {
  if (!has_headroom() || !push_local_imm(e)) return false;
  finish_run(e, i, st);
  return true;
}

// ---- Calls and returns back to back ------------------------------------------------------

// A recursion spends its time in two runs: the call of a one-argument function with a local
// OP immediate as the argument, where the callee opens its frame, stores the argument and
// first tests it against an immediate by a relation that keeps the truth in a frame cell;
// and the return of an ADD, SUB or MUL of two small values. Such runs go on here one after
// the other, with the depths, the frame pointer and the memory mark in locals. The test
// needs only the integer the call computed, and when it branches to a return of a local, the
// callee returns at once. Each run goes here only when every cell it touches lies in memory
// and every record has room; otherwise the loop takes it at its cell.

// Cells and stack slots that the runs here wrote as the integer cubes of known values, so
// that reading one back needs no conversion. Direct-mapped: a write takes the entry of its
// index, which names the cell or slot it holds.
class KnownValues {
 public:
  KnownValues() {
    memset(cell_, 0xFF, sizeof cell_);
    memset(slot_, 0xFF, sizeof slot_);
  }
  void set_cell(uint32_t a, int64_t v) { set(cell_, cell_value_, a, v); }
  void drop_cell(uint32_t a) {
    if (cell_[a % CELLS] == static_cast<int32_t>(a)) cell_[a % CELLS] = -1;
  }
  const int64_t* cell(uint32_t a) const { return find(cell_, cell_value_, a); }
  // Stack slot p now holds the cube of v.
  void set_slot(int32_t p, int64_t v) {
    take_slot(p);
    set(slot_, slot_value_, static_cast<uint32_t>(p), v);
  }
  // Slot p holds v, its cube not written yet: most values a recursion pushes are taken by the
  // next sum before anything else reads them. The cube is written when the entry is taken for
  // another slot, or by flush.
  void defer_slot(int32_t p, int64_t v) {
    set_slot(p, v);
    deferred_[static_cast<uint32_t>(p) % SLOTS] = true;
  }
  // Slot p's cube was written with a value not known here.
  void drop_slot(int32_t p) {
    const uint32_t k = static_cast<uint32_t>(p) % SLOTS;
    if (slot_[k] != p) return;
    slot_[k] = -1;
    deferred_[k] = false;
  }
  const int64_t* slot(int32_t p) const { return find(slot_, slot_value_, static_cast<uint32_t>(p)); }
  // Writes the deferred cubes of the slots below top; those above it were popped.
  void flush(int32_t top) {
    for (uint32_t k = 0; k < SLOTS; ++k)
      if (deferred_[k] && slot_[k] < top) store_int(stack[slot_[k]], slot_value_[k]);
  }

 private:
  // A recursion's frames take consecutive cells; its sums read the two top slots.
  static constexpr uint32_t CELLS = 32, SLOTS = 4;
  template <size_t N>
  static void set(int32_t (&tag)[N], int64_t (&value)[N], uint32_t k, int64_t v) {
    tag[k % N] = static_cast<int32_t>(k);
    value[k % N] = v;
  }
  template <size_t N>
  static const int64_t* find(const int32_t (&tag)[N], const int64_t (&value)[N], uint32_t k) {
    return tag[k % N] == static_cast<int32_t>(k) ? &value[k % N] : nullptr;
  }
  // The entry of slot p is about to hold p: a deferred cube of another slot is written first.
  void take_slot(int32_t p) {
    const uint32_t k = static_cast<uint32_t>(p) % SLOTS;
    if (deferred_[k] && slot_[k] != p) store_int(stack[slot_[k]], slot_value_[k]);
    deferred_[k] = false;
  }
  int32_t cell_[CELLS], slot_[SLOTS];  // addresses and positions, -1 none
  int64_t cell_value_[CELLS], slot_value_[SLOTS];
  bool deferred_[SLOTS] = {};
};

// The small value of cube c as small_value takes it, and whether c has the number type; known
// is its value when this file wrote c as an integer cube.
constexpr int64_t SMALL_MAX = OCTET_MAX;  // the largest value of eight trits
[[gnu::always_inline]] inline bool small_of(const Cube& c, const int64_t* known, int64_t& v, bool& number) {
  if (known) {
    v = *known;
    number = true;
    return v >= -SMALL_MAX && v <= SMALL_MAX;
  }
  number = c.t[HDR_TYPE] == VT_NUMBER;
  return !tfloat_is_float(c) && small_value(c, v);
}

struct CallState {
  int32_t s, f, returns, calls, fp, mc;  // sp, fsp, rsp, callstack_depth, frame_ptr, mem_count
  uint32_t ops;
  int32_t at;  // the run's cell
};

// The call run e at cs.at, by its plan p; counted is what the loop already counted of it.
[[gnu::always_inline]] inline bool call_step(const CallPlan& p, Cube* mem, uint32_t limit, bool watching,
                                             uint32_t counted, CallState& cs, KnownValues& known) {
  // Room for the argument pushed above the headroom every run asks for (the caller saw to
  // the records).
  if (cs.s >= STACK_SIZE - RUN_HEADROOM) [[unlikely]]
    return false;
  const uint32_t caller_fp = static_cast<uint32_t>(cs.fp),
                 from = caller_fp + static_cast<uint32_t>(p.from_slot);
  if (caller_fp >= limit || from >= limit) [[unlikely]]
    return false;
  int64_t v, x;
  bool number;
  if (!small_of(mem[from], known.cell(from), v, number) || !small_op(p.op, number, v, p.imm, x)) [[unlikely]]
    return false;
  // The callee's frame: no report of its end, and its cells inside memory (the plan's slots
  // lie inside the frame).
  const uint32_t fp = static_cast<uint32_t>(cs.mc);
  if (static_cast<uint64_t>(fp) + static_cast<uint32_t>(p.frame) >= limit) [[unlikely]]
    return false;
  const int32_t end = static_cast<int32_t>(fp + static_cast<uint32_t>(p.frame));
  const uint32_t arg = fp + static_cast<uint32_t>(p.arg_slot),
                 truth_cell = fp + static_cast<uint32_t>(p.truth_slot);

  const int32_t ret = p.ret;
  rstack[cs.returns] = ret;
  callstack[cs.calls] = CallFrame{ret, p.callee, cs.fp};
  fstack[cs.f] = cs.fp;
  fstack_mc[cs.f] = end;
  if (watching) [[unlikely]] {
    mem_note_write(arg);
    mem_note_write(truth_cell);
  }
  // The argument goes straight into its frame cell: the stack slot it passed through lies
  // above the stack once the prologue has taken it, where nothing reads it.
  store_int(mem[arg], x);
  known.set_cell(arg, x);
  const int order = (x > p.test_k) - (x < p.test_k);
  const bool holds = (p.truth_mask >> (order + 1)) & 1;
  mem[truth_cell] = holds ? TRUE_CUBE : FALSE_CUBE;
  known.set_cell(truth_cell, holds ? 1 : -1);
  const CallPlan::Outcome& then = p.then[holds];
  cs.ops += counted + p.cells;

  // The return of a local: the frame closes as it opened, with nothing taken since.
  if (then.leaf_slot < 0) {
    cs.returns += 1;
    cs.calls += 1;
    cs.f += 1;
    cs.fp = static_cast<int32_t>(fp);
    cs.mc = end;
    cs.at = then.at;
    return true;
  }
  const uint32_t result = fp + static_cast<uint32_t>(then.leaf_slot);
  if (const int64_t* r = known.cell(result)) {
    known.defer_slot(cs.s, *r);
  } else {
    stack[cs.s] = mem[result];
    known.drop_slot(cs.s);
  }
  cs.s += 1;
  if (static_cast<int32_t>(fp) < BUMP_BASE)
    cs.mc = end;
  else
    cs.mc = static_cast<int32_t>(fp);
  cs.ops += then.leaf_cells;
  cs.at = ret;
  return true;
}

// The frame's close and the return of the run e at cs.at, whose result is on the stack.
[[gnu::always_inline]] inline void leave_frame(const PrecompEntry& e, uint32_t counted, CallState& cs) {
  cs.f -= 1;
  if (cs.mc == fstack_mc[cs.f] && cs.fp >= BUMP_BASE) cs.mc = cs.fp;
  cs.fp = fstack[cs.f];
  cs.returns -= 1;
  if (cs.calls >= 1) cs.calls -= 1;
  cs.ops += counted + (e.span - 1u);
  cs.at = rstack[cs.returns];
}

// The return run e of OP on the two top cells, at cs.at.
[[gnu::always_inline]] inline bool small_op_return_step(const PrecompEntry& e, uint32_t counted,
                                                        CallState& cs, KnownValues& known) {
  if (cs.s < 2 || cs.f < 1 || cs.returns < 1 || is_relation(e.super_op)) [[unlikely]]
    return false;
  Cube& a = stack[cs.s - 2];
  int64_t x, y, r;
  bool x_number, y_number;
  if (!small_of(a, known.slot(cs.s - 2), x, x_number) ||
      !small_of(stack[cs.s - 1], known.slot(cs.s - 1), y, y_number) ||
      !small_op(e.super_op, x_number && y_number, x, y, r)) [[unlikely]]
    return false;
  known.defer_slot(cs.s - 2, r);
  cs.s -= 1;
  leave_frame(e, counted, cs);
  return true;
}

// The cell of frame slot t of the frame at fp, when the reference loop would read it with
// no growth and no report; else nullptr.
[[gnu::always_inline]] inline const Cube* frame_slot(Cube* mem, uint32_t limit, int32_t fp, int32_t t,
                                                     uint32_t& addr) {
  addr = static_cast<uint32_t>(fp) + static_cast<uint32_t>(t);
  return static_cast<uint32_t>(fp) < limit && addr < limit ? &mem[addr] : nullptr;
}

// The return run e of a constant or a local at cs.at.
[[gnu::always_inline]] inline bool value_return_step(const PrecompEntry& e, Cube* mem, uint32_t limit,
                                                     uint32_t counted, CallState& cs, KnownValues& known) {
  if (cs.s > STACK_SIZE - RUN_HEADROOM || cs.f < 1 || cs.returns < 1) [[unlikely]]
    return false;
  const Cube* value = &program[cs.at];
  const int64_t* v = nullptr;
  if (e.super == SUPER_LOCAL_LEAVE_RET) {
    uint32_t addr;
    if (!(value = frame_slot(mem, limit, cs.fp, e.a, addr))) [[unlikely]]
      return false;
    v = known.cell(addr);
  }
  if (v) {
    known.defer_slot(cs.s, *v);
  } else {
    stack[cs.s] = *value;
    known.drop_slot(cs.s);
  }
  cs.s += 1;
  leave_frame(e, counted, cs);
  return true;
}

// The call run of locals at cs.at, by its plan p: the arguments go straight from the
// caller's frame cells to the callee's, and its test runs on them. The frame then stays
// open at the test's target.
[[gnu::always_inline]] inline bool args_call_step(const ArgsPlan& p, const PrecompEntry* tab, Cube* mem,
                                                  uint32_t limit, bool watching, uint32_t counted,
                                                  CallState& cs, KnownValues& known) {
  const int32_t args = p.args;
  if (cs.s > STACK_SIZE - RUN_HEADROOM - args) [[unlikely]]
    return false;
  // The loads, all before the stores: a caller's cell may be one of the callee's.
  Cube arg[CALL_ARGS_MAX];
  uint32_t addr;
  for (int32_t k = 0; k < args; ++k) {
    const Cube* from = frame_slot(mem, limit, cs.fp, p.from_slot[k], addr);
    if (!from) [[unlikely]]
      return false;
    arg[k] = *from;
  }
  const int32_t fp = cs.mc;
  const int32_t end = static_cast<int32_t>(static_cast<uint32_t>(fp) + static_cast<uint32_t>(p.frame));
  if (end >= static_cast<int32_t>(limit) || static_cast<uint32_t>(fp) >= limit) [[unlikely]]
    return false;
  for (int32_t q = 0; q < args; ++q)
    if (!frame_slot(mem, limit, fp, p.to_slot[q], addr)) [[unlikely]]
      return false;
  const PrecompEntry& test = tab[p.test_at];
  uint32_t cell;
  const Cube* x = p.x_arg >= 0 ? &arg[p.x_arg] : frame_slot(mem, limit, fp, p.x_slot, cell);
  const Cube* y = p.y_arg >= 0 ? &arg[p.y_arg] : frame_slot(mem, limit, fp, p.y_slot, cell);
  int64_t r;
  uint32_t truth_cell;
  if (!x || !y || !frame_slot(mem, limit, fp, test.d, truth_cell) ||
      !(test.super == SUPER_LOCALS_REL_STORE_BRANCH ? int_path::relation_binop(test.super_op, *x, *y, r)
                                                    : local_imm_value(test, *x, r))) [[unlikely]]
    return false;

  rstack[cs.returns] = p.ret;
  callstack[cs.calls] = CallFrame{p.ret, p.callee, cs.fp};
  fstack[cs.f] = cs.fp;
  fstack_mc[cs.f] = end;
  for (int32_t q = 0; q < args; ++q) {
    const uint32_t to = static_cast<uint32_t>(fp) + static_cast<uint32_t>(p.to_slot[q]);
    if (watching) mem_note_write(to);
    mem[to] = arg[args - 1 - q];
    known.drop_cell(to);
  }
  if (watching) mem_note_write(truth_cell);
  mem[truth_cell] = r > 0 ? TRUE_CUBE : FALSE_CUBE;
  known.set_cell(truth_cell, r);
  cs.returns += 1;
  cs.calls += 1;
  cs.f += 1;
  cs.fp = fp;
  cs.mc = end;
  cs.ops += counted + p.cells;
  cs.at = p.then[r > 0];
  return true;
}

// The caller's drop of the result of a call made as a statement.
bool result_drop(const PrecompEntry& e) {
  return e.super == SUPER_NONE && e.step == STEP_OPCODE && e.opcode == op_num(Op::POP);
}

// Immediates and slots the call code adds and compares as 32 bits, with room for the sum.
bool near_32(int64_t k) { return k >= -(INT32_MAX / 2) && k <= INT32_MAX / 2; }
bool arith_op(int op) { return op == int_path::ADD || op == int_path::SUB || op == int_path::MUL; }

// The call code's step for the one-argument call run of plan p.
CallCodeStep call_step_of(const CallPlan& p) {
  CallCodeStep s;
  if (!arith_op(p.op) || !near_32(p.imm) || !near_32(p.test_k) || !near_32(p.frame) || !near_32(p.from_slot))
    return s;
  s.kind = CallCodeStep::CALL;
  s.op = p.op;
  s.callee = p.callee;
  s.ret = p.ret;
  s.from_slot = p.from_slot;
  s.frame = p.frame;
  s.arg_slot = p.arg_slot;
  s.truth_slot = p.truth_slot;
  s.imm = static_cast<int32_t>(p.imm);
  s.test_k = static_cast<int32_t>(p.test_k);
  s.truth_mask = p.truth_mask;
  s.cells = p.cells;
  for (int h : {0, 1}) s.then[h] = {p.then[h].at, p.then[h].leaf_slot, p.then[h].leaf_cells};
  return s;
}

// The same for the call run of locals of plan p. Its test reads the arguments as the integers
// the relation compares: a large immediate's order and a frame cell that holds no argument
// are left to the loop.
CallCodeStep args_step_of(const ArgsPlan& p) {
  CallCodeStep s;
  const PrecompEntry& test = precomp[p.test_at];
  const bool two = test.super == SUPER_LOCALS_REL_STORE_BRANCH;
  if (p.args > CallCodeStep::ARGS_MAX || p.x_arg < 0 || (two && p.y_arg < 0) || !is_relation(test.super_op) ||
      (!two && (test.local_path == LOCAL_PATH_ORDER || !near_32(test.k))) || p.frame < 0 ||
      !near_32(p.frame) || !near_32(test.d))
    return s;
  for (int32_t k = 0; k < p.args; ++k)
    if (!near_32(p.from_slot[k]) || !near_32(p.to_slot[k])) return s;
  s.kind = CallCodeStep::ARGS_CALL;
  s.op = test.super_op;
  s.callee = p.callee;
  s.ret = p.ret;
  s.frame = p.frame;
  s.truth_slot = test.d;
  s.args = p.args;
  std::copy(p.from_slot, p.from_slot + p.args, s.from_slots);
  std::copy(p.to_slot, p.to_slot + p.args, s.to_slots);
  s.x_arg = p.x_arg;
  s.y_arg = two ? p.y_arg : -1;
  s.test_k = two ? 0 : static_cast<int32_t>(test.k);
  s.cells = p.cells;
  for (int h : {0, 1}) s.then[h] = {p.then[h], -1, 0};
  return s;
}

// The step at cell i as the call code holds it.
CallCodeStep call_code_step(int32_t i) {
  CallCodeStep s;
  if (i < 0 || i >= prog_len) return s;
  const PrecompEntry& e = precomp[i];
  if (e.super == SUPER_STACK_OP_LEAVE_RET && arith_op(e.super_op)) {
    s.kind = CallCodeStep::OP_RETURN;
    s.op = e.super_op;
    s.span = e.span;
  } else if ((e.super == SUPER_IMM_LEAVE_RET || e.super == SUPER_LOCAL_LEAVE_RET) && near_32(e.a)) {
    s.kind = CallCodeStep::VALUE_RETURN;
    s.span = e.span;
    s.local = e.super == SUPER_LOCAL_LEAVE_RET ? e.a : -1;
  } else if (result_drop(e)) {
    s.kind = CallCodeStep::POP;
  } else if (e.call_through && e.plan >= 0 && e.super == SUPER_LOCALS_CALL) {
    s = args_step_of(args_plans[e.plan]);
  } else if (e.call_through && e.plan >= 0 && e.super == SUPER_LOCAL_IMM_CALL) {
    s = call_step_of(call_plans[e.plan]);
  }
  return s;
}

// Runs code from the call run at cs.at on; false, with nothing changed, when it ran no step.
bool run_call_code(const void* code, uint32_t counted, CallState& cs) {
  CallCodeState st{cs.s, 0, cs.fp, cs.mc, cs.ops - (1u - counted), cs.at};
  call_code_run(code, st, cs.f, cs.returns, cs.calls);
  // Only the first step leaves from the entry's depth at its own cell.
  if (st.at == cs.at && st.d == 0) return false;
  const int32_t d = static_cast<int32_t>(st.d);
  cs.s = static_cast<int32_t>(st.s);
  cs.f += d;
  cs.returns += d;
  cs.calls += d;
  cs.fp = static_cast<int32_t>(st.fp);
  cs.mc = static_cast<int32_t>(st.mc);
  cs.ops = static_cast<uint32_t>(st.ops);
  cs.at = static_cast<int32_t>(st.at);
  return true;
}

// The same from the loop of the steps below, whose known values the code's cubes would make stale.
bool call_code_steps(uint32_t counted, CallState& cs, KnownValues& known) {
  const void* code = call_code_for(cs.at, call_code_step);
  if (!code) return false;
  known.flush(cs.s);
  known = KnownValues();
  return run_call_code(code, counted, cs);
}

// Whether the loop below may run a step at e.
bool call_run_step(const PrecompEntry& e) {
  return e.call_through || e.super == SUPER_STACK_OP_LEAVE_RET || e.super == SUPER_IMM_LEAVE_RET ||
         e.super == SUPER_LOCAL_LEAVE_RET || result_drop(e);
}

void finish_calls(const CallState& cs, FastState& st) {
  sp = cs.s;
  fsp = cs.f;
  rsp = cs.returns;
  callstack_depth = cs.calls;
  frame_ptr = cs.fp;
  mem_count = cs.mc;
  st.ops = cs.ops;
  st.next = cs.at;
}

// The steps from cs.at on by the loop's own runs; counted: the first was counted already.
[[gnu::noinline]] bool run_call_steps(CallState cs, uint32_t counted, FastState& st) {
  const PrecompEntry* const tab = precomp;
  const uint32_t len = static_cast<uint32_t>(prog_len), limit = static_cast<uint32_t>(MEM_MAX);
  Cube* const mem = memory;
  const CallPlan* const plans = call_plans.data();
  const ArgsPlan* const arg_plans = args_plans.data();
  // Only a map opcode starts watching cells, and none runs here: with nothing watched on
  // entry, no write needs reporting. A report can end a watch, so otherwise each one asks.
  const bool watching = mem_watch_len != 0;
  KnownValues known;
  for (; static_cast<uint32_t>(cs.at) < len; counted = 1) {
    const PrecompEntry& e = tab[cs.at];
    bool ran;
    if (e.call_through) {
      // Either call takes a record of each kind.
      if (cs.f >= FSTACK_SIZE || cs.returns >= RSTACK_SIZE || cs.calls >= CALLSTACK_SIZE) [[unlikely]]
        break;
      if (!watching && call_code_steps(counted, cs, known)) continue;
      ran = e.super == SUPER_LOCALS_CALL
                ? args_call_step(arg_plans[e.plan], tab, mem, limit, watching, counted, cs, known)
                : call_step(plans[e.plan], mem, limit, watching, counted, cs, known);
    } else if (e.super == SUPER_STACK_OP_LEAVE_RET) {
      ran = small_op_return_step(e, counted, cs, known);
    } else if (e.super == SUPER_IMM_LEAVE_RET || e.super == SUPER_LOCAL_LEAVE_RET) {
      ran = value_return_step(e, mem, limit, counted, cs, known);
    } else if (result_drop(e) && cs.s >= 1) {
      cs.s -= 1;
      cs.ops += counted;
      cs.at += 1;
      ran = true;
    } else {
      ran = false;
    }
    if (!ran) break;
  }
  if (counted == 0) return false;
  known.flush(cs.s);
  finish_calls(cs, st);
  return true;
}

// Runs calls and returns from the run at cell first_at for as long as they follow each
// other: as machine code first, which most often stops where no step follows, then by the
// loop's runs. False, with nothing changed, when the first cannot run here.
[[gnu::noinline]] bool run_calls(int32_t first_at, FastState& st) {
  if (!memory) return false;
  if (precomp[first_at].call_through && mem_watch_len == 0)
    if (const void* code = call_code_for(first_at, call_code_step)) {
      int32_t at = first_at;
      if (call_code_run_machine(code, at, st.ops)) {
        if (static_cast<uint32_t>(at) >= static_cast<uint32_t>(prog_len) || !call_run_step(precomp[at])) {
          st.next = at;
          return true;
        }
        return run_call_steps({sp, fsp, rsp, callstack_depth, frame_ptr, mem_count, st.ops, at}, 1, st);
      }
    }
  return run_call_steps({sp, fsp, rsp, callstack_depth, frame_ptr, mem_count, st.ops, first_at}, 0, st);
}

[[gnu::flatten]] bool run_local_imm_call(const PrecompEntry& e, int32_t i, FastState& st) {
  if (run_calls(i, st)) return true;
  if (!has_headroom() || !push_local_imm(e)) return false;
  finish_run(e, i, st);
  push_call_records(st.next, e.c);
  st.next = e.c;
  return true;
}

// When the call cannot run on through, the first argument's load; the call too when that
// is the last argument.
[[gnu::flatten]] bool run_locals_call(const PrecompEntry& e, int32_t i, FastState& st) {
  if (e.call_through && run_calls(i, st)) return true;
  const Cube* x = local_cell(e.a);
  if (!has_headroom() || !x) return false;
  stack[sp++] = *x;
  if (e.b > 1) {
    st.next = i + e.d;
    st.ops += e.d - 1u;
    return true;
  }
  finish_run(e, i, st);
  push_call_records(st.next, e.c);
  st.next = e.c;
  return true;
}

[[gnu::flatten]] bool run_locals_rel_store_branch(const PrecompEntry& e, int32_t i, FastState& st) {
  int64_t r;
  int32_t dst = e.d;
  const Cube* x = local_cell(e.a);
  const Cube* y = local_cell(e.b);
  if (!has_headroom() || !x || !y || (e.local && !frame_cell(e.d, dst)) ||
      !int_path::relation_binop(e.super_op, *x, *y, r))
    return false;
  *mem_at(dst) = r > 0 ? TRUE_CUBE : FALSE_CUBE;
  finish_run(e, i, st);
  if (branch_taken(e.branch_op, static_cast<int>(r))) st.next = e.c;
  return true;
}

[[gnu::flatten]] bool run_imm_leave_ret(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  if (run_calls(i, st)) return true;
  if (sp >= STACK_SIZE) return false;
  stack[sp++] = cells[i];
  leave_and_return(e, i, st);
  return true;
}

[[gnu::flatten]] bool run_local_imm_branch(const PrecompEntry& e, int32_t i, FastState& st) {
  int64_t r;
  if (!has_headroom() || !local_imm_result(e, r)) return false;
  finish_run(e, i, st);
  if (branch_taken(e.branch_op, static_cast<int>(r))) st.next = e.c;
  return true;
}

// The copy that DUP keeps is stored, and the branch takes the truth of the other: the sign
// of the integer.
[[gnu::flatten]] bool run_local_imm_store_branch(const PrecompEntry& e, int32_t i, FastState& st) {
  int64_t r;
  int32_t dst = e.d;
  if (!has_headroom() || (e.local && !frame_cell(e.d, dst)) || !local_imm_result(e, r)) return false;
  Cube* cell = mem_at(dst);
  if (r == 1 || r == -1)
    *cell = r > 0 ? TRUE_CUBE : FALSE_CUBE;
  else
    cube_store_int(*cell, r);
  finish_run(e, i, st);
  if (branch_taken(e.branch_op, (r > 0) - (r < 0))) st.next = e.c;
  return true;
}

[[gnu::flatten]] bool run_local_leave_ret(const PrecompEntry& e, int32_t i, FastState& st) {
  const Cube* x = local_cell(e.a);
  if (!has_headroom() || !x) return false;
  stack[sp++] = *x;
  leave_and_return(e, i, st);
  return true;
}

// OP on the two top cells, in place, when its body would take the plain integer path.
bool stack_op(const PrecompEntry& e) {
  int64_t r, x, y;
  if (sp < 2) return false;
  const Cube &a = stack[sp - 2], &b = stack[sp - 1];
  // Relations order the cubes faster than they convert: small values only for arithmetic.
  const bool arith = !is_relation(e.super_op);
  if (arith && !tfloat_is_float(a) && !tfloat_is_float(b) && small_value(a, x) && small_value(b, y)) {
    const bool numbers = a.t[HDR_TYPE] == VT_NUMBER && b.t[HDR_TYPE] == VT_NUMBER;
    if (!small_op(e.super_op, numbers, x, y, r)) return false;
  } else if (!(is_relation(e.super_op) ? int_path::relation_binop(e.super_op, a, b, r)
                                       : int_path::arith_binop(e.super_op, a, b, r))) {
    return false;
  }
  --sp;
  store_int(stack[sp - 1], r);
  return true;
}

[[gnu::flatten]] bool run_stack_op(const PrecompEntry& e, int32_t i, FastState& st) {
  if (!stack_op(e)) return false;
  finish_run(e, i, st);
  return true;
}

[[gnu::flatten]] bool run_stack_op_leave_ret(const PrecompEntry& e, int32_t i, FastState& st) {
  if (run_calls(i, st)) return true;
  if (!stack_op(e)) return false;
  leave_and_return(e, i, st);
  return true;
}

// The frame opens whatever the stack holds; the argument's store follows only when the
// reference loop would make it (a value to pop, a frame pointer that is no string), so
// the run may end after FRAME_ENTER.
[[gnu::flatten]] bool run_enter_store(const PrecompEntry& e, int32_t i, FastState& st) {
  if (!has_headroom()) return false;
  frame_enter(e.k);
  int32_t addr;
  if (sp < 1 || !frame_cell(e.a, addr)) {
    st.next = i + 2;
    st.ops += 1;
    return true;
  }
  Cube* dst = mem_at(addr);
  *dst = stack[--sp];
  finish_run(e, i, st);
  return true;
}

bool run_super(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st);

// A loop head: the loop runs as register code and stops at a cell that is not its head (at
// its head the cells go on in the reference loop, so an operand that stops it makes progress). When it
// does not run, the head's own fused run or step does.
bool run_region(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  st.next = i;
  --st.ops;
  if (region_run(e.region - 1, st.next, st.ops) && st.next != i) return true;
  ++st.ops;
  st.next = i + 1;
  if (e.region_super == SUPER_NONE) return false;
  PrecompEntry own = e;
  own.super = e.region_super;
  return run_super(own, cells, i, st);
}

// One fused run at cell i; false when its operands need the reference loop.
bool run_super(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  switch (e.super) {
    case SUPER_LOCAL_LOAD:
      return run_local_load(e, i, st);
    case SUPER_LOCAL_STORE:
      return run_local_store(e, i, st);
    case SUPER_IMM_OP:
      return run_imm_op(e, cells, i, st);
    case SUPER_IMM_DIV:
      return run_imm_div(e, i, st);
    case SUPER_JMP:
      return run_jmp(e, i, st);
    case SUPER_BRANCH:
      return run_branch(e, i, st);
    case SUPER_CALL:
      return run_call(e, i, st);
    case SUPER_FRAME_ENTER:
      return run_frame_enter(e, i, st);
    case SUPER_LEAVE_RET:
      return run_leave_ret(e, i, st);
    case SUPER_REL_BRANCH:
      return run_rel_branch(e, i, st);
    case SUPER_DUP_STORE_BRANCH:
      return run_dup_store_branch(e, i, st);
    case SUPER_GLOBALS_REL_BRANCH:
      return run_globals_rel_branch(e, i, st);
    case SUPER_GLOBALS_OP_STORE:
      return run_globals_op_store(e, i, st);
    case SUPER_GLOBAL_IMM_STORE:
      return run_global_imm_store(e, cells, i, st);
    case SUPER_GLOBALS_OP:
    case SUPER_GLOBALS_ADD_LOAD:
      return run_globals_op(e, i, st);
    case SUPER_SWAP_STORE:
      return run_swap_store(e, i, st);
    case SUPER_ENTER_STORE:
      return run_enter_store(e, i, st);
    case SUPER_LOCAL_IMM:
      return run_local_imm(e, i, st);
    case SUPER_LOCAL_IMM_CALL:
      return run_local_imm_call(e, i, st);
    case SUPER_LOCAL_IMM_BRANCH:
      return run_local_imm_branch(e, i, st);
    case SUPER_LOCAL_IMM_STORE_BRANCH:
      return run_local_imm_store_branch(e, i, st);
    case SUPER_LOCAL_LEAVE_RET:
      return run_local_leave_ret(e, i, st);
    case SUPER_LOCALS_CALL:
      return run_locals_call(e, i, st);
    case SUPER_LOCALS_REL_STORE_BRANCH:
      return run_locals_rel_store_branch(e, i, st);
    case SUPER_IMM_LEAVE_RET:
      return run_imm_leave_ret(e, cells, i, st);
    case SUPER_STACK_OP:
      return run_stack_op(e, i, st);
    case SUPER_STACK_OP_LEAVE_RET:
      return run_stack_op_leave_ret(e, i, st);
    case SUPER_REGION:
      return run_region(e, cells, i, st);
    default:
      return false;
  }
}

// ---- The two forms of the fast loop ---------------------------------------------------

// With nothing counted or traced: fused runs, and opcode bodies called without the frame.
// Everything the loop calls in this file is inlined, so that its state stays in registers.
[[gnu::flatten]] LoopEnd plain_loop() {
  FastState st{pc, total_ops_executed};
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
  }
  st.sync();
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
    if (debug_mode && bp_count >= 1 && is_breakpoint(i)) exec_opcode(op_num(Op::BREAKPOINT));
    instrumented_step(i);
  }
}

}  // namespace

bool frame_slot_literal(const Cube& c, int32_t& s) {
  int64_t v;
  if (!cube_valid_int(c, v) || tfloat_is_float(c) || v <= -STR_HANDLE_FLOOR || v >= STR_HANDLE_FLOOR)
    return false;
  s = static_cast<int32_t>(v);
  return true;
}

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
  find_fused_runs(n);
  region_build();
  call_code_clear();
  build_call_plans(n);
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
