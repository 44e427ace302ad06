#pragma once
// The call runs and the returns as the fast loop runs them: calls and returns that follow
// each other go on from one to the next, as machine code (call_code.h) or by the loop's own
// steps, and each run does what its cells do when they cannot. Included by the fast loop
// alone (engine/exec_loop.cpp).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/fast/call_code.h"
#include "engine/fast/fused_steps.h"

namespace fused {
// Internal linkage: the fast loop, the one file that includes this, inlines them all and keeps
// its state in registers.
namespace {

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
  KnownValues() { clear(); }
  // Forgets every entry (the deferred cubes too: flush them first). Only the tags: a copy of
  // a fresh table, values included, costs a call step's worth of time.
  void clear() {
    memset(cell_, 0xFF, sizeof cell_);
    memset(slot_, 0xFF, sizeof slot_);
    memset(deferred_, 0, sizeof deferred_);
    any_deferred_ = false;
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
    any_deferred_ = true;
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
    // Most runs end on a return of a cube or a drop, with nothing deferred.
    if (!any_deferred_) return;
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
  bool any_deferred_ = false;  // whether defer_slot ran since the last clear (not since a flush)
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

// The return run e of what the stack holds (a call's result, a computed value), at cs.at.
[[gnu::always_inline]] inline bool leave_return_step(const PrecompEntry& e, uint32_t counted, CallState& cs) {
  if (cs.f < 1 || cs.returns < 1) [[unlikely]]
    return false;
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

// Whether c is the very cube store_int writes for a small value, v: then the value stands for
// the cube, and the relations and sums after it need no conversion.
[[gnu::always_inline]] inline bool exact_small(const Cube& c, int64_t& v) {
  return c.t[HDR_LAYER] == TRUE_CUBE.t[HDR_LAYER] && c.t[HDR_TYPE] == TRUE_CUBE.t[HDR_TYPE] &&
         c.t[HDR_KIND] == TRUE_CUBE.t[HDR_KIND] && small_value(c, v);
}

// The values of computed plan p as the cells would push them: arg takes the cubes, and
// value and has the integers of those a sum, difference or product wrote, not yet in arg.
// False when a cell lies outside memory or an operand is not a small integer.
[[gnu::always_inline]] inline bool computed_args(const ArgsPlan& p, Cube* mem, uint32_t limit,
                                                 const CallState& cs, const KnownValues& known, Cube* arg,
                                                 int64_t* value, bool* has) {
  int32_t n = 0;
  for (int32_t k = 0; k < p.stack_args; ++k, ++n) {
    const int32_t slot = cs.s - p.stack_args + k;
    const int64_t* v = known.slot(slot);
    has[n] = v != nullptr || exact_small(stack[slot], value[n]);
    if (v)
      value[n] = *v;
    else if (!has[n])
      arg[n] = stack[slot];
  }
  for (int32_t c = 0; c < p.code_len; ++c) {
    const ArgOp& a = p.code[c];
    if (a.kind == ArgOp::BINOP) {
      int64_t x, y;
      bool x_number = true, y_number = true;
      // A value a previous step computed is no cube yet; a large one leaves the run to the cells.
      const auto operand = [&](int32_t q, int64_t& v, bool& number) {
        if (!has[q]) return small_of(arg[q], nullptr, v, number);
        v = value[q];
        return v >= -SMALL_MAX && v <= SMALL_MAX;
      };
      if (!operand(n - 2, x, x_number) || !operand(n - 1, y, y_number) ||
          !small_op(a.op, x_number && y_number, x, y, value[n - 2])) [[unlikely]]
        return false;
      has[n - 2] = true;
      --n;
      continue;
    }
    if (a.kind == ArgOp::IMM) {
      arg[n] = program[a.at];
      has[n] = false;
    } else {
      // A global's address is its own: past memory the cells read it as they do.
      uint32_t addr = static_cast<uint32_t>(a.at);
      const Cube* from = a.kind == ArgOp::GLOBAL ? (addr < limit ? &mem[addr] : nullptr)
                                                 : frame_slot(mem, limit, cs.fp, a.at, addr);
      if (!from) [[unlikely]]
        return false;
      const int64_t* v = known.cell(addr);
      has[n] = v != nullptr || exact_small(*from, value[n]);
      if (v)
        value[n] = *v;
      else if (!has[n])
        arg[n] = *from;
    }
    ++n;
  }
  return true;
}

// The values of a plan with no callee pushed, for the return that follows.
[[gnu::always_inline]] inline void push_values(const ArgsPlan& p, const Cube* arg, const int64_t* value,
                                               const bool* has, uint32_t counted, CallState& cs,
                                               KnownValues& known) {
  for (int32_t k = 0; k < p.args; ++k, ++cs.s) {
    if (has[k]) {
      known.defer_slot(cs.s, value[k]);
    } else {
      stack[cs.s] = arg[k];
      known.drop_slot(cs.s);
    }
  }
  cs.ops += counted + p.cells;
  cs.at = p.ret;
}

// The call run of locals at cs.at, or a computed one, by its plan p: the arguments go
// straight from the caller's frame cells, the stack or their computation to the callee's
// cells, and its test runs on them. The frame then stays open at the test's target.
[[gnu::always_inline]] inline bool args_call_step(const ArgsPlan& p, const PrecompEntry* tab, Cube* mem,
                                                  uint32_t limit, bool watching, uint32_t counted,
                                                  CallState& cs, KnownValues& known) {
  const int32_t args = p.args;
  if (cs.s > STACK_SIZE - RUN_HEADROOM - std::max(args, p.depth) || cs.s < p.stack_args) [[unlikely]]
    return false;
  // The loads, all before the stores: a caller's cell may be one of the callee's.
  Cube arg[PLAN_VALUES_MAX];
  int64_t value[PLAN_VALUES_MAX];
  bool has[PLAN_VALUES_MAX] = {};
  uint32_t addr;
  if (p.general) {
    if (!computed_args(p, mem, limit, cs, known, arg, value, has)) [[unlikely]]
      return false;
    if (p.callee < 0) {
      push_values(p, arg, value, has, counted, cs, known);
      return true;
    }
  } else {
    for (int32_t k = 0; k < args; ++k) {
      const Cube* from = frame_slot(mem, limit, cs.fp, p.from_slot[k], addr);
      if (!from) [[unlikely]]
        return false;
      arg[k] = *from;
    }
  }
  const int32_t fp = cs.mc;
  const int32_t end = static_cast<int32_t>(static_cast<uint32_t>(fp) + static_cast<uint32_t>(p.frame));
  if (end >= static_cast<int32_t>(limit) || static_cast<uint32_t>(fp) >= limit) [[unlikely]]
    return false;
  for (int32_t q = 0; q < args; ++q)
    if (!frame_slot(mem, limit, fp, p.to_slot[q], addr)) [[unlikely]]
      return false;
  int64_t r = 0;
  uint32_t truth_cell = 0;
  const PrecompEntry* test = p.test_at >= 0 ? &tab[p.test_at] : nullptr;
  // A test of integers known here orders them as integers: their cubes are plain.
  const bool two = test && test->super == SUPER_LOCALS_REL_STORE_BRANCH;
  if (test && p.x_arg >= 0 && has[p.x_arg] && (two ? p.y_arg >= 0 && has[p.y_arg] : true)) {
    if (!frame_slot(mem, limit, fp, test->d, truth_cell)) [[unlikely]]
      return false;
    r = int_path::relation_holds(test->super_op, value[p.x_arg], two ? value[p.y_arg] : test->k) ? 1 : -1;
    test = nullptr;
  }
  if (test) {
    // The cube test reads the operands' cubes: those of computed values are written first.
    for (const int32_t k : {p.x_arg, p.y_arg})
      if (k >= 0 && has[k]) {
        store_int(arg[k], value[k]);
        has[k] = false;
      }
    uint32_t cell;
    const Cube* x = p.x_arg >= 0 ? &arg[p.x_arg] : frame_slot(mem, limit, fp, p.x_slot, cell);
    const Cube* y = p.y_arg >= 0 ? &arg[p.y_arg] : frame_slot(mem, limit, fp, p.y_slot, cell);
    if (!x || !y || !frame_slot(mem, limit, fp, test->d, truth_cell) ||
        !(two ? int_path::relation_binop(test->super_op, *x, *y, r) : local_imm_value(*test, *x, r)))
        [[unlikely]]
      return false;
  }

  rstack[cs.returns] = p.ret;
  callstack[cs.calls] = CallFrame{p.ret, p.callee, cs.fp};
  fstack[cs.f] = cs.fp;
  fstack_mc[cs.f] = end;
  for (int32_t q = 0; q < args; ++q) {
    const int32_t k = args - 1 - q;
    const uint32_t to = static_cast<uint32_t>(fp) + static_cast<uint32_t>(p.to_slot[q]);
    if (watching) mem_note_write(to);
    // A computed value's cube goes straight to its cell: built in arg and copied, the copy
    // would wait on the two stores that wrote it.
    if (has[k]) {
      store_int(mem[to], value[k]);
      known.set_cell(to, value[k]);
    } else {
      mem[to] = arg[k];
      known.drop_cell(to);
    }
  }
  if (p.test_at >= 0) {
    if (watching) mem_note_write(truth_cell);
    mem[truth_cell] = r > 0 ? TRUE_CUBE : FALSE_CUBE;
    known.set_cell(truth_cell, r);
  }
  cs.s -= p.stack_args;
  cs.returns += 1;
  cs.calls += 1;
  cs.f += 1;
  cs.fp = fp;
  cs.mc = end;
  cs.ops += counted + p.cells;
  cs.at = p.then[r > 0];
  return true;
}

// Runs code from the call run at cs.at on; false, with nothing changed, when it ran no step.
bool run_call_code(const void* code, uint32_t counted, CallState& cs) {
  const uint64_t entry_ops = cs.ops - (1u - counted);
  CallCodeState st{cs.s, 0, cs.fp, cs.mc, entry_ops, cs.at};
  call_code_run(code, st, cs.f, cs.returns, cs.calls);
  // Every step counts its cells, so an unchanged count means none ran. The cell and depth
  // cannot tell: a recursion's later frame comes back to the entry's cell at its depth.
  if (st.ops == entry_ops) return false;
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
  known.clear();
  return run_call_code(code, counted, cs);
}

// The operands of a statement run between calls: a cell whose cube a step here wrote as an
// integer gives that integer, the others their cubes as the fast loop reads them.
struct KnownOperands {
  CellOperands cells;
  const KnownValues& known;
  bool local(int32_t slot, int64_t& v) const {
    uint32_t addr;
    const Cube* c = cells.local_at(slot, addr);
    if (!c) return false;
    if (const int64_t* k = known.cell(addr)) {
      v = *k;
      return true;
    }
    return expr_operand(c, v);
  }
  bool global(int32_t a, int64_t& v) const {
    const Cube* c = cells.global_at(a);
    if (!c) return false;
    if (const int64_t* k = known.cell(static_cast<uint32_t>(a))) {
      v = *k;
      return true;
    }
    return expr_operand(c, v);
  }
};

// A global's sum, difference or product with an immediate stored into a global (a recursion's
// count of moves, a sum's correction), on an integer known here or read narrow, with an
// immediate of sixteen trits; stored by the narrow writer and known after. Else the fast
// loop's own run, after which the cell is not known. The body's sum joins strings, which no
// cube of sixteen trits is, and its difference and product take numbers, which the integer
// header is; a product's overflow warning is left to it.
[[gnu::always_inline]] inline bool global_step(const PrecompEntry& e, Cube* mem, uint32_t limit,
                                               CallState& cs, KnownValues& known) {
  const uint32_t a = static_cast<uint32_t>(e.a), to = static_cast<uint32_t>(e.c);
  const int op = e.super_op;
  if (a >= limit || to >= limit || cs.s > STACK_SIZE - 2 ||
      (op != int_path::ADD && op != int_path::SUB && op != int_path::MUL)) [[unlikely]]
    return false;
  int64_t x, y = e.k;
  if (const int64_t* k = known.cell(a))
    x = *k;
  else if (!narrow_int(mem[a], x))
    return false;
  if (e.b == IMM_CELL && !narrow_int(program[cs.at + 2], y)) return false;
  int64_t r;
  if (op == int_path::MUL) {
    const __int128 product = static_cast<__int128>(x) * y;
    if (product > CUBE_INT_MAX || product < -CUBE_INT_MAX) return false;
    r = static_cast<int64_t>(product);
  } else {
    r = cube_wrap_near(op == int_path::ADD ? x + y : x - y);
  }
  cube_store_int_near(*mem_at_fixed(e.c), r);
  known.set_cell(to, r);
  return true;
}

// The statement run e at cs.at by the fast loop's own steps, with the stack's depth and the
// frame the run reads set from cs; the cell it stored is then known here by its integer.
[[gnu::always_inline]] inline bool run_statement_step(const PrecompEntry& e, Cube* mem, uint32_t limit,
                                                      uint32_t counted, CallState& cs, KnownValues& known) {
  sp = cs.s;
  frame_ptr = cs.fp;
  FastState fs{cs.at, cs.ops};
  if (e.super == SUPER_EXPR_STORE) {
    const ExprPlan& p = expr_plans[static_cast<size_t>(e.c)];
    int64_t v;
    int32_t addr;
    if (cs.s > STACK_SIZE - p.depth ||
        !expr_value(p, KnownOperands{{mem, limit, static_cast<uint32_t>(cs.fp)}, known}, v) ||
        !store_expr(p, v, addr))
      return false;
    finish_expr(e, p, v, cs.at, fs);
    // A cell past memory is never read back through the known values.
    if (static_cast<uint32_t>(addr) < limit)
      known.set_cell(static_cast<uint32_t>(addr), v);
    else
      known.drop_cell(static_cast<uint32_t>(addr));
  } else if (global_step(e, mem, limit, cs, known)) {
    finish_run(e, cs.at, fs);
  } else {
    if (!run_global_imm_store(e, program, cs.at, fs)) return false;
    known.drop_cell(static_cast<uint32_t>(e.c));
  }
  cs.ops = fs.ops + counted;
  cs.at = fs.next;
  return true;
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
    bool ran = false;
    if (e.call_through) {
      // Either call takes a record of each kind.
      if (cs.f >= FSTACK_SIZE || cs.returns >= RSTACK_SIZE || cs.calls >= CALLSTACK_SIZE) [[unlikely]]
        break;
      if (!watching && call_code_steps(counted, cs, known)) continue;
      ran = e.super == SUPER_LOCAL_IMM_CALL
                ? call_step(plans[e.plan], mem, limit, watching, counted, cs, known)
                : args_call_step(arg_plans[e.plan], tab, mem, limit, watching, counted, cs, known);
    } else {
      // One jump on the run's kind: a call's return, the result's drop and a statement each
      // take a few steps of a method call's, which a chain of tests would double.
      switch (e.super) {
        case SUPER_STACK_OP_LEAVE_RET:
          ran = small_op_return_step(e, counted, cs, known);
          break;
        case SUPER_IMM_LEAVE_RET:
        case SUPER_LOCAL_LEAVE_RET:
          ran = value_return_step(e, mem, limit, counted, cs, known);
          break;
        case SUPER_LEAVE_RET:
          ran = leave_return_step(e, counted, cs);
          break;
        case SUPER_EXPR_STORE:
        case SUPER_GLOBAL_IMM_STORE:
          // Never the first step: finish_calls then writes back the depth and frame it set.
          ran = counted && run_statement_step(e, mem, limit, counted, cs, known);
          break;
        case SUPER_NONE:
          if (result_drop(e) && cs.s >= 1) {
            cs.s -= 1;
            cs.ops += counted;
            cs.at += 1;
            ran = true;
          }
          break;
        default:
          break;
      }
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

// Whether the return about to run lands on a quiet drop (find_quiet_drops): the call runs
// would only drop the result there, which the return then does itself.
bool lands_on_quiet_drop() {
  if (rsp < 1) return false;
  const int32_t to = rstack[rsp - 1];
  return static_cast<uint32_t>(to) < static_cast<uint32_t>(prog_len) && precomp[to].quiet_drop;
}

// The return of the value on top, then the drop it landed on.
void return_and_drop(const PrecompEntry& e, int32_t i, FastState& st) {
  leave_and_return(e, i, st);
  --sp;
  st.next += 1;
  st.ops += 1;
}

[[gnu::flatten]] bool run_imm_leave_ret(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  const bool quiet = lands_on_quiet_drop();
  if (!quiet && run_calls(i, st)) return true;
  if (sp >= STACK_SIZE) return false;
  stack[sp++] = cells[i];
  if (quiet) {
    return_and_drop(e, i, st);
  } else {
    leave_and_return(e, i, st);
  }
  return true;
}

[[gnu::flatten]] bool run_stack_op_leave_ret(const PrecompEntry& e, int32_t i, FastState& st) {
  if (run_calls(i, st)) return true;
  if (!stack_op(e)) return false;
  leave_and_return(e, i, st);
  return true;
}

// ---- A call with an immediate last argument ---------------------------------------------

// The prologue's stores after the frame's opening (a method's receiver, the other arguments),
// each as its own run does it, while they run.
void store_arguments(FastState& st) {
  for (int32_t j = st.next; static_cast<uint32_t>(j) < static_cast<uint32_t>(prog_len); j = st.next) {
    const PrecompEntry& s = precomp[j];
    if (s.super != SUPER_LOCAL_STORE || !run_local_store(s, j, st)) return;
    ++st.ops;
  }
}

// The call with an immediate where its callee does not open with the frame and a store the
// run can take: the push, then the call as run_call makes it. Out of line, as the rare paths.
[[gnu::noinline, gnu::cold]] void imm_call_pushed(const Cube& k, FastState& st) {
  stack[sp++] = k;
  enter_callee(st);
}

// [k] [t] CALL and the callee's prologue in one run: the loop's dispatch of the push, the call
// and each store costs more than what they do. A call that runs on through its callee keeps
// its own run, as does one without room for both pushes.
[[gnu::flatten]] bool run_imm_call(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  const PrecompEntry* const tab = precomp;
  const int32_t t = e.a;
  if (tab[i + 1].call_through || sp >= STACK_SIZE - 1) return false;
  finish_run(e, i, st);
  push_call_records(st.next, t);
  st.next = t;
  // The callee's frame and its first store (run_enter_store's), the immediate going straight
  // to its cell: the stack slot it passes through lies above the stack once the store has
  // taken it, where nothing reads it, and a read of it just after its push would wait for it.
  const PrecompEntry* f = static_cast<uint32_t>(t) < static_cast<uint32_t>(prog_len) ? &tab[t] : nullptr;
  if (!f || f->super != SUPER_ENTER_STORE || sp > STACK_SIZE - RUN_HEADROOM - 1) [[unlikely]] {
    imm_call_pushed(cells[i], st);
    return true;
  }
  frame_enter(f->k);
  int32_t addr;
  ++st.ops;
  if (!frame_cell(f->a, addr)) [[unlikely]] {
    stack[sp++] = cells[i];
    st.next = t + 2;
    st.ops += 1;
    return true;
  }
  *mem_at(addr) = cells[i];
  finish_run(*f, t, st);
  store_arguments(st);
  return true;
}

}  // namespace
}  // namespace fused
