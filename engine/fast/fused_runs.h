#pragma once
// What the fused runs share between their build (fused_runs.cpp and call_plans.cpp, whose
// entry points are in fast_tiers.h) and their running (fused_steps.inc, call_runs.inc,
// call_code_steps.cpp): the plans of the calls that run on through their callee and of the
// statement runs, and the table as the build reads it. Internal to engine/fast.
#include <cstdint>
#include <vector>

#include "core/opcodes.h"
#include "engine/fast/call_code.h"
#include "engine/fast/fast_tiers.h"
#include "isa/calls.h"
#include "isa/int_path.h"

namespace fused {

// The most arguments a call of locals passes as one run: recursions pass a few bounds.
constexpr int32_t CALL_ARGS_MAX = 4;

enum ImmediateMode : int32_t { IMM_CELL = 0, IMM_STEP, IMM_PLAIN };

inline bool is_branch(int op) { return op == op_num(Op::JMPIF) || op == op_num(Op::JMPIFN); }
using int_path::is_binop;
using int_path::is_relation;

inline bool branch_taken(int op, int truth) { return op == op_num(Op::JMPIF) ? truth == 1 : truth != 1; }

// What a one-argument call run that runs on through needs of its cells, the callee's
// prologue and its test, gathered when the table is built: the run then reads one record
// instead of walking three entries.
struct CallPlan {
  int32_t callee;      // the callee's first cell
  int32_t ret;         // the cell after the call run
  int32_t from_slot;   // the caller's local the argument is computed from
  int32_t frame;       // the callee's frame cells
  int32_t arg_slot;    // where its prologue stores the argument
  int32_t truth_slot;  // where its test keeps the truth
  int64_t imm;         // the argument is the local OP imm
  int64_t test_k;      // the test compares the argument with test_k
  uint16_t op;
  uint8_t truth_mask;  // the test's answers by order, bit order + 1
  uint32_t cells;      // the cells of the call run but its first, the prologue and the test
  // Where the test goes on, for a false truth and for a true one: the cell, and when that
  // is the return of a local, that local's slot (else -1) and the cells of the return.
  struct Outcome {
    int32_t at, leaf_slot;
    uint32_t leaf_cells;
  } then[2];
};
// The plans of the current program, by PrecompEntry::plan.
[[gnu::visibility("hidden")]] extern std::vector<CallPlan> call_plans;

// The most arguments a call computes and passes as one run, and the most cells of their
// computation: calls with more are left to the loop.
constexpr int32_t PLAN_ARGS_MAX = 8, ARG_CODE_MAX = 24;
// The most values a computed run holds at once: the arguments taken from the stack and those
// its code pushes.
constexpr int32_t PLAN_VALUES_MAX = PLAN_ARGS_MAX + 4;

// One step of an argument's computation as the cells push it: a frame cell, an immediate
// (the pushed cell), a global (the cell at a constant address), or ADD, SUB or MUL of the
// two values on top.
struct ArgOp {
  enum Kind : uint8_t { LOCAL, IMM, GLOBAL, BINOP } kind;
  uint16_t op;
  int32_t at;  // the slot of a local, the cell of an immediate, the address of a global
  int64_t k;   // an immediate's value
};

// What a call run that runs on through needs of its arguments, the callee's prologue and its
// test, gathered when the table is built. A call of locals names their slots; a computed
// call (general) takes stack_args values already on the stack and pushes the rest by its
// code. A computed call with no callee only pushes its values, for a return that follows.
struct ArgsPlan {
  int32_t callee, ret;  // the callee's first cell (-1: values only); the cell after the run
  int32_t args;
  int32_t from_slot[PLAN_ARGS_MAX];  // the caller's locals, in the order they are pushed
  int32_t frame;                     // the callee's frame cells
  // The prologue stores the last argument first: to_slot[q] takes arg[args - 1 - q].
  int32_t to_slot[PLAN_ARGS_MAX];
  bool general;
  int32_t stack_args, code_len;
  int32_t depth;  // the most cells the run pushes above the stack it starts from
  ArgOp code[ARG_CODE_MAX];
  int32_t test_at;  // the test's entry, or -1 when the prologue is followed by none
  // Its operands: the argument stored there last (index into the arguments), else -1 and
  // the frame cell at the slot.
  int32_t x_arg, x_slot, y_arg, y_slot;
  uint32_t cells;   // the cells of the call run but its first, the prologue and the test
  int32_t then[2];  // where the test goes on, for a false truth and for a true one
};
[[gnu::visibility("hidden")]] extern std::vector<ArgsPlan> args_plans;

// One step of a statement's value as its cells compute it: a frame cell, a global, a plain
// immediate, ADD, SUB, MUL, a relation, AND or OR of the two values on top, NEG or NOT of the
// top, or MOD, DIV, TSHL or TSHR of the top by an immediate.
struct ExprOp {
  enum Kind : uint8_t { LOCAL, GLOBAL, IMM, BINOP, UNARY, MOD_K, DIV_K, SHIFT_K } kind;
  uint16_t op;  // BINOP, UNARY and SHIFT_K: the opcode
  int32_t at;   // the slot of a local, the address of a global
  int64_t k;    // an immediate, a divisor or a count
};
// The most steps of a statement run, and the most values it holds at once.
constexpr int32_t EXPR_CODE_MAX = 24, EXPR_VALUES_MAX = 8;
// The same steps as the run takes them: an operand pushed, or an operator applied to the top
// with its other operand (the value below, or the operand the cells push just before it) read
// in the same step, each kind with its own entry in the run's dispatch, so that no step tests
// which operator or operand it has. END follows the last.
struct ExprStep {
  enum Kind : uint8_t {
    PUSH_LOCAL,
    PUSH_GLOBAL,
    PUSH_IMM,
    WITH_STACK,  // the operator's other operand is the value below the top
    WITH_LOCAL,
    WITH_GLOBAL,
    WITH_IMM,
    NEG,
    NOT,
    MOD_K,
    DIV_K,
    TSHL_K,
    TSHR_K,
    END
  } kind;
  // WITH_*: the operator; a relation's answers by order, bit order + 1.
  enum Operator : uint8_t { ADD, SUB, MUL, RELATION, AND, OR } op;
  uint8_t truth_mask;
  int32_t at;  // the slot of a local, the address of a global
  int64_t k;   // an immediate, a divisor or a count
};
// A statement run: its steps leave one value, stored into a global or a frame cell, and with
// branch_op (JMPIF or JMPIFN) kept there by DUP and branched on to target.
struct ExprPlan {
  int32_t len, depth;
  int32_t store;  // the global's address, or the local's slot
  bool local;
  uint16_t branch_op;
  int32_t target;
  ExprOp code[EXPR_CODE_MAX];
  ExprStep steps[EXPR_CODE_MAX + 1];
  // The steps are a local or a global, times an immediate, plus an immediate, and the
  // remainder by an immediate (`x = (x * a + c) % m`): the run computes them in a line.
  bool affine_mod;
};
// The steps of code as the run takes them, and whether they are affine_mod.
void expr_steps_of(ExprPlan& p);
// The statement runs of the current program, by RunMark::c.
[[gnu::visibility("hidden")]] extern std::vector<ExprPlan> expr_plans;

// The table as the finders and the call plans read it: the base steps precompile_program has
// filled in, and the marks of the runs once they are found.
struct RunMatcher {
  const PrecompEntry* tab;
  const Cube* cells;
  int32_t n;

  bool opcode_at(int32_t j, int op) const {
    return j < n && tab[j].step == STEP_OPCODE && tab[j].opcode == op;
  }
  int opcode_of(int32_t j) const { return j < n && tab[j].step == STEP_OPCODE ? tab[j].opcode : -1; }
  bool push_at(int32_t j) const { return j < n && tab[j].step == STEP_PUSH; }
  bool fused_at(int32_t j, uint8_t step) const { return j < n && tab[j].step == step; }
  int32_t addr_of(int32_t j) const { return tab[j].addr; }
  const Cube& cell(int32_t j) const { return cells[j]; }
  // The integer view of a pushed cell, low 32 bits, as a jump or call target.
  int32_t target_of(int32_t j) const {
    return static_cast<int32_t>(static_cast<uint32_t>(cube_to_int(cells[j])));
  }
  // A pushed slot number that keeps LOAD_FP [s] ADD on the plain integer path.
  bool slot_at(int32_t j, int32_t& s) const { return push_at(j) && frame_slot_literal(cells[j], s); }
  // LOAD_FP [s] ADD <op> or LOAD_FP <op> at j: the cells it takes, 0 when it is not there.
  int32_t local_access_at(int32_t j, int op, int32_t& s) const {
    if (!opcode_at(j, op_num(Op::LOAD_FP))) return 0;
    if (opcode_at(j + 1, op)) {
      s = 0;
      return 2;
    }
    if (slot_at(j + 1, s) && opcode_at(j + 2, op_num(Op::ADD)) && opcode_at(j + 3, op)) return 4;
    return 0;
  }
};

// The caller's drop of the result of a call made as a statement.
inline bool result_drop(const PrecompEntry& e) {
  return e.super == SUPER_NONE && e.step == STEP_OPCODE && e.opcode == op_num(Op::POP);
}

// The statements between a function's calls, which run_call_steps runs as the fast loop does.
inline bool statement_step(const PrecompEntry& e) {
  return e.super == SUPER_EXPR_STORE || e.super == SUPER_GLOBAL_IMM_STORE;
}

// Whether run_call_steps may run a step at e.
inline bool call_run_step(const PrecompEntry& e) {
  return e.call_through || e.super == SUPER_STACK_OP_LEAVE_RET || e.super == SUPER_IMM_LEAVE_RET ||
         e.super == SUPER_LOCAL_LEAVE_RET || e.super == SUPER_LEAVE_RET || result_drop(e) ||
         statement_step(e);
}

// The step at cell i of the table as the call code holds it (call_code_steps.cpp).
CallCodeStep call_code_step(int32_t i);

}  // namespace fused
