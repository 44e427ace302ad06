// The call runs as the call code reads them: a step per cell, from the table and the plans.
#include <algorithm>

#include "core/program.h"
#include "engine/exec_loop.h"
#include "engine/fast/call_code.h"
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
  if (p.callee < 0 || p.test_at < 0 || p.args > CallCodeStep::ARGS_MAX || p.x_arg < 0 || p.y_arg < 0 ||
      !near_32(p.frame))
    return s;
  const PrecompEntry& test = precomp[p.test_at];
  const bool two = test.super == SUPER_LOCALS_REL_STORE_BRANCH;
  if (!is_relation(test.super_op) || !near_32(test.d) || (!two && !near_32(test.k))) return s;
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
  return with_call_and_test(s, CallCodeStep::COMPUTED_CALL, p, test, two);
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
  } else if (e.call_through && e.plan >= 0 && e.super == SUPER_LOCAL_IMM_CALL) {
    s = call_step_of(call_plans[e.plan]);
  } else if (e.call_through && e.plan >= 0) {
    const ArgsPlan& p = args_plans[e.plan];
    s = p.general ? computed_step_of(p) : args_step_of(p);
  }
  return s;
}

}  // namespace fused
