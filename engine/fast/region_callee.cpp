// Callees translated in place of their calls: which callees may be, their instructions
// inside the caller's region, and the state taken back where one cannot be translated.
#include "engine/fast/region_translator.h"

namespace region_code {

// Reads the argument count off the callee's entry cells: an entry fused with a store counts one, a
// bare frame entry none, and the unbroken run of local stores after it adds one apiece, so a fused
// entry and two local stores give 3. Counting stops at ARGS_MAX and is then refused, which makes
// 15 the largest count accepted.
bool callee_arguments(const PrecompEntry* tab, int32_t len, int64_t f, int32_t& args) {
  constexpr int32_t ARGS_MAX = 16;
  if (f < 0 || f >= len) return false;
  const PrecompEntry& enter = tab[f];
  if (enter.super != SUPER_ENTER_STORE && enter.super != SUPER_FRAME_ENTER) return false;
  args = enter.super == SUPER_ENTER_STORE ? 1 : 0;
  for (int64_t j = f + enter.span; j < len && tab[j].super == SUPER_LOCAL_STORE && args < ARGS_MAX;
       j += tab[j].span)
    ++args;
  return args < ARGS_MAX;
}

// Follows the paths from f with a worklist and sets to one past the highest cell reached. Fails
// when a path goes before f, off the table, or CALLEE_CELLS_MAX cells or more past f. A CALL is
// stepped over like a plain cell; globals_stored looks into its target.
bool Translator::callee_cells(int32_t f, int32_t& to) const {
  auto opcode_of = [&](int32_t j) { return j < len && tab[j].step == STEP_OPCODE ? tab[j].opcode : -1; };
  auto jump = [](int op) {
    return op == op_num(Op::JMP) || op == op_num(Op::JMPIF) || op == op_num(Op::JMPIFN);
  };
  std::vector<uint8_t> seen(CALLEE_CELLS_MAX, 0);
  std::vector<int32_t> work{f};
  to = f;
  while (!work.empty()) {
    const int32_t j = work.back();
    work.pop_back();
    if (j < f || j >= len || j - f >= CALLEE_CELLS_MAX) return false;
    if (seen[j - f]) continue;
    seen[j - f] = 1;
    to = std::max(to, j + 1);
    const int op = opcode_of(j);
    if (op == op_num(Op::RET) || op == op_num(Op::RET_NONE)) continue;
    if (tab[j].step == STEP_PUSH && jump(opcode_of(j + 1))) {
      work.push_back(low32(cube_to_int(prog[j])));
      if (opcode_of(j + 1) != op_num(Op::JMP)) work.push_back(j + 2);
      // The jump's opcode cell is not queued, so it is counted here: a push at 105 with its jump
      // at 106 makes to at least 107, even when the jump goes backwards.
      to = std::max(to, j + 2);
      continue;
    }
    work.push_back(j + 1);
  }
  return true;
}

// Forward pass over the instructions in [first, join), keeping for each the callee's locals
// written on every path to it. False when an instruction reads a local before that, since its
// register would hold no value of this call, or when no path reaches join. The masks have 64 bits,
// a limit callee_body checks beforehand.
bool Translator::callee_writes_first(int32_t first, int32_t join, uint64_t& sure_at_join) const {
  auto bit = [&](int32_t r) {
    // The bit is the local's position in inl->locals, not its register number; callee_frame reads
    // sure the same way. Other registers give 0 and so are not checked.
    for (size_t k = 0; k < inl->locals.size(); ++k)
      if (inl->locals[k].second == r) return 1ull << k;
    return 0ull;
  };
  const int32_t n = join - first;
  std::vector<uint64_t> sure(static_cast<size_t>(n) + 1, 0);
  std::vector<uint8_t> seen(static_cast<size_t>(n) + 1, 0);
  std::vector<int32_t> work{0};
  seen[0] = 1;
  while (!work.empty()) {
    const int32_t k = work.back();
    work.pop_back();
    if (k == n) continue;
    const Insn& in = g.code[static_cast<size_t>(first + k)];
    const RegionOpInfo& info = op_info(in.op);
    const uint64_t reads = (info.reads & F_A ? bit(in.a) : 0) | (info.reads & F_B ? bit(in.b) : 0) |
                           (info.reads & F_AUX ? bit(in.aux) : 0);
    if (reads & ~sure[k]) return false;
    const uint64_t out = sure[k] | (writes_dst(in) ? bit(in.dst) : 0);
    // Branches fall through to the next instruction until the jumps are rotated.
    const int32_t to[2] = {has_target(in.op) ? in.target - first : -1, falls_through(in.op) ? k + 1 : -1};
    for (int32_t t : to) {
      if (t == -1) continue;
      if (t < 0 || t > n) return false;
      // Paths that meet keep what both wrote: 0b011 and 0b110 merge to 0b010. A set can only
      // shrink after its first visit, so the loop ends, and a shrunken set queues its instruction
      // again to repeat the read check.
      const uint64_t merged = seen[t] ? sure[t] & out : out;
      if (seen[t] && merged == sure[t]) continue;
      seen[t] = 1;
      sure[t] = merged;
      work.push_back(t);
    }
  }
  sure_at_join = sure[n];
  return seen[n];
}

bool Translator::callee_may_hold(int op) {
  static constexpr Op HELD[] = {
      Op::ADD,   Op::SUB,   Op::MUL,    Op::DIV,   Op::MOD,      Op::TSHL,        Op::TSHR,        Op::AND,
      Op::OR,    Op::NEG,   Op::NOT,    Op::INDEX, Op::HASH_GET, Op::HASH_SET,    Op::LOAD_FP,     Op::LOAD,
      Op::STORE, Op::DUP,   Op::SWAP,   Op::POP,   Op::CALL,     Op::FRAME_ENTER, Op::FRAME_LEAVE, Op::RET,
      Op::JMP,   Op::JMPIF, Op::JMPIFN, Op::NOP,   Op::TOFLT};
  return std::any_of(std::begin(HELD), std::end(HELD), [op](Op h) { return op_num(h) == op; }) ||
         int_path::is_relation(op) || op_body(op) == nullptr;
}

// Collects into out, without duplicates, the addresses of the globals stored by the callee at f
// and by callees it calls through a constant. It scans the whole range f to to, and declines on an
// opcode callee_may_hold does not take. The depth limit also ends the descent into a recursive
// callee, which is refused. After a false, out may hold a partial list.
bool Translator::globals_stored(int32_t f, int32_t depth, std::vector<int32_t>& out) const {
  int32_t to;
  if (depth >= INLINE_DEPTH_MAX || !callee_cells(f, to)) return false;
  for (int32_t j = f; j < to; ++j) {
    if (tab[j].step == STEP_OPCODE && !callee_may_hold(tab[j].opcode)) return false;
    if (tab[j].step == STEP_FUSE_STORE && std::find(out.begin(), out.end(), tab[j].addr) == out.end())
      out.push_back(tab[j].addr);
    int64_t t;
    if (tab[j].step == STEP_PUSH && j + 1 < len && tab[j + 1].step == STEP_OPCODE &&
        tab[j + 1].opcode == op_num(Op::CALL) && plain_int(prog[j], t) &&
        (t < 0 || t >= len || !globals_stored(static_cast<int32_t>(t), depth + 1, out)))
      return false;
  }
  return true;
}

// Notes the lengths of the vectors that translation appends to, so that restore can cut them back,
// and moves out the per-range tables the callee will fill anew. After it the translator lacks its
// caller's tables until back_to_caller or restore returns them.
Translator::Checkpoint Translator::checkpoint() {
  Checkpoint c{g.code.size(),
               g.stubs.size(),
               g.stub_regs.size(),
               g.vars.size(),
               consts.size(),
               g.inlines.size(),
               float_stores.size(),
               temps,
               g.max_depth,
               kind_conflict,
               lo,
               end,
               pending,
               st,
               {},
               {},
               {},
               inl};
  c.is_target = std::move(is_target);
  c.at_cell = std::move(at_cell);
  c.fixups = std::move(fixups);
  return c;
}

// Puts back the caller's range, tables and inl but keeps the code emitted since the checkpoint, so
// it serves the successful way as well as restore. The contents of sums from before the callee do
// not come back.
void Translator::back_to_caller(Checkpoint& c) {
  lo = c.lo;
  end = c.end;
  is_target = std::move(c.is_target);
  at_cell = std::move(c.at_cell);
  fixups = std::move(c.fixups);
  sums.clear();
  inl = c.inl;
}

// Undoes a callee that was declined. Cutting to the old lengths drops what was appended, but does
// not revert a change made to an older entry, so such changes must wait until the callee is
// accepted, as close_callee does with written.
void Translator::restore(Checkpoint& c) {
  back_to_caller(c);
  g.code.resize(c.code);
  g.stubs.resize(c.stubs);
  g.stub_regs.resize(c.stub_regs);
  g.vars.resize(c.vars);
  var_float.resize(c.vars);
  consts.resize(c.consts);
  const_float.resize(c.consts);
  g.inlines.resize(c.frames);
  temps = c.temps;
  temp_float.resize(static_cast<size_t>(c.temps));
  g.max_depth = c.max_depth;
  pending = c.pending;
  st = std::move(c.st);
  why = nullptr;
  kind_conflict = c.kind_conflict;
  float_stores.resize(c.float_stores);
}

// Checks made before any code is emitted: the callee must begin with a pushed frame size and
// FRAME_ENTER, and takes counts its arguments plus the callee's address on top of the stack.
bool Translator::callee_fits(int64_t f64, size_t takes, int32_t level, int32_t& to, int64_t& size,
                             std::vector<int32_t>& stored) {
  if (!region_inline || level >= INLINE_DEPTH_MAX || !need(takes) || f64 < 0 || f64 + 2 >= len) return false;
  const int32_t f = static_cast<int32_t>(f64);
  if (tab[f].step != STEP_PUSH || !plain_int(prog[f], size) || size < 0 || tab[f + 1].step != STEP_OPCODE ||
      tab[f + 1].opcode != op_num(Op::FRAME_ENTER) || !callee_cells(f, to))
    return false;
  // Looks at the arguments and skips the address on top: with 5 entries and takes 3, entries 2 and
  // 3 are tested and 4 is not.
  for (size_t k = st.size() - takes; k + 1 < st.size(); ++k)
    if (is_float(st[k])) return false;
  if (!globals_stored(f, level, stored)) return false;
  if (inl)
    for (int32_t a : stored)
      if (std::none_of(inl->globals->begin(), inl->globals->end(), [&](const std::pair<int32_t, int32_t>& h) {
            return g.vars[h.first].where == a && !g.vars[h.first].local;
          }))
        return false;  // the outermost callee's entry took no register for it
  return true;
}

// A value stacked below the inner call may be the very register that holds a nest's global. The
// inner callee can store to that global, which would change the stacked value too, so it moves to
// a temporary first.
void Translator::keep_nest_globals(std::vector<int32_t>& caller_st, size_t takes) {
  for (size_t k = 0; k + takes < caller_st.size(); ++k)
    for (const auto& [v, held] : *inl->globals)
      if (caller_st[k] == held) {
        const int32_t t = temp();
        copy(t, held);
        caller_st[k] = t;
      }
}

// Adds the callee's frame record and emits its entry. For an outermost callee it also copies the
// stored globals into registers of their own; until close_callee copies them back, the variables
// keep their old values, which a call made again from the start needs. False when such a global is
// a float.
bool Translator::open_callee(int32_t frame, int32_t s, int64_t size, int32_t level,
                             const std::vector<int32_t>& stored,
                             std::vector<std::pair<int32_t, int32_t>>& own_globals) {
  const int32_t mark = temp();
  g.inlines.push_back({mark, 0, temp(), size, 0, -1, {}, {}});
  if (inl) {
    // Taken after the push_back, which may move the records. Nested frames lie end to end: an
    // outer frame with base 0 and size 6 puts the inner base at 6.
    const InlineFrame& of = g.inlines[static_cast<size_t>(inl->frame)];
    g.inlines.back().base = of.base + of.size;
    g.inlines.back().level = level;
  }
  emit(R_INLINE_ENTER, 0, mark, mark, mark, s).aux = frame;  // not a register: the frame's index
  bool kinds_ok = true;
  if (!inl)
    for (int32_t a : stored) {
      const int32_t v = var(a, false);
      kinds_ok &= !var_float[v];
      const int32_t held = temp();
      own_globals.push_back({v, held});
      copy(held, v);
    }
  return kinds_ok;
}

// Translates the cells after the frame size and FRAME_ENTER, then resolves the jumps. The last
// instruction must be a jump, because the code emitted next, such as the fallback call, must not
// be fallen into.
bool Translator::callee_body(int32_t f, int32_t& at, const Inlined& callee) {
  at = f;
  bool done = range_cells(f + 2, at) && pending == 0 && !g.code.empty() && g.code.back().op == R_JMP &&
              callee.locals.size() <= 64;
  for (const Fixup& x : fixups) {
    if (!done) break;
    // A jump whose cell lies outside the callee or got no instruction yields a negative index and
    // declines the callee.
    const int32_t k = inside(x.cell) ? at_cell[rel_cell(x.cell)] : -1;
    done = k >= 0;
    g.code[static_cast<size_t>(x.insn)].target = k;
  }
  return done;
}

// Lays out what follows the body and points the returns at it. For an outermost callee entered at
// 40 with its body in 41 to 59, the plain call is at 60, its jump at 61 and the join at 62. The
// call writes callee.result as well, so both ways deliver the value in one register.
bool Translator::join_callee(int32_t enter_at, int32_t plain, size_t takes, const Inlined& callee,
                             uint64_t& sure, int32_t& fallback_jmp) {
  const int32_t first = enter_at + 1;
  int32_t join = static_cast<int32_t>(g.code.size());
  if (callee.outer) {
    g.code[static_cast<size_t>(enter_at)].target = first;  // its ways out are the outermost's
  } else {
    const int32_t fallback = join;
    Insn& call = emit(R_CALL, 1, callee.result, callee.result, callee.result, plain);
    call.rel = REACH_READS | REACH_WRITES;
    call.takes = static_cast<uint8_t>(takes);
    call.leaves = 1;
    if (guard >= 0) {  // the call of a value that holds another callee (call_insn)
      call.aux = CALL_BY_VALUE;
      g.inlines[static_cast<size_t>(callee.frame)].value = {guard, callee.f};
      guard = -1;
    }
    fallback_jmp = static_cast<int32_t>(g.code.size());
    emit(R_JMP, 0);
    join = static_cast<int32_t>(g.code.size());
    g.code[static_cast<size_t>(enter_at)].target = fallback;
    g.inlines[static_cast<size_t>(callee.frame)].fallback = fallback;
  }
  for (int32_t r : callee.returns) g.code[static_cast<size_t>(r)].target = join;
  return callee_writes_first(first, join, sure);
}

// Records the locals, their lowest and highest slots, and in unset the registers of those not
// written on every path to the join: with three locals and sure 0b011, the third goes there. The
// result tells whether the slots suit a nest or a callee that reads cells.
bool Translator::callee_frame(const Inlined& callee, uint64_t sure, int64_t size) {
  InlineFrame& fr = g.inlines[static_cast<size_t>(callee.frame)];
  fr.locals = callee.locals;
  for (size_t k = 0; k < callee.locals.size(); ++k) {
    const int32_t at_slot = callee.locals[k].first;
    if (k == 0 || at_slot < fr.slot_lo) fr.slot_lo = at_slot;
    if (k == 0 || at_slot > fr.slot_hi) fr.slot_hi = at_slot;
    if (!(sure >> k & 1)) fr.unset.push_back(callee.locals[k].second);
  }
  // The frames of a nest lie one above the other, every cell from mem_count up, and the
  // arrays read lie below: their slots must lie inside them.
  return !((callee.outer || callee.holds_callee || callee.reads_cells) && !callee.locals.empty() &&
           (fr.slot_lo < 0 || (callee.holds_callee && fr.slot_hi >= size)));
}

// Finishes an accepted callee: tells the outer one what it holds and reads, stores the globals
// back into their variables, and leaves the frame.
void Translator::close_callee(const Inlined& callee,
                              const std::vector<std::pair<int32_t, int32_t>>& own_globals, int32_t mark,
                              int32_t fallback_jmp) {
  if (callee.outer) {
    callee.outer->holds_callee = true;
    callee.outer->reads_cells |= callee.reads_cells;
  }
  for (const auto& [v, held] : own_globals) {
    copy(v, held);
    g.vars[v].written = true;
  }
  emit(R_INLINE_LEAVE, 0, mark, mark, mark, 0).aux = callee.frame;
  // The fallback call joins past the copies and the leave: its callee ran as a real call, and the
  // held registers would put outdated values over the globals.
  if (fallback_jmp >= 0)
    g.code[static_cast<size_t>(fallback_jmp)].target =
        static_cast<int32_t>(g.code.size());  // the call's way on
  emit(R_COUNT, 0);
}

// Translates the call at cell i in place, or returns false with the translator restored to the
// checkpoint so the call can be handled another way. On success the arguments and address are
// replaced on the caller's stack by the callee's result register.
bool Translator::inline_call(int32_t i, int64_t f64, int32_t args) {
  const size_t takes = static_cast<size_t>(args) + 1;
  Inlined* const outer = inl;
  int32_t level = 0;
  for (const Inlined* o = outer; o; o = o->outer) {
    if (o->f == f64) return false;  // recursion stays a call
    ++level;
  }
  int64_t size;
  int32_t to;
  std::vector<int32_t> stored;
  if (!callee_fits(f64, takes, level, to, size, stored)) return false;
  const int32_t f = static_cast<int32_t>(f64);
  copy_stacked_below(takes);  // for the call made as a call where the callee leaves
  // The copies made just above come before the checkpoint, so they stay in the code even when the
  // callee is declined.
  Checkpoint caller = checkpoint();
  std::vector<int32_t> caller_st = st;
  if (outer) keep_nest_globals(caller_st, takes);
  const int32_t frame = static_cast<int32_t>(g.inlines.size());
  // Both stubs are taken while st still holds the arguments and the callee's address, which a call
  // made again from cell i needs.
  const int32_t plain = outer ? -1 : stub(i), s = stub(i);
  if (!outer) g.stubs[static_cast<size_t>(s)].callee = frame;
  const int32_t enter_at = static_cast<int32_t>(g.code.size());
  std::vector<std::pair<int32_t, int32_t>> own_globals;
  const bool kinds_ok = open_callee(frame, s, size, level, stored, own_globals);
  Inlined callee{s, temp(), {}, {}};
  callee.globals = outer ? outer->globals : &own_globals;
  callee.outer = outer;
  callee.f = f;
  callee.frame = frame;
  // The callee starts with its arguments alone: from [x, a, b, f] with takes 3, st becomes [a, b]
  // and the caller keeps [x], later [x, result].
  st.assign(caller_st.end() - static_cast<std::ptrdiff_t>(takes), caller_st.end() - 1);
  caller_st.resize(caller_st.size() - takes);
  lo = f;
  end = to;
  fixups.clear();
  sums.clear();
  inl = &callee;
  pending = 3;  // the CALL, [n] and FRAME_ENTER
  int32_t at = f, fallback_jmp = -1;
  uint64_t sure = 0;
  bool done = kinds_ok && callee_body(f, at, callee) &&
              join_callee(enter_at, plain, takes, callee, sure, fallback_jmp);
  done = callee_frame(callee, sure, size) && done;
  if (!done) {
#ifdef ZORVIK_REGION_DECLINES
    fprintf(stderr, "[region] callee at %d not taken in place at cell %d: %s\n", f, at, why ? why : "");
#endif
    restore(caller);
    return false;
  }
#ifdef ZORVIK_REGION_DECLINES
  fprintf(stderr, "[region] callee at %d in place at cell %d\n", f, i);
#endif
  close_callee(callee, own_globals, g.inlines[static_cast<size_t>(frame)].mark, fallback_jmp);
  back_to_caller(caller);
  st = std::move(caller_st);
  st.push_back(callee.result);
  return true;
}

// Handles the opcodes that mean something different inside a callee. Returning true settles the
// opcode here, and done tells whether it was translated; true with done false declines it. False
// hands it to the general translation.
bool Translator::callee_opcode(int32_t i, int op, bool& done) {
  done = false;
  switch (op) {
    case op_num(Op::FRAME_LEAVE):
      // RET must follow directly and not be a jump target: left_frame is tracked in translation
      // order, so a path that jumped to RET would skip the frame's leave unnoticed.
      if (!opcode_at(i + 1, op_num(Op::RET)) || is_target[rel_cell(i + 1)]) return true;
      inl->left_frame = done = true;
      ++pending;
      return true;
    case op_num(Op::RET): {
      int32_t r;
      // The returned value must be the sole one on the callee's stack, since the caller gets a
      // single result register.
      if (!inl->left_frame || !need(1) || !pop(r) || !st.empty()) return true;
      // The result is of the kind the first return gives it; another kind declines.
      if (inl->returns.empty()) temp_float[static_cast<size_t>(inl->result - REG_TEMP)] = is_float(r);
      if (is_float(inl->result) != is_float(r)) return true;
      inl->left_frame = false;
      copy(inl->result, r, 1);
      // Remembers the jump emitted next; join_callee gives it its target once the join is known.
      inl->returns.push_back(static_cast<int32_t>(g.code.size()));
      emit(R_JMP, 0);
      return done = true;
    }
    case op_num(Op::INDEX):  // an array below the frames the nest would open
      if (!to_one(i, R_INDEX, 2)) return true;
      g.code.back().rel = 1;
      inl->reads_cells = done = true;
      return true;
    case op_num(Op::CALL): {  // only a callee in place inside this one
      int32_t args;
      done = !st.empty() && st.back() >= REG_CONST && st.back() < REG_TEMP &&
             arguments_of(consts[st.back() - REG_CONST], args) &&
             inline_call(i, consts[st.back() - REG_CONST], args);
      return true;
    }
    case op_num(Op::HASH_GET):  // fields of maps outside the frames (rel: the frame + 1)
    case op_num(Op::HASH_SET): {
      // The frame's index plus one must fit the 8 bits of rel: frame 254 is stored as 255, and
      // frame 255 is declined.
      if (inl->frame + 1 > UINT8_MAX ||
          !(op == op_num(Op::HASH_GET) ? to_one(i, R_HASH_GET, 2) : map_store_op(i)))
        return true;
      g.code.back().rel = static_cast<uint8_t>(inl->frame + 1);
      inl->reads_cells = done = true;
      return true;
    }
    case op_num(Op::LOAD):
    case op_num(Op::STORE):
    case op_num(Op::LEN):
      return true;
    default:
      return false;  // LOAD_FP only as frame_access takes it: a cell of its own frame
  }
}

}  // namespace region_code
