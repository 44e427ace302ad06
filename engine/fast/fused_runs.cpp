// Finding the fused runs of a freshly decoded table (the call plans are call_plans.cpp's).
#include "engine/fast/fused_runs.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "core/machine.h"
#include "core/maps.h"
#include "core/program.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "engine/fast/fast_tiers.h"
#include "engine/fast/map_runs.h"

namespace fused {

std::vector<ExprPlan> expr_plans;
std::vector<FieldStorePlan> field_store_plans;
std::vector<FieldTestPlan> field_test_plans;

namespace {
// Whether p's steps are those of `x * a + c` then `% m`.
bool is_affine_mod(const ExprPlan& p) {
  const ExprStep* s = p.steps;
  return (s[0].kind == ExprStep::PUSH_LOCAL || s[0].kind == ExprStep::PUSH_GLOBAL) &&
         s[1].kind == ExprStep::WITH_IMM && s[1].op == ExprStep::MUL && s[2].kind == ExprStep::WITH_IMM &&
         s[2].op == ExprStep::ADD && s[3].kind == ExprStep::MOD_K && s[4].kind == ExprStep::END;
}
}  // namespace

void expr_steps_of(ExprPlan& p) {
  int32_t n = 0;
  for (int32_t c = 0; c < p.len; ++c) {
    const ExprOp& a = p.code[c];
    ExprStep& s = p.steps[n];
    s = ExprStep{ExprStep::END, ExprStep::ADD, 0, a.at, a.k};
    switch (a.kind) {
      case ExprOp::LOCAL:
        s.kind = ExprStep::PUSH_LOCAL;
        break;
      case ExprOp::GLOBAL:
        s.kind = ExprStep::PUSH_GLOBAL;
        break;
      case ExprOp::IMM:
        s.kind = ExprStep::PUSH_IMM;
        break;
      case ExprOp::BINOP: {
        s.kind = ExprStep::WITH_STACK;
        if (n > 0 && p.steps[n - 1].kind <= ExprStep::PUSH_IMM) {
          // The operand pushed just before: read in the operator's step.
          const ExprStep pushed = p.steps[--n];
          p.steps[n] = pushed;
          p.steps[n].kind =
              static_cast<ExprStep::Kind>(pushed.kind - ExprStep::PUSH_LOCAL + ExprStep::WITH_LOCAL);
        }
        ExprStep& w = p.steps[n];
        w.op = a.op == int_path::ADD   ? ExprStep::ADD
               : a.op == int_path::SUB ? ExprStep::SUB
               : a.op == int_path::MUL ? ExprStep::MUL
               : a.op == int_path::AND ? ExprStep::AND
               : a.op == int_path::OR  ? ExprStep::OR
                                       : ExprStep::RELATION;
        if (w.op == ExprStep::RELATION) w.truth_mask |= relation_orders(a.op);
        break;
      }
      case ExprOp::UNARY:
        s.kind = a.op == int_path::NEG ? ExprStep::NEG : ExprStep::NOT;
        break;
      case ExprOp::MOD_K:
        s.kind = ExprStep::MOD_K;
        break;
      case ExprOp::DIV_K:
        s.kind = ExprStep::DIV_K;
        break;
      case ExprOp::SHIFT_K:
        s.kind = a.op == int_path::TSHL ? ExprStep::TSHL_K : ExprStep::TSHR_K;
        break;
    }
    ++n;
  }
  p.steps[n] = ExprStep{ExprStep::END, ExprStep::ADD, 0, 0, 0};
  p.affine_mod = is_affine_mod(p);
}

namespace {

// ---- Finding the fused runs -----------------------------------------------------------

// How a fused run takes its immediate operand c: IMM_STEP when an ADD or SUB adds a plain
// +1 or -1 (the trit step), IMM_PLAIN for another plain integer, IMM_CELL when the cell
// itself must be read each time. The value goes into k.
int32_t immediate_mode(int op, const Cube& c, int64_t& k) {
  if (!int_path::plain_immediate(c, k)) return IMM_CELL;
  bool step = (op == int_path::ADD || op == int_path::SUB) && (k == 1 || k == -1);
  return step ? IMM_STEP : IMM_PLAIN;
}

// An immediate as MOD and the trit shifts read it: any valid integer cube but a float, whatever
// its type, string handles included.
bool integer_immediate(const Cube& c, int64_t& k) { return !tfloat_is_float(c) && cube_valid_int(c, k); }

void set_run(RunMark& e, uint8_t super, int32_t span) {
  e.super = super;
  e.span = static_cast<uint8_t>(span);
}

// DUP, a store of the copy into a global or a frame cell, then [t] JMPIF or JMPIFN at j: the
// cells it takes (0 when it is not there), the store's address or slot, and the branch.
struct StoreBranch {
  int32_t cells = 0;
  int32_t store = 0;
  bool local = false;
  int32_t target = 0;
  int op = 0;
};

// A run's kept truth and its branch: the store (d, local) and the jump (c, branch_op).
void keep_store_branch(RunMark& e, const StoreBranch& sb) {
  e.c = sb.target;
  e.d = sb.store;
  e.local = sb.local ? 1 : 0;
  e.branch_op = static_cast<uint16_t>(sb.op);
}

// Two fused global loads, INDEX, then up to two fused stores each read back by a fused load.
bool match_globals_index_stores(const RunMatcher& m, int32_t i, RunMark& e) {
  if (!m.fused_at(i, STEP_FUSE_LOAD) || !m.fused_at(i + 2, STEP_FUSE_LOAD) ||
      !m.opcode_at(i + 4, op_num(Op::INDEX)))
    return false;
  e.a = m.addr_of(i);
  e.b = m.addr_of(i + 2);
  int32_t j = i + 5, pairs = 0;
  for (int32_t* at : {&e.c, &e.d}) {
    if (!m.fused_at(j, STEP_FUSE_STORE) || !m.fused_at(j + 2, STEP_FUSE_LOAD) ||
        m.addr_of(j) != m.addr_of(j + 2))
      break;
    *at = m.addr_of(j);
    ++pairs;
    j += 4;
  }
  e.super_op = static_cast<uint16_t>(pairs);
  set_run(e, SUPER_GLOBALS_INDEX_STORES, j - i);
  return true;
}

// Two fused global loads, the map and the key, then HASH_HAS through MACRO, HASH_GET, or the
// same two loads again, HASH_GET, [k] ADD or SUB and HASH_SET POP.
bool match_globals_map(const RunMatcher& m, int32_t i, RunMark& e) {
  if (!m.fused_at(i, STEP_FUSE_LOAD) || !m.fused_at(i + 2, STEP_FUSE_LOAD)) return false;
  const RunMark none = e;
  e.a = m.addr_of(i);
  e.b = m.addr_of(i + 2);
  int64_t n;
  if (m.push_at(i + 4) && m.opcode_at(i + 5, op_num(Op::MACRO)) && cube_valid_int(m.cell(i + 4), n) &&
      n == op_num(Op::HASH_HAS)) {
    set_run(e, SUPER_GLOBALS_MAP_HAS, 6);
    return true;
  }
  const bool again = m.fused_at(i + 4, STEP_FUSE_LOAD) && m.fused_at(i + 6, STEP_FUSE_LOAD) &&
                     m.addr_of(i + 4) == e.a && m.addr_of(i + 6) == e.b;
  const int op = m.opcode_of(i + 10);
  if (again && m.opcode_at(i + 8, op_num(Op::HASH_GET)) && m.push_at(i + 9) &&
      (op == int_path::ADD || op == int_path::SUB) && int_path::plain_immediate(m.cell(i + 9), e.k) &&
      m.opcode_at(i + 11, op_num(Op::HASH_SET)) && m.opcode_at(i + 12, op_num(Op::POP))) {
    e.super_op = static_cast<uint16_t>(op);
    set_run(e, SUPER_GLOBALS_MAP_UPDATE, 13);
    return true;
  }
  if (!m.opcode_at(i + 4, op_num(Op::HASH_GET))) {
    e = none;
    return false;
  }
  set_run(e, SUPER_GLOBALS_MAP_GET, 5);
  return true;
}

StoreBranch store_branch_at(const RunMatcher& m, int32_t j);
uint8_t local_path_of(int op, int64_t k, uint8_t& mask);

// The global map's HAS, then a relation with a plain immediate whose truth is kept and
// branched on: `if (has(m, w) > 0)` as it compiles.
bool match_globals_map_test(const RunMatcher& m, int32_t i, RunMark& e) {
  RunMark has;
  if (!match_globals_map(m, i, has) || has.super != SUPER_GLOBALS_MAP_HAS) return false;
  const int32_t j = i + has.span;
  const int op = m.opcode_of(j + 1);
  int64_t k;
  StoreBranch sb;
  if (!m.push_at(j) || !is_relation(op) || !int_path::plain_immediate(m.cell(j), k) ||
      (sb = store_branch_at(m, j + 2)).cells == 0)
    return false;
  e = has;
  e.k = k;
  e.super_op = static_cast<uint16_t>(op);
  local_path_of(op, k, e.truth_mask);
  keep_store_branch(e, sb);
  set_run(e, SUPER_GLOBALS_MAP_TEST, j + 2 + sb.cells - i);
  return true;
}

bool leave_ret_at(const RunMatcher& m, int32_t j);

// A global returned, or an array in a global indexed by a local and the element pushed or
// returned: the last cells of a small function.
bool match_global_return(const RunMatcher& m, int32_t i, RunMark& e) {
  int32_t s = 0;
  if (leave_ret_at(m, i + 2)) {
    set_run(e, SUPER_GLOBAL_LEAVE_RET, 4);
    return true;
  }
  const int32_t load = m.local_access_at(i + 2, op_num(Op::LOAD), s);
  if (load == 0 || !m.opcode_at(i + 2 + load, op_num(Op::INDEX))) return false;
  e.b = s;
  e.d = leave_ret_at(m, i + 3 + load) ? 1 : 0;
  set_run(e, SUPER_GLOBAL_INDEX, 3 + load + 2 * e.d);
  return true;
}

// The runs that start with two fused global loads.
bool match_globals(const RunMatcher& m, int32_t i, RunMark& e) {
  if (!m.fused_at(i, STEP_FUSE_LOAD)) return false;
  e.a = m.addr_of(i);
  if (m.fused_at(i + 2, STEP_FUSE_LOAD)) {
    int op = m.opcode_of(i + 4);
    e.b = m.addr_of(i + 2);
    if (is_relation(op) && m.push_at(i + 5) && is_branch(m.opcode_of(i + 6))) {
      e.super_op = static_cast<uint16_t>(op);
      e.c = m.target_of(i + 5);
      e.k = m.opcode_of(i + 6);
      set_run(e, SUPER_GLOBALS_REL_BRANCH, 7);
      return true;
    }
    if (!is_binop(op)) return false;
    e.super_op = static_cast<uint16_t>(op);
    if (m.fused_at(i + 5, STEP_FUSE_STORE)) {
      e.c = m.addr_of(i + 5);
      set_run(e, SUPER_GLOBALS_OP_STORE, 7);
    } else if (op == op_num(Op::ADD) && m.opcode_at(i + 5, op_num(Op::LOAD))) {
      set_run(e, SUPER_GLOBALS_ADD_LOAD, 6);
    } else {
      set_run(e, SUPER_GLOBALS_OP, 5);
    }
    return true;
  }
  int op = m.opcode_of(i + 3);
  if (m.push_at(i + 2) && is_binop(op) && m.fused_at(i + 4, STEP_FUSE_STORE)) {
    e.super_op = static_cast<uint16_t>(op);
    e.c = m.addr_of(i + 4);
    e.b = immediate_mode(op, m.cell(i + 2), e.k);
    set_run(e, SUPER_GLOBAL_IMM_STORE, 6);
    return true;
  }
  return match_global_return(m, i, e);
}

StoreBranch store_branch_at(const RunMatcher& m, int32_t j) {
  StoreBranch sb;
  if (!m.opcode_at(j, op_num(Op::DUP))) return sb;
  int32_t store = 0, s = 0;
  if (m.fused_at(j + 1, STEP_FUSE_STORE)) {
    store = 2;
    sb.store = m.addr_of(j + 1);
  } else if ((store = m.local_access_at(j + 1, op_num(Op::STORE), s)) != 0) {
    sb.store = s;
    sb.local = true;
  } else {
    return sb;
  }
  int32_t t = j + 1 + store;
  if (!m.push_at(t) || !is_branch(m.opcode_of(t + 1))) return sb;
  sb.target = m.target_of(t);
  sb.op = m.opcode_of(t + 1);
  sb.cells = t + 2 - j;
  return sb;
}

bool match_dup_store_branch(const RunMatcher& m, int32_t i, RunMark& e) {
  StoreBranch sb = store_branch_at(m, i);
  if (sb.cells == 0) return false;
  e.a = sb.target;
  e.b = sb.store;
  e.c = sb.local ? 1 : 0;
  e.super_op = static_cast<uint16_t>(sb.op);
  set_run(e, SUPER_DUP_STORE_BRANCH, sb.cells);
  return true;
}

// How a local against the plain immediate k is computed; a relation's answers for the orders
// -1, 0 and +1 go into bits 0, 1 and 2 of mask.
uint8_t local_path_of(int op, int64_t k, uint8_t& mask) {
  if (is_relation(op)) {
    mask = relation_orders(op);
    return LOCAL_PATH_ORDER;
  }
  bool small = k != 0 && k >= -2 && k <= 2;
  return (op == int_path::ADD || op == int_path::SUB) && small ? LOCAL_PATH_STEPS : LOCAL_PATH_VALUE;
}

// A local load of c cells at i, then [k] OP with a plain immediate, and what follows it.
bool match_local_imm(const RunMatcher& m, int32_t i, int32_t c, RunMark& e) {
  int32_t j = i + c;
  int op = m.opcode_of(j + 1);
  if (!m.push_at(j) || !is_binop(op) || immediate_mode(op, m.cell(j), e.k) == IMM_CELL) return false;
  e.super_op = static_cast<uint16_t>(op);
  e.b = j;
  e.local_path = local_path_of(op, e.k, e.truth_mask);
  j += 2;
  StoreBranch sb;
  if (m.push_at(j) && m.opcode_at(j + 1, op_num(Op::CALL))) {
    e.c = m.target_of(j);
    set_run(e, SUPER_LOCAL_IMM_CALL, j + 2 - i);
  } else if (is_relation(op) && m.push_at(j) && is_branch(m.opcode_of(j + 1))) {
    e.c = m.target_of(j);
    e.branch_op = static_cast<uint16_t>(m.opcode_of(j + 1));
    set_run(e, SUPER_LOCAL_IMM_BRANCH, j + 2 - i);
  } else if ((sb = store_branch_at(m, j)).cells != 0) {
    keep_store_branch(e, sb);
    set_run(e, SUPER_LOCAL_IMM_STORE_BRANCH, j + sb.cells - i);
  } else if (int32_t s = 0, store = m.local_access_at(j, op_num(Op::STORE), s); store != 0) {
    e.d = s;
    set_run(e, SUPER_LOCAL_IMM_STORE, j + store - i);
  } else {
    set_run(e, SUPER_LOCAL_IMM, j - i);
  }
  return true;
}

bool leave_ret_at(const RunMatcher& m, int32_t j) {
  return m.opcode_at(j, op_num(Op::FRAME_LEAVE)) && m.opcode_at(j + 1, op_num(Op::RET));
}

// The runs that start with a pushed data cell.
bool match_pushed(const RunMatcher& m, int32_t i, RunMark& e) {
  if (!m.push_at(i)) return false;
  int op = m.opcode_of(i + 1);
  e.a = m.target_of(i);
  int32_t s = 0, store = 0;
  StoreBranch sb;
  if (is_binop(op)) {
    e.super_op = static_cast<uint16_t>(op);
    e.b = immediate_mode(op, m.cell(i), e.k);
    set_run(e, SUPER_IMM_OP, 2);
    // The value kept and branched on (a test of a call's result).
    if ((sb = store_branch_at(m, i + 2)).cells != 0) {
      keep_store_branch(e, sb);
      set_run(e, SUPER_IMM_OP_STORE_BRANCH, 2 + sb.cells);
    }
  } else if (op == op_num(Op::DIV) && int_path::plain_immediate(m.cell(i), e.k) && e.k != 0) {
    set_run(e, SUPER_IMM_DIV, 2);
  } else if (op == int_path::MOD && integer_immediate(m.cell(i), e.k) && e.k != 0) {
    // Stored into a local when one follows (a call's result taken modulo).
    store = m.local_access_at(i + 2, op_num(Op::STORE), s);
    e.d = s;
    set_run(e, store ? SUPER_IMM_MOD_STORE : SUPER_IMM_MOD, 2 + store);
  } else if ((op == int_path::TSHL || op == int_path::TSHR) && integer_immediate(m.cell(i), e.k)) {
    e.super_op = static_cast<uint16_t>(op);
    set_run(e, SUPER_IMM_SHIFT, 2);
  } else if (op == op_num(Op::JMP)) {
    set_run(e, SUPER_JMP, 2);
  } else if (is_branch(op)) {
    e.super_op = static_cast<uint16_t>(op);
    set_run(e, SUPER_BRANCH, 2);
  } else if (op == op_num(Op::CALL)) {
    set_run(e, SUPER_CALL, 2);
  } else if (int64_t n;
             op == op_num(Op::MACRO) && cube_valid_int(m.cell(i), n) && n == op_num(Op::HASH_HAS)) {
    set_run(e, SUPER_MAP_HAS, 2);
  } else if (leave_ret_at(m, i + 1)) {
    set_run(e, SUPER_IMM_LEAVE_RET, 3);
  } else if (op == op_num(Op::FRAME_ENTER)) {
    int32_t s = 0, store = m.local_access_at(i + 2, op_num(Op::STORE), s);
    e.k = cube_to_int(m.cell(i));
    e.a = s;
    set_run(e, store ? SUPER_ENTER_STORE : SUPER_FRAME_ENTER, 2 + store);
  } else {
    return false;
  }
  return true;
}

// Local loads from i up to [t] CALL, at most CALL_ARGS_MAX of them: a call whose arguments
// are locals.
bool match_locals_call(const RunMatcher& m, int32_t i, int32_t first, RunMark& e) {
  int32_t j = i, args = 0, s = 0, cells = 0;
  for (; (cells = m.local_access_at(j, op_num(Op::LOAD), s)) != 0; j += cells)
    if (++args > CALL_ARGS_MAX) return false;
  if (!m.push_at(j) || !m.opcode_at(j + 1, op_num(Op::CALL))) return false;
  e.b = args;
  e.c = m.target_of(j);
  e.d = first;
  set_run(e, SUPER_LOCALS_CALL, j + 2 - i);
  return true;
}

// Two local loads from i, a relation of them, and the truth kept and branched on.
bool match_locals_rel_store_branch(const RunMatcher& m, int32_t i, int32_t first, RunMark& e) {
  int32_t s = 0, second = m.local_access_at(i + first, op_num(Op::LOAD), s);
  if (second == 0) return false;
  const int32_t j = i + first + second;
  const int op = m.opcode_of(j);
  StoreBranch sb;
  if (!is_relation(op) || (sb = store_branch_at(m, j + 1)).cells == 0) return false;
  e.b = s;
  e.super_op = static_cast<uint16_t>(op);
  keep_store_branch(e, sb);
  set_run(e, SUPER_LOCALS_REL_STORE_BRANCH, j + 1 + sb.cells - i);
  return true;
}

// A local load at i, then a key pushed and HASH_GET: a field of the struct in that local.
bool match_field_get(const RunMatcher& m, int32_t i, int32_t first, RunMark& e) {
  const int32_t j = i + first;
  if (!m.push_at(j) || !m.opcode_at(j + 1, op_num(Op::HASH_GET))) return false;
  const int hash = map_field_hash(m.cell(j));
  if (hash < 0) return false;
  e.b = hash;
  e.c = first;
  const int op = m.opcode_of(j + 2);
  int32_t other = 0, local = 0;
  if (is_binop(op)) {
    e.super_op = static_cast<uint16_t>(op);
    set_run(e, SUPER_FIELD_OP, first + 3);
  } else if ((local = m.local_access_at(j + 2, op_num(Op::LOAD), other)) != 0 &&
             is_binop(m.opcode_of(j + 2 + local))) {
    e.super_op = static_cast<uint16_t>(m.opcode_of(j + 2 + local));
    e.d = other;
    set_run(e, SUPER_FIELD_LOCAL_OP, first + 3 + local);
  } else if (m.push_at(j + 2) && is_binop(m.opcode_of(j + 3)) &&
             int_path::plain_immediate(m.cell(j + 2), e.k)) {
    e.super_op = static_cast<uint16_t>(m.opcode_of(j + 3));
    set_run(e, SUPER_FIELD_IMM_OP, first + 4);
  } else {
    set_run(e, SUPER_FIELD_GET, first + 2);
  }
  return true;
}

// A local load at j and a key pushed whose walk may stop at its home slot: the cells they take
// (0 when they are not there) and the field they name.
int32_t field_key_at(const RunMatcher& m, int32_t j, FieldRef& f) {
  int32_t cells = m.local_access_at(j, op_num(Op::LOAD), f.slot);
  if (cells == 0 || !m.push_at(j + cells) || (f.hash = map_field_hash(m.cell(j + cells))) < 0) return 0;
  f.key_at = j + cells;
  return cells + 1;
}
// The same followed by HASH_GET: a field read.
int32_t field_read_at(const RunMatcher& m, int32_t j, FieldRef& f) {
  const int32_t cells = field_key_at(m, j, f);
  return cells != 0 && m.opcode_at(j + cells, op_num(Op::HASH_GET)) ? cells + 1 : 0;
}

// Whether two field reads name one field: one local and keys of the same value.
bool same_field(const RunMatcher& m, const FieldRef& a, const FieldRef& b) {
  return a.slot == b.slot && a.hash == b.hash &&
         memcmp(m.cell(a.key_at).t, m.cell(b.key_at).t, VALUE_TRITS) == 0;
}

// A field assignment at i: the target's local and key, a field read, then another field read
// and an operator or a plain immediate and an operator (or the immediate before the field
// read), then HASH_SET POP.
bool match_field_store(const RunMatcher& m, int32_t i, RunMark& e) {
  FieldStorePlan p{};
  int32_t j = i, cells;
  if ((cells = field_key_at(m, j, p.target)) == 0) return false;
  j += cells;
  p.k_first = m.push_at(j) && int_path::plain_immediate(m.cell(j), p.k);
  if (p.k_first) ++j;
  if ((cells = field_read_at(m, j, p.first)) == 0) return false;
  j += cells;
  if (!p.k_first && (cells = field_read_at(m, j, p.second)) != 0) {
    p.two_fields = true;
    j += cells;
  } else if (!p.k_first) {
    if (!m.push_at(j) || !int_path::plain_immediate(m.cell(j), p.k)) return false;
    j += 1;
  }
  const int op = m.opcode_of(j);
  if (!is_binop(op) || !m.opcode_at(j + 1, op_num(Op::HASH_SET)) || !m.opcode_at(j + 2, op_num(Op::POP)))
    return false;
  p.op = static_cast<uint16_t>(op);
  p.first_is_target = same_field(m, p.target, p.first);
  e.c = static_cast<int32_t>(field_store_plans.size());
  field_store_plans.push_back(p);
  set_run(e, SUPER_FIELD_STORE, j + 3 - i);
  return true;
}

// A field read at j, then a plain immediate or a local load and a relation: the cells it
// takes, 0 when it is not there.
int32_t field_relation_at(const RunMatcher& m, int32_t j, FieldRelation& r) {
  int32_t cells = field_read_at(m, j, r.field), local = 0;
  if (cells == 0) return 0;
  j += cells;
  r.imm = m.push_at(j) && int_path::plain_immediate(m.cell(j), r.k);
  if (r.imm)
    local = 1;
  else if ((local = m.local_access_at(j, op_num(Op::LOAD), r.local)) == 0)
    return 0;
  const int op = m.opcode_of(j + local);
  if (!is_relation(op)) return 0;
  r.op = static_cast<uint16_t>(op);
  return cells + local + 1;
}

// Two field relations at i joined by AND or OR, then the truth kept and branched on or only
// branched on: `if (a.f < 0 || a.f > w)`.
bool match_field_test(const RunMatcher& m, int32_t i, RunMark& e) {
  FieldTestPlan p{};
  int32_t j = i, cells;
  for (FieldRelation& r : p.side) {
    if ((cells = field_relation_at(m, j, r)) == 0) return false;
    j += cells;
  }
  const int op = m.opcode_of(j++);
  if (op != int_path::AND && op != int_path::OR) return false;
  p.truth_op = static_cast<uint16_t>(op);
  p.same_field = same_field(m, p.side[0].field, p.side[1].field);
  StoreBranch sb = store_branch_at(m, j);
  if (sb.cells != 0) {
    p.keep = true;
    p.store_local = sb.local;
    p.store = sb.store;
    j += sb.cells;
  } else if (m.push_at(j) && is_branch(m.opcode_of(j + 1))) {
    sb.target = m.target_of(j);
    sb.op = m.opcode_of(j + 1);
    j += 2;
  } else {
    return false;
  }
  p.target = sb.target;
  p.branch_op = static_cast<uint16_t>(sb.op);
  e.c = static_cast<int32_t>(field_test_plans.size());
  field_test_plans.push_back(p);
  set_run(e, SUPER_FIELD_TEST, j - i);
  return true;
}

bool match_opcode_runs(const RunMatcher& m, int32_t i, RunMark& e) {
  int32_t s = 0, cells = 0;
  if (match_field_store(m, i, e) || match_field_test(m, i, e)) return true;
  if ((cells = m.local_access_at(i, op_num(Op::LOAD), s)) != 0) {
    e.a = s;
    if (match_field_get(m, i, cells, e) || match_local_imm(m, i, cells, e) ||
        match_locals_call(m, i, cells, e) || match_locals_rel_store_branch(m, i, cells, e))
      return true;
    bool leave = leave_ret_at(m, i + cells);
    set_run(e, leave ? SUPER_LOCAL_LEAVE_RET : SUPER_LOCAL_LOAD, cells + (leave ? 2 : 0));
    return true;
  }
  if ((cells = m.local_access_at(i, op_num(Op::STORE), s)) != 0) {
    e.a = s;
    set_run(e, SUPER_LOCAL_STORE, cells);
    return true;
  }
  int op = m.opcode_of(i);
  if (is_relation(op) && m.push_at(i + 1) && is_branch(m.opcode_of(i + 2))) {
    e.super_op = static_cast<uint16_t>(op);
    e.a = m.target_of(i + 1);
    e.b = m.opcode_of(i + 2);
    set_run(e, SUPER_REL_BRANCH, 3);
    return true;
  }
  if (op == op_num(Op::SWAP) && m.opcode_at(i + 1, op_num(Op::STORE))) {
    set_run(e, SUPER_SWAP_STORE, 2);
    return true;
  }
  if (leave_ret_at(m, i)) {
    set_run(e, SUPER_LEAVE_RET, 2);
    return true;
  }
  if (op == op_num(Op::HASH_SET) && m.opcode_at(i + 1, op_num(Op::POP))) {
    set_run(e, SUPER_MAP_SET_POP, 2);
    return true;
  }
  // The one-cell runs of opcodes whose bodies the loop would otherwise call.
  const uint8_t single = op == int_path::NEG || op == int_path::NOT  ? SUPER_UNARY_OP
                         : op == int_path::AND || op == int_path::OR ? SUPER_TRUTH_OP
                         : op == op_num(Op::INDEX)                   ? SUPER_INDEX
                         : op == op_num(Op::HASH_GET)                ? SUPER_MAP_GET
                                                                     : SUPER_NONE;
  if (single != SUPER_NONE) {
    e.super_op = static_cast<uint16_t>(op);
    set_run(e, single, 1);
    return true;
  }
  if (is_binop(op)) {
    e.super_op = static_cast<uint16_t>(op);
    bool leave = leave_ret_at(m, i + 1);
    set_run(e, leave ? SUPER_STACK_OP_LEAVE_RET : SUPER_STACK_OP, leave ? 3 : 1);
    return true;
  }
  return false;
}

// The step of a statement's value at j, its cells into cells; false at a cell that is none.
// depth: the values pushed so far, which an operator needs.
bool expr_step_at(const RunMatcher& m, int32_t j, int32_t depth, ExprOp& a, int32_t& cells) {
  int32_t s = 0;
  int64_t k = 0;
  const int op = m.opcode_of(j), next = m.opcode_of(j + 1);
  if ((cells = m.local_access_at(j, op_num(Op::LOAD), s)) != 0) {
    a = {ExprOp::LOCAL, 0, s, 0};
  } else if (m.fused_at(j, STEP_FUSE_LOAD)) {
    a = {ExprOp::GLOBAL, 0, m.addr_of(j), 0};
    cells = 2;
  } else if (m.push_at(j) && depth >= 1 && next == int_path::MOD && integer_immediate(m.cell(j), k) &&
             k != 0) {
    a = {ExprOp::MOD_K, 0, 0, k};
    cells = 2;
  } else if (m.push_at(j) && depth >= 1 && (next == int_path::TSHL || next == int_path::TSHR) &&
             integer_immediate(m.cell(j), k)) {
    a = {ExprOp::SHIFT_K, static_cast<uint16_t>(next), 0, k};
    cells = 2;
  } else if (m.push_at(j) && depth >= 1 && next == op_num(Op::DIV) &&
             int_path::plain_immediate(m.cell(j), k) && k != 0) {
    a = {ExprOp::DIV_K, 0, 0, k};
    cells = 2;
  } else if (m.push_at(j) && int_path::plain_immediate(m.cell(j), k)) {
    a = {ExprOp::IMM, 0, 0, k};
    cells = 1;
  } else if (depth >= 2 && (op == int_path::ADD || op == int_path::SUB || op == int_path::MUL ||
                            is_relation(op) || op == int_path::AND || op == int_path::OR)) {
    a = {ExprOp::BINOP, static_cast<uint16_t>(op), 0, 0};
    cells = 1;
  } else if (depth >= 1 && (op == int_path::NEG || op == int_path::NOT)) {
    a = {ExprOp::UNARY, static_cast<uint16_t>(op), 0, 0};
    cells = 1;
  } else {
    return false;
  }
  return true;
}

// A statement run that only tests a global against an immediate and keeps the truth: the fast
// loop orders the global's cube against the immediate's cell (at i + 2, its value k) as the
// relation's body does, the stored truth's cell in d. The other tiers read the plan alone.
void mark_order_test(int32_t i, const ExprPlan& p, RunMark& e) {
  if (p.len != 3 || !p.branch_op || p.code[0].kind != ExprOp::GLOBAL || p.code[1].kind != ExprOp::IMM ||
      p.code[2].kind != ExprOp::BINOP || !is_relation(p.code[2].op))
    return;
  e.local_path = LOCAL_PATH_ORDER;
  local_path_of(p.code[2].op, 0, e.truth_mask);
  e.a = p.code[0].at;
  e.b = i + 2;
  e.k = p.code[1].k;
  e.d = p.store;
  e.local = p.local ? 1 : 0;
  e.branch_op = p.branch_op;
}

// A statement run from i: its value computed by two or more operators, then stored, or kept
// and branched on. Shorter computations keep the runs of their own shapes (a callee's test among
// them, which the call plans look for), but for a test of a global, which has none.
bool match_expr_store(const RunMatcher& m, int32_t i, RunMark& e) {
  ExprPlan p{};
  int32_t j = i, depth = 0, ops = 0, cells = 0, s = 0;
  ExprOp a{};
  while (expr_step_at(m, j, depth, a, cells)) {
    if (p.len == EXPR_CODE_MAX) return false;
    p.code[p.len++] = a;
    const bool pushes = a.kind == ExprOp::LOCAL || a.kind == ExprOp::GLOBAL || a.kind == ExprOp::IMM;
    depth += pushes ? 1 : a.kind == ExprOp::BINOP ? -1 : 0;
    ops += pushes || a.kind == ExprOp::UNARY ? 0 : 1;
    p.depth = std::max(p.depth, depth);
    // An immediate operand is pushed above the value it applies to.
    if (a.kind == ExprOp::MOD_K || a.kind == ExprOp::SHIFT_K || a.kind == ExprOp::DIV_K)
      p.depth = std::max(p.depth, depth + 1);
    if (p.depth > EXPR_VALUES_MAX) return false;
    j += cells;
  }
  if (depth != 1 || ops < 1) return false;
  const StoreBranch sb = store_branch_at(m, j);
  if (sb.cells != 0) {
    if (ops < 2 && p.code[0].kind != ExprOp::GLOBAL) return false;
    p.store = sb.store;
    p.local = sb.local;
    p.branch_op = static_cast<uint16_t>(sb.op);
    p.target = sb.target;
    cells = sb.cells;
    // The copy, then LOAD_FP and the slot above it.
    p.depth = std::max(p.depth, 4);
  } else if (ops < 2) {
    return false;
  } else if (m.fused_at(j, STEP_FUSE_STORE)) {
    p.store = m.addr_of(j);
    cells = 2;
  } else if ((cells = m.local_access_at(j, op_num(Op::STORE), s)) != 0) {
    p.store = s;
    p.local = true;
    // LOAD_FP and the slot are pushed above the value.
    p.depth = std::max(p.depth, 3);
  } else {
    return false;
  }
  const int32_t span = j + cells - i;
  if (span > UINT8_MAX) return false;
  mark_order_test(i, p, e);
  expr_steps_of(p);
  e.c = static_cast<int32_t>(expr_plans.size());
  expr_plans.push_back(p);
  set_run(e, SUPER_EXPR_STORE, span);
  return true;
}

// ADD, then a fused store into a global: `w = a + b` of two values just computed.
bool match_add_store(const RunMatcher& m, int32_t i, RunMark& e) {
  if (!m.opcode_at(i, op_num(Op::ADD)) || !m.fused_at(i + 1, STEP_FUSE_STORE)) return false;
  e.super_op = static_cast<uint16_t>(int_path::ADD);
  e.a = m.addr_of(i + 1);
  set_run(e, SUPER_ADD_STORE, 3);
  return true;
}

// [k] MOD, then a relation with a plain immediate whose truth is kept and branched on.
bool match_imm_mod_test(const RunMatcher& m, int32_t i, RunMark& e) {
  const int op = m.opcode_of(i + 3);
  int64_t k, b;
  StoreBranch sb;
  if (!m.push_at(i) || !m.opcode_at(i + 1, int_path::MOD) || !integer_immediate(m.cell(i), k) || k == 0 ||
      !m.push_at(i + 2) || !is_relation(op) || !int_path::plain_immediate(m.cell(i + 2), b) ||
      (sb = store_branch_at(m, i + 4)).cells == 0)
    return false;
  e.k = k;
  e.b = static_cast<int32_t>(b);
  e.super_op = static_cast<uint16_t>(op);
  local_path_of(op, b, e.truth_mask);
  keep_store_branch(e, sb);
  set_run(e, SUPER_IMM_MOD_TEST, 4 + sb.cells);
  return true;
}

// An immediate pushed just before [t] CALL: a method's argument after its receiver.
bool match_imm_call(const RunMatcher& m, int32_t i, RunMark& e) {
  if (!m.push_at(i) || !m.push_at(i + 1) || !m.opcode_at(i + 2, op_num(Op::CALL))) return false;
  e.a = m.target_of(i + 1);
  set_run(e, SUPER_IMM_CALL, 3);
  return true;
}

void find_run(const RunMatcher& m, int32_t i, RunMark& e) {
#define FUSED_FINDER(fn) \
  if (fn(m, i, e)) return;
#include "engine/fast/fused_runs.def"
}

// Every run's finder is asked (a finder or a pass of the list, or the region tier's marks),
// and every finder asked marks a run: a row naming no finder of the list fails to compile.
constexpr const char* asked[] = {
#define FUSED_FINDER(fn) #fn,
#define FUSED_PASS(fn) #fn,
#include "engine/fast/fused_runs.def"
    "region_build"};
constexpr const char* marked_by[] = {
#define FUSED_RUN(name, finder, ...) #finder,
#include "engine/fast/fused_runs.def"
};
template <size_t N>
constexpr bool listed(std::string_view name, const char* const (&names)[N]) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}
constexpr bool finders_agree() {
  return std::all_of(std::begin(marked_by), std::end(marked_by), [](auto f) { return listed(f, asked); }) &&
         std::all_of(std::begin(asked), std::end(asked), [](auto f) { return listed(f, marked_by); });
}
static_assert(finders_agree(), "a fused run's finder is not asked, or a finder marks no run");

}  // namespace

// A global stepped by one just before a jump back to a head that tests it, the body reading an
// array's element by it: the step runs on through the jump, the test and the element read.
void mark_loop_steps(std::vector<RunMark>& runs) {
  const auto n = static_cast<int32_t>(runs.size());
  for (int32_t i = 0; i + 6 < n; ++i) {
    RunMark& e = runs[static_cast<size_t>(i)];
    if (e.super != SUPER_GLOBAL_IMM_STORE || e.b != IMM_STEP || e.a != e.c) continue;
    const RunMark& jmp = runs[static_cast<size_t>(i + e.span)];
    if (jmp.super != SUPER_JMP || jmp.a <= 0 || jmp.a >= n) continue;
    const RunMark& head = runs[static_cast<size_t>(jmp.a)];
    const int32_t body = jmp.a + head.span;
    if (head.super != SUPER_GLOBALS_REL_BRANCH || head.a != e.a || body >= n) continue;
    // Only a for-each loop's: elsewhere the integer carried saves no more than the chain costs.
    const RunMark& element = runs[static_cast<size_t>(body)];
    if (element.super != SUPER_GLOBALS_INDEX_STORES || element.b != e.a) continue;
    e.super = SUPER_LOOP_STEP;
    e.d = jmp.a;
  }
}

std::vector<RunMark> find_fused_runs(const TierView& v) {
  const RunMatcher m{v.table, v.cells, v.len};
  expr_plans.clear();
  field_store_plans.clear();
  field_test_plans.clear();
  std::vector<RunMark> runs(static_cast<size_t>(v.len > 0 ? v.len : 0));
  for (int32_t i = 0; i < v.len; ++i) find_run(m, i, runs[static_cast<size_t>(i)]);
#define FUSED_PASS(fn) fn(runs);
#include "engine/fast/fused_runs.def"
  return runs;
}

}  // namespace fused
