// Building the plans of the call runs that run on through their callee, and finding the drops
// of a call's result that a return may take itself: both read the table with the runs marked.
#include <algorithm>

#include "engine/fast/fast_tiers.h"
#include "engine/fast/fused_runs.h"

namespace fused {

std::vector<CallPlan> call_plans;
std::vector<ArgsPlan> args_plans;

namespace {

// The cell after the prologue of the function at f that stores args arguments (the frame's
// opening with the first store, then one local store each), or -1 when it is not there.
int32_t after_prologue(const PrecompEntry* tab, int32_t f, int32_t args, int32_t n) {
  if (f < 0 || f >= n || tab[f].super != SUPER_ENTER_STORE) return -1;
  int32_t j = f + tab[f].span;
  for (int32_t k = 1; k < args; ++k) {
    if (j >= n || tab[j].super != SUPER_LOCAL_STORE) return -1;
    j += tab[j].span;
  }
  return j < n ? j : -1;
}

// Whether the call run at i reaches a callee that run_calls can run on through: its
// prologue stores the arguments, then a relation tests a local and keeps the truth in a
// frame cell. A one-argument call of a local OP immediate needs the test of that argument
// against an immediate; a call of locals takes a test against an immediate or another local.
// Asked once the table is complete, loop heads included.
bool calls_through(const PrecompEntry* tab, int32_t i, int32_t n) {
  const PrecompEntry& e = tab[i];
  if (e.super == SUPER_LOCAL_IMM_CALL) {
    const int32_t test_at = after_prologue(tab, e.c, 1, n);
    if (test_at < 0) return false;
    const PrecompEntry& test = tab[test_at];
    return test.super == SUPER_LOCAL_IMM_STORE_BRANCH && test.a == tab[e.c].a && test.local &&
           is_relation(test.super_op);
  }
  if (e.super != SUPER_LOCALS_CALL) return false;
  // The runs of the later arguments, which run_calls walks through.
  for (int32_t j = i, args = e.b; args > 1; j += tab[j].d)
    if (tab[j + tab[j].d].super != SUPER_LOCALS_CALL || tab[j + tab[j].d].b != --args) return false;
  const int32_t test_at = after_prologue(tab, e.c, e.b, n);
  if (test_at < 0) return false;
  const PrecompEntry& test = tab[test_at];
  const bool imm = test.super == SUPER_LOCAL_IMM_STORE_BRANCH && is_relation(test.super_op);
  return (imm || test.super == SUPER_LOCALS_REL_STORE_BRANCH) && test.local;
}

// A test's operand at slot t of a callee whose prologue stores args arguments: the argument
// stored there last, else -1 and the frame cell at the slot.
void tested_operand(const ArgsPlan& p, int32_t args, int32_t t, int32_t& arg, int32_t& slot) {
  arg = -1;
  slot = t;
  for (int32_t q = args - 1; q >= 0 && arg < 0; --q)
    if (p.to_slot[q] == t) arg = args - 1 - q;
}

// The plan of the call run of locals at i, which runs on through.
ArgsPlan make_args_plan(const PrecompEntry* tab, int32_t i) {
  const PrecompEntry& e = tab[i];
  ArgsPlan p{};
  p.callee = e.c;
  p.ret = i + e.span;
  p.args = e.b;
  for (int32_t k = 0, j = i; k < e.b; ++k, j += tab[j].d) p.from_slot[k] = tab[j].a;
  p.frame = static_cast<int32_t>(tab[e.c].k);
  uint32_t prologue = 0;
  int32_t test_at = e.c;
  for (int32_t q = 0; q < e.b; ++q) {
    p.to_slot[q] = tab[test_at].a;
    prologue += tab[test_at].span;
    test_at += tab[test_at].span;
  }
  const PrecompEntry& test = tab[test_at];
  p.test_at = test_at;
  tested_operand(p, e.b, test.a, p.x_arg, p.x_slot);
  if (test.super == SUPER_LOCALS_REL_STORE_BRANCH)
    tested_operand(p, e.b, test.b, p.y_arg, p.y_slot);
  else
    p.y_arg = p.x_arg, p.y_slot = p.x_slot;
  p.cells = (e.span - 1u) + prologue + test.span;
  for (int truth : {-1, 1})
    p.then[truth > 0] = branch_taken(test.branch_op, truth) ? test.c : test_at + test.span;
  return p;
}

// The plan of the one-argument call run at i, which runs on through; false when its
// argument is a relation's truth, which the steps do not compute.
bool make_plan(const PrecompEntry* tab, int32_t i, int32_t n, CallPlan& p) {
  const PrecompEntry& e = tab[i];
  if (e.local_path == LOCAL_PATH_ORDER) return false;
  const PrecompEntry& enter = tab[e.c];
  const int32_t test_at = e.c + enter.span;
  const PrecompEntry& test = tab[test_at];
  // The step tests only the frame's end against memory: the cells it writes lie inside.
  const auto inside = [&](int64_t slot) { return slot >= 0 && slot < enter.k; };
  if (enter.k > INT32_MAX || !inside(enter.a) || !inside(test.d)) return false;
  p = CallPlan{e.c,
               i + e.span,
               e.a,
               static_cast<int32_t>(enter.k),
               enter.a,
               test.d,
               e.k,
               test.k,
               e.super_op,
               test.truth_mask,
               (e.span - 1u) + enter.span + test.span,
               {}};
  for (int truth : {-1, 1}) {
    const int32_t at = branch_taken(test.branch_op, truth) ? test.c : test_at + test.span;
    const bool leaf = at >= 0 && at < n && tab[at].super == SUPER_LOCAL_LEAVE_RET && inside(tab[at].a);
    p.then[truth > 0] = {at, leaf ? tab[at].a : -1, leaf ? tab[at].span : 0u};
  }
  return true;
}

// The prologue of the function at f: the cell after it and the slots it stores, the last
// argument first; -1 when f opens no frame of a plain size.
int32_t prologue_of(const PrecompEntry* tab, int32_t f, int32_t n, int32_t (&slots)[PLAN_ARGS_MAX],
                    int32_t& args) {
  if (f < 0 || f >= n) return -1;
  const PrecompEntry& enter = tab[f];
  if ((enter.super != SUPER_ENTER_STORE && enter.super != SUPER_FRAME_ENTER) || enter.k < 0 ||
      enter.k > INT32_MAX / 2)
    return -1;
  args = 0;
  int32_t j = f + enter.span;
  if (enter.super == SUPER_ENTER_STORE) slots[args++] = enter.a;
  for (; j < n && tab[j].super == SUPER_LOCAL_STORE; j += tab[j].span) {
    if (args == PLAN_ARGS_MAX) return -1;
    slots[args++] = tab[j].a;
  }
  return j < n ? j : -1;
}

// The computation of values from cell i up to the end: a local, a plain small immediate, a
// global or ADD, SUB or MUL of two values it pushed itself, each in turn. Returns the cell where it
// stops and fills p's code, its pushes and the most it holds; -1 when a cell is none of these.
int32_t arg_code_at(const RunMatcher& m, int32_t i, ArgsPlan& p, int32_t& pushed) {
  int32_t j = i, s = 0, cells = 0;
  pushed = 0;
  p.code_len = 0;
  p.depth = 0;
  for (;;) {
    ArgOp a{};
    int64_t k = 0;
    const int op = m.opcode_of(j);
    if ((cells = m.local_access_at(j, op_num(Op::LOAD), s)) != 0) {
      a = {ArgOp::LOCAL, 0, s, 0};
    } else if (m.fused_at(j, STEP_FUSE_LOAD)) {
      a = {ArgOp::GLOBAL, 0, m.addr_of(j), 0};
      cells = 2;
    } else if (m.push_at(j) && !m.opcode_at(j + 1, op_num(Op::CALL)) &&
               int_path::plain_immediate(m.cell(j), k) && k >= -OCTET_MAX && k <= OCTET_MAX) {
      a = {ArgOp::IMM, 0, j, k};
      cells = 1;
    } else if (pushed >= 2 && (op == int_path::ADD || op == int_path::SUB || op == int_path::MUL)) {
      a = {ArgOp::BINOP, static_cast<uint16_t>(op), 0, 0};
      cells = 1;
    } else {
      return j;
    }
    if (p.code_len == ARG_CODE_MAX) return -1;
    p.code[p.code_len++] = a;
    pushed += a.kind == ArgOp::BINOP ? -1 : 1;
    p.depth = std::max(p.depth, pushed);
    j += cells;
  }
}

// The plan of a computed call run at i: its values computed, [t] CALL, the callee's prologue
// and, when one follows, its test. False when the cells are not of that shape.
bool make_general_plan(const RunMatcher& m, int32_t i, ArgsPlan& p) {
  const PrecompEntry* const tab = m.tab;
  p = ArgsPlan{};
  p.general = true;
  int32_t pushed = 0;
  const int32_t at_call = arg_code_at(m, i, p, pushed);
  if (at_call < 0 || !m.push_at(at_call) || !m.opcode_at(at_call + 1, op_num(Op::CALL))) return false;
  p.callee = m.target_of(at_call);
  p.ret = at_call + 2;
  int32_t args = 0;
  const int32_t test_at = prologue_of(tab, p.callee, m.n, p.to_slot, args);
  if (test_at < 0 || pushed > args || args - pushed + p.depth > PLAN_VALUES_MAX) return false;
  // The target's push stands above the arguments.
  p.depth = std::max(p.depth, pushed + 1);
  p.args = args;
  p.stack_args = args - pushed;
  p.frame = static_cast<int32_t>(tab[p.callee].k);
  for (int32_t q = 0; q < args; ++q)
    if (p.to_slot[q] < 0) return false;
  uint32_t cells = static_cast<uint32_t>(p.ret - i - 1);
  for (int32_t j = p.callee; j < test_at; j += tab[j].span) cells += tab[j].span;
  const PrecompEntry& test = tab[test_at];
  const bool imm = test.super == SUPER_LOCAL_IMM_STORE_BRANCH && is_relation(test.super_op);
  if ((imm || test.super == SUPER_LOCALS_REL_STORE_BRANCH) && test.local) {
    p.test_at = test_at;
    tested_operand(p, args, test.a, p.x_arg, p.x_slot);
    if (imm)
      p.y_arg = p.x_arg, p.y_slot = p.x_slot;
    else
      tested_operand(p, args, test.b, p.y_arg, p.y_slot);
    cells += test.span;
    for (int truth : {-1, 1})
      p.then[truth > 0] = branch_taken(test.branch_op, truth) ? test.c : test_at + test.span;
  } else {
    // Without the test the run would stop in the callee's first cells, where entering the call
    // runs costs more than the loop's own runs of the prologue. A callee that opens with a
    // test the call runs take as a statement (a compound condition) goes on from there.
    const PrecompEntry& first = tab[test_at];
    if (first.super != SUPER_EXPR_STORE || expr_plans[static_cast<size_t>(first.c)].branch_op == 0)
      return false;
    p.test_at = -1;
    p.x_arg = p.y_arg = -1;
    p.then[0] = p.then[1] = test_at;
  }
  p.cells = cells;
  return true;
}

// The plan of the values computed from i for the return that follows them.
bool make_values_plan(const RunMatcher& m, int32_t i, ArgsPlan& p) {
  p = ArgsPlan{};
  p.general = true;
  int32_t pushed = 0;
  const int32_t end = arg_code_at(m, i, p, pushed);
  if (end < 0 || p.code_len == 0 || p.depth > PLAN_VALUES_MAX || end >= m.n) return false;
  const uint8_t next = m.tab[end].super;
  if (next != SUPER_LEAVE_RET && next != SUPER_STACK_OP_LEAVE_RET) return false;
  p.callee = -1;
  p.ret = end;
  p.args = pushed;
  p.test_at = -1;
  p.cells = static_cast<uint32_t>(end - i - 1);
  p.then[0] = p.then[1] = end;
  return true;
}

}  // namespace

std::vector<int32_t> find_quiet_drops(const TierView& v) {
  const PrecompEntry* const tab = v.table;
  const int32_t n = v.len;
  std::vector<int32_t> drops;
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (!result_drop(tab[i])) continue;
    // The statements the call runs would take next, up to the first cell they would not.
    int32_t j = i + 1;
    while (j < n && statement_step(tab[j]) &&
           (tab[j].super != SUPER_EXPR_STORE || !expr_plans[static_cast<size_t>(tab[j].c)].branch_op))
      j += tab[j].span;
    if (j < n && !call_run_step(tab[j])) drops.push_back(i);
  }
  return drops;
}

std::vector<CallMark> build_call_plans(const TierView& v) {
  const PrecompEntry* const tab = v.table;
  const int32_t n = v.len;
  std::vector<CallMark> marks;
  // The call code was built from the previous plans: it goes with them.
  call_code_clear();
  call_plans.clear();
  args_plans.clear();
  const RunMatcher m{tab, v.cells, n};
  // The runs of a call of locals past its first argument: the call is planned at its first.
  std::vector<bool> inner(static_cast<size_t>(n > 0 ? n : 0));
  for (int32_t i = 0; i < n; ++i)
    if (tab[i].super == SUPER_LOCALS_CALL && tab[i].b > 1 && i + tab[i].d < n) inner[i + tab[i].d] = true;
  for (int32_t i = 0; i < n; ++i) {
    const PrecompEntry& e = tab[i];
    // A computed call where a run of locals, a global's load or the fast loop's calls can
    // start, or the values of a return; a call of a local against an immediate keeps its own
    // plan.
    if (!calls_through(tab, i, n)) {
      const uint8_t r = e.super;
      const bool start = r == SUPER_LOCALS_CALL || r == SUPER_LOCAL_LOAD || r == SUPER_LOCAL_IMM ||
                         r == SUPER_CALL || e.step == STEP_FUSE_LOAD;
      if (!start || inner[i]) continue;
      ArgsPlan p;
      if (make_general_plan(m, i, p) || (r != SUPER_CALL && make_values_plan(m, i, p))) {
        marks.push_back({i, static_cast<int32_t>(args_plans.size())});
        args_plans.push_back(p);
      }
      continue;
    }
    if (e.super == SUPER_LOCALS_CALL) {
      marks.push_back({i, static_cast<int32_t>(args_plans.size())});
      args_plans.push_back(make_args_plan(tab, i));
      continue;
    }
    CallPlan p;
    if (!make_plan(tab, i, n, p)) continue;
    marks.push_back({i, static_cast<int32_t>(call_plans.size())});
    call_plans.push_back(p);
  }
  return marks;
}

}  // namespace fused
