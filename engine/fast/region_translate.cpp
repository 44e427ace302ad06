// Region translation: a loop's cells into register code, the symbolic stack's values as
// registers; the opcodes a region runs from their bodies.
#include "engine/fast/region_translator.h"

namespace region_code {

void Translator::copy_stacked_below(size_t takes) {
  for (size_t k = 0; k + takes < st.size(); ++k) {
    if (st[k] >= REG_CONST) continue;
    const int32_t t = temp(is_float(st[k]));
    copy(t, st[k]);
    st[k] = t;
  }
  sums.clear();
}

void Translator::keep_stacked(int32_t v) {
  for (int32_t& r : st) {
    if (r != v) continue;
    int32_t t = temp(is_float(v));
    copy(t, v);
    r = t;
  }
}

void Translator::store_var(int32_t v, int32_t src, uint32_t own) {
  if (v < REG_CONST) {
    if (is_float(src) != static_cast<bool>(var_float[v])) {
      if (kind_conflict < 0) kind_conflict = v;
      if (!var_float[v]) float_stores.push_back(v);
      why = "a variable stored with the other kind";
    }
    g.vars[v].written = true;
  }
  keep_stacked(v);
  forget_sums_of(v);
  // The value just computed goes straight into the variable when nothing else holds it.
  if (!g.code.empty() && src >= REG_TEMP && g.code.back().dst == src && pending == 0) {
    Insn& last = g.code.back();
    if (op_info(last.op).direct) {
      // Copies of the value still on the stack now name the variable: a later store to it
      // copies them first.
      last.dst = v;
      last.cells += own;
      std::replace(st.begin(), st.end(), src, v);
      for (Sum& sum : sums)
        if (sum.r == src) sum.r = v;
      return;
    }
  }
  copy(v, src, own);
}

bool Translator::constant_cell(int32_t i, int32_t& r) {
  int64_t k;
  if (tfloat_is_float(prog[i]) && float_reg_of(prog[i], k)) {
    r = constant(k, true);
    return true;
  }
  if (!plain_int(prog[i], k)) return false;
  r = constant(k);
  return true;
}

void Translator::find_targets() {
  is_target.assign(end - lo, 0);
  for (int32_t j = lo; j < end; ++j) {
    if (!jump_unit_at(j)) continue;
    int32_t t = low32(cube_to_int(prog[j]));
    if (inside(t)) is_target[rel_cell(t)] = 1;
  }
}

bool Translator::relation(int32_t i, int rel, int32_t& i_next) {
  if (need(2) && (is_float(st[st.size() - 2]) || is_float(st.back()))) return float_op(i, R_FSET, rel);
  int32_t ab[2];
  const int32_t s = stub_taking(i, 2, ab);
  if (s < 0) return false;
  const int32_t a = ab[0], b = ab[1];
  // REL [t] JMPIF/JMPIFN with nothing else on the stack: one compare-and-branch.
  if (st.empty() && i + 2 < end && tab[i + 1].step == STEP_PUSH && branch_at(i + 2) &&
      !is_target[rel_cell(i + 1)] && !is_target[rel_cell(i + 2)]) {
    bool when_true = opcode_at(i + 2, op_num(Op::JMPIF));
    Insn& in = emit(branch_op(when_true ? rel : negated(rel)), 3, 0, a, b, s);
    in.rel = op_info(in.op).orders;  // a fused test needs no dispatch on its relation
    jump_to(in, low32(cube_to_int(prog[i + 1])));
    i_next = i + 3;
    return true;
  }
  int32_t t = temp();
  emit(R_SET, 1, t, a, b, s).rel = static_cast<uint8_t>(rel - EQ);
  st.push_back(t);
  i_next = i + 1;
  return true;
}

bool Translator::arith(int32_t i, int op) {
  if (!need(2)) return false;
  int32_t a = st[st.size() - 2], b = st.back();
  if (is_float(a) || is_float(b))
    return float_op(i, op == ADD ? R_FADD : op == SUB ? R_FSUB : op == MUL ? R_FMUL : R_FDIV, 0);
  if (op == ADD) {
    // The same operands gave this sum without leaving (no string, no wrap), and would again:
    // the register holding it stands for this ADD, whose cell the next instruction counts.
    for (const Sum& k : sums)
      if ((k.a == a && k.b == b) || (k.a == b && k.b == a)) {
        // Had the sum joined two strings, this ADD would make a string of its own.
        g.code[k.insn].sum_reused = true;
        st.resize(st.size() - 2);
        st.push_back(k.r);
        ++pending;
        return true;
      }
  }
  const int32_t s = stub_taking(i, 2);
  int32_t t = temp();
  uint8_t code = op == ADD ? R_ADD : op == SUB ? R_SUB : op == MUL ? R_MUL : R_DIV;
  // The sum is the same either way round: a small constant goes second and needs no test.
  if (code == R_ADD && small_constant(a) && !small_constant(b)) std::swap(a, b);
  if (code == R_ADD && small_constant(b)) code = R_ADDK;
  Insn& in = emit(code, 1, t, a, b, s);
  // A callee in place joins no string itself: a way out after it would make the cells join
  // again.
  in.sum_reused = inl != nullptr;
  st.push_back(t);
  if (op == ADD) sums.push_back({a, b, t, g.code.size() - 1});
  return true;
}

bool Translator::float_op(int32_t i, uint8_t code, int rel) {
  int32_t ab[2];
  const int32_t s = stub_taking(i, 2, ab);
  if (s < 0) return false;
  const int32_t t = temp(code != R_FSET);
  Insn& in = emit(code, 1, t, ab[0], ab[1], s);
  in.rel = static_cast<uint8_t>(code == R_FSET ? rel - EQ : 0);
  in.takes = static_cast<uint8_t>(is_float(ab[0]) | is_float(ab[1]) << 1);
  st.push_back(t);
  return true;
}

bool Translator::to_float(int32_t i) { return need(1) && !is_float(st.back()) && to_one(i, R_TOFLT, 1); }

bool Translator::frame_access(int32_t i, int32_t& i_next) {
  int32_t s = 0, cells = 0;
  if (opcode_at(i + 1, op_num(Op::LOAD)) || opcode_at(i + 1, op_num(Op::STORE))) {
    cells = 2;
  } else if (i + 1 < end && slot_cell(i + 1, s) && opcode_at(i + 2, ADD) &&
             (opcode_at(i + 3, op_num(Op::LOAD)) || opcode_at(i + 3, op_num(Op::STORE)))) {
    cells = 4;
  } else {
    return false;
  }
  for (int32_t j = i + 1; j < i + cells; ++j)
    if (is_target[rel_cell(j)]) return false;
  const int32_t v = inl ? local_reg(s) : var(s, true);
  if (opcode_at(i + cells - 1, op_num(Op::LOAD))) {
    pending += static_cast<uint32_t>(cells);
    st.push_back(v);
  } else {
    int32_t src;
    if (!need(1) || !pop(src)) return false;
    if (inl && is_float(src)) return false;  // a callee's frame holds integers only
    store_var(v, src, static_cast<uint32_t>(cells));
  }
  i_next = i + cells;
  return true;
}

bool Translator::jump_unit(int32_t i, int32_t& i_next) {
  int32_t t = low32(cube_to_int(prog[i]));
  if (is_target[rel_cell(i + 1)]) return false;
  if (opcode_at(i + 1, op_num(Op::JMP))) {
    if (!st.empty()) return false;
    Insn& in = emit(R_JMP, 2);
    jump_to(in, t);
  } else {
    int32_t c;
    const int32_t s = stub_taking(i + 1, 1, &c);
    if (s < 0 || !st.empty()) return false;
    jump_to(emit(opcode_at(i + 1, op_num(Op::JMPIF)) ? R_BR_TRUE : R_BR_NOTTRUE, 2, 0, c, 0, s), t);
  }
  i_next = i + 2;
  return true;
}

bool Translator::memory_load(int32_t i) {
  // ADD then LOAD of the sum, the indexed read, is one instruction; its sum's register
  // is the ADD's fresh temporary, never one of its operands.
  const bool indexed = !st.empty() && !g.code.empty() && pending == 0 && st.back() >= REG_TEMP &&
                       g.code.back().dst == st.back() &&
                       (g.code.back().op == R_ADD || g.code.back().op == R_ADDK) &&
                       std::find(st.begin(), st.end() - 1, st.back()) == st.end() - 1;
  if (!indexed) return to_one(i, R_LOADM, 1);
  int32_t a;
  const int32_t s = stub_taking(i, 1, &a);
  if (s < 0) return false;
  Insn& in = g.code.back();
  in.op = R_LOADX;
  in.aux = a;
  in.dst = temp();
  in.exit2 = s;
  in.pre2 = in.cells;
  in.cells += 1;
  st.push_back(in.dst);
  return true;
}

bool Translator::memory_store(int32_t i) {
  int32_t ba[2];
  const int32_t s = stub_taking(i, 2, ba);
  if (s < 0) return false;
  emit(R_STOREM, 1, 0, ba[1], ba[0], s);
  return true;
}

bool Translator::opcode(int32_t i, int32_t& i_next) {
  int op = tab[i].opcode;
  i_next = i + 1;
  if (inl) {
    bool done;
    if (callee_opcode(i, op, done)) return done;
  }
  if (op == ADD || op == SUB || op == MUL || op == op_num(Op::DIV)) return arith(i, op);
  if (int_path::is_relation(op)) return relation(i, op, i_next);
  int32_t a, b;
  switch (op) {
    case op_num(Op::LOAD_FP):
      return frame_access(i, i_next);
    case op_num(Op::DUP):
      if (!need(1)) return false;
      st.push_back(st.back());
      ++pending;
      return true;
    case op_num(Op::SWAP):
      if (!need(2) || !pop(b) || !pop(a)) return false;
      st.push_back(b);
      st.push_back(a);
      ++pending;
      return true;
    case op_num(Op::POP):
      if (!need(1) || !pop(a)) return false;
      ++pending;
      return true;
    case op_num(Op::LOAD):
      return memory_load(i);
    case op_num(Op::MOD):
      return to_one(i, R_MOD, 2);
    case op_num(Op::TSHL):
      if (!to_one(i, R_TSHL, 2)) return false;
      if (const int32_t b = g.code.back().b; b >= REG_CONST && b < REG_TEMP) {
        g.code.back().op = R_TSHLK;
        g.code.back().rel = static_cast<uint8_t>(int_path::shift_places(consts[b - REG_CONST]));
      }
      return true;
    case op_num(Op::TSHR):
      return to_one(i, R_TSHR, 2);
    case op_num(Op::AND):
      return to_one(i, R_AND, 2);
    case op_num(Op::OR):
      return to_one(i, R_OR, 2);
    case op_num(Op::INDEX):  // base i -- v
      return to_one(i, learned_at(g, i) == FLOAT_ELEMENTS ? R_FINDEX : R_INDEX, 2);
    case op_num(Op::LEN):  // x -- n
      return to_one(i, R_LEN, 1);
    case op_num(Op::NEG):
      return to_one(i, R_NEG, 1);
    case op_num(Op::NOT):
      return to_one(i, R_NOT, 1);
    case op_num(Op::HASH_SET):
      return map_store_op(i);
    case op_num(Op::HASH_GET):  // m k -- v
      return to_one(i, R_HASH_GET, 2);
    case op_num(Op::STORE):
      return memory_store(i);
    case op_num(Op::CALL):
      return call_insn(i);
    case op_num(Op::TOFLT):
      return to_float(i);
    default:
      // Opcodes without a body leave everything as it is.
      if (op == op_num(Op::NOP) || op_body(op) == nullptr) {
        ++pending;
        return true;
      }
      return body_call(i, op);
  }
}

bool Translator::body_call(int32_t i, int op) {
  if (inl) return false;  // a callee in place runs no body: it may write any cell
  CallOut c;
  // MACRO's opcode and TUPLE's count are a constant on top, as the compiler pushes them.
  const bool named = op == op_num(Op::MACRO) || op == op_num(Op::TUPLE);
  if (named && (st.empty() || st.back() < REG_CONST || st.back() >= REG_TEMP)) return false;
  const int64_t n = named ? consts[st.back() - REG_CONST] : 0;
  if (op == op_num(Op::MACRO)) {
    if (n == op_num(Op::HASH_HAS)) return map_has(i);
    if (n < 1 || n > OPCODE_MAX || n == op || !call_out_of(static_cast<int>(n), c)) return false;
    ++c.takes;
  } else if (op == op_num(Op::TUPLE)) {
    if (n < 1 || n >= UINT8_MAX) return false;                         // takes counts the values and n
    c = {static_cast<uint8_t>(n + 1), 1, REACH_READS | REACH_WRITES};  // tuple_direct narrows it
  } else if (!call_out_of(op, c)) {
    return false;
  }
  if (!need(c.takes)) return false;  // before the copies: a loop takes no values from below its own
  if (c.reach & REACH_WRITES) copy_stacked_below(c.takes);
  const int32_t s = stub_taking(i, c.takes);
  const int32_t t = temp();
  Insn& in = emit(R_BODY, 1, t, t, t, s);  // the operands are the stub's
  in.aux = op;
  in.rel = c.reach;
  in.takes = c.takes;
  in.leaves = c.leaves;
  if (c.leaves == 1) st.push_back(t);
  return true;
}

bool Translator::holds_inner_loop() const {
  const int32_t own = low32(cube_to_int(prog[end - 2]));
  for (int32_t j = g.head; j + 2 < end; ++j) {
    if (!jump_unit_at(j)) continue;
    const int32_t t = low32(cube_to_int(prog[j]));
    if (t > own && t <= j) return true;
  }
  return false;
}

bool Translator::call_insn(int32_t i) {
  int32_t args;
  // t's own cell just before the CALL, where the fast loop may start the call itself: a
  // push, or a run of [t] CALL; not a loop's head, where the fast loop would enter a region
  // again instead.
  const bool from_push = i - 1 > lo && !is_target[rel_cell(i - 1)] && pending >= 1 &&
                         tab[i - 1].step == STEP_PUSH &&
                         (tab[i - 1].super == SUPER_NONE || tab[i - 1].super == SUPER_CALL);
  const bool by_value = !st.empty() && (st.back() < REG_CONST || st.back() >= REG_TEMP);
  const int64_t found = learned_at(g, i);
  if (by_value) {
    // A function value's callee is known only when it runs: the call takes what the
    // translation holds, or what its callee took when that was wrong (run_call checks).
    args = found >= 0 ? static_cast<int32_t>(found & CALL_ARGS) : static_cast<int32_t>(st.size()) - 1;
    guessed = {i, args};
  } else if (st.empty() || !arguments_of(consts[st.back() - REG_CONST], args)) {
    why = "a call whose callee's arguments it cannot tell";
    return false;
  }
  if (!by_value && inline_call(i, consts[st.back() - REG_CONST], args)) return true;
  if (by_value && found >= CALL_TARGET) {
    // The callee its runs found first, in place while the value holds it: the frame's test
    // asks, and the call is made through the value where it holds another.
    guard = st.back();
    if (inline_call(i, found / CALL_TARGET, args)) return true;
    guard = -1;
  }
  if (holds_inner_loop()) {
    why = "a call in a loop that holds a loop of its own";
    return false;
  }
  const size_t takes = static_cast<size_t>(args) + 1;
  if (!need(takes)) return false;
  copy_stacked_below(takes);
  const int32_t s = stub_taking(i, takes);
  const int32_t t = temp(found >= 0 && found & FLOAT_RESULT);
  Insn& in = emit(R_CALL, 1, t, t, t, s);  // the operands are the stub's
  in.rel = REACH_READS | REACH_WRITES;
  in.takes = static_cast<uint8_t>(takes);
  in.leaves = 1;
  in.aux = by_value ? CALL_BY_VALUE : from_push ? CALL_FROM_PUSH : 0;  // not a register
  st.push_back(t);
  return true;
}

bool Translator::map_has(int32_t i) {
  int32_t mkn[3];
  const int32_t s = stub_taking(i, 3, mkn);
  if (s < 0) return false;
  const int32_t t = temp();
  const int32_t found = temp();
  emit(R_HASH_HAS, 1, t, mkn[0], mkn[1], s).aux =
      found;  // not a field the machine code holds: the helper writes it
  st.push_back(t);
  return true;
}

bool Translator::map_bump() {
  const size_t n = g.code.size();
  if (inl || pending != 0 || n < 2 || !need(3)) return false;
  const Insn& add = g.code[n - 1];
  const Insn& get = g.code[n - 2];
  const int32_t m = st[st.size() - 3], k = st[st.size() - 2], v = st.back();
  if (add.op != R_ADDK || add.dst != v || v < REG_TEMP || get.op != R_HASH_GET || add.a != get.dst ||
      get.a != m || get.b != k || get.dst == m || get.dst == k)
    return false;
  st.resize(st.size() - 3);
  for (const int32_t r : st)
    if (r == v || r == get.dst) {
      st.insert(st.end(), {m, k, v});
      return false;
    }
  std::erase_if(sums, [&](const Sum& x) { return x.insn + 2 >= n; });
  const int32_t by = add.b;
  const uint32_t cells = add.cells + 1;
  g.code.pop_back();
  Insn& bump = g.code.back();
  bump.op = R_HASH_BUMP;
  bump.aux = by;
  bump.dst = -1;
  bump.cells += cells;
  st.push_back(m);  // the map stays
  return true;
}

bool Translator::map_store_op(int32_t i) {
  if (map_bump()) return true;
  int32_t mkv[3];
  const int32_t s = stub_taking(i, 3, mkv);
  if (s < 0) return false;
  const int32_t m = mkv[0], k = mkv[1], v = mkv[2];
  st.push_back(m);  // the map stays
  int32_t after = stub(i + 1);
  Insn& in = emit(R_HASH_SET, 1, 0, m, k, s);
  in.aux = v;
  in.exit2 = after;
  return true;
}

bool Translator::to_one(int32_t i, uint8_t code, size_t n) {
  int32_t ops[2] = {0, 0}, s = 0;
  if (n == 2 || op_info(code).exits) {
    if ((s = stub_taking(i, n, ops)) < 0) return false;
  } else if (!need(1) || !pop(ops[0])) {
    return false;
  }
  const int32_t t = temp(op_info(code).kind == KIND_TO_FLOAT);
  emit(code, 1, t, ops[0], ops[1], s);
  st.push_back(t);
  return true;
}

bool Translator::cell(int32_t i, int32_t& i_next) {
  const PrecompEntry& e = tab[i];
  i_next = i + 1;
  switch (e.step) {
    case STEP_SKIP:
      ++pending;
      return true;
    case STEP_PUSH: {
      if (jump_unit_at(i)) return jump_unit(i, i_next);
      int32_t r;
      if (!constant_cell(i, r)) return false;
      st.push_back(r);
      ++pending;
      return true;
    }
    case STEP_FUSE_LOAD:
    case STEP_FUSE_STORE: {
      if (i + 1 >= end || is_target[rel_cell(i + 1)]) return false;
      const int32_t v = var(e.addr, false), r = in_callee(v);
      i_next = i + 2;
      if (e.step == STEP_FUSE_LOAD) {
        st.push_back(r);
        pending += 2;
        return true;
      }
      int32_t src;
      // An empty stack makes the fused store a push: not a region's case. A callee in
      // place stores only the globals its entry took into registers of their own.
      if ((inl && r == v) || !need(1) || !pop(src)) return false;
      store_var(r, src, 2);
      return true;
    }
    case STEP_OPCODE:
      return opcode(i, i_next);
    default:
      return false;
  }
}

bool Translator::declined([[maybe_unused]] int32_t i, [[maybe_unused]] const char* why) const {
#ifdef ZORVIK_REGION_DECLINES
  const PrecompEntry& e = tab[i];
  // An opcode from 729 up is the number in the cell before MACRO: name that one.
  int64_t op = e.opcode;
  if (e.step == STEP_OPCODE && op == op_num(Op::MACRO) && i > lo && !plain_int(prog[i - 1], op)) op = 0;
  const char* what = why                     ? why
                     : e.step == STEP_OPCODE ? (op > 0 && op <= OPCODE_MAX ? opcode_info(op).en : "MACRO")
                     : jump_unit_at(i)       ? "a jump it does not take"
                     : e.step == STEP_PUSH   ? "a data cell that is not a plain integer"
                                             : "a cell it does not take";
  fprintf(stderr, "[region] loop %d..%d declined at cell %d: %s\n", g.head, end - 1, i, what);
#endif
  return false;
}

bool Translator::range_cells(int32_t from, int32_t& at) {
  find_targets();
  at_cell.assign(end - lo, -1);
  for (int32_t i = from; i < end;) {
    at = i;
    if (is_target[rel_cell(i)]) {
      if (!st.empty()) {
        why = "values on the stack where paths meet";
        return false;
      }
      sums.clear();  // paths meet here: a sum of one may not be the other's
      if (pending > 0) emit(R_COUNT, 0);
      at_cell[rel_cell(i)] = static_cast<int32_t>(g.code.size());
    }
    int32_t i_next;
    if (!cell(i, i_next) || (kind_conflict >= 0 && var_float[kind_conflict])) return false;
    g.max_depth = std::max(g.max_depth, static_cast<int32_t>(st.size()));
    if (static_cast<int32_t>(g.vars.size()) > REGION_VARS_MAX || temps > REGION_REGS_MAX) {
      why = "more cells or registers than a region holds";
      return false;
    }
    i = i_next;
  }
  return true;
}

bool Translator::run() {
  lo = g.head;
  int32_t at = lo;
  // Mostly an instruction, a stub and a temporary or fewer per cell: grown once, not cell by cell.
  const size_t cells = static_cast<size_t>(end - lo);
  g.code.reserve(cells + 8);
  g.stubs.reserve(cells);
  g.stub_regs.reserve(2 * cells);
  temp_float.reserve(cells);
  if (!range_cells(lo, at) || kind_conflict >= 0) {
    if (kind_conflict >= 0) return false;  // translated again, or declined, by translate
    return declined(at, why);
  }
  // Falling off the end goes on at the cell after the loop.
  if (!st.empty()) return declined(end - 1, "values on the stack at the loop's end");
  int32_t s = stub(end);
  Insn& out = emit(R_EXIT, 0);
  out.exit = s;
  return resolve();
}

bool call_out_of(int op, CallOut& c) {
  switch (op) {
    // The fast loop changes its form after tracing is switched, and ends when the machine
    // stops, only after a body it ran itself: a region cannot follow either.
    case op_num(Op::TRACE_ON):
    case op_num(Op::TRACE_OFF):
    case op_num(Op::ASSERT):  // a failed assertion stops the machine
      return false;
    // Opcodes whose stack effect the table leaves to the body, as the compiler emits them: the
    // check after the body holds them to it. The string opcodes read their operands and the
    // pool only.
    case op_num(Op::STR_LEN):
    case op_num(Op::TOSTR):
      c = {1, 1, 0};
      return true;
    case op_num(Op::STR_CAT):
    case op_num(Op::STR_FIND):
    case op_num(Op::STR_GETC):
    case op_num(Op::STR_CONTAINS):
      c = {2, 1, 0};
      return true;
    case op_num(Op::STR_SLICE):
    case op_num(Op::STR_FIND_FROM):
      c = {3, 1, 0};
      return true;
    case op_num(Op::STR_NEW):  // len addr -- string: reads the cells addr.. (region_run_calls.cpp narrows it)
      c = {2, 1, REACH_READS};
      return true;
    case op_num(Op::APPEND):    // array v -- array
    case op_num(Op::HASH_HAS):  // map key -- truth
      c = {2, 1, REACH_READS | REACH_WRITES};
      return true;
    default:
      break;
  }
  const StackEffect e = opcode_info(op).effect;
  if (e.kind != Results::PLAIN || e.taken < 0 || e.left < 0 || e.left > 1 || op_body(op) == nullptr)
    return false;
  c = {static_cast<uint8_t>(e.taken), static_cast<uint8_t>(e.left), REACH_READS | REACH_WRITES};
  return true;
}

// Each variable has one kind in a region: those its entries found holding floats (the
// hints) and those it stores floats into are floats, the others integers. A store of a float
// into a variable taken as an integer takes it as a float and translates again; one of an
// integer into a float's declines (the variable changes kind).
FloatVars float_vars_of(const Region& g) {
  FloatVars out;
  for (uint64_t m = g.float_vars; m; m &= m - 1) {
    const Var& var = g.vars[static_cast<size_t>(__builtin_ctzll(m))];
    out.push_back({var.where, var.local});
  }
  return out;
}

bool translate(const TierView& v, Region& g, int32_t end, const FloatVars& known) {
  FloatVars floats = g.float_hints;
  for (const auto& k : known)
    if (std::find(floats.begin(), floats.end(), k) == floats.end()) floats.push_back(k);
  // What g's runs learned, and the guesses below.
  std::vector<std::pair<int32_t, int64_t>> found = g.learned;
  for (int32_t guesses = 0;;) {
    Region fresh = carried_over(g);
    fresh.end = end;
    fresh.learned = found;
    Translator t{fresh, end, v.table, v.cells, {}, {}, 0, 0, {}, {}, {}, {}};
    t.floats = &floats;
    t.len = v.len;
    const bool done = t.run();
    if (done) {
      g = std::move(fresh);
#ifdef ZORVIK_REGION_DECLINES
      fprintf(stderr, "[region] loop %d..%d translated\n", g.head, end - 1);
#endif
      return true;
    }
    // A call through a value that took all the translation held, where what follows needs
    // some of it: fewer arguments next time (a count its callee took stays).
    const auto at_guess = [&](const std::pair<int32_t, int64_t>& h) { return h.first == t.guessed.first; };
    if (t.kind_conflict < 0 && t.guessed.first >= 0 && t.guessed.second > 0 &&
        std::none_of(g.learned.begin(), g.learned.end(), at_guess) && ++guesses <= 8) {
      std::erase_if(found, at_guess);
      found.push_back({t.guessed.first, t.guessed.second - 1});
      continue;
    }
    if (t.kind_conflict < 0) return false;
    if (t.var_float[static_cast<size_t>(t.kind_conflict)]) {
#ifdef ZORVIK_REGION_DECLINES
      fprintf(stderr, "[region] loop %d..%d declined: a variable stored with both kinds\n", g.head, end - 1);
#endif
      return false;
    }
    for (const int32_t k : t.float_stores) {
      const Var& var = fresh.vars[static_cast<size_t>(k)];
      if (std::find(floats.begin(), floats.end(), std::pair{var.where, var.local}) == floats.end())
        floats.push_back({var.where, var.local});
    }
  }
}

}  // namespace region_code
