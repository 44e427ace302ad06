#pragma once
// The fused runs as the fast loop runs them, but the call runs (call_runs.h): each takes the
// cell's entry and the loop's FastState, and either does the whole run or declines with
// nothing changed. Included by the fast loop alone (engine/exec_loop.cpp).
#include <algorithm>
#include <cstdint>

#include "core/machine.h"
#include "core/program.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "engine/exec_loop.h"
#include "engine/fast/fast_tiers.h"
#include "engine/fast/fused_runs.h"
#include "engine/fast/small_ints.h"
#include "isa/arrays.h"
#include "isa/calls.h"
#include "isa/int_path.h"

namespace fused {
// Internal linkage: the fast loop, the one file that includes this, inlines them all and keeps
// its state in registers.
namespace {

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

// The balanced remainder of int_path::mod_int (y not 0), by a 32-bit division when both fit:
// most remainders are of counters and sums by small constants.
int64_t balanced_mod(int64_t x, int64_t y) {
  const bool narrow = x == static_cast<int32_t>(x) && y == static_cast<int32_t>(y) && y != -1;
  const int64_t r = narrow ? static_cast<int32_t>(x) % static_cast<int32_t>(y) : x % y;
  const int64_t abs_y = y < 0 ? -y : y;
  if (2 * (r < 0 ? -r : r) <= abs_y) return r;
  return r > 0 ? r - abs_y : r + abs_y;
}

// MOD by the immediate: the body reads neither the type nor a handle, so every valid integer
// cube but a float takes the remainder.
bool run_imm_mod(const PrecompEntry& e, int32_t i, FastState& st) {
  int64_t x;
  if (sp < 1 || sp >= STACK_SIZE) return false;
  Cube& top = stack[sp - 1];
  if (tfloat_is_float(top) || !cube_valid_int_near(top, x)) return false;
  store_int(top, balanced_mod(x, e.k));
  finish_run(e, i, st);
  return true;
}

void test_stored_local(int32_t slot, int64_t v, FastState& st);

// The same, the remainder then popped into frame cell d: written as MOD writes it.
bool run_imm_mod_store(const PrecompEntry& e, int32_t i, FastState& st) {
  int64_t x;
  int32_t addr;
  if (sp < 1 || sp > STACK_SIZE - 2 || !frame_cell(e.d, addr)) return false;
  const Cube& top = stack[sp - 1];
  if (tfloat_is_float(top) || !cube_valid_int_near(top, x)) return false;
  --sp;
  const int64_t r = balanced_mod(x, e.k);
  store_int(*mem_at(addr), r);
  finish_run(e, i, st);
  test_stored_local(e.d, r, st);
  return true;
}

// TSHL or TSHR by the immediate count: a multiply or a division by a constant power of three.
bool run_imm_shift(const PrecompEntry& e, int32_t i, FastState& st) {
  int64_t x;
  if (sp < 1 || sp >= STACK_SIZE) return false;
  Cube& top = stack[sp - 1];
  if (tfloat_is_float(top) || !cube_valid_int(top, x)) return false;
  store_int(top, e.super_op == int_path::TSHL ? int_path::tshl_int(x, e.k) : int_path::tshr_int(x, e.k));
  finish_run(e, i, st);
  return true;
}

// NOT takes the truth of any cube, as its body does; NEG negates every value trit and keeps
// the header, as cube_neg does, of anything but a float.
bool run_unary_op(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp < 1) return false;
  Cube& top = stack[sp - 1];
  if (e.super_op == int_path::NOT) {
    store_int(top, -cube_to_trit(top));
  } else {
    if (tfloat_is_float(top)) return false;
    for (int k = 0; k < VALUE_TRITS; ++k) top.t[k] = static_cast<int8_t>(-top.t[k]);
  }
  finish_run(e, i, st);
  return true;
}

// AND and OR: the smaller and the larger of the two truths, of any cubes, as their body takes them.
bool run_truth_op(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp < 2) return false;
  const int b = cube_to_trit(stack[sp - 1]), a = cube_to_trit(stack[sp - 2]);
  --sp;
  store_int(stack[sp - 1], e.super_op == int_path::OR ? std::max(a, b) : std::min(a, b));
  finish_run(e, i, st);
  return true;
}

// INDEX of an array block inside memory by a plain integer within its length: the element
// cell, read as the body reads it. A float, a block or element past memory, or an index out of
// bounds (the body's fault) leaves it to the body.
const Cube* array_element(const Cube& block, const Cube& index) {
  int64_t base, at, len;
  if (!memory || tfloat_is_float(block) || tfloat_is_float(index) || !cube_valid_int_near(block, base) ||
      !cube_valid_int_near(index, at) || base < 0 || base + ARRAY_LEN_CELL >= MEM_MAX)
    return nullptr;
  if (!cube_valid_int_near(memory[base + ARRAY_LEN_CELL], len) || at < 0 || at >= len || base + at >= MEM_MAX)
    return nullptr;
  return &memory[base + at];
}

bool run_index(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp < 2) return false;
  const Cube* x = array_element(stack[sp - 2], stack[sp - 1]);
  if (!x) return false;
  --sp;
  stack[sp - 1] = *x;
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

// [k] OP, then the copy stored into the cell d (a frame slot when local) and the branch to c
// on the value's truth: the value is computed in place first, as SUPER_IMM_OP computes it,
// which changes nothing when it declines.
bool run_imm_op_store_branch(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  int32_t addr = e.d;
  if (sp < 1 || sp > STACK_SIZE - 3 || (e.local && !frame_cell(e.d, addr))) return false;
  Cube& top = stack[sp - 1];
  if (!imm_op(e, top, cells[i], top)) return false;
  *mem_at(addr) = top;
  finish_run(e, i, st);
  if (branch_taken(e.branch_op, cube_to_trit(stack[--sp]))) st.next = e.c;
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

bool run_frame_enter(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp >= STACK_SIZE) return false;
  finish_run(e, i, st);
  frame_enter(e.k);
  return true;
}

bool run_enter_store(const PrecompEntry& e, int32_t i, FastState& st);

// The callee's opening run (its frame, and the first argument's store) straight after the jump
// that reaches it, counted as the loop counts it: the loop's dispatch of the callee's first cell
// costs more than the frame it opens. A callee whose first cell heads a region or runs
// anything else waits for the loop, as does an opening that declines.
void enter_callee(FastState& st) {
  const int32_t f = st.next;
  if (static_cast<uint32_t>(f) >= static_cast<uint32_t>(prog_len)) return;
  const PrecompEntry& t = precomp[f];
  if ((t.super == SUPER_FRAME_ENTER && run_frame_enter(t, f, st)) ||
      (t.super == SUPER_ENTER_STORE && run_enter_store(t, f, st)))
    ++st.ops;
}

// The calling convention inline: nothing in it reads pc or the cell count, so none of
// these runs writes them back.
bool run_call(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp >= STACK_SIZE) return false;
  finish_run(e, i, st);
  push_call_records(st.next, e.a);
  st.next = e.a;
  enter_callee(st);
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

// The same popped into frame cell d, as LOAD_FP [d] ADD STORE would.
[[gnu::flatten]] bool run_local_imm_store(const PrecompEntry& e, int32_t i, FastState& st) {
  int32_t addr;
  if (!has_headroom() || !frame_cell(e.d, addr) || !push_local_imm(e)) return false;
  *mem_at(addr) = stack[--sp];
  finish_run(e, i, st);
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

// A function's last cells returning a global: its cube as LOAD pushes it, memory grown as
// LOAD grows it.
[[gnu::flatten]] bool run_global_leave_ret(const PrecompEntry& e, int32_t i, FastState& st) {
  if (!has_headroom()) return false;
  stack[sp++] = *mem_read(e.a);
  leave_and_return(e, i, st);
  return true;
}

// The element of the array in global a by frame cell b, pushed, and returned when d is 1: the
// cells of an array lookup that the compiler emits together, read before anything changes.
[[gnu::flatten]] bool run_global_index(const PrecompEntry& e, int32_t i, FastState& st) {
  const Cube *block = plain_cell(e.a), *index = local_cell(e.b);
  if (!has_headroom() || !block || !index) return false;
  const Cube* x = array_element(*block, *index);
  if (!x) return false;
  stack[sp++] = *x;
  if (e.d)
    leave_and_return(e, i, st);
  else
    finish_run(e, i, st);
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

// An operand of a statement run: a plain number, as every body of the run takes it on its
// integer path.
bool plain_number(const Cube* c, int64_t& v) {
  return c && !tfloat_is_float(*c) && c->t[HDR_TYPE] == VT_NUMBER && cube_valid_int_near(*c, v);
}

// The integer of c when it is an integer cube of sixteen trits, the integer header
// included: one narrow decode. False for any other cube.
[[gnu::always_inline]] inline bool narrow_int(const Cube& c, int64_t& v) {
#if defined(__SSE2__)
  uint64_t high;
  uint32_t tail;
  memcpy(&high, c.t + 16, sizeof high);
  memcpy(&tail, c.t + 23, sizeof tail);
  if (high != 0 || tail != CUBE_NARROW_TAIL) [[unlikely]]
    return false;
  return cube_low16_int(c, v);
#else
  if (c.t[HDR_LAYER] != LAYER_PLAIN || c.t[HDR_TYPE] != VT_NUMBER || c.t[HDR_KIND] != KIND_DATA ||
      !cube_valid_int(c, v))
    return false;
  return v >= -SIXTEEN_TRITS_MAX && v <= SIXTEEN_TRITS_MAX;
#endif
}

// An operand of a statement run read from its cell: most are integer cubes of sixteen trits;
// any other as plain_number takes it.
[[gnu::always_inline]] inline bool expr_operand(const Cube* c, int64_t& v) {
  return c && (narrow_int(*c, v) || plain_number(c, v));
}

// The operands of a statement run as their cells hold them, for the frame at fp.
struct CellOperands {
  const Cube* mem;
  uint32_t limit, fp;
  // A frame cell when a run may still give up after reading it (local_cell), a global inside
  // memory (plain_cell); else nullptr.
  const Cube* local_at(int32_t slot, uint32_t& addr) const {
    addr = fp + static_cast<uint32_t>(slot);
    return mem && fp < limit && addr < limit ? &mem[addr] : nullptr;
  }
  const Cube* global_at(int32_t a) const {
    return mem && static_cast<uint32_t>(a) < limit ? &mem[a] : nullptr;
  }
  bool local(int32_t slot, int64_t& v) const {
    uint32_t addr;
    return expr_operand(local_at(slot, addr), v);
  }
  bool global(int32_t a, int64_t& v) const { return expr_operand(global_at(a), v); }
};

// expr_value of an affine_mod plan, its steps in a line: the same tests, the value kept in a
// register.
template <class Operands>
[[gnu::always_inline]] inline bool affine_mod_value(const ExprPlan& p, const Operands& in, int64_t& result) {
  const ExprStep* s = p.steps;
  int64_t x;
  if (!(s[0].kind == ExprStep::PUSH_LOCAL ? in.local(s[0].at, x) : in.global(s[0].at, x))) return false;
  const __int128 product = static_cast<__int128>(x) * s[1].k;
  if (product > CUBE_INT_MAX || product < -CUBE_INT_MAX) return false;
  const int64_t y = static_cast<int64_t>(product);
  if (str_is_handle_strict(y) || str_is_handle_strict(s[2].k)) return false;
  result = balanced_mod(cube_wrap_near(y + s[2].k), s[3].k);
  return true;
}

// The value of statement run p, every operand read by in, computed as the bodies' integer paths
// give it; false where a body would take another path: a sum with a string handle (the join),
// two strings compared (by their bytes), a product's overflow warning. Each step goes on to the
// next from its own entry (the dispatch by kind, then by operator), which predicts far better
// than one switch over every step.
template <class Operands>
bool expr_value(const ExprPlan& p, const Operands& in, int64_t& result) {
  static const void* const by_kind[] = {&&push_local,  &&push_global, &&push_imm, &&with_stack, &&with_local,
                                        &&with_global, &&with_imm,    &&neg,      &&not_,       &&mod_k,
                                        &&div_k,       &&tshl_k,      &&tshr_k,   &&end};
  static const void* const by_op[] = {&&add, &&sub, &&mul, &&relation, &&and_, &&or_};
  static_assert(sizeof by_kind / sizeof by_kind[0] == ExprStep::END + 1, "a label per kind");
  static_assert(sizeof by_op / sizeof by_op[0] == ExprStep::OR + 1, "a label per operator");
  if (p.affine_mod) return affine_mod_value(p, in, result);
  int64_t v[EXPR_VALUES_MAX];
  int32_t n = 0;
  int64_t y, q, r;
  const ExprStep* s = p.steps;
#define EXPR_NEXT goto* by_kind[(++s)->kind]
  goto* by_kind[s->kind];
push_local:
  if (!in.local(s->at, v[n])) return false;
  ++n;
  EXPR_NEXT;
push_global:
  if (!in.global(s->at, v[n])) return false;
  ++n;
  EXPR_NEXT;
push_imm:
  v[n++] = s->k;
  EXPR_NEXT;
with_stack:
  y = v[--n];
  goto* by_op[s->op];
with_local:
  if (!in.local(s->at, y)) return false;
  goto* by_op[s->op];
with_global:
  if (!in.global(s->at, y)) return false;
  goto* by_op[s->op];
with_imm:
  y = s->k;
  goto* by_op[s->op];
add:
  if (str_is_handle_strict(v[n - 1]) || str_is_handle_strict(y)) return false;
  v[n - 1] = cube_wrap_near(v[n - 1] + y);
  EXPR_NEXT;
sub:
  v[n - 1] = cube_wrap_near(v[n - 1] - y);
  EXPR_NEXT;
mul : {
  const __int128 product = static_cast<__int128>(v[n - 1]) * y;
  if (product > CUBE_INT_MAX || product < -CUBE_INT_MAX) return false;
  v[n - 1] = static_cast<int64_t>(product);
  EXPR_NEXT;
}
relation : {
  if (str_is_handle_strict(v[n - 1]) && str_is_handle_strict(y)) return false;
  const int order = (v[n - 1] > y) - (v[n - 1] < y);
  v[n - 1] = (s->truth_mask >> (order + 1)) & 1 ? 1 : -1;
  EXPR_NEXT;
}
and_:
  v[n - 1] = int_path::and_int(v[n - 1], y);
  EXPR_NEXT;
or_:
  v[n - 1] = int_path::or_int(v[n - 1], y);
  EXPR_NEXT;
neg:
  v[n - 1] = int_path::neg_int(v[n - 1]);
  EXPR_NEXT;
not_:
  v[n - 1] = int_path::not_int(v[n - 1]);
  EXPR_NEXT;
mod_k:
  v[n - 1] = balanced_mod(v[n - 1], s->k);
  EXPR_NEXT;
div_k:
  int_divmod_nearest(v[n - 1], s->k, q, r);
  v[n - 1] = q;
  EXPR_NEXT;
tshl_k:
  v[n - 1] = int_path::tshl_int(v[n - 1], s->k);
  EXPR_NEXT;
tshr_k:
  v[n - 1] = int_path::tshr_int(v[n - 1], s->k);
  EXPR_NEXT;
end:
  result = v[0];
  return true;
#undef EXPR_NEXT
}

// Stores a statement run's value v into its cell, by the narrow writer (most values have
// sixteen trits); addr is the cell. False, with nothing written, when the frame pointer is none.
[[gnu::always_inline]] inline bool store_expr(const ExprPlan& p, int64_t v, int32_t& addr) {
  addr = p.store;
  if (p.local && !frame_cell(p.store, addr)) return false;
  cube_store_int_near(*(p.local ? mem_at(addr) : mem_at_fixed(addr)), v);
  return true;
}

// The end of statement run e at i whose value was v: the kept copy's truth is the sign of v.
[[gnu::always_inline]] inline void finish_expr(const PrecompEntry& e, const ExprPlan& p, int64_t v, int32_t i,
                                               FastState& st) {
  finish_run(e, i, st);
  if (p.branch_op && branch_taken(p.branch_op, static_cast<int>(int_path::truth(v)))) st.next = p.target;
}

// The end of the test run e at i of a value against an immediate, the order of the two known:
// the truth kept in cell dst and branched on to target.
void keep_order(const PrecompEntry& e, int32_t i, int32_t dst, int order, int32_t target, FastState& st) {
  const bool holds = (e.truth_mask >> (order + 1)) & 1;
  *mem_at(dst) = holds ? TRUE_CUBE : FALSE_CUBE;
  finish_run(e, i, st);
  if (branch_taken(e.branch_op, holds ? 1 : -1)) st.next = target;
}

// A statement run testing global a against the immediate cell b and keeping the truth in d:
// SUPER_LOCAL_IMM_STORE_BRANCH's order of the cubes, for a global.
bool run_order_test(const PrecompEntry& e, int32_t i, FastState& st) {
  int32_t dst = e.d;
  const Cube* x = plain_cell(e.a);
  if (!has_headroom() || !x || (e.local && !frame_cell(e.d, dst)) || tfloat_is_float(*x) ||
      !cube_trits_valid(*x))
    return false;
  keep_order(e, i, dst, cube_valid_compare(*x, program[e.b]), expr_plans[static_cast<size_t>(e.c)].target,
             st);
  return true;
}

// When such a test of the global a statement run has just stored v into follows it, it runs
// here, counted as the loop counts it: v's cube, a plain integer's, orders as v does against
// the immediate k.
void test_stored(int32_t addr, int64_t v, FastState& st) {
  const int32_t j = st.next;
  if (static_cast<uint32_t>(j) >= static_cast<uint32_t>(prog_len)) return;
  const PrecompEntry& t = precomp[j];
  int32_t dst = t.d;
  if (t.super != SUPER_EXPR_STORE || t.local_path != LOCAL_PATH_ORDER || t.a != addr || !has_headroom() ||
      (t.local && !frame_cell(t.d, dst)))
    return;
  ++st.ops;
  keep_order(t, j, dst, (v > t.k) - (v < t.k), expr_plans[static_cast<size_t>(t.c)].target, st);
}

// The same for the test of frame cell slot that a run has just stored v into
// (SUPER_LOCAL_IMM_STORE_BRANCH by the order), where that run would read the cell.
void test_stored_local(int32_t slot, int64_t v, FastState& st) {
  const int32_t j = st.next;
  if (static_cast<uint32_t>(j) >= static_cast<uint32_t>(prog_len)) return;
  const PrecompEntry& t = precomp[j];
  int32_t dst = t.d;
  if (t.super != SUPER_LOCAL_IMM_STORE_BRANCH || t.local_path != LOCAL_PATH_ORDER || t.a != slot ||
      !has_headroom() || !local_cell(slot) || (t.local && !frame_cell(t.d, dst)))
    return;
  ++st.ops;
  keep_order(t, j, dst, (v > t.k) - (v < t.k), t.c, st);
}

// The statement run: every operand read and every step computed in registers before the one
// store, so that giving up anywhere leaves nothing changed.
bool run_expr_store(const PrecompEntry& e, int32_t i, FastState& st) {
  if (e.local_path == LOCAL_PATH_ORDER) return run_order_test(e, i, st);
  const ExprPlan& p = expr_plans[static_cast<size_t>(e.c)];
  int64_t v;
  int32_t addr;
  if (sp > STACK_SIZE - p.depth ||
      !expr_value(p, CellOperands{memory, static_cast<uint32_t>(MEM_MAX), static_cast<uint32_t>(frame_ptr)},
                  v) ||
      !store_expr(p, v, addr))
    return false;
  finish_expr(e, p, v, i, st);
  if (!p.local && !p.branch_op && static_cast<uint32_t>(addr) < static_cast<uint32_t>(MEM_MAX))
    test_stored(addr, v, st);
  return true;
}

// Whether the pool stores len bytes on its plain path (str_new_pair's own test): nothing is
// collected, grown, warned of or refused, so no handle moves.
bool pool_store_plain(int64_t len) {
  return str_pool && str_count < str_cap && str_pool_ptr + len < str_pool_size && str_count < STR_HANDLE_WARN;
}

// The join of ADD's two top cells when both are strings shorter than the pool's deferred
// joins and the pool stores it on its plain path: the handle, as ADD's body makes it (both
// operands valid integer cubes, no float, each passing the handle test). -1 otherwise.
int64_t join_short_strings() {
  const Cube &a = stack[sp - 2], &b = stack[sp - 1];
  int64_t x, y;
  if (tfloat_is_float(a) || tfloat_is_float(b) || !cube_valid_int(a, x) || !cube_valid_int(b, y) ||
      !int_path::maybe_string(a, x) || !int_path::maybe_string(b, y))
    return -1;
  const int32_t ia = str_index(x), ib = str_index(y);
  const int64_t na = str_lengths[ia], nb = str_lengths[ib];
  if (na >= STR_DEFER_MIN || nb >= STR_DEFER_MIN || !pool_store_plain(na + nb)) return -1;
  const char* pa = str_bytes(ia);
  return str_new_pair(pa, na, str_bytes(ib), nb);
}

// ADD [a] STORE: the integer sum as SUPER_STACK_OP takes it, or the join of two short
// strings, stored into global a; otherwise ADD's body runs.
bool run_add_store(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp < 2) return false;
  if (stack_op(e)) {
    *mem_at_fixed(e.a) = stack[--sp];
  } else {
    const int64_t h = join_short_strings();
    if (h < 0) return false;
    sp -= 2;
    cube_store_int(*mem_at_fixed(e.a), h);
  }
  finish_run(e, i, st);
  return true;
}

// [k] MOD [b] REL, the truth kept and branched on: the remainder as run_imm_mod takes it,
// ordered against b as the relation orders two plain integers.
[[gnu::noinline]] bool run_imm_mod_test(const PrecompEntry& e, int32_t i, FastState& st) {
  int64_t x;
  int32_t dst = e.d;
  if (sp < 1 || !has_headroom() || (e.local && !frame_cell(e.d, dst))) return false;
  const Cube& top = stack[sp - 1];
  if (tfloat_is_float(top) || !cube_valid_int_near(top, x)) return false;
  --sp;
  const int64_t r = balanced_mod(x, e.k);
  keep_order(e, i, dst, (r > e.b) - (r < e.b), e.c, st);
  return true;
}

}  // namespace
}  // namespace fused
