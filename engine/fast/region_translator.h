#pragma once
// The translator of a loop's cells into register code, shared by the files of the
// translation: region_translate.cpp (the cells), region_callee.cpp (callees in place),
// region_resolve.cpp (jumps, final registers and the passes after), region_analysis.cpp and
// region_reuse.cpp (the passes). Internal to engine/fast.
#include <cstdio>

#include "engine/fast/region.h"
#include "engine/fast/region_code.h"

namespace region_code {

// Registers while translating: variables, constants and temporaries in three ranges, given
// their final numbers once the counts are known.
constexpr int32_t REG_CONST = 1 << 24;
constexpr int32_t REG_TEMP = 2 << 24;

// The passes over a translated region (region_analysis.cpp, region_reuse.cpp).
void analyse(Region& g);
void reuse_reads(Region& g);
void reuse_results(Region& g);
void reuse_lookups(Region& g);

struct Translator {
  Region& g;
  int32_t end;
  const PrecompEntry* tab;  // the loop's table and the program, as the view holds them
  const Cube* prog;
  std::vector<int32_t> st;  // the symbolic stack: registers
  std::vector<int64_t> consts;
  int32_t temps = 0;
  uint32_t pending = 0;          // cells passed since the last instruction
  std::vector<int32_t> at_cell;  // instruction starting at each jump target, -1 none
  std::vector<uint8_t> is_target;
  struct Fixup {
    int32_t insn, cell;
  };
  std::vector<Fixup> fixups;
  // Sums computed since the last jump target, by their operands and the register holding
  // them: an indexed read and the store back into the same cell add the same two registers.
  struct Sum {
    int32_t a, b, r;
    size_t insn;  // the instruction that computed it
  };
  std::vector<Sum> sums;
  // Variable v is written: sums that read it, or that it held, are gone.
  void forget_sums_of(int32_t v) {
    std::erase_if(sums, [v](const Sum& s) { return s.a == v || s.b == v || s.r == v; });
  }

  // Kinds: whether each variable, constant and temporary holds a float. The variables of
  // floats are those the translation takes as floats; a store of the other kind names the
  // variable in kind_conflict and stops the translation.
  const std::vector<std::pair<int32_t, bool>>* floats = nullptr;
  std::vector<uint8_t> var_float{}, const_float{}, temp_float{};
  int32_t kind_conflict = -1;
  // After the first conflict the translation goes on, so that one translation again takes
  // every variable stored a float where it was taken as an integer: each retry costs a whole
  // translation. Kinds only grow towards floats, so each of them would conflict again.
  std::vector<int32_t> float_stores{};
  bool is_float(int32_t r) const {
    if (r >= REG_TEMP) return temp_float[r - REG_TEMP];
    if (r >= REG_CONST) return const_float[r - REG_CONST];
    return var_float[r];
  }

  // The cells being translated: the loop's, or those of a callee translated in place.
  int32_t lo = 0;
  int32_t rel_cell(int32_t c) const { return c - lo; }
  bool inside(int32_t c) const { return c >= lo && c < end; }

  // A callee translated in place of its call (inline_call).
  struct Inlined {
    int32_t stub;    // every way out of the callee's instructions: the call's, marked
    int32_t result;  // the register its returns leave their value in
    std::vector<std::pair<int32_t, int32_t>> locals;  // its frame slots' registers
    std::vector<int32_t> returns;                     // the jumps of its returns
    bool left_frame = false;                          // FRAME_LEAVE just passed
    // The globals the nest stores, each held in a register of its own (variable, register)
    // from the outermost callee's entry to its return, where the variables take them: a
    // way out finds every global as it was before the call. Shared by the callees inside.
    std::vector<std::pair<int32_t, int32_t>>* globals = nullptr;
    Inlined* outer = nullptr;  // the callee in place this one's call lies in
    int32_t f = 0;             // its first cell
    int32_t frame = 0;         // its InlineFrame
    bool holds_callee = false, reads_cells = false;
  };
  static constexpr int32_t INLINE_DEPTH_MAX = 4;  // callees in place inside each other
  // Register r as a callee in place reads it: a global the nest stores is its own register.
  int32_t in_callee(int32_t r) const {
    if (inl && inl->globals)
      for (const auto& [v, held] : *inl->globals)
        if (v == r) return held;
    return r;
  }
  Inlined* inl = nullptr;
  int32_t local_reg(int32_t slot) {
    for (const auto& [at, r] : inl->locals)
      if (at == slot) return r;
    inl->locals.push_back({slot, temp()});
    return inl->locals.back().second;
  }

  int32_t var(int32_t where, bool local) {
    for (size_t k = 0; k < g.vars.size(); ++k)
      if (g.vars[k].where == where && g.vars[k].local == local) return static_cast<int32_t>(k);
    g.vars.push_back({where, local, false});
    var_float.push_back(floats &&
                        std::find(floats->begin(), floats->end(), std::pair{where, local}) != floats->end());
    return static_cast<int32_t>(g.vars.size() - 1);
  }
  int32_t constant(int64_t k, bool fl = false) {
    for (size_t c = 0; c < consts.size(); ++c)
      if (consts[c] == k && const_float[c] == fl) return REG_CONST + static_cast<int32_t>(c);
    consts.push_back(k);
    const_float.push_back(fl);
    return REG_CONST + static_cast<int32_t>(consts.size() - 1);
  }
  int32_t temp(bool fl = false) {
    temp_float.push_back(fl);
    return REG_TEMP + temps++;
  }

  // The stub that resumes at cell pc with the symbolic stack as it is now; in a callee in
  // place, its call's.
  int32_t stub(int32_t pc) {
    if (inl) return inl->stub;  // a callee in place leaves before its call
    Stub s{pc, static_cast<int32_t>(g.stub_regs.size()), static_cast<int32_t>(st.size())};
    for (int32_t r : st) g.stub_regs.push_back(r);
    g.stubs.push_back(s);
    return static_cast<int32_t>(g.stubs.size() - 1);
  }

  // The stub that resumes at cell pc with the symbolic stack as it is, taken by an
  // instruction that then pops the k values on top into ops (bottom first, when given); -1
  // when the stack holds fewer: a loop never takes values from below its own.
  int32_t stub_taking(int32_t pc, size_t k, int32_t* ops = nullptr) {
    if (!need(k)) return -1;
    const int32_t s = stub(pc);
    if (ops) std::copy(st.end() - static_cast<std::ptrdiff_t>(k), st.end(), ops);
    st.resize(st.size() - k);
    return s;
  }

  Insn& emit(uint8_t op, uint32_t own) {
    Insn in;
    in.op = op;
    in.pre = pending;
    in.cells = pending + own;
    pending = 0;
    g.code.push_back(in);
    return g.code.back();
  }
  // The same with its registers and its way out.
  Insn& emit(uint8_t op, uint32_t own, int32_t dst, int32_t a, int32_t b, int32_t exit) {
    Insn& in = emit(op, own);
    in.dst = dst;
    in.a = a;
    in.b = b;
    in.exit = exit;
    return in;
  }
  void copy(int32_t dst, int32_t a, uint32_t own = 0) {
    Insn& in = emit(R_MOV, own);
    in.dst = dst;
    in.a = a;
  }

  // Why the last cell refused, where the cell alone does not say (the declines' report).
  const char* why = nullptr;

  // At least k values on the symbolic stack: a loop never takes values from below its own
  // (a function's prologue stores the arguments its caller pushed).
  bool need(size_t k) {
    if (st.size() >= k) return true;
    why = "a value pushed before the region";
    return false;
  }

  bool pop(int32_t& r) {
    if (st.empty()) return false;
    r = st.back();
    st.pop_back();
    return true;
  }

  // Before what may write any cell (a body, a call), after which the variables' registers
  // are read again: a variable's value stacked below the top `takes` keeps the value pushed,
  // as a copy, and no sum computed before stands for a later one.
  void copy_stacked_below(size_t takes);

  // Values on the stack that name variable v must keep the value they had: copy them.
  void keep_stacked(int32_t v);

  // A store into variable v, or into a local of a callee in place (a register of its own).
  void store_var(int32_t v, int32_t src, uint32_t own);

  // A data cell the region can use as a constant.
  bool constant_cell(int32_t i, int32_t& r);

  // The slot of LOAD_FP [s] ADD as the fused runs take it.
  bool slot_cell(int32_t i, int32_t& s) const {
    return tab[i].step == STEP_PUSH && frame_slot_literal(prog[i], s);
  }

  bool opcode_at(int32_t j, int op) const {
    return j < end && tab[j].step == STEP_OPCODE && tab[j].opcode == op;
  }
  bool branch_at(int32_t j) const {
    return opcode_at(j, op_num(Op::JMPIF)) || opcode_at(j, op_num(Op::JMPIFN));
  }
  // [t] then a jump opcode at j: the unit a branch or jump is compiled to.
  bool jump_unit_at(int32_t j) const {
    return j + 1 < end && tab[j].step == STEP_PUSH && (opcode_at(j + 1, op_num(Op::JMP)) || branch_at(j + 1));
  }

  void jump_to(Insn& in, int32_t cell) {
    fixups.push_back({static_cast<int32_t>(&in - g.code.data()), cell});
  }

  // Marks every cell a branch or jump inside the loop names.
  void find_targets();
  bool relation(int32_t i, int rel, int32_t& i_next);
  bool arith(int32_t i, int op);

  // An operation with a float operand: its result is a float, but a relation's.
  bool float_op(int32_t i, uint8_t code, int rel);

  // TOFLT of an integer; a float stays with the cells, where its header decides what TOFLT
  // makes of it. A callee in place computes integers only.
  bool to_float(int32_t i);
  bool small_constant(int32_t r) const {
    return r >= REG_CONST && r < REG_TEMP && consts[r - REG_CONST] <= LOW_TRITS_MAX;
  }

  // LOAD_FP [s] ADD LOAD|STORE or LOAD_FP LOAD|STORE: the frame cell as a variable.
  bool frame_access(int32_t i, int32_t& i_next);
  bool jump_unit(int32_t i, int32_t& i_next);

  // LOAD: the integer in memory at the address on top, or with the ADD before it the indexed
  // read, one instruction.
  bool memory_load(int32_t i);

  // STORE: memory at the address on top takes the value under it.
  bool memory_store(int32_t i);
  bool opcode(int32_t i, int32_t& i_next);

  // An opcode with no instruction of its own: its body runs from inside the region. [n]
  // MACRO runs MACRO's body, which pops n and runs opcode n's.
  bool body_call(int32_t i, int op);

  int32_t len = 0;  // the view's cells, which a callee's prologue lies among
  // The last call through a function value whose arguments were guessed: (cell, count).
  std::pair<int32_t, int32_t> guessed{-1, 0};
  int32_t guard = -1;  // the value of a call through it whose callee is taken in place

  bool arguments_of(int64_t f, int32_t& args) const { return callee_arguments(tab, len, f, args); }

  // Whether the loop holds another loop: a jump back to a cell after the head of the loop
  // this region ends with. That one has its own region, so this one would gain only the
  // cells around it, fewer than what its calls cost.
  bool holds_inner_loop() const;

  // [t] CALL of a function whose arguments its prologue tells: one instruction for the whole
  // call, its result a new value on the stack. The callee may write any cell, so the
  // variables' registers are read again after it, and a variable's value stacked below the
  // arguments keeps the value pushed, as a copy.
  bool call_insn(int32_t i);

  // The cells of the callee at f that a path from it reaches before it returns: f..to-1.
  // False where a path leaves the program or passes CALLEE_CELLS_MAX cells from f.
  static constexpr int32_t CALLEE_CELLS_MAX = 512;
  bool callee_cells(int32_t f, int32_t& to) const;

  // Whether the callee's instructions first..join-1 (join: where its returns go) read a local
  // only where every path from first wrote it; the locals every path to join wrote in *sure.
  bool callee_writes_first(int32_t first, int32_t join, uint64_t& sure_at_join) const;

  // Whether a callee in place may hold opcode op (the translation decides the rest): those
  // it has instructions for, the frame's, calls, jumps and opcodes without a body.
  static bool callee_may_hold(int op);

  // The globals the callee at f stores (fused global stores), and those of the callees its
  // calls name, depth levels down; false where a path leaves its cells, the nest is deeper
  // than INLINE_DEPTH_MAX (recursion) or a cell holds an opcode no callee in place holds (so
  // a callee that cannot be translated costs no translation).
  bool globals_stored(int32_t f, int32_t depth, std::vector<int32_t>& out) const;

  // What translating a callee in place changes, taken whole before it: put back whole where
  // the callee cannot be translated (restore), the cells being translated and their jumps
  // also once it is (back_to_caller).
  struct Checkpoint {
    size_t code, stubs, stub_regs, vars, consts, frames, float_stores;
    int32_t temps, max_depth, kind_conflict, lo, end;
    uint32_t pending;
    std::vector<int32_t> st;
    std::vector<uint8_t> is_target;
    std::vector<int32_t> at_cell;
    std::vector<Fixup> fixups;
    Inlined* inl;
  };
  Checkpoint checkpoint();
  void back_to_caller(Checkpoint& c);
  void restore(Checkpoint& c);

  // Whether the function at f64 may be translated in place of a call taking takes values, at
  // nesting level: f, its frame's size, its cells f..to-1 and the globals its nest stores.
  bool callee_fits(int64_t f64, size_t takes, int32_t level, int32_t& to, int64_t& size,
                   std::vector<int32_t>& stored);

  // A value stacked below the arguments that a register of the nest's globals holds keeps
  // the value pushed: the callee may store that global.
  void keep_nest_globals(std::vector<int32_t>& caller_st, size_t takes);

  // R_INLINE_ENTER of the callee at f into frame (its mark a new register, its way out stub
  // s), then the outermost callee's copies of the globals its nest stores; false where one
  // of them is a float's.
  bool open_callee(int32_t frame, int32_t s, int64_t size, int32_t level, const std::vector<int32_t>& stored,
                   std::vector<std::pair<int32_t, int32_t>>& own_globals);

  // The callee's cells from f + 2 to its end, its jumps resolved inside it; at: the cell
  // that refused.
  bool callee_body(int32_t f, int32_t& at, const Inlined& callee);

  // Where the callee's returns go, after (for the outermost) the call made as a call where it
  // leaves, from the state before it (the count at the call: its own cell is the R_CALL's),
  // then on after the callee's stores; false where a local is read before every path wrote
  // it. sure: the locals every path to the returns wrote; fallback_jmp: the call's way on.
  bool join_callee(int32_t enter_at, int32_t plain, size_t takes, const Inlined& callee, uint64_t& sure,
                   int32_t& fallback_jmp);

  // The callee's locals into its frame, those not surely written cleared on entry; false
  // where the slots of a nest's frame, or one reading cells, lie outside it.
  bool callee_frame(const Inlined& callee, uint64_t sure, int64_t size);

  // The callee returned: the globals take the values it left, its locals go into its frame.
  void close_callee(const Inlined& callee, const std::vector<std::pair<int32_t, int32_t>>& own_globals,
                    int32_t mark, int32_t fallback_jmp);

  // [t] CALL at cell i of the function at f with args arguments, translated in place: the
  // callee's prologue ([n] FRAME_ENTER and its argument stores), body and returns, its
  // locals registers of their own, its result a new value on the stack. It may read globals,
  // store those its entry takes into registers of their own (written into the variables when
  // it returns), read arrays below the frames it would open and call other such callees,
  // translated in place inside it; it computes integers. Every way out of its instructions
  // then finds the machine as it was before the outermost call, which is made there as an
  // R_CALL makes it (and where that cannot, the cells make it); when a callee returns, its
  // locals go into the cells of its frame. False, with nothing translated, for any other
  // callee.
  bool inline_call(int32_t i, int64_t f64, int32_t args);

  // The opcodes of a callee in place that differ from the loop's: true where this says what
  // the cell does (done: whether it was taken). FRAME_LEAVE just before its RET, the RET,
  // INDEX (its cells below the frames), HASH_GET and HASH_SET of keys a map outside the
  // frames holds (a store's cube from before kept, put back by a way out), a call only as a
  // callee in place, and those it must not hold: memory reads and writes, which may meet its
  // own frame's cells (LOAD_FP only as frame_access takes it), and LEN.
  bool callee_opcode(int32_t i, int op, bool& done);

  // [HASH_HAS] MACRO: m k n -- truth, a lookup as HASH_GET's; its way out runs MACRO.
  bool map_has(int32_t i);

  // m k m k HASH_GET [k] ADD HASH_SET, the counted update, as one instruction that looks the
  // key up once (R_HASH_BUMP): the lookup's instruction becomes it, with the lookup's way out,
  // which finds the stack as the update's cells do.
  bool map_bump();

  // HASH_SET: m k v -- m.
  bool map_store_op(int32_t i);

  // An opcode that takes the n (1 or 2) top values and leaves one: instruction code on them,
  // the opcode's own body at cell i its way out (none for one operand where code has none).
  bool to_one(int32_t i, uint8_t code, size_t n);
  bool cell(int32_t i, int32_t& i_next);

  // Built with -DZORVIK_REGION_DECLINES, each loop left to the cell loop is reported with the
  // cell that stopped its translation: where a benchmark loses its region.
  bool declined([[maybe_unused]] int32_t i, [[maybe_unused]] const char* why = nullptr) const;

  // Translates the cells from..end-1 of the range that starts at lo; false with the cell
  // that refused in at (why says why where the cell does not).
  bool range_cells(int32_t from, int32_t& at);
  bool run();

  // Jumps inside the loop to their instructions, jumps out to exit stubs; then the final
  // register numbers.
  bool resolve();

  // The first conditional branch at or after instruction k, when everything before it is
  // straight-line code short enough to copy; -1 otherwise.
  static int32_t block_branch(const std::vector<Insn>& code, int32_t k);

  // A jump to a short block that ends in a branch (a loop's test) becomes a copy of that
  // block, so the back edge tests the condition without another dispatch.
  // A variable stepped by a constant and then compared, a counted loop's back edge, is one
  // instruction. The branch stays in place for any jump that lands on it.
  void fuse_step_tests();
  void rotate_jumps();
};

}  // namespace region_code
