// Region translation: a loop's cells into register code, the analysis of what each
// instruction may leave unwritten, and the reuse of reads.
#include <cstdio>

#include "engine/fast/region.h"
#include "engine/fast/region_code.h"

namespace region_code {
namespace {
// ---- Translation ----------------------------------------------------------------------

// Registers while translating: variables, constants and temporaries in three ranges, given
// their final numbers once the counts are known.
constexpr int32_t REG_CONST = 1 << 24;
constexpr int32_t REG_TEMP = 2 << 24;

// What each call writes back (g.fresh): the variables written since the region's start or
// the last instruction that wrote everything back, on any path to the call. The others'
// cubes hold their values, or what a callee or body left there.
void calls_write_back(Region& g, int32_t nv) {
  const int32_t n = static_cast<int32_t>(g.code.size());
  auto bit = [&](int32_t r) { return r >= 0 && r < nv ? 1ull << r : 0ull; };
  std::vector<uint64_t> fresh_in(n, 0);
  std::vector<uint8_t> seen(n, 0);
  std::vector<int32_t> work{0};
  seen[0] = 1;
  while (!work.empty()) {
    const int32_t k = work.back();
    work.pop_back();
    const Insn& in = g.code[k];
    const uint64_t out = (writes_any_cell(in) ? 0 : fresh_in[k]) | (writes_dst(in) ? bit(in.dst) : 0);
    for (int32_t t : successors(in, k, n)) {
      if (t < 0 || (seen[t] && (fresh_in[t] | out) == fresh_in[t])) continue;
      seen[t] = 1;
      fresh_in[t] |= out;
      work.push_back(t);
    }
  }
  g.fresh.assign(static_cast<size_t>(n), 0);
  for (int32_t k = 0; k < n; ++k)
    if (has_effect(g.code[k].op, E_CALL)) g.fresh[static_cast<size_t>(k)] = fresh_in[k] & g.code[k].dirty;
}

// The variables each call reads again from their cubes after the callee (its held): those
// whose registers a later instruction may use before it surely writes them, as an operand,
// a value pushed at a way out or a value written back (whatever is dirty where it may leave).
// reads_at holds each instruction's operands and pushed values.
void calls_read_again(Region& g, const std::vector<uint64_t>& reads_at, int32_t nv) {
  const int32_t n = static_cast<int32_t>(g.code.size());
  auto bit = [&](int32_t r) { return r >= 0 && r < nv ? 1ull << r : 0ull; };
  std::vector<uint64_t> live_in(n, 0);
  auto live_out = [&](int32_t k) {
    uint64_t out = 0;
    for (int32_t t : successors(g.code[k], k, n))
      if (t >= 0) out |= live_in[t];
    return out;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t k = n - 1; k >= 0; --k) {
      const Insn& in = g.code[k];
      const uint64_t defs = writes_dst(in) ? bit(in.dst) : 0;
      const uint64_t live = reads_at[k] | in.dirty | (live_out(k) & ~defs);
      if (live != live_in[k]) {
        live_in[k] = live;
        changed = true;
      }
    }
  }
  for (int32_t k = 0; k < n; ++k)
    if (has_effect(g.code[k].op, E_CALL)) g.code[k].held = live_out(k);
}

// Which variables may differ from their cubes before each instruction (union over the
// paths reaching it since the last write-back), and which are surely written (intersection):
// a variable read where it is not surely written must be read from its cube on entry.
// Regions with more variables than a mask holds write back and read everything.
void analyse(Region& g) {
  const int32_t nv = static_cast<int32_t>(g.vars.size());
  const int32_t n = static_cast<int32_t>(g.code.size());
  if (nv > 64) {
    for (Insn& in : g.code) in.dirty = in.held = ~0ull;
    g.load = ~0ull;
    return;
  }
  const uint64_t all = nv == 64 ? ~0ull : (1ull << nv) - 1;
  auto bit = [&](int32_t r) { return r >= 0 && r < nv ? 1ull << r : 0ull; };
  std::vector<uint64_t> dirty_in(n, 0), sure_in(n, all), reads_at(n, 0);
  std::vector<uint8_t> seen(n, 0);
  std::vector<int32_t> work{0};
  seen[0] = 1;
  sure_in[0] = 0;
  while (!work.empty()) {
    int32_t k = work.back();
    work.pop_back();
    const Insn& in = g.code[k];
    uint64_t dirty = dirty_in[k], sure = sure_in[k];
    if (writes_dst(in)) {
      dirty |= bit(in.dst);
      sure |= bit(in.dst);
    }
    for (int32_t t : successors(in, k, n)) {
      if (t < 0) continue;
      uint64_t d = dirty_in[t] | dirty, su = seen[t] ? (sure_in[t] & sure) : sure;
      if (seen[t] && d == dirty_in[t] && su == sure_in[t]) continue;
      seen[t] = 1;
      dirty_in[t] = d;
      sure_in[t] = su;
      work.push_back(t);
    }
  }
  // Reads: operands, and the registers an exit pushes.
  g.load = 0;
  uint64_t unsure = 0;
  for (int32_t k = 0; k < n; ++k) {
    Insn& in = g.code[k];
    in.dirty = dirty_in[k];
    if (!seen[k]) continue;
    const RegionOpInfo& info = op_info(in.op);
    uint64_t reads = (info.reads & F_A ? bit(in.a) : 0) | (info.reads & F_B ? bit(in.b) : 0) |
                     (info.reads & F_AUX ? bit(in.aux) : 0);
    // An instruction with no way out of its own names stub in.exit too (stub 0, or the one
    // of the read it replaced): its registers count as read there, which keeps regions from
    // entering where the cells have not yet made those variables integers.
    for (int32_t e : {in.exit, info.exits == 2 ? in.exit2 : in.exit}) {
      const Stub& st = g.stubs[e];
      for (int32_t j = 0; j < st.count; ++j) reads |= bit(g.stub_regs[st.first + j]);
    }
    g.load |= reads & ~sure_in[k];
    reads_at[k] = reads;
    unsure |= dirty_in[k] & ~sure_in[k];
  }
  for (int32_t k = 0; k < n; ++k) g.code[k].held = sure_in[k] | g.load;
  calls_read_again(g, reads_at, nv);
  calls_write_back(g, nv);
  // A write-back where a variable may be dirty but is not surely written skips it on the
  // paths that did not write it: its register starts as UNWRITTEN instead of being read.
  for (uint64_t m = unsure & ~g.load; m; m &= m - 1)
    g.regs[static_cast<size_t>(__builtin_ctzll(m))] = UNWRITTEN;
}

// The facts (one bit each, count of them) that hold on every path from the region's start
// into each instruction, after(k, facts into k) giving those out of it; seen: whether any
// path reaches the instruction.
template <class After>
std::vector<uint64_t> facts_on_every_path(const Region& g, size_t count, After after,
                                          std::vector<uint8_t>& seen) {
  const int32_t n = static_cast<int32_t>(g.code.size());
  std::vector<uint64_t> in_of(n, count == 64 ? ~0ull : (1ull << count) - 1);
  seen.assign(n, 0);
  std::vector<int32_t> work{0};
  in_of[0] = 0;
  seen[0] = 1;
  while (!work.empty()) {
    const int32_t k = work.back();
    work.pop_back();
    const uint64_t out = after(k, in_of[k]);
    for (int32_t t : successors(g.code[k], k, n)) {
      if (t < 0) continue;
      const uint64_t h = seen[t] ? in_of[t] & out : out;
      if (seen[t] && h == in_of[t]) continue;
      seen[t] = 1;
      in_of[t] = h;
      work.push_back(t);
    }
  }
  return in_of;
}

// A read of a cell that registers already hold on every path to it, read there from the
// same address with no store since: a partition's exchange reads again the cells its scans
// stopped at. Such a read becomes copies of those registers. Its cells are the same, and
// the read it repeats would have answered the same or left the same way.
void reuse_reads(Region& g) {
  const int32_t n = static_cast<int32_t>(g.code.size());
  const int32_t first_temp = static_cast<int32_t>(g.vars.size()) + g.nconst;
  // Each fact: R[dst] = the cell at R[aux], and for an indexed read R[aux] = R[a] + R[b]
  // (a and b are -1 for a plain read).
  struct Fact {
    int32_t a, b, aux, dst;
    bool operator==(const Fact&) const = default;
  };
  auto fact = [&](const Insn& in) {
    return in.op == R_LOADX ? Fact{in.a, in.b, in.aux, in.dst} : Fact{-1, -1, in.a, in.dst};
  };
  auto is_read = [](const Insn& in) { return op_info(in.op).reuse == REUSE_READ; };
  std::vector<Fact> facts;
  for (const Insn& in : g.code) {
    if (!is_read(in)) continue;
    const Fact f = fact(in);
    if (f.dst == f.aux || f.dst == f.a || f.dst == f.b ||
        (in.op == R_LOADX && (f.aux < first_temp || f.aux == f.a || f.aux == f.b)))
      continue;
    if (std::find(facts.begin(), facts.end(), f) == facts.end() && facts.size() < 64) facts.push_back(f);
  }
  if (facts.empty()) return;
  auto fact_of = [&](const Insn& in) -> uint64_t {
    auto it = std::find(facts.begin(), facts.end(), fact(in));
    return it == facts.end() ? 0 : 1ull << (it - facts.begin());
  };
  auto naming = [&](int32_t r) {
    uint64_t m = 0;
    for (size_t f = 0; f < facts.size(); ++f)
      if (facts[f].a == r || facts[f].b == r || facts[f].aux == r || facts[f].dst == r) m |= 1ull << f;
    return m;
  };
  auto after = [&](const Insn& in, uint64_t held) {
    if (writes_cells(in)) return uint64_t{0};
    if (!writes_dst(in)) return held;
    held &= ~naming(in.dst);
    if (writes_aux(in)) held &= ~naming(in.aux);
    return is_read(in) ? held | fact_of(in) : held;
  };
  std::vector<uint8_t> seen;
  const std::vector<uint64_t> in_of = facts_on_every_path(
      g, facts.size(), [&](int32_t k, uint64_t held) { return after(g.code[k], held); }, seen);
  for (int32_t k = 0; k < n; ++k) {
    Insn& in = g.code[k];
    if (!seen[k] || !is_read(in)) continue;
    for (uint64_t m = in_of[k]; m; m &= m - 1) {
      const Fact& f = facts[static_cast<size_t>(__builtin_ctzll(m))];
      if (in.op == R_LOADM) {
        if (f.aux != in.a) continue;
        in.op = R_MOV;
        in.a = f.dst;
        break;
      }
      if (f.a < 0 || !((f.a == in.a && f.b == in.b) || (f.a == in.b && f.b == in.a)) || in.dst == f.aux)
        continue;
      in.op = R_MOV2;
      in.a = f.dst;
      in.b = f.aux;
      break;
    }
  }
}

// A product, sum or difference of the same registers computed on every path to it, with
// none of them written since: an escape test's x*x read again in the loop's body. It becomes
// a copy of the earlier result. Those operations read only their operands, so the earlier
// one would have left where this one would, and this one never leaves. ADD is not taken:
// two joins of the same strings make two strings.
void reuse_results(Region& g) {
  const int32_t n = static_cast<int32_t>(g.code.size());
  struct Fact {
    uint8_t op;
    int32_t a, b, dst;
    bool operator==(const Fact&) const = default;
  };
  auto fact = [](const Insn& in) {
    const bool swap = op_info(in.op).reuse == REUSE_EITHER_WAY && in.a > in.b;
    return Fact{in.op, swap ? in.b : in.a, swap ? in.a : in.b, in.dst};
  };
  // A callee in place's field lookup reads only the map's cells, which nothing but stores,
  // calls, bodies and joins (a collection renumbers the strings cells hold) changes.
  auto can_reuse = [](const Insn& in) {
    const RegionReuse r = op_info(in.op).reuse;
    return r == REUSE_RESULT || r == REUSE_EITHER_WAY || (r == REUSE_FIELD && in.rel);
  };
  std::vector<Fact> facts;
  bool repeated = false;  // some operation of the same operands comes twice
  for (const Insn& in : g.code) {
    if (!can_reuse(in) || in.dst == in.a || in.dst == in.b) continue;
    const Fact f = fact(in);
    bool known = false;
    for (const Fact& e : facts)
      if (e.op == f.op && e.a == f.a && e.b == f.b) {
        repeated = true;
        known |= e.dst == f.dst;
      }
    if (!known && facts.size() < 64) facts.push_back(f);
  }
  if (!repeated) return;
  std::vector<uint64_t> named(g.regs.size(), 0);  // by register: the facts naming it
  for (size_t f = 0; f < facts.size(); ++f)
    for (const int32_t r : {facts[f].a, facts[f].b, facts[f].dst}) named[static_cast<size_t>(r)] |= 1ull << f;
  auto naming = [&](int32_t r) { return r >= 0 && r < static_cast<int32_t>(named.size()) ? named[r] : 0; };
  // By instruction: the fact it makes and the facts it ends (whatever writes cells or reads
  // the variables again, or sets registers besides dst and aux, ends every one).
  uint64_t lookups = 0;
  for (size_t f = 0; f < facts.size(); ++f)
    if (op_info(facts[f].op).reuse == REUSE_FIELD) lookups |= 1ull << f;
  std::vector<uint64_t> gen(n, 0), kill(n, 0);
  for (int32_t k = 0; k < n; ++k) {
    const Insn& in = g.code[k];
    if (may_join(in)) kill[k] = lookups;
    if (ends_results(in)) {
      kill[k] = ~0ull;
      continue;
    }
    if (!writes_dst(in)) continue;
    kill[k] |= naming(in.dst) | (names_aux(in) ? naming(in.aux) : 0);
    if (can_reuse(in))
      if (auto it = std::find(facts.begin(), facts.end(), fact(in)); it != facts.end())
        gen[k] = 1ull << (it - facts.begin());
  }
  std::vector<uint8_t> seen;
  const std::vector<uint64_t> in_of = facts_on_every_path(
      g, facts.size(), [&](int32_t k, uint64_t held) { return (held & ~kill[k]) | gen[k]; }, seen);
  for (int32_t k = 0; k < n; ++k) {
    Insn& in = g.code[k];
    if (!seen[k] || !can_reuse(in)) continue;
    const Fact f = fact(in);
    for (uint64_t m = in_of[k]; m; m &= m - 1) {
      const Fact& e = facts[static_cast<size_t>(__builtin_ctzll(m))];
      if (e.op != f.op || e.a != f.a || e.b != f.b) continue;
      in.op = R_MOV;
      in.a = e.dst;
      in.b = 0;
      in.takes = 0;
      in.rel = 0;
      ++region_results_reused;
      break;
    }
  }
}

// A counted update of the key a HASH_HAS asked on every path to it, with neither register
// written nor any cell or string changed since (no store, call, body, join or callee's
// frame), takes the value cell the HASH_HAS found (its aux register, -1 for none or a walk
// over the cubes) instead of looking the key up again: the update's dst names that register.
void reuse_lookups(Region& g) {
  const int32_t n = static_cast<int32_t>(g.code.size());
  // One fact per map, key and found register: the copies of a block (rotate_jumps) ask with
  // the same registers.
  struct Ask {
    int32_t a, b, aux;
    bool operator==(const Ask&) const = default;
  };
  std::vector<Ask> asks;
  for (const Insn& in : g.code)
    if (op_info(in.op).reuse == REUSE_ASK && in.dst != in.a && in.dst != in.b && asks.size() < 64 &&
        std::find(asks.begin(), asks.end(), Ask{in.a, in.b, in.aux}) == asks.end())
      asks.push_back({in.a, in.b, in.aux});
  if (asks.empty()) return;
  auto naming = [&](int32_t r) {
    uint64_t m = 0;
    for (size_t f = 0; f < asks.size(); ++f)
      if (asks[f].a == r || asks[f].b == r || asks[f].aux == r) m |= 1ull << f;
    return m;
  };
  auto after = [&](int32_t k, uint64_t held) -> uint64_t {
    const Insn& in = g.code[k];
    if (ends_results(in) || has_effect(in.op, E_JOINS))
      return 0;  // a join even where it is left to the cells
    if (writes_dst(in)) held &= ~naming(in.dst);
    if (names_aux(in)) held &= ~naming(in.aux);
    if (op_info(in.op).reuse == REUSE_ASK)
      if (auto it = std::find(asks.begin(), asks.end(), Ask{in.a, in.b, in.aux}); it != asks.end())
        held |= 1ull << (it - asks.begin());
    return held;
  };
  std::vector<uint8_t> seen;
  const std::vector<uint64_t> in_of = facts_on_every_path(g, asks.size(), after, seen);
  for (int32_t k = 0; k < n; ++k) {
    Insn& in = g.code[k];
    if (!seen[k] || op_info(in.op).reuse != REUSE_TAKES_ASK) continue;
    for (uint64_t m = in_of[k]; m; m &= m - 1) {
      const Ask& h = asks[static_cast<size_t>(__builtin_ctzll(m))];
      if (h.a != in.a || h.b != in.b) continue;
      in.dst = h.aux;
      break;
    }
  }
}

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
  void copy_stacked_below(size_t takes) {
    for (size_t k = 0; k + takes < st.size(); ++k) {
      if (st[k] >= REG_CONST) continue;
      const int32_t t = temp();
      Insn& mov = emit(R_MOV, 0);
      mov.dst = t;
      mov.a = st[k];
      st[k] = t;
    }
    sums.clear();
  }

  // Values on the stack that name variable v must keep the value they had: copy them.
  void keep_stacked(int32_t v) {
    for (int32_t& r : st) {
      if (r != v) continue;
      int32_t t = temp(is_float(v));
      Insn& in = emit(R_MOV, 0);
      in.dst = t;
      in.a = v;
      r = t;
    }
  }

  // A store into variable v, or into a local of a callee in place (a register of its own).
  void store_var(int32_t v, int32_t src, uint32_t own) {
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
    Insn& in = emit(R_MOV, own);
    in.dst = v;
    in.a = src;
  }

  // A data cell the region can use as a constant.
  bool constant_cell(int32_t i, int32_t& r) {
    int64_t k;
    if (tfloat_is_float(prog[i]) && float_reg_of(prog[i], k)) {
      r = constant(k, true);
      return true;
    }
    if (!plain_int(prog[i], k)) return false;
    r = constant(k);
    return true;
  }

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
  void find_targets() {
    is_target.assign(end - lo, 0);
    for (int32_t j = lo; j < end; ++j) {
      if (!jump_unit_at(j)) continue;
      int32_t t = low32(cube_to_int(prog[j]));
      if (inside(t)) is_target[rel_cell(t)] = 1;
    }
  }

  bool relation(int32_t i, int rel, int32_t& i_next) {
    if (need(2) && (is_float(st[st.size() - 2]) || is_float(st.back()))) return float_op(i, R_FSET, rel);
    int32_t ab[2];
    const int32_t s = stub_taking(i, 2, ab);
    if (s < 0) return false;
    const int32_t a = ab[0], b = ab[1];
    // REL [t] JMPIF/JMPIFN with nothing else on the stack: one compare-and-branch.
    if (st.empty() && i + 2 < end && tab[i + 1].step == STEP_PUSH && branch_at(i + 2) &&
        !is_target[rel_cell(i + 1)] && !is_target[rel_cell(i + 2)]) {
      bool when_true = opcode_at(i + 2, op_num(Op::JMPIF));
      Insn& in = emit(branch_op(when_true ? rel : negated(rel)), 3);
      in.rel = op_info(in.op).orders;  // a fused test needs no dispatch on its relation
      in.a = a;
      in.b = b;
      in.exit = s;
      jump_to(in, low32(cube_to_int(prog[i + 1])));
      i_next = i + 3;
      return true;
    }
    int32_t t = temp();
    Insn& in = emit(R_SET, 1);
    in.rel = static_cast<uint8_t>(rel - EQ);
    in.dst = t;
    in.a = a;
    in.b = b;
    in.exit = s;
    st.push_back(t);
    i_next = i + 1;
    return true;
  }

  bool arith(int32_t i, int op) {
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
    Insn& in = emit(code, 1);
    in.dst = t;
    in.a = a;
    in.b = b;
    in.exit = s;
    // A callee in place joins no string itself: a way out after it would make the cells join
    // again.
    in.sum_reused = inl != nullptr;
    st.push_back(t);
    if (op == ADD) sums.push_back({a, b, t, g.code.size() - 1});
    return true;
  }

  // An operation with a float operand: its result is a float, but a relation's.
  bool float_op(int32_t i, uint8_t code, int rel) {
    if (inl) return false;  // a callee in place computes integers only
    int32_t ab[2];
    const int32_t s = stub_taking(i, 2, ab);
    if (s < 0) return false;
    const int32_t t = temp(code != R_FSET);
    Insn& in = emit(code, 1);
    in.rel = static_cast<uint8_t>(code == R_FSET ? rel - EQ : 0);
    in.takes = static_cast<uint8_t>(is_float(ab[0]) | is_float(ab[1]) << 1);
    in.dst = t;
    in.a = ab[0];
    in.b = ab[1];
    in.exit = s;
    st.push_back(t);
    return true;
  }

  bool small_constant(int32_t r) const {
    return r >= REG_CONST && r < REG_TEMP && consts[r - REG_CONST] <= LOW_TRITS_MAX;
  }

  // LOAD_FP [s] ADD LOAD|STORE or LOAD_FP LOAD|STORE: the frame cell as a variable.
  bool frame_access(int32_t i, int32_t& i_next) {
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
      store_var(v, src, static_cast<uint32_t>(cells));
    }
    i_next = i + cells;
    return true;
  }

  bool jump_unit(int32_t i, int32_t& i_next) {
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
      Insn& in = emit(opcode_at(i + 1, op_num(Op::JMPIF)) ? R_BR_TRUE : R_BR_NOTTRUE, 2);
      in.a = c;
      in.exit = s;
      jump_to(in, t);
    }
    i_next = i + 2;
    return true;
  }

  // LOAD: the integer in memory at the address on top, or with the ADD before it the indexed
  // read, one instruction.
  bool memory_load(int32_t i) {
    // ADD then LOAD of the sum, the indexed read, is one instruction; its sum's register
    // is the ADD's fresh temporary, never one of its operands.
    const bool indexed = !st.empty() && !g.code.empty() && pending == 0 && st.back() >= REG_TEMP &&
                         g.code.back().dst == st.back() &&
                         (g.code.back().op == R_ADD || g.code.back().op == R_ADDK) &&
                         std::find(st.begin(), st.end() - 1, st.back()) == st.end() - 1;
    if (!indexed) return one_to_one_or_leave(i, R_LOADM);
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

  // STORE: memory at the address on top takes the value under it.
  bool memory_store(int32_t i) {
    int32_t ba[2];
    const int32_t s = stub_taking(i, 2, ba);
    if (s < 0) return false;
    Insn& in = emit(R_STOREM, 1);
    in.a = ba[1];
    in.b = ba[0];
    in.exit = s;
    return true;
  }

  bool opcode(int32_t i, int32_t& i_next) {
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
        return two_to_one(i, R_MOD, 0);
      case op_num(Op::TSHL):
        if (!two_to_one(i, R_TSHL, 0)) return false;
        if (const int32_t b = g.code.back().b; b >= REG_CONST && b < REG_TEMP) {
          g.code.back().op = R_TSHLK;
          g.code.back().rel = static_cast<uint8_t>(int_path::shift_places(consts[b - REG_CONST]));
        }
        return true;
      case op_num(Op::TSHR):
        return two_to_one(i, R_TSHR, 0);
      case op_num(Op::AND):
        return two_to_one(i, R_AND, 0);
      case op_num(Op::OR):
        return two_to_one(i, R_OR, 0);
      case op_num(Op::INDEX):  // base i -- v
        return two_to_one(i, R_INDEX, 0);
      case op_num(Op::LEN):  // x -- n
        return one_to_one_or_leave(i, R_LEN);
      case op_num(Op::NEG):
        return one_to_one(R_NEG);
      case op_num(Op::NOT):
        return one_to_one(R_NOT);
      case op_num(Op::HASH_SET):
        return map_store_op(i);
      case op_num(Op::HASH_GET):  // m k -- v
        return two_to_one(i, R_HASH_GET, 0);
      case op_num(Op::STORE):
        return memory_store(i);
      case op_num(Op::CALL):
        return call_insn(i);
      default:
        // Opcodes without a body leave everything as it is.
        if (op == op_num(Op::NOP) || op_body(op) == nullptr) {
          ++pending;
          return true;
        }
        return body_call(i, op);
    }
  }

  // An opcode with no instruction of its own: its body runs from inside the region. [n]
  // MACRO runs MACRO's body, which pops n and runs opcode n's.
  bool body_call(int32_t i, int op) {
    if (inl) return false;  // a callee in place runs no body: it may write any cell
    CallOut c;
    if (op == op_num(Op::MACRO)) {
      if (st.empty() || st.back() < REG_CONST || st.back() >= REG_TEMP) return false;
      const int64_t n = consts[st.back() - REG_CONST];
      if (n == op_num(Op::HASH_HAS)) return map_has(i);
      if (n < 1 || n > OPCODE_MAX || n == op || !call_out_of(static_cast<int>(n), c)) return false;
      ++c.takes;
    } else if (!call_out_of(op, c)) {
      return false;
    }
    if (!need(c.takes)) return false;  // before the copies: a loop takes no values from below its own
    if (c.reach & REACH_WRITES) copy_stacked_below(c.takes);
    const int32_t s = stub_taking(i, c.takes);
    const int32_t t = temp();
    Insn& in = emit(R_BODY, 1);
    in.dst = in.a = in.b = t;  // the operands are the stub's
    in.aux = op;
    in.rel = c.reach;
    in.takes = c.takes;
    in.leaves = c.leaves;
    in.exit = s;
    if (c.leaves == 1) st.push_back(t);
    return true;
  }

  int32_t len = 0;  // the view's cells, which a callee's prologue lies among

  // The arguments the function at f takes, as its prologue stores them: [n] FRAME_ENTER, the
  // first one's store fused with it or not, then a store of each other one. False when f
  // opens otherwise (the call's check would refuse it every time).
  bool arguments_of(int64_t f, int32_t& args) const {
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

  // Whether the loop holds another loop: a jump back to a cell after the head of the loop
  // this region ends with. That one has its own region, so this one would gain only the
  // cells around it, fewer than what its calls cost.
  bool holds_inner_loop() const {
    const int32_t own = low32(cube_to_int(prog[end - 2]));
    for (int32_t j = g.head; j + 2 < end; ++j) {
      if (!jump_unit_at(j)) continue;
      const int32_t t = low32(cube_to_int(prog[j]));
      if (t > own && t <= j) return true;
    }
    return false;
  }

  // [t] CALL of a function whose arguments its prologue tells: one instruction for the whole
  // call, its result a new value on the stack. The callee may write any cell, so the
  // variables' registers are read again after it, and a variable's value stacked below the
  // arguments keeps the value pushed, as a copy.
  bool call_insn(int32_t i) {
    int32_t args;
    // t's own cell just before the CALL, where the fast loop may start the call itself: a
    // push, or a run of [t] CALL; not a loop's head, where the fast loop would enter a region
    // again instead.
    const bool from_push = i - 1 > lo && !is_target[rel_cell(i - 1)] && pending >= 1 &&
                           tab[i - 1].step == STEP_PUSH &&
                           (tab[i - 1].super == SUPER_NONE || tab[i - 1].super == SUPER_CALL);
    if (st.empty() || st.back() < REG_CONST || st.back() >= REG_TEMP ||
        !arguments_of(consts[st.back() - REG_CONST], args)) {
      why = "a call whose callee's arguments it cannot tell";
      return false;
    }
    if (inline_call(i, consts[st.back() - REG_CONST], args)) return true;
    if (holds_inner_loop()) {
      why = "a call in a loop that holds a loop of its own";
      return false;
    }
    const size_t takes = static_cast<size_t>(args) + 1;
    if (!need(takes)) return false;
    copy_stacked_below(takes);
    const int32_t s = stub_taking(i, takes);
    const int32_t t = temp();
    Insn& in = emit(R_CALL, 1);
    in.dst = in.a = in.b = t;  // the operands are the stub's
    in.rel = REACH_READS | REACH_WRITES;
    in.takes = static_cast<uint8_t>(takes);
    in.leaves = 1;
    in.exit = s;
    in.aux = from_push ? 1 : 0;  // not a register: whether the call starts at t's cell
    st.push_back(t);
    return true;
  }

  // The cells of the callee at f that a path from it reaches before it returns: f..to-1.
  // False where a path leaves the program or passes CALLEE_CELLS_MAX cells from f.
  static constexpr int32_t CALLEE_CELLS_MAX = 512;
  bool callee_cells(int32_t f, int32_t& to) const {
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
        to = std::max(to, j + 2);
        continue;
      }
      work.push_back(j + 1);
    }
    return true;
  }

  // Whether the callee's instructions first..join-1 (join: where its returns go) read a local
  // only where every path from first wrote it; the locals every path to join wrote in *sure.
  bool callee_writes_first(int32_t first, int32_t join, uint64_t& sure_at_join) const {
    auto bit = [&](int32_t r) {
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

  // Whether a callee in place may hold opcode op (the translation decides the rest): those
  // it has instructions for, the frame's, calls, jumps and opcodes without a body.
  static bool callee_may_hold(int op) {
    switch (op) {
      case ADD:
      case SUB:
      case MUL:
      case op_num(Op::DIV):
      case op_num(Op::MOD):
      case op_num(Op::TSHL):
      case op_num(Op::TSHR):
      case op_num(Op::AND):
      case op_num(Op::OR):
      case op_num(Op::NEG):
      case op_num(Op::NOT):
      case op_num(Op::INDEX):
      case op_num(Op::HASH_GET):
      case op_num(Op::HASH_SET):
      case op_num(Op::LOAD_FP):
      case op_num(Op::LOAD):
      case op_num(Op::STORE):
      case op_num(Op::DUP):
      case op_num(Op::SWAP):
      case op_num(Op::POP):
      case op_num(Op::CALL):
      case op_num(Op::FRAME_ENTER):
      case op_num(Op::FRAME_LEAVE):
      case op_num(Op::RET):
      case op_num(Op::JMP):
      case op_num(Op::JMPIF):
      case op_num(Op::JMPIFN):
      case op_num(Op::NOP):
        return true;
      default:
        return int_path::is_relation(op) || op_body(op) == nullptr;
    }
  }

  // The globals the callee at f stores (fused global stores), and those of the callees its
  // calls name, depth levels down; false where a path leaves its cells, the nest is deeper
  // than INLINE_DEPTH_MAX (recursion) or a cell holds an opcode no callee in place holds (so
  // a callee that cannot be translated costs no translation).
  bool globals_stored(int32_t f, int32_t depth, std::vector<int32_t>& out) const {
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
  Checkpoint checkpoint() {
    return {g.code.size(),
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
            std::move(is_target),
            std::move(at_cell),
            std::move(fixups),
            inl};
  }
  void back_to_caller(Checkpoint& c) {
    lo = c.lo;
    end = c.end;
    is_target = std::move(c.is_target);
    at_cell = std::move(c.at_cell);
    fixups = std::move(c.fixups);
    sums.clear();
    inl = c.inl;
  }
  void restore(Checkpoint& c) {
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

  // Whether the function at f64 may be translated in place of a call taking takes values, at
  // nesting level: f, its frame's size, its cells f..to-1 and the globals its nest stores.
  bool callee_fits(int64_t f64, size_t takes, int32_t level, int32_t& to, int64_t& size,
                   std::vector<int32_t>& stored) {
    if (!region_inline || level >= INLINE_DEPTH_MAX || !need(takes) || f64 < 0 || f64 + 2 >= len)
      return false;
    const int32_t f = static_cast<int32_t>(f64);
    if (tab[f].step != STEP_PUSH || !plain_int(prog[f], size) || size < 0 || tab[f + 1].step != STEP_OPCODE ||
        tab[f + 1].opcode != op_num(Op::FRAME_ENTER) || !callee_cells(f, to))
      return false;
    for (size_t k = st.size() - takes; k + 1 < st.size(); ++k)
      if (is_float(st[k])) return false;
    if (!globals_stored(f, level, stored)) return false;
    if (inl)
      for (int32_t a : stored)
        if (std::none_of(inl->globals->begin(), inl->globals->end(),
                         [&](const std::pair<int32_t, int32_t>& h) {
                           return g.vars[h.first].where == a && !g.vars[h.first].local;
                         }))
          return false;  // the outermost callee's entry took no register for it
    return true;
  }

  // A value stacked below the arguments that a register of the nest's globals holds keeps
  // the value pushed: the callee may store that global.
  void keep_nest_globals(std::vector<int32_t>& caller_st, size_t takes) {
    for (size_t k = 0; k + takes < caller_st.size(); ++k)
      for (const auto& [v, held] : *inl->globals)
        if (caller_st[k] == held) {
          const int32_t t = temp();
          Insn& mov = emit(R_MOV, 0);
          mov.dst = t;
          mov.a = held;
          caller_st[k] = t;
        }
  }

  // R_INLINE_ENTER of the callee at f into frame (its mark a new register, its way out stub
  // s), then the outermost callee's copies of the globals its nest stores; false where one
  // of them is a float's.
  bool open_callee(int32_t frame, int32_t s, int64_t size, int32_t level, const std::vector<int32_t>& stored,
                   std::vector<std::pair<int32_t, int32_t>>& own_globals) {
    const int32_t mark = temp();
    g.inlines.push_back({mark, 0, temp(), size, 0, -1, {}, {}});
    if (inl) {
      const InlineFrame& of = g.inlines[static_cast<size_t>(inl->frame)];
      g.inlines.back().base = of.base + of.size;
      g.inlines.back().level = level;
    }
    Insn& enter = emit(R_INLINE_ENTER, 0);
    enter.dst = enter.a = enter.b = mark;
    enter.aux = frame;  // not a register: the frame's index
    enter.exit = s;
    bool kinds_ok = true;
    if (!inl)
      for (int32_t a : stored) {
        const int32_t v = var(a, false);
        kinds_ok &= !var_float[v];
        const int32_t held = temp();
        own_globals.push_back({v, held});
        Insn& mov = emit(R_MOV, 0);
        mov.dst = held;
        mov.a = v;
      }
    return kinds_ok;
  }

  // The callee's cells from f + 2 to its end, its jumps resolved inside it; at: the cell
  // that refused.
  bool callee_body(int32_t f, int32_t& at, const Inlined& callee) {
    at = f;
    bool done = range_cells(f + 2, at) && pending == 0 && !g.code.empty() && g.code.back().op == R_JMP &&
                callee.locals.size() <= 64;
    for (const Fixup& x : fixups) {
      if (!done) break;
      const int32_t k = inside(x.cell) ? at_cell[rel_cell(x.cell)] : -1;
      done = k >= 0;
      g.code[static_cast<size_t>(x.insn)].target = k;
    }
    return done;
  }

  // Where the callee's returns go, after (for the outermost) the call made as a call where it
  // leaves, from the state before it (the count at the call: its own cell is the R_CALL's),
  // then on after the callee's stores; false where a local is read before every path wrote
  // it. sure: the locals every path to the returns wrote; fallback_jmp: the call's way on.
  bool join_callee(int32_t enter_at, int32_t plain, size_t takes, const Inlined& callee, uint64_t& sure,
                   int32_t& fallback_jmp) {
    const int32_t first = enter_at + 1;
    int32_t join = static_cast<int32_t>(g.code.size());
    if (callee.outer) {
      g.code[static_cast<size_t>(enter_at)].target = first;  // its ways out are the outermost's
    } else {
      const int32_t fallback = join;
      Insn& call = emit(R_CALL, 1);
      call.dst = call.a = call.b = callee.result;
      call.rel = REACH_READS | REACH_WRITES;
      call.takes = static_cast<uint8_t>(takes);
      call.leaves = 1;
      call.exit = plain;
      fallback_jmp = static_cast<int32_t>(g.code.size());
      emit(R_JMP, 0);
      join = static_cast<int32_t>(g.code.size());
      g.code[static_cast<size_t>(enter_at)].target = fallback;
      g.inlines[static_cast<size_t>(callee.frame)].fallback = fallback;
    }
    for (int32_t r : callee.returns) g.code[static_cast<size_t>(r)].target = join;
    return callee_writes_first(first, join, sure);
  }

  // The callee's locals into its frame, those not surely written cleared on entry; false
  // where the slots of a nest's frame, or one reading cells, lie outside it.
  bool callee_frame(const Inlined& callee, uint64_t sure, int64_t size) {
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

  // The callee returned: the globals take the values it left, its locals go into its frame.
  void close_callee(const Inlined& callee, const std::vector<std::pair<int32_t, int32_t>>& own_globals,
                    int32_t mark, int32_t fallback_jmp) {
    if (callee.outer) {
      callee.outer->holds_callee = true;
      callee.outer->reads_cells |= callee.reads_cells;
    }
    for (const auto& [v, held] : own_globals) {
      Insn& mov = emit(R_MOV, 0);
      mov.dst = v;
      mov.a = held;
      g.vars[v].written = true;
    }
    Insn& leave = emit(R_INLINE_LEAVE, 0);
    leave.dst = leave.a = leave.b = mark;
    leave.aux = callee.frame;
    if (fallback_jmp >= 0)
      g.code[static_cast<size_t>(fallback_jmp)].target =
          static_cast<int32_t>(g.code.size());  // the call's way on
    emit(R_COUNT, 0);
  }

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
  bool inline_call(int32_t i, int64_t f64, int32_t args) {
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
    Checkpoint caller = checkpoint();
    std::vector<int32_t> caller_st = st;
    if (outer) keep_nest_globals(caller_st, takes);
    const int32_t frame = static_cast<int32_t>(g.inlines.size());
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

  // The opcodes of a callee in place that differ from the loop's: true where this says what
  // the cell does (done: whether it was taken). FRAME_LEAVE just before its RET, the RET,
  // INDEX (its cells below the frames), HASH_GET and HASH_SET of keys a map outside the
  // frames holds (a store's cube from before kept, put back by a way out), a call only as a
  // callee in place, and those it must not hold: memory reads and writes, which may meet its
  // own frame's cells (LOAD_FP only as frame_access takes it), and LEN.
  bool callee_opcode(int32_t i, int op, bool& done) {
    done = false;
    switch (op) {
      case op_num(Op::FRAME_LEAVE):
        if (!opcode_at(i + 1, op_num(Op::RET)) || is_target[rel_cell(i + 1)]) return true;
        inl->left_frame = done = true;
        ++pending;
        return true;
      case op_num(Op::RET): {
        int32_t r;
        if (!inl->left_frame || !need(1) || !pop(r) || !st.empty()) return true;
        inl->left_frame = false;
        Insn& mov = emit(R_MOV, 1);
        mov.dst = inl->result;
        mov.a = r;
        inl->returns.push_back(static_cast<int32_t>(g.code.size()));
        emit(R_JMP, 0);
        return done = true;
      }
      case op_num(Op::INDEX):  // an array below the frames the nest would open
        if (!two_to_one(i, R_INDEX, 0)) return true;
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
        if (inl->frame + 1 > UINT8_MAX ||
            !(op == op_num(Op::HASH_GET) ? two_to_one(i, R_HASH_GET, 0) : map_store_op(i)))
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

  // [HASH_HAS] MACRO: m k n -- truth, a lookup as HASH_GET's; its way out runs MACRO.
  bool map_has(int32_t i) {
    int32_t mkn[3];
    const int32_t s = stub_taking(i, 3, mkn);
    if (s < 0) return false;
    const int32_t t = temp();
    const int32_t found = temp();
    Insn& in = emit(R_HASH_HAS, 1);
    in.dst = t;
    in.a = mkn[0];
    in.b = mkn[1];
    in.aux = found;  // not a field the machine code holds: the helper writes it
    in.exit = s;
    st.push_back(t);
    return true;
  }

  // m k m k HASH_GET [k] ADD HASH_SET, the counted update, as one instruction that looks the
  // key up once (R_HASH_BUMP): the lookup's instruction becomes it, with the lookup's way out,
  // which finds the stack as the update's cells do.
  bool map_bump() {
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

  // HASH_SET: m k v -- m.
  bool map_store_op(int32_t i) {
    if (map_bump()) return true;
    int32_t mkv[3];
    const int32_t s = stub_taking(i, 3, mkv);
    if (s < 0) return false;
    const int32_t m = mkv[0], k = mkv[1], v = mkv[2];
    st.push_back(m);  // the map stays
    int32_t after = stub(i + 1);
    Insn& in = emit(R_HASH_SET, 1);
    in.a = m;
    in.b = k;
    in.aux = v;
    in.exit = s;
    in.exit2 = after;
    return true;
  }

  // An opcode that takes the top value and leaves one, with no way out: instruction code on it.
  bool one_to_one(uint8_t code) {
    int32_t a;
    if (!need(1) || !pop(a)) return false;
    int32_t t = temp();
    Insn& in = emit(code, 1);
    in.dst = t;
    in.a = a;
    st.push_back(t);
    return true;
  }

  // The same for one that may leave for the opcode's own body at cell i.
  bool one_to_one_or_leave(int32_t i, uint8_t code) {
    int32_t a;
    const int32_t s = stub_taking(i, 1, &a);
    if (s < 0) return false;
    int32_t t = temp();
    Insn& in = emit(code, 1);
    in.dst = t;
    in.a = a;
    in.exit = s;
    st.push_back(t);
    return true;
  }

  // An opcode that takes the two top values and leaves one: instruction code on them.
  bool two_to_one(int32_t i, uint8_t code, int32_t aux) {
    int32_t ab[2];
    const int32_t s = stub_taking(i, 2, ab);
    if (s < 0) return false;
    int32_t t = temp();
    Insn& in = emit(code, 1);
    in.dst = t;
    in.a = ab[0];
    in.b = ab[1];
    in.aux = aux;
    in.exit = s;
    st.push_back(t);
    return true;
  }

  bool cell(int32_t i, int32_t& i_next) {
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

  // Built with -DZORVIK_REGION_DECLINES, each loop left to the cell loop is reported with the
  // cell that stopped its translation: where a benchmark loses its region.
  bool declined([[maybe_unused]] int32_t i, [[maybe_unused]] const char* why = nullptr) const {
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

  // Translates the cells from..end-1 of the range that starts at lo; false with the cell
  // that refused in at (why says why where the cell does not).
  bool range_cells(int32_t from, int32_t& at) {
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

  bool run() {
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

  // Jumps inside the loop to their instructions, jumps out to exit stubs; then the final
  // register numbers.
  bool resolve() {
    for (const Fixup& f : fixups) {
      int32_t to;
      if (inside(f.cell)) {
        to = at_cell[rel_cell(f.cell)];
        if (to < 0) return false;
      } else {
        int32_t s = stub(f.cell);
        Insn out;
        out.op = R_EXIT;
        out.exit = s;
        g.code.push_back(out);
        to = static_cast<int32_t>(g.code.size() - 1);
      }
      g.code[f.insn].target = to;
    }
    g.has_maps =
        std::any_of(g.code.begin(), g.code.end(), [](const Insn& in) { return has_effect(in.op, E_MAPS); });
    // Where maps are, a tested frame keeps the watched cells it was tested with.
    if (g.has_maps)
      for (InlineFrame& f : g.inlines) {
        f.watch_lo = temp();
        f.watch_len = temp();
      }
    int32_t nv = static_cast<int32_t>(g.vars.size());
    g.nconst = static_cast<int32_t>(consts.size());
    auto number = [&](int32_t r) {
      if (r >= REG_TEMP) return nv + g.nconst + (r - REG_TEMP);
      if (r >= REG_CONST) return nv + (r - REG_CONST);
      return r;
    };
    for (Insn& in : g.code) {
      in.dst = number(in.dst);
      in.a = number(in.a);
      in.b = number(in.b);
      in.aux = number(in.aux);
    }
    for (int32_t& r : g.stub_regs) r = number(r);
    for (InlineFrame& f : g.inlines) {
      g.frames_top = std::max(g.frames_top, f.base + f.size);
      f.mark = number(f.mark);
      f.ok = number(f.ok);
      if (g.has_maps) {
        f.watch_lo = number(f.watch_lo);
        f.watch_len = number(f.watch_len);
      }
      for (auto& [at, r] : f.locals) r = number(r);
      for (int32_t& r : f.unset) r = number(r);
    }
    g.regs.assign(static_cast<size_t>(nv + g.nconst + temps), 0);
    for (int32_t v = 0; v < nv; ++v) {
      const Var& var = g.vars[v];
      (var.local ? g.locals : g.globals).push_back(v);
      if (!var.local) continue;
      if (g.locals.size() == 1 || var.where < g.slot_lo) g.slot_lo = var.where;
      if (g.locals.size() == 1 || var.where > g.slot_hi) g.slot_hi = var.where;
    }
    for (int32_t c = 0; c < g.nconst; ++c) g.regs[nv + c] = consts[c];
    rotate_jumps();
    fuse_step_tests();
    reuse_reads(g);
    reuse_results(g);
    if (g.has_maps) reuse_lookups(g);
    analyse(g);
    std::vector<uint8_t> kinds = var_float;
    kinds.insert(kinds.end(), const_float.begin(), const_float.end());
    kinds.insert(kinds.end(), temp_float.begin(), temp_float.end());
    if (!float_kinds_hold(g, kinds, why)) return declined(g.head, why);
    for (int32_t k : g.locals) {
      g.local_cells.push_back({k, g.vars[k].where});
      if (loads(g, k)) g.local_reads.push_back({k, g.vars[k].where});
    }
    return true;
  }

  // The first conditional branch at or after instruction k, when everything before it is
  // straight-line code short enough to copy; -1 otherwise.
  static int32_t block_branch(const std::vector<Insn>& code, int32_t k) {
    constexpr int32_t COPY_MAX = 8;
    for (int32_t j = k; j < k + COPY_MAX && j < static_cast<int32_t>(code.size()); ++j) {
      const RegionFlow flow = op_info(code[j].op).flow;
      if (flow == FLOW_BRANCH) return j;
      // A callee in place branches to its call made as a call: its copy would go on in the
      // original, not in the copy.
      if (flow != FLOW_NEXT) return -1;
    }
    return -1;
  }

  // A jump to a short block that ends in a branch (a loop's test) becomes a copy of that
  // block, so the back edge tests the condition without another dispatch.
  // A variable stepped by a constant and then compared, a counted loop's back edge, is one
  // instruction. The branch stays in place for any jump that lands on it.
  void fuse_step_tests() {
    for (size_t k = 0; k + 1 < g.code.size(); ++k) {
      Insn& add = g.code[k];
      const Insn br = g.code[k + 1];
      if (add.op != R_ADDK || add.dst != add.a || add.dst >= static_cast<int32_t>(g.vars.size()) ||
          op_info(br.op).orders == 0 || br.a != add.dst || br.b == add.dst)
        continue;
      add.op = R_ADDK_BR;
      add.rel = br.rel;
      add.aux = br.b;
      add.target = br.target;
      add.next = br.next;
      add.exit2 = br.exit;
      add.pre2 = add.cells + br.pre;
      add.cells += br.cells;
    }
  }

  void rotate_jumps() {
    const std::vector<Insn> old = std::move(g.code);
    std::vector<int32_t> map(old.size());
    std::vector<int32_t> next_old;  // the old instruction after each new one's branch
    g.code.clear();
    for (size_t k = 0; k < old.size(); ++k) {
      map[k] = static_cast<int32_t>(g.code.size());
      int32_t br = op_info(old[k].op).flow == FLOW_JUMP ? block_branch(old, old[k].target) : -1;
      if (br < 0) {
        g.code.push_back(old[k]);
        next_old.push_back(static_cast<int32_t>(k + 1));
        continue;
      }
      for (int32_t j = old[k].target; j <= br; ++j) {
        Insn c = old[j];
        if (j == old[k].target) {
          c.pre += old[k].cells;
          c.pre2 += old[k].cells;
          c.cells += old[k].cells;
        }
        g.code.push_back(c);
        next_old.push_back(j + 1);
      }
    }
    for (InlineFrame& f : g.inlines) f.fallback = map[f.fallback];
    for (size_t k = 0; k < g.code.size(); ++k) {
      Insn& in = g.code[k];
      if (has_target(in.op)) in.target = map[in.target];
      in.next = next_old[k] < static_cast<int32_t>(map.size()) ? map[next_old[k]] : 0;
    }
  }
};

}  // namespace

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
    case op_num(Op::STR_NEW):  // len addr -- string: reads the cells addr.. (region.cpp narrows it)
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
  for (;;) {
    Region fresh;
    fresh.head = g.head;
    fresh.end = end;
    fresh.float_hints = g.float_hints;
    fresh.float_retries = g.float_retries;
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
