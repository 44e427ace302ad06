// The call runs as the call code reads them: a step per cell, from the table and the plans.
#include <algorithm>

#include "core/program.h"
#include "engine/fast/call_code.h"
#include "engine/fast/fast_tiers.h"
#include "engine/fast/fused_runs.h"

namespace fused {
namespace {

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

// What a call of several arguments shares, whatever computes them: the callee, its frame and
// return, the slots the arguments land in, and the callee's test of one or two of them.
CallCodeStep with_call_and_test(CallCodeStep s, CallCodeStep::Kind kind, const ArgsPlan& p,
                                const PrecompEntry& test, bool two) {
  s.kind = kind;
  s.op = test.super_op;
  s.callee = p.callee;
  s.ret = p.ret;
  s.frame = p.frame;
  s.truth_slot = test.d;
  s.args = p.args;
  std::copy(p.to_slot, p.to_slot + p.args, s.to_slots);
  s.x_arg = p.x_arg;
  s.y_arg = two ? p.y_arg : -1;
  s.test_k = two ? 0 : static_cast<int32_t>(test.k);
  s.cells = p.cells;
  for (int h : {0, 1}) s.then[h] = {p.then[h], -1, 0};
  return s;
}

// The call code's step for the call run of locals of plan p. Its test reads the arguments as
// the integers the relation compares: a large immediate's order and a frame cell that holds
// no argument are left to the loop.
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
  std::copy(p.from_slot, p.from_slot + p.args, s.from_slots);
  return with_call_and_test(s, CallCodeStep::ARGS_CALL, p, test, two);
}

// The same for a computed call run: at most ARGS_MAX arguments, each taken from the stack, a
// local, or a sum, difference or product of two locals or immediates; its test of two
// arguments, or of a computed one against an immediate, which the code reads as integers.
CallCodeStep computed_step_of(const ArgsPlan& p) {
  CallCodeStep s;
  // A callee without the test goes on at the statement it opens with (a compound condition).
  const bool tested = p.test_at >= 0;
  if (p.callee < 0 || p.args > CallCodeStep::ARGS_MAX || !near_32(p.frame) ||
      (tested ? p.x_arg < 0 || p.y_arg < 0 : p.then[0] != p.then[1]))
    return s;
  static const PrecompEntry untested{};
  const PrecompEntry& test = tested ? precomp[p.test_at] : untested;
  const bool two = test.super == SUPER_LOCALS_REL_STORE_BRANCH;
  if (tested && (!is_relation(test.super_op) || !near_32(test.d) || (!two && !near_32(test.k)))) return s;
  int32_t n = p.stack_args;
  for (int32_t c = 0; c < p.code_len; ++c) {
    const ArgOp& a = p.code[c];
    if (a.kind == ArgOp::BINOP) {
      CallCodeStep::Value& x = s.values[n - 2];
      const CallCodeStep::Value& y = s.values[n - 1];
      if (x.source == CallCodeStep::Value::SUM || y.source == CallCodeStep::Value::SUM || !arith_op(a.op))
        return CallCodeStep{};
      x = {CallCodeStep::Value::SUM, x.a_imm, y.a_imm, a.op, x.a, y.a};
      --n;
      continue;
    }
    // A global read is left to the loop's steps.
    if (n >= CallCodeStep::ARGS_MAX || a.kind == ArgOp::GLOBAL) return CallCodeStep{};
    if (a.kind == ArgOp::IMM) {
      if (!near_32(a.k)) return CallCodeStep{};
      s.values[n++] = {CallCodeStep::Value::LOCAL, true, false, 0, static_cast<int32_t>(a.k), 0};
    } else {
      if (!near_32(a.at)) return CallCodeStep{};
      s.values[n++] = {CallCodeStep::Value::LOCAL, false, false, 0, a.at, 0};
    }
  }
  for (int32_t k = 0; k < p.args; ++k) {
    // An immediate passed as it is: its cube is the program's cell, not the value's.
    if (s.values[k].source == CallCodeStep::Value::LOCAL && s.values[k].a_imm) return CallCodeStep{};
    if (!near_32(p.to_slot[k])) return CallCodeStep{};
  }
  s.stack_args = p.stack_args;
  s.depth = p.depth;
  s = with_call_and_test(s, CallCodeStep::COMPUTED_CALL, p, test, two);
  if (!tested) {
    s.op = 0;
    s.truth_slot = s.x_arg = s.y_arg = -1;
    s.test_k = 0;
  }
  return s;
}

// The largest immediate a statement's terms take: the code keeps every value it computes
// within this, where no sum wraps, no product overflows and no value is a string handle.
constexpr int64_t TERM_MAX = (int64_t{1} << 30) - 1;
bool term_imm(int64_t k) { return k >= -TERM_MAX && k <= TERM_MAX; }
// The integer of c when it is the integer cube of sixteen trits, header included.
bool narrow_cell(const Cube& c, int64_t& v) {
  return c.t[HDR_LAYER] == LAYER_PLAIN && c.t[HDR_TYPE] == VT_NUMBER && c.t[HDR_KIND] == KIND_DATA &&
         cube_valid_int(c, v) && v >= -SIXTEEN_TRITS_MAX && v <= SIXTEEN_TRITS_MAX;
}

// The call code's step for the statement run of plan p at cell i: its terms as the code
// computes them; OTHER for a plan with a step the code does not hold (a large immediate, a
// shift past 3^18, a branch back).
CallCodeStep statement_step_of(const ExprPlan& p, const PrecompEntry& e, int32_t i) {
  using Term = CallCodeStep::Term;
  CallCodeStep s;
  int32_t n = 0;
  for (const ExprStep* x = p.steps; x->kind != ExprStep::END; ++x) {
    if (s.terms_len >= CallCodeStep::TERMS_MAX) return CallCodeStep{};
    Term& t = s.terms[s.terms_len++];
    t.at = x->at;
    t.k = x->k;
    t.truth_mask = x->truth_mask;
    t.op = static_cast<Term::Operator>(x->op);
    switch (x->kind) {
      case ExprStep::PUSH_LOCAL:
      case ExprStep::PUSH_GLOBAL:
      case ExprStep::PUSH_IMM:
        t.kind = Term::PUSH;
        t.source = x->kind == ExprStep::PUSH_LOCAL    ? Term::LOCAL
                   : x->kind == ExprStep::PUSH_GLOBAL ? Term::GLOBAL
                                                      : Term::IMM;
        ++n;
        break;
      case ExprStep::WITH_STACK:
      case ExprStep::WITH_LOCAL:
      case ExprStep::WITH_GLOBAL:
      case ExprStep::WITH_IMM:
        t.kind = Term::WITH;
        t.source = x->kind == ExprStep::WITH_STACK    ? Term::BELOW
                   : x->kind == ExprStep::WITH_LOCAL  ? Term::LOCAL
                   : x->kind == ExprStep::WITH_GLOBAL ? Term::GLOBAL
                                                      : Term::IMM;
        if (t.source == Term::BELOW) --n;
        break;
      case ExprStep::NEG:
        t.kind = Term::NEG;
        break;
      case ExprStep::NOT:
        t.kind = Term::NOT;
        break;
      case ExprStep::MOD_K:
      case ExprStep::DIV_K:
        if (x->k == 0) return CallCodeStep{};
        t.kind = x->kind == ExprStep::MOD_K ? Term::MOD_K : Term::DIV_K;
        break;
      case ExprStep::TSHL_K:
      case ExprStep::TSHR_K: {
        // The places moved: none outside 1..23, as the shifts take their count.
        const int places = int_path::shift_places(x->k);
        if (places > 19) return CallCodeStep{};
        t.kind = x->kind == ExprStep::TSHL_K ? Term::TSHL_K : Term::TSHR_K;
        t.k = int_path::POW3[places];
        break;
      }
      default:
        return CallCodeStep{};
    }
    if ((t.source == Term::IMM || t.kind >= Term::MOD_K) && !term_imm(t.k)) return CallCodeStep{};
    if (n < 1 || n > CallCodeStep::TERMS_MAX) return CallCodeStep{};
  }
  // A branch back would let the code come round to the cell it was entered at, at the depth it
  // was entered with, where leaving looks as if no step ran: such a statement is the loop's.
  if (n != 1 || !near_32(p.store) || (p.branch_op && (!near_32(p.target) || p.target <= i)))
    return CallCodeStep{};
  s.kind = CallCodeStep::STATEMENT;
  s.span = e.span;
  s.next = i + e.span;
  s.room = p.depth;
  s.store = p.store;
  s.store_local = p.local;
  if (p.branch_op) {
    s.target = p.target;
    s.jump_if_true = p.branch_op == op_num(Op::JMPIF);
  }
  return s;
}

// The same for the run of a global's sum, difference or product with an immediate stored
// into a global: the global read only as the integer cube of sixteen trits, as the loop's
// own step reads it; an immediate cell that is no such cube is left to the loop.
CallCodeStep global_step_of(const PrecompEntry& e, int32_t i) {
  using Term = CallCodeStep::Term;
  CallCodeStep s;
  int64_t k = e.k;
  if (!arith_op(e.super_op) || (e.b == IMM_CELL && (i + 2 >= prog_len || !narrow_cell(program[i + 2], k))) ||
      !term_imm(k) || !near_32(e.a) || !near_32(e.c))
    return s;
  s.terms[0] = Term{Term::PUSH, Term::GLOBAL, Term::ADD, 0, true, e.a, 0};
  s.terms[1] = Term{Term::WITH,
                    Term::IMM,
                    e.super_op == int_path::ADD   ? Term::ADD
                    : e.super_op == int_path::SUB ? Term::SUB
                                                  : Term::MUL,
                    0,
                    false,
                    0,
                    k};
  s.terms_len = 2;
  s.kind = CallCodeStep::STATEMENT;
  s.span = e.span;
  s.next = i + e.span;
  s.room = 2;
  s.store = e.c;
  return s;
}

// The same for the run of a local against an immediate whose value is kept in a global or a
// local and branched on (an `if` on a local between the calls), by the integers: a relation
// orders the local's cube against the immediate's, which for a plain number read here is the
// order of the two integers. A large immediate and a branch back are the loop's.
CallCodeStep local_test_step_of(const PrecompEntry& e, int32_t i) {
  using Term = CallCodeStep::Term;
  CallCodeStep s;
  const bool relation = is_relation(e.super_op);
  if ((!relation && !arith_op(e.super_op)) || (!relation && e.local_path == LOCAL_PATH_ORDER) ||
      !term_imm(e.k) || !near_32(e.a) || !near_32(e.d) || !near_32(e.c) || e.c <= i)
    return s;
  Term with{Term::WITH, Term::IMM, Term::RELATION, 0, false, 0, e.k};
  if (relation)
    with.truth_mask |= relation_orders(e.super_op);
  else
    with.op = e.super_op == int_path::ADD ? Term::ADD : e.super_op == int_path::SUB ? Term::SUB : Term::MUL;
  s.terms[0] = Term{Term::PUSH, Term::LOCAL, Term::ADD, 0, false, e.a, 0};
  s.terms[1] = with;
  s.terms_len = 2;
  s.kind = CallCodeStep::STATEMENT;
  s.span = e.span;
  s.next = i + e.span;
  s.room = RUN_HEADROOM;
  s.store = e.d;
  s.store_local = e.local != 0;
  s.target = e.c;
  s.jump_if_true = e.branch_op == op_num(Op::JMPIF);
  return s;
}

}  // namespace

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
  } else if (e.super == SUPER_LEAVE_RET) {
    s.kind = CallCodeStep::LEAVE_RETURN;
    s.span = e.span;
  } else if (result_drop(e)) {
    s.kind = CallCodeStep::POP;
  } else if (e.super == SUPER_EXPR_STORE && e.c >= 0 && static_cast<size_t>(e.c) < expr_plans.size()) {
    s = statement_step_of(expr_plans[static_cast<size_t>(e.c)], e, i);
  } else if (e.super == SUPER_GLOBAL_IMM_STORE) {
    s = global_step_of(e, i);
  } else if (e.super == SUPER_LOCAL_IMM_STORE_BRANCH && !e.call_through) {
    s = local_test_step_of(e, i);
  } else if (e.call_through && e.plan >= 0 && e.super == SUPER_LOCAL_IMM_CALL) {
    s = call_step_of(call_plans[e.plan]);
  } else if (e.call_through && e.plan >= 0) {
    const ArgsPlan& p = args_plans[e.plan];
    s = p.general ? computed_step_of(p) : args_step_of(p);
  }
  return s;
}

}  // namespace fused
