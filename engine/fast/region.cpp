#include "engine/fast/region.h"
#include "core/opcodes.h"

#include <alloca.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/machine.h"
#include "core/maps.h"
#include "core/program.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "engine/exec_loop.h"
#include "engine/fast/native_code.h"
#include "engine/fast/x86_emit.h"
#include "isa/dispatch.h"
#include "isa/int_path.h"

namespace {

using int_path::ADD;
using int_path::EQ;
using int_path::GT;
using int_path::GTE;
using int_path::LT;
using int_path::LTE;
using int_path::MUL;
using int_path::NEQ;
using int_path::SUB;

// Loops longer than this stay with the cell loop: translating them costs more than it saves.
constexpr int32_t REGION_CELLS_MAX = 20000;
// Registers and named cells of one region; a loop needing more stays with the cell loop.
constexpr int32_t REGION_REGS_MAX = 4096;
constexpr int32_t REGION_VARS_MAX = 256;
// Consecutive refused entries after which a head stops trying (its cells keep running).
constexpr uint32_t REGION_REFUSALS_MAX = 64;
// |v| at most this needs no trits above 18: no string handle is that small.
constexpr int64_t LOW_TRITS_MAX = 581130733;  // (3^19 - 1) / 2

enum RegionOp : uint8_t {
  R_ADD,
  R_ADDK,  // R_ADD with b a constant too small to be a string handle
  R_SUB,
  R_MUL,
  R_DIV,  // the quotient rounded to the nearest, as DIV gives it
  R_SET,  // dst = relation(a, b) as +1 or -1
  R_MOV,
  R_LOADM,   // dst = the integer in memory at a
  R_LOADX,   // aux = a + b as R_ADD, then dst = the integer in memory at aux
  R_STOREM,  // memory at a = b
  R_COUNT,   // only counts cells (a jump target after cells that left no code)
  R_JMP,
  R_BR_TRUE,     // jump when a is true (+1 and up)
  R_BR_NOTTRUE,  // jump when a is not true
  R_BR_EQ,       // jump when the relation of a and b holds (the orders it holds for in rel)
  R_BR_NEQ,
  R_BR_LT,
  R_BR_LTE,
  R_BR_GT,
  R_BR_GTE,
  R_ADDK_BR,  // R_ADDK into a variable, then R_BR_<rel> of it against aux
  // The map opcodes: answered from a map's index when it touches no variable's cube, else
  // run on the cubes of their registers after the variables are written back, since a walk
  // may read any cell.
  R_HASH_SET,  // map a, key b, value aux; a stays on the stack
  R_HASH_GET,  // dst = the value under key b in map a, when a plain integer
  R_MOV2,      // dst = a and aux = b: an R_LOADX whose sum and cell value other registers hold
  R_BODY,      // dst = opcode aux's own body on a and b (STR_NEW), run in place on the cubes
  R_EXIT,
  R_OP_COUNT
};

struct Insn {
  uint8_t op = 0;
  uint8_t rel = 0;  // R_SET: its relation minus EQ; branches: the orders they jump for
  int32_t dst = 0, a = 0, b = 0;
  int32_t target = 0;             // instruction jumped to
  int32_t next = 0;               // instruction after a branch not taken
  int32_t exit = 0;               // stub taken when an operand needs the opcode's own body
  uint32_t pre = 0;               // cells before the instruction's own: counted when it exits
  uint32_t cells = 0;             // every cell it stands for
  int32_t aux = 0;                // R_LOADX: the address register; R_ADDK_BR: the register compared with
  int32_t exit2 = 0;              // the stub and count of the second part (LOADX's LOAD, ADDK_BR's test),
  uint32_t pre2 = 0;              // or where R_HASH_SET goes on when the store wrote a variable's cube
  uint64_t dirty = 0;             // variables that may differ from their cubes before it runs
  uint64_t held = 0;              // R_HASH_SET: variables whose registers hold their values
  bool sum_reused = false;        // R_ADD: a later ADD stands on its result, so no join runs in place
  const void* handler = nullptr;  // the code that runs it, filled in on the first run
};

// Where the cells go on when the register code stops: the cell, and the registers whose
// values were on the stack there (bottom first).
struct Stub {
  int32_t pc;
  int32_t first, count;
};

struct Var {
  int32_t where;  // global address, or frame slot
  bool local;
  bool written;
};

struct Region {
  int32_t head = 0;
  std::vector<Var> vars;  // registers 0..vars.size()-1
  std::vector<int64_t> regs;
  int32_t nconst = 0;  // registers after the variables hold constants
  int32_t max_depth = 0;
  std::vector<Insn> code;
  std::vector<Stub> stubs;
  std::vector<int32_t> stub_regs;
  // Variables read before the region surely wrote them: their cubes are read on entry; the
  // others need not hold integers.
  uint64_t load = 0;
  std::vector<int32_t> globals, locals;  // the variables of each kind
  int32_t slot_lo = 0, slot_hi = 0;      // the frame slots the locals span
  // The locals as binding takes them: every one, and those read on entry.
  struct Bind {
    int32_t k, slot;
  };
  std::vector<Bind> local_cells, local_reads;
  uint32_t refusals = 0;
  bool linked = false;  // the instructions carry their handlers
  NativeCode native;    // the instructions as machine code, once the region ran
  bool native_tried = false;
  // Variables the region never writes that its machine code takes for no string handle:
  // it runs only on entries where they are at most LOW_TRITS_MAX.
  uint64_t native_small = 0;
};

std::vector<Region> regions;

// Whether variable k is read from its cube on entry (all of them past what a mask holds).
bool loads(const Region& g, int32_t k) { return k >= 64 || (g.load >> k & 1); }


// A cube the region can hold as a register: valid trits and the integer header, so writing
// the integer back gives the same 27 bytes. near: the cube is a variable's or a cell's, which
// mostly hold integers of sixteen trits.
template <bool near = false>
[[gnu::always_inline]] inline bool plain_int(const Cube& c, int64_t& v) {
  uint16_t type_kind;
  memcpy(&type_kind, c.t + HDR_TYPE, 2);
  constexpr uint16_t INT_TYPE_KIND = static_cast<uint16_t>(VT_NUMBER) | static_cast<uint16_t>(KIND_DATA) << 8;
  return c.t[HDR_LAYER] == LAYER_PLAIN && type_kind == INT_TYPE_KIND &&
         (near ? cube_valid_int_near(c, v) : cube_valid_int(c, v));
}

inline bool may_be_handle(int64_t v) { return v > LOW_TRITS_MAX && str_is_handle(v); }
// ADD's test (either operand joins as a string) and the relations' (both compare as strings).
inline bool either_handle(int64_t x, int64_t y) { return may_be_handle(x) || may_be_handle(y); }
inline bool both_handles(int64_t x, int64_t y) { return may_be_handle(x) && may_be_handle(y); }

int negated(int rel) {
  switch (rel) {
    case EQ:
      return NEQ;
    case NEQ:
      return EQ;
    case LT:
      return GTE;
    case GTE:
      return LT;
    case GT:
      return LTE;
    default:
      return GT;
  }
}

uint8_t branch_op(int rel) {
  switch (rel) {
    case EQ:
      return R_BR_EQ;
    case NEQ:
      return R_BR_NEQ;
    case LT:
      return R_BR_LT;
    case LTE:
      return R_BR_LTE;
    case GT:
      return R_BR_GT;
    default:
      return R_BR_GTE;
  }
}

// ---- Translation ----------------------------------------------------------------------

// Registers while translating: variables, constants and temporaries in three ranges, given
// their final numbers once the counts are known.
constexpr int32_t REG_CONST = 1 << 24;
constexpr int32_t REG_TEMP = 2 << 24;

// The register of a variable the region has not written yet and never reads before writing:
// no cube integer is this far out of range, so a write-back can tell it.
constexpr int64_t UNWRITTEN = INT64_MIN;

// Whether instruction in writes register dst (R_LOADX and R_MOV2 write aux too).
bool writes_dst(const Insn& in) {
  return (in.op < R_BR_TRUE || in.op > R_BR_GTE) && in.op != R_STOREM && in.op != R_COUNT && in.op != R_JMP &&
         in.op != R_EXIT && in.op != R_HASH_SET;
}

// The instructions that may run after instruction k of n (-1 for none).
std::array<int32_t, 2> successors(const Insn& in, int32_t k, int32_t n) {
  if (in.op == R_JMP) return {in.target, -1};
  if ((in.op >= R_BR_TRUE && in.op <= R_BR_GTE) || in.op == R_ADDK_BR) return {in.target, in.next};
  return {in.op != R_EXIT && k + 1 < n ? k + 1 : -1, -1};
}

// Which variables may differ from their cubes before each instruction (union over the
// paths reaching it since the last write-back), and which are surely written (intersection):
// a variable read where it is not surely written must be read from its cube on entry.
// Regions with more variables than a mask holds write back and read everything.
void analyse(Region& g) {
  const int32_t nv = static_cast<int32_t>(g.vars.size());
  const int32_t n = static_cast<int32_t>(g.code.size());
  if (nv > 64) {
    for (Insn& in : g.code) in.dirty = ~0ull;
    g.load = ~0ull;
    return;
  }
  const uint64_t all = nv == 64 ? ~0ull : (1ull << nv) - 1;
  auto bit = [&](int32_t r) { return r >= 0 && r < nv ? 1ull << r : 0ull; };
  std::vector<uint64_t> dirty_in(n, 0), sure_in(n, all);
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
    uint64_t reads = 0;
    bool branch = in.op >= R_BR_TRUE && in.op <= R_BR_GTE;
    bool operands = in.op != R_COUNT && in.op != R_JMP && in.op != R_EXIT;
    bool one = in.op == R_MOV || in.op == R_LOADM || in.op == R_BR_TRUE || in.op == R_BR_NOTTRUE;
    if (operands || branch) reads |= bit(in.a) | (one ? 0 : bit(in.b));
    if (in.op == R_ADDK_BR || in.op == R_HASH_SET) reads |= bit(in.aux);
    int32_t second = in.op == R_LOADX || in.op == R_ADDK_BR || in.op == R_HASH_SET ? in.exit2 : in.exit;
    for (int32_t e : {in.exit, second}) {
      const Stub& st = g.stubs[e];
      for (int32_t j = 0; j < st.count; ++j) reads |= bit(g.stub_regs[st.first + j]);
    }
    g.load |= reads & ~sure_in[k];
    unsure |= dirty_in[k] & ~sure_in[k];
  }
  for (int32_t k = 0; k < n; ++k) g.code[k].held = sure_in[k] | g.load;
  // A write-back where a variable may be dirty but is not surely written skips it on the
  // paths that did not write it: its register starts as UNWRITTEN instead of being read.
  for (uint64_t m = unsure & ~g.load; m; m &= m - 1)
    g.regs[static_cast<size_t>(__builtin_ctzll(m))] = UNWRITTEN;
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
  std::vector<Fact> facts;
  for (const Insn& in : g.code) {
    if (in.op != R_LOADX && in.op != R_LOADM) continue;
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
    if (in.op == R_STOREM || in.op == R_HASH_SET) return uint64_t{0};
    if (!writes_dst(in)) return held;
    held &= ~naming(in.dst);
    if (in.op == R_LOADX || in.op == R_MOV2) held &= ~naming(in.aux);
    return in.op == R_LOADX || in.op == R_LOADM ? held | fact_of(in) : held;
  };
  const uint64_t all = facts.size() == 64 ? ~0ull : (1ull << facts.size()) - 1;
  std::vector<uint64_t> in_of(n, all);
  std::vector<uint8_t> seen(n, 0);
  std::vector<int32_t> work{0};
  in_of[0] = 0;
  seen[0] = 1;
  while (!work.empty()) {
    const int32_t k = work.back();
    work.pop_back();
    const Insn& in = g.code[k];
    const uint64_t out = after(in, in_of[k]);
    for (int32_t t : successors(in, k, n)) {
      if (t < 0) continue;
      const uint64_t h = seen[t] ? in_of[t] & out : out;
      if (seen[t] && h == in_of[t]) continue;
      seen[t] = 1;
      in_of[t] = h;
      work.push_back(t);
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    Insn& in = g.code[k];
    if (!seen[k] || (in.op != R_LOADX && in.op != R_LOADM)) continue;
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

// The orders (below, equal, above: bits 0, 1, 2) for which branch op R_BR_EQ .. R_BR_GTE
// jumps, so a fused test needs no dispatch on its relation.
uint8_t branch_orders(uint8_t op) {
  switch (op) {
    case R_BR_EQ:
      return 0b010;
    case R_BR_NEQ:
      return 0b101;
    case R_BR_LT:
      return 0b001;
    case R_BR_LTE:
      return 0b011;
    case R_BR_GT:
      return 0b100;
    default:
      return 0b110;
  }
}

struct Translator {
  Region& g;
  int32_t end;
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

  int32_t rel_cell(int32_t c) const { return c - g.head; }
  bool inside(int32_t c) const { return c >= g.head && c < end; }

  int32_t var(int32_t where, bool local) {
    for (size_t k = 0; k < g.vars.size(); ++k)
      if (g.vars[k].where == where && g.vars[k].local == local) return static_cast<int32_t>(k);
    g.vars.push_back({where, local, false});
    return static_cast<int32_t>(g.vars.size() - 1);
  }
  int32_t constant(int64_t k) {
    for (size_t c = 0; c < consts.size(); ++c)
      if (consts[c] == k) return REG_CONST + static_cast<int32_t>(c);
    consts.push_back(k);
    return REG_CONST + static_cast<int32_t>(consts.size() - 1);
  }
  int32_t temp() { return REG_TEMP + temps++; }

  // The stub that resumes at cell pc with the symbolic stack as it is now.
  int32_t stub(int32_t pc) {
    Stub s{pc, static_cast<int32_t>(g.stub_regs.size()), static_cast<int32_t>(st.size())};
    for (int32_t r : st) g.stub_regs.push_back(r);
    g.stubs.push_back(s);
    return static_cast<int32_t>(g.stubs.size() - 1);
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

  // At least k values on the symbolic stack: a loop never takes values from below its own.
  bool need(size_t k) const { return st.size() >= k; }

  bool pop(int32_t& r) {
    if (st.empty()) return false;
    r = st.back();
    st.pop_back();
    return true;
  }

  // Values on the stack that name variable v must keep the value they had: copy them.
  void keep_stacked(int32_t v) {
    for (int32_t& r : st) {
      if (r != v) continue;
      int32_t t = temp();
      Insn& in = emit(R_MOV, 0);
      in.dst = t;
      in.a = v;
      r = t;
    }
  }

  void store_var(int32_t v, int32_t src, uint32_t own) {
    g.vars[v].written = true;
    keep_stacked(v);
    forget_sums_of(v);
    // The value just computed goes straight into the variable when nothing else holds it.
    if (!g.code.empty() && src >= REG_TEMP && g.code.back().dst == src && pending == 0) {
      Insn& last = g.code.back();
      bool computes = last.op == R_ADD || last.op == R_ADDK || last.op == R_SUB || last.op == R_MUL ||
                      last.op == R_DIV || last.op == R_SET || last.op == R_LOADM || last.op == R_LOADX ||
                      last.op == R_MOV;
      if (computes) {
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
    if (!plain_int(program[i], k)) return false;
    r = constant(k);
    return true;
  }

  // The slot of LOAD_FP [s] ADD as the fused runs take it.
  static bool slot_cell(int32_t i, int32_t& s) {
    return precomp[i].step == STEP_PUSH && frame_slot_literal(program[i], s);
  }

  bool opcode_at(int32_t j, int op) const {
    return j < end && precomp[j].step == STEP_OPCODE && precomp[j].opcode == op;
  }
  bool branch_at(int32_t j) const { return opcode_at(j, op_num(Op::JMPIF)) || opcode_at(j, op_num(Op::JMPIFN)); }
  // [t] then a jump opcode at j: the unit a branch or jump is compiled to.
  bool jump_unit_at(int32_t j) const {
    return j + 1 < end && precomp[j].step == STEP_PUSH && (opcode_at(j + 1, op_num(Op::JMP)) || branch_at(j + 1));
  }

  void jump_to(Insn& in, int32_t cell) {
    fixups.push_back({static_cast<int32_t>(&in - g.code.data()), cell});
  }

  // Marks every cell a branch or jump inside the loop names.
  void find_targets() {
    is_target.assign(end - g.head, 0);
    for (int32_t j = g.head; j < end; ++j) {
      if (!jump_unit_at(j)) continue;
      int32_t t = low32(cube_to_int(program[j]));
      if (inside(t)) is_target[rel_cell(t)] = 1;
    }
  }

  bool relation(int32_t i, int rel, int32_t& i_next) {
    int32_t b, a;
    if (!need(2) || !pop(b) || !pop(a)) return false;
    // REL [t] JMPIF/JMPIFN with nothing else on the stack: one compare-and-branch.
    if (st.empty() && i + 2 < end && precomp[i + 1].step == STEP_PUSH && branch_at(i + 2) &&
        !is_target[rel_cell(i + 1)] && !is_target[rel_cell(i + 2)]) {
      st.push_back(a);
      st.push_back(b);
      int32_t s = stub(i);
      st.clear();
      bool when_true = opcode_at(i + 2, op_num(Op::JMPIF));
      Insn& in = emit(branch_op(when_true ? rel : negated(rel)), 3);
      in.rel = branch_orders(in.op);
      in.a = a;
      in.b = b;
      in.exit = s;
      jump_to(in, low32(cube_to_int(program[i + 1])));
      i_next = i + 3;
      return true;
    }
    st.push_back(a);
    st.push_back(b);
    int32_t s = stub(i);
    st.pop_back();
    st.pop_back();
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
    int32_t b, a;
    if (!need(2) || !pop(b) || !pop(a)) return false;
    if (op == ADD) {
      // The same operands gave this sum without leaving (no string, no wrap), and would again:
      // the register holding it stands for this ADD, whose cell the next instruction counts.
      for (const Sum& k : sums)
        if ((k.a == a && k.b == b) || (k.a == b && k.b == a)) {
          // Had the sum joined two strings, this ADD would make a string of its own.
          g.code[k.insn].sum_reused = true;
          st.push_back(k.r);
          ++pending;
          return true;
        }
    }
    st.push_back(a);
    st.push_back(b);
    int32_t s = stub(i);
    st.pop_back();
    st.pop_back();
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
    st.push_back(t);
    if (op == ADD) sums.push_back({a, b, t, g.code.size() - 1});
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
    int32_t v = var(s, true);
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
    int32_t t = low32(cube_to_int(program[i]));
    if (is_target[rel_cell(i + 1)]) return false;
    if (opcode_at(i + 1, op_num(Op::JMP))) {
      if (!st.empty()) return false;
      Insn& in = emit(R_JMP, 2);
      jump_to(in, t);
    } else {
      int32_t c;
      if (!need(1) || !pop(c) || !st.empty()) return false;
      st.push_back(c);
      int32_t s = stub(i + 1);
      st.clear();
      Insn& in = emit(opcode_at(i + 1, op_num(Op::JMPIF)) ? R_BR_TRUE : R_BR_NOTTRUE, 2);
      in.a = c;
      in.exit = s;
      jump_to(in, t);
    }
    i_next = i + 2;
    return true;
  }

  bool opcode(int32_t i, int32_t& i_next) {
    int op = precomp[i].opcode;
    i_next = i + 1;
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
      case op_num(Op::LOAD): {
        if (!need(1) || !pop(a)) return false;
        st.push_back(a);
        int32_t s = stub(i);
        st.pop_back();
        int32_t t = temp();
        // ADD then LOAD of the sum, the indexed read, is one instruction; its sum's register
        // is the ADD's fresh temporary, never one of its operands.
        if (!g.code.empty() && pending == 0 && a >= REG_TEMP && g.code.back().dst == a &&
            (g.code.back().op == R_ADD || g.code.back().op == R_ADDK) &&
            std::find(st.begin(), st.end(), a) == st.end()) {
          Insn& in = g.code.back();
          in.op = R_LOADX;
          in.aux = a;
          in.dst = t;
          in.exit2 = s;
          in.pre2 = in.cells;
          in.cells += 1;
          st.push_back(t);
          return true;
        }
        Insn& in = emit(R_LOADM, 1);
        in.dst = t;
        in.a = a;
        in.exit = s;
        st.push_back(t);
        return true;
      }
      case op_num(Op::STR_NEW):  // len addr -- string
        return two_to_one(i, R_BODY, op);
      case op_num(Op::HASH_SET):
        return map_store_op(i);
      case op_num(Op::HASH_GET):  // m k -- v
        return two_to_one(i, R_HASH_GET, 0);
      case op_num(Op::STORE): {
        if (!need(2) || !pop(a) || !pop(b)) return false;
        st.push_back(b);
        st.push_back(a);
        int32_t s = stub(i);
        st.pop_back();
        st.pop_back();
        Insn& in = emit(R_STOREM, 1);
        in.a = a;
        in.b = b;
        in.exit = s;
        return true;
      }
      default:
        // Opcodes without a body leave everything as it is.
        if (op == op_num(Op::NOP) || op_body(op) == nullptr) {
          ++pending;
          return true;
        }
        return false;
    }
  }

  // HASH_SET: m k v -- m.
  bool map_store_op(int32_t i) {
    if (!need(3)) return false;
    const int32_t v = st[st.size() - 1], k = st[st.size() - 2], m = st[st.size() - 3];
    int32_t s = stub(i);
    st.resize(st.size() - 2);
    int32_t after = stub(i + 1);
    Insn& in = emit(R_HASH_SET, 1);
    in.a = m;
    in.b = k;
    in.aux = v;
    in.exit = s;
    in.exit2 = after;
    return true;
  }

  // An opcode that takes the two top values and leaves one: instruction code on them.
  bool two_to_one(int32_t i, uint8_t code, int32_t aux) {
    if (!need(2)) return false;
    const int32_t b = st[st.size() - 1], a = st[st.size() - 2];
    int32_t s = stub(i);
    st.resize(st.size() - 2);
    int32_t t = temp();
    Insn& in = emit(code, 1);
    in.dst = t;
    in.a = a;
    in.b = b;
    in.aux = aux;
    in.exit = s;
    st.push_back(t);
    return true;
  }

  bool cell(int32_t i, int32_t& i_next) {
    const PrecompEntry& e = precomp[i];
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
        int32_t v = var(e.addr, false);
        i_next = i + 2;
        if (e.step == STEP_FUSE_LOAD) {
          st.push_back(v);
          pending += 2;
          return true;
        }
        int32_t src;
        // An empty stack makes the fused store a push: not a region's case.
        if (st.empty() || !pop(src)) return false;
        store_var(v, src, 2);
        return true;
      }
      case STEP_OPCODE:
        return opcode(i, i_next);
      default:
        return false;
    }
  }

  bool run() {
    find_targets();
    at_cell.assign(end - g.head, -1);
    for (int32_t i = g.head; i < end;) {
      if (is_target[rel_cell(i)]) {
        if (!st.empty()) return false;
        sums.clear();  // paths meet here: a sum of one may not be the other's
        if (pending > 0) emit(R_COUNT, 0);
        at_cell[rel_cell(i)] = static_cast<int32_t>(g.code.size());
      }
      int32_t i_next;
      if (!cell(i, i_next)) return false;
      g.max_depth = std::max(g.max_depth, static_cast<int32_t>(st.size()));
      i = i_next;
      if (static_cast<int32_t>(g.vars.size()) > REGION_VARS_MAX || temps > REGION_REGS_MAX) return false;
    }
    // Falling off the end goes on at the cell after the loop.
    if (!st.empty()) return false;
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
    analyse(g);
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
      uint8_t op = code[j].op;
      if (op >= R_BR_TRUE && op <= R_BR_GTE) return j;
      if (op == R_JMP || op == R_EXIT) return -1;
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
          br.op < R_BR_EQ || br.op > R_BR_GTE || br.a != add.dst || br.b == add.dst)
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
      int32_t br = old[k].op == R_JMP ? block_branch(old, old[k].target) : -1;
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
    for (size_t k = 0; k < g.code.size(); ++k) {
      Insn& in = g.code[k];
      if (in.op == R_JMP || (in.op >= R_BR_TRUE && in.op <= R_BR_GTE)) in.target = map[in.target];
      in.next = next_old[k] < static_cast<int32_t>(map.size()) ? map[next_old[k]] : 0;
    }
  }
};

bool translate(Region& g, int32_t end) {
  Translator t{g, end, {}, {}, 0, 0, {}, {}, {}, {}};
  return t.run();
}

// ---- Running --------------------------------------------------------------------------

bool relation_holds(uint8_t rel, int64_t x, int64_t y) { return int_path::relation_holds(rel + EQ, x, y); }

// One run of a region: its registers and where each variable's cube is.
struct Activation {
  Region& g;
  int64_t* R;
  Cube** cells;
  Cube* lo;  // the lowest and highest bound cube
  Cube* hi;
  Cube* glo = nullptr;  // the same of the globals
  Cube* ghi = nullptr;
};

// Binds the globals and reads those that need it; false when one is not a plain integer or
// lies outside memory. The bounds are kept in locals and stored once: the pair, stored a
// field at a time, would be read back whole while both stores are still in flight.
[[gnu::flatten]] bool bind_globals(Activation& a) {
  Cube *lo = nullptr, *hi = nullptr;
  for (int32_t k : a.g.globals) {
    int32_t addr = a.g.vars[k].where;
    if (static_cast<uint32_t>(addr) >= static_cast<uint32_t>(MEM_MAX)) return false;
    Cube* const c = &memory[addr];
    a.cells[k] = c;
    if (loads(a.g, k) && !plain_int<true>(*c, a.R[k])) return false;
    if (!lo || c < lo) lo = c;
    if (!hi || c > hi) hi = c;
  }
  a.lo = a.glo = lo;
  a.hi = a.ghi = hi;
  return true;
}

// Binds the frame cells of the current frame the same way; they must not share a cube
// with a global either.
[[gnu::flatten]] bool bind_locals(Activation& a) {
  const Region& g = a.g;
  if (g.locals.empty()) return true;
  const int64_t fp = frame_ptr;
  if (fp < 0 || fp >= STR_HANDLE_BASE || fp + g.slot_lo < 0 || fp + g.slot_hi >= MEM_MAX) return false;
  Cube* const frame = &memory[fp];
  Cube* llo = frame + g.slot_lo;
  Cube* lhi = frame + g.slot_hi;
  for (const Region::Bind& b : g.local_cells) a.cells[b.k] = frame + b.slot;
  for (const Region::Bind& b : g.local_reads)
    if (!plain_int<true>(frame[b.slot], a.R[b.k])) return false;
  if (a.glo && a.glo <= lhi && a.ghi >= llo)  // a global may lie among the frame's cells
    for (int32_t k : g.locals)
      for (int32_t j : g.globals)
        if (a.cells[j] == a.cells[k]) return false;
  a.lo = a.glo && a.glo < llo ? a.glo : llo;
  a.hi = a.ghi && a.ghi > lhi ? a.ghi : lhi;
  return true;
}

// Writes the variables of mask (bound ones) into their cubes; they mostly hold sixteen trits.
// Regions with more variables than a mask holds write back every variable they write.
[[gnu::flatten]] void write_back(const Activation& a, uint64_t mask) {
  const int32_t n = static_cast<int32_t>(a.g.vars.size());
  if (n > 64) {
    for (int32_t k = 0; k < n; ++k)
      if (a.g.vars[k].written) cube_store_int(*a.cells[k], a.R[k]);
    return;
  }
  for (; mask; mask &= mask - 1) {
    int32_t k = __builtin_ctzll(mask);
    if (a.cells[k] && a.R[k] != UNWRITTEN) cube_store_int_near(*a.cells[k], a.R[k]);
  }
}

// Reports the cubes the region writes from registers (a map opcode may have widened the
// watched cells since entry).
void note_written(const Activation& a) {
  if (mem_watch_len == 0) return;  // nothing watched: every report would be a no-op
  const size_t n = a.g.vars.size();
  for (size_t k = 0; k < n; ++k)
    if (a.g.vars[k].written && a.cells[k]) mem_note_write(a.cells[k] - memory);
}

// Whether the variables of mask (all past what a mask holds) still have their registers'
// values in their cubes.
bool registers_hold(const Activation& a, uint64_t mask) {
  const int32_t n = static_cast<int32_t>(a.g.vars.size());
  for (int32_t k = 0; k < n; ++k) {
    if (k < 64 && !(mask >> k & 1)) continue;
    int64_t v;
    if (!a.cells[k] || !plain_int(*a.cells[k], v) || v != a.R[k]) return false;
  }
  return true;
}

[[gnu::flatten]] void push_stub(const Activation& a, const Stub& s) {
  for (int32_t k = 0; k < s.count; ++k) cube_store_int(stack[sp++], a.R[a.g.stub_regs[s.first + k]]);
}

// The variable whose cube is at cell, or -1.
int32_t var_at(const Activation& a, const Cube* cell) {
  if (cell < a.lo || cell > a.hi) [[likely]]
    return -1;
  const int32_t n = static_cast<int32_t>(a.g.vars.size());
  for (int32_t k = 0; k < n; ++k)
    if (a.cells[k] == cell) return k;
  return -1;
}

// The integer of the cube at address a, when the register code may read it there: inside
// memory, a plain integer, and not a variable's own cube (which may be behind its register,
// so the cells read it once it is written back).
[[gnu::always_inline]] inline bool read_cell(const Activation& act, const Cube* mem, uint32_t mem_max,
                                             uint32_t a, int64_t& r) {
  if (a >= mem_max) return false;
  const Cube* cell = &mem[a];
  return var_at(act, cell) < 0 && plain_int<true>(*cell, r);
}

// Writes the integer cube of v at address a when the register code may write it there:
// inside memory, not a variable's cube and not a watched cell (a store there leaves for the
// cells, which report it). False, with nothing written, otherwise.
[[gnu::always_inline]] inline bool write_cell(const Activation& act, Cube* mem, uint32_t mem_max, uint32_t a,
                                              int64_t v) {
  if (a >= mem_max) return false;
  Cube* cell = &mem[a];
  if (var_at(act, cell) >= 0 || static_cast<uint64_t>(a - mem_watch_lo) < mem_watch_len) return false;
  mem_will_write(a);
  cube_store_int(*cell, v);
  return true;
}

// The map opcodes, out of line: the register code around them stays tight. Indexes they
// build or extend watch more cells, which the variables' cubes may lie in.

// Runs a map opcode on the cubes: the variables go back first, since a walk may read any
// cell; an index the opcode builds or extends may watch the variables' cubes.
template <typename Op>
void run_on_cubes(const Activation& act, const Insn& in, Op op) {
  const int64_t watch_lo = mem_watch_lo;
  const uint64_t watch_len = mem_watch_len;
  write_back(act, in.dirty);
  op();
  if (watch_lo != mem_watch_lo || watch_len != mem_watch_len) note_written(act);
}

// R_HASH_SET; false when the store wrote a variable's cube.
[[gnu::noinline]] bool run_map_store(const Activation& act, const Insn& in) {
  const int64_t* R = act.R;
  if (map_store_indexed(R[in.a], R[in.b], R[in.aux], act.lo, act.hi)) [[likely]]
    return true;
  run_on_cubes(act, in, [&] { map_store(R[in.a], int_to_cube(R[in.b]), int_to_cube(R[in.aux])); });
  return registers_hold(act, in.held);
}

// R_HASH_GET; false when the value found is no plain integer.
[[gnu::noinline]] bool run_map_lookup(const Activation& act, const Insn& in) {
  int64_t* R = act.R;
  const Cube* found;
  if (!map_lookup_indexed(R[in.a], R[in.b], found, act.lo, act.hi))
    run_on_cubes(act, in, [&] { found = map_lookup(R[in.a], int_to_cube(R[in.b])); });
  int64_t r = -1;
  if (found && !plain_int<true>(*found, r)) return false;
  R[in.dst] = r;
  return true;
}

// How the register code resumes an instruction the machine code left.
constexpr int32_t RESUME_START = 0, RESUME_STOP = 1, RESUME_STOP_STORED = 2;
// The machine code took its exit itself: the cells go on at the exit's stub.
constexpr int32_t RESUME_DONE = 3;

// ---- The register code as machine code ------------------------------------------------
//
// On x86-64 a region's instructions are also translated to machine code, a few machine
// instructions each, with the registers' array in RBX and the cell count in R12D. Whatever is
// not plain (a possible string handle, a sum past the wrap, a cell that is no plain integer
// or lies where the fast checks cannot tell, the exit) leaves before the instruction changes
// anything, and the register code runs on from that instruction: every outcome of the slow
// paths stays theirs. The map opcodes call the register code's own helpers and, when those
// refuse, resume it at the way out the helper chose.
#if defined(__x86_64__)
bool native_may(int64_t x) { return may_be_handle(x); }
bool native_either(int64_t x, int64_t y) { return either_handle(x, y); }
bool native_both(int64_t x, int64_t y) { return both_handles(x, y); }
int64_t native_div(int64_t x, int64_t y) {
  int64_t q, rem;
  int_divmod_nearest(x, y, q, rem);
  return q;
}
bool native_read(const Activation* act, uint32_t a, int64_t* out) {
  return read_cell(*act, memory, static_cast<uint32_t>(MEM_MAX), a, *out);
}
[[gnu::flatten]] bool native_store(const Activation* act, uint32_t a, int64_t v) {
  return write_cell(*act, memory, static_cast<uint32_t>(MEM_MAX), a, v);
}

// Returns where the register code goes on: instruction (result / 4) from its start, or the
// way out its slow path took (RESUME_*).
using NativeEntry = int32_t (*)(int64_t* R, uint32_t* ops, const Activation* act, const Cube* lo,
                                const Cube* hi, Cube* const* cells);

// An add of k into a machine register that a way out of its instruction takes back (reg
// RSP: none).
struct Undo {
  x86::Reg reg = x86::RSP;
  int32_t k = 0;
};

class NativeBuilder {
 public:
  explicit NativeBuilder(const Region& g) : g_(g), label_(g.code.size()) { choose_pins(); }

  bool build() {
    const auto& code = g_.code;
    const int32_t n = static_cast<int32_t>(code.size());
    if (n == 0 || (code.back().op != R_JMP && code.back().op != R_EXIT)) return false;
    target_.assign(code.size() + 1, 0);
    for (const Insn& in : code) {
      const bool branch = (in.op >= R_BR_TRUE && in.op <= R_BR_GTE) || in.op == R_ADDK_BR;
      if (in.op == R_JMP || branch) target_[in.target] = 1;
      if (branch) target_[in.next] = 1;
    }
    prologue();
    for (int32_t i = 0; i < n; ++i) {
      if (target_[i]) flush();  // every way in arrives with the count up to date
      label_[i] = e_.size();
      at_ = i;
      insn(i, code[i]);
    }
    for (auto& part : later_) part();  // the out-of-line slow paths
    const size_t epilogue_at = e_.size();
    epilogue();
    for (size_t at : to_epilogue_) e_.bind(at, epilogue_at);
    for (auto [at, i] : to_insn_) e_.bind(at, label_[i]);
    // One stub per way an instruction may leave with the cells not yet counted: the count,
    // where the register code goes on, then out.
    std::map<std::pair<int32_t, uint32_t>, size_t> stub;
    for (const Exit& x : to_exit_) {
      auto [it, fresh] = stub.try_emplace({x.resume, x.pending}, e_.size());
      if (fresh) {
        if (x.pending) e_.add32_imm(OPS, x.pending);
        e_.mov_imm32(x86::RAX, static_cast<uint32_t>(x.resume));
        e_.bind(e_.jmp(), epilogue_at);
      }
      e_.bind(x.at, it->second);
    }
    place_constants();
    return true;
  }
  const std::vector<uint8_t>& code() const { return e_.code; }
  // The variables the code takes for no string handle without testing them.
  uint64_t assumed_small() const { return assumed_small_; }

 private:
  using R = x86::Reg;
  static constexpr R REGS = x86::RBX, OPS = x86::R12, MAXV = x86::R13;
  // The registers that hold the most used of the region's registers for the whole run
  // (callee-saved, so the calls out keep them): their slots are read on entry and written
  // back on the way out and around a call that reads or writes the registers in memory.
  static constexpr R PINS[] = {x86::RBP, x86::R14, x86::R15};
  static constexpr size_t PIN_COUNT = sizeof PINS / sizeof PINS[0];
  // [rsp] the count's address, [rsp+8] a read, [rsp+16] and [rsp+56] saves, then the bound
  // cubes' span, memory's size on entry, the variables' cubes and the activation.
  static constexpr int32_t FRAME = 72;
  static constexpr uint8_t LO_AT = 24, HI_AT = 32, MEM_MAX_AT = 40, CELLS_AT = 48, SAVE_AT = 56, ACT_AT = 64;

  static int32_t slot(int32_t r) { return 8 * r; }
  // Constants a product takes as an immediate with no overflow test.
  static constexpr int32_t BY_CONSTANT = 1 << 24;
  static_assert(CUBE_INT_MAX < (int64_t{1} << 39), "a product by such a constant fits 64 bits");

  // The machine register that holds register r, or RSP for none (r in memory).
  R pin_of(int32_t r) const {
    for (size_t k = 0; k < PIN_COUNT; ++k)
      if (pinned_[k] == r) return PINS[k];
    return x86::RSP;
  }
  // The registers the instructions touch most (ADDK's constant is an immediate); one
  // touched once gains nothing.
  void choose_pins() {
    // The fields each instruction takes as registers, in RegionOp's order.
    constexpr uint8_t A = 1, B = 2, DST = 4, AUX = 8;
    static constexpr uint8_t TOUCHED[] = {
        A | B | DST,        // R_ADD
        A | DST,            // R_ADDK: its constant is an immediate
        A | B | DST,        // R_SUB
        A | B | DST,        // R_MUL
        A | B | DST,        // R_DIV
        A | B | DST,        // R_SET
        A | DST,            // R_MOV
        A | DST,            // R_LOADM
        A | B | DST | AUX,  // R_LOADX
        A | B,              // R_STOREM
        0,                  // R_COUNT
        0,                  // R_JMP
        A,                  // R_BR_TRUE
        A,                  // R_BR_NOTTRUE
        A | B,              // R_BR_EQ
        A | B,              // R_BR_NEQ
        A | B,              // R_BR_LT
        A | B,              // R_BR_LTE
        A | B,              // R_BR_GT
        A | B,              // R_BR_GTE
        A | DST | AUX,      // R_ADDK_BR
        A | B | AUX,        // R_HASH_SET
        A | B | DST,        // R_HASH_GET
        A | B | DST | AUX,  // R_MOV2
        0,                  // R_BODY: never machine code
        0,                  // R_EXIT
    };
    static_assert(std::size(TOUCHED) == R_OP_COUNT && R_ADDK_BR == 20 && R_MOV2 == 23, "one entry per op");
    std::map<int32_t, int32_t> uses;
    for (const Insn& in : g_.code) {
      const uint8_t t = TOUCHED[in.op];
      for (auto [field, r] : {std::pair{A, in.a}, {B, in.b}, {DST, in.dst}, {AUX, in.aux}})
        if (t & field) ++uses[r];
    }
    std::vector<std::pair<int32_t, int32_t>> order;  // (-uses, register): most used first
    for (auto [r, n] : uses)
      if (n >= 2) order.push_back({-n, r});
    std::sort(order.begin(), order.end());
    for (size_t k = 0; k < PIN_COUNT && k < order.size(); ++k) pinned_[k] = order[k].second;
  }
  void reload_pins() {
    for (size_t k = 0; k < PIN_COUNT; ++k)
      if (pinned_[k] >= 0) e_.load(PINS[k], REGS, slot(pinned_[k]));
  }
  void spill_pins() {
    for (size_t k = 0; k < PIN_COUNT; ++k)
      if (pinned_[k] >= 0) e_.store(REGS, slot(pinned_[k]), PINS[k]);
  }
  // x = register r.
  void get(R x, int32_t r) {
    if (const R p = pin_of(r); p != x86::RSP) {
      if (p != x) e_.mov(x, p);
    } else {
      e_.load(x, REGS, slot(r));
    }
  }
  // The same, the low 32 bits zero-extended.
  void get32(R x, int32_t r) {
    if (const R p = pin_of(r); p != x86::RSP)
      e_.mov32(x, p);
    else
      e_.rm_mem({0x8B}, x, REGS, slot(r), false);
  }
  // Register r = x.
  void put(int32_t r, R x) {
    if (const R p = pin_of(r); p != x86::RSP) {
      if (p != x) e_.mov(p, x);
    } else {
      e_.store(REGS, slot(r), x);
    }
  }
  // x op= register r: the emitter's register form when r is pinned, else its memory form.
  void op_with(R x, int32_t r, void (x86::Emitter::*by_reg)(R, R),
               void (x86::Emitter::*by_mem)(R, R, int32_t)) {
    if (const R p = pin_of(r); p != x86::RSP)
      (e_.*by_reg)(x, p);
    else
      (e_.*by_mem)(x, REGS, slot(r));
  }
  void add_r(R x, int32_t r) { op_with(x, r, &x86::Emitter::add, &x86::Emitter::add_mem); }
  void sub_r(R x, int32_t r) { op_with(x, r, &x86::Emitter::sub, &x86::Emitter::sub_mem); }
  void imul_r(R x, int32_t r) { op_with(x, r, &x86::Emitter::imul, &x86::Emitter::imul_mem); }
  // Flags of x - register r.
  void cmp_r(R x, int32_t r) { op_with(x, r, &x86::Emitter::cmp, &x86::Emitter::cmp_mem); }
  // RAX = in.a + in.b, to the register code first when either may be a string handle.
  void add_operands(int32_t i, const Insn& in) {
    get(x86::RAX, in.a);
    handles_with(Handles::EITHER, i, in.a, in.b, x86::RAX);
    add_r(x86::RAX, in.b);
  }
  // Register r where an instruction reads it: its pinned register, else x loaded with it.
  R operand_in(R x, int32_t r) {
    if (const R p = pin_of(r); p != x86::RSP) return p;
    get(x, r);
    return x;
  }
  // Register r in a machine register: its pinned one, RDX for a screened read's value (which
  // needs no test that calls out), else x loaded with it.
  R held(R x, int32_t r) {
    if (const R p = pin_of(r); p != x86::RSP) return p;
    if (r == screened_ && at_ == screened_at_) return x86::RDX;
    get(x, r);
    return x;
  }
  // x += the constant register k: an immediate when it fits one.
  void add_constant(R x, int32_t k) {
    if (const int64_t v = g_.regs[static_cast<size_t>(k)]; v >= INT32_MIN && v <= INT32_MAX)
      e_.alu_imm(0, x, static_cast<int32_t>(v));
    else
      add_r(x, k);
  }
  // ADDK's add of its constant in the pinned register of a variable it adds to (dst == a),
  // and what its ways out take back, since the register code runs the instruction again;
  // reg RSP, with nothing emitted, for any other. sub: a SUB's constant negated, added the
  // same way without the string test (a SUB takes no operand for a string).
  Undo add_in_place(int32_t i, const Insn& in, std::optional<int32_t> sub = {}) {
    const R p = pin_of(in.a);
    const int64_t k = sub ? *sub : g_.regs[static_cast<size_t>(in.b)];
    if (p == x86::RSP || in.dst != in.a || k < INT32_MIN || k > INT32_MAX) return {};
    const Undo undo{p, static_cast<int32_t>(k)};
    if (!sub) handles(Handles::MAY_X, i, in.a, -1, p);
    e_.alu_imm(0, p, undo.k);  // add
    const size_t out = e_.jcc(past_range(p, k >= 0));
    later_.push_back([this, out, i, undo, pending = pending_] {
      pending_ = pending;
      e_.bind(out, e_.size());
      undo_and_leave(i, undo);
    });
    return undo;
  }
  // Whether register r is one of the region's constants, k its value as an immediate.
  bool constant_imm(int32_t r, int32_t& k) const {
    const int32_t nv = static_cast<int32_t>(g_.vars.size());
    if (r < nv || r >= nv + g_.nconst) return false;
    const int64_t v = g_.regs[static_cast<size_t>(r)];
    if (v < INT32_MIN || v > INT32_MAX) return false;
    k = static_cast<int32_t>(v);
    return true;
  }
  void undo_and_leave(int32_t i, Undo undo) {
    e_.alu_imm(5, undo.reg, undo.k);  // sub
    leave(i);
  }
  // Flags of register r - k.
  void cmp_r_imm8(int32_t r, int8_t k) {
    if (const R p = pin_of(r); p != x86::RSP) {
      e_.rm_reg({0x83}, static_cast<R>(7), p);
      e_.byte(static_cast<uint8_t>(k));
    } else {
      e_.cmp_mem_imm8(REGS, slot(r), k);
    }
  }

  void prologue() {
    for (R r : {x86::RBX, x86::RBP, x86::R12, x86::R13, x86::R14, x86::R15}) e_.push(r);
    e_.byte(0x48), e_.byte(0x83), e_.byte(0xEC), e_.byte(FRAME);  // sub rsp, FRAME
    e_.mov(REGS, x86::RDI);
    e_.store(x86::RSP, 0, x86::RSI);
    e_.rm_mem({0x8B}, OPS, x86::RSI, 0, false);
    e_.store(x86::RSP, ACT_AT, x86::RDX);
    e_.store(x86::RSP, LO_AT, x86::RCX);
    e_.store(x86::RSP, HI_AT, x86::R8);
    e_.store(x86::RSP, CELLS_AT, x86::R9);
    e_.mov_imm64(MAXV, static_cast<uint64_t>(CUBE_INT_MAX));
    // Nothing the code calls shrinks memory (a size that grew since only sends more reads and
    // stores to the slow paths, which ask again).
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&MEM_MAX));
    e_.rm_mem({0x8B}, x86::RAX, x86::RAX, 0, false);  // mov eax, [rax]: zero-extended
    e_.store(x86::RSP, MEM_MAX_AT, x86::RAX);
    reload_pins();
  }
  void epilogue() {
    spill_pins();
    e_.load(x86::RSI, x86::RSP, 0);
    e_.rm_mem({0x89}, OPS, x86::RSI, 0, false);
    e_.byte(0x48), e_.byte(0x83), e_.byte(0xC4), e_.byte(FRAME);  // add rsp, FRAME
    for (R r : {x86::R15, x86::R14, x86::R13, x86::R12, x86::RBP, x86::RBX}) e_.pop(r);
    e_.ret();
  }

  void leave_if(x86::Cond cc, int32_t i) { to_exit_.push_back({e_.jcc(cc), i * 4, pending_}); }
  void leave(int32_t i) { to_exit_.push_back({e_.jmp(), i * 4, pending_}); }
  void go(int32_t target) { to_insn_.push_back({e_.jmp(), target}); }
  void go_if(x86::Cond cc, int32_t target) { to_insn_.push_back({e_.jcc(cc), target}); }
  // The cells of straight-line code are counted once, where it jumps or is jumped to; the
  // ways out on the way add what they passed.
  void count(const Insn& in) { pending_ += in.cells; }
  void flush() {
    if (pending_) e_.add32_imm(OPS, pending_);
    pending_ = 0;
  }
  // Counts in before the compare of a branch or a jump (the add sets the flags).
  void count_all(const Insn& in) {
    count(in);
    flush();
  }
  // Whether instruction i + 1 exists and the only way there is from i.
  bool only_from(int32_t i) const {
    const size_t next = static_cast<size_t>(i) + 1;
    return next < g_.code.size() && !target_[next];
  }
  // Whether the value read by instruction i is screened for the one after, which then takes
  // it for no string handle: the only way there is from i.
  bool screen(int32_t i, const Insn& in) {
    if (!only_from(i)) return false;
    screened_at_ = i + 1;
    screened_ = in.dst;
    return true;
  }
  // The truth of a relation is written to its register and tested from it by the
  // instructions after: RDX keeps it for them, where the only way there is from i, so that
  // they need not read back the store still in flight. r and r2 hold it after i.
  void keep_truth_in_rdx(int32_t i, int32_t r, int32_t r2) {
    truth_at_ = only_from(i) ? i + 1 : -1;
    truth_ = r, truth2_ = r2;
  }
  bool truth_in_rdx(int32_t r) const { return at_ == truth_at_ && (r == truth_ || r == truth2_); }
  // Whether the add i computes the address of the store after it, which nothing else reaches.
  bool feeds_store(int32_t i, const Insn& in) const {
    if (!only_from(i)) return false;
    const Insn& next = g_.code[static_cast<size_t>(i) + 1];
    return next.op == R_STOREM && next.a == in.dst;
  }
  // After the add i into RAX, when it computes the next store's address: one unsigned compare
  // with memory's size, which a sum past the cube range or below zero fails too, stands for
  // the add's range test (the register code then runs the add again). False, with nothing
  // emitted, for any other add.
  bool address_tested(int32_t i, const Insn& in) {
    if (!feeds_store(i, in)) return false;
    e_.rm_mem({0x3B}, x86::RAX, x86::RSP, MEM_MAX_AT);  // cmp rax, [rsp + MEM_MAX_AT]
    leave_if(x86::AE, i);
    address_in_rax_ = true;
    return true;
  }
  // RAX inside the cube range, else to the register code from i: RAX + CUBE_INT_MAX lies in
  // 0..2 CUBE_INT_MAX, one unsigned compare (clobbers R11).
  void in_range(int32_t i) {
    e_.lea(x86::R11, x86::Emitter::at(x86::RAX, MAXV, 0));
    bytes({0x4C, 0x3B, 0x1D});  // cmp r11, [rip + SPAN]
    e_.u32(0);
    use(e_.size() - 4, SPAN);
    leave_if(x86::A, i);
  }
  // Flags of x - (-CUBE_INT_MAX), the bottom of the cube range.
  void below_range(R x) {
    bytes({static_cast<uint8_t>(0x48 | (x & 8) >> 1), 0x3B, static_cast<uint8_t>(0x05 | (x & 7) << 3)});
    e_.u32(0);  // cmp x, [rip + BOTTOM]
    use(e_.size() - 4, BOTTOM);
  }
  // The same after adding the constant register k to a value inside the range: only the
  // side the constant moves towards can be passed.
  void in_range_after_adding(int32_t k, int32_t i) {
    leave_if(past_range(x86::RAX, g_.regs[static_cast<size_t>(k)] >= 0), i);
  }
  // Compares x with the top of the cube range (up) or its bottom; the condition that x lies
  // past it.
  x86::Cond past_range(R x, bool up) {
    if (up)
      e_.cmp(x, MAXV);
    else
      below_range(x);
    return up ? x86::G : x86::L;
  }

  // The string-handle tests on RAX (and RCX): small values pass inline; a larger one asks
  // the pool out of line, with RAX and RCX kept across the call.
  enum class Handles { MAY_X, MAY_Y, EITHER, BOTH };
  // Whether register r surely holds no string handle: a constant that small, or a variable
  // the region never writes, whose value the entry then checks (assumed_small).
  bool surely_small(int32_t r) {
    const int32_t nv = static_cast<int32_t>(g_.vars.size());
    if (r < 0) return false;
    if (r == screened_ && at_ == screened_at_) return true;
    if (r >= nv && r < nv + g_.nconst) return g_.regs[static_cast<size_t>(r)] <= LOW_TRITS_MAX;
    if (r >= 64 || r >= nv || g_.vars[static_cast<size_t>(r)].written) return false;
    assumed_small_ |= uint64_t{1} << r;
    return true;
  }
  // The tests of kind on X (RAX unless given), the value of register x, and Y (RCX), that of
  // y: an operand that is surely small needs none, and BOTH needs none once one operand is.
  // The register code goes on from i for a handle; undo first takes back an add in place.
  // y_late: Y is not loaded with register y_late; the tests read it where it lies, and the
  // way out of line loads it.
  void handles(Handles kind, int32_t i, int32_t x, int32_t y = -1, R X = x86::RAX, R Y = x86::RCX,
               Undo undo = {}, int32_t y_late = -1) {
    if (kind == Handles::MAY_X && surely_small(x)) return;
    if (kind == Handles::BOTH && (surely_small(x) || surely_small(y))) return;
    if (kind == Handles::EITHER) {
      const bool x_small = surely_small(x), y_small = surely_small(y);
      if (x_small && y_small) return;
      if (x_small || y_small) kind = x_small ? Handles::MAY_Y : Handles::MAY_X;
    }
    emit_handles(kind, i, X, Y, undo, y_late);
  }
  // The tests for an operation of X with register y that takes y where it is: its pinned
  // register, or its slot (only the way out of line then loads it, into RCX).
  void handles_with(Handles kind, int32_t i, int32_t x, int32_t y, R X, Undo undo = {}) {
    if (const R p = pin_of(y); p != x86::RSP)
      handles(kind, i, x, y, X, p, undo);
    else
      handles(kind, i, x, y, X, x86::RCX, undo, y);
  }
  void emit_handles(Handles kind, int32_t i, R X, R Y, Undo undo, int32_t y_late) {
    // Inline, only the test of the low 32 bits that no small value and few large ones pass
    // (a handle's lie at STR_HANDLE_BASE and up), with no branch taken when they fail it;
    // only then does the pool answer, out of line.
    const auto base = static_cast<int32_t>(STR_HANDLE_BASE);
    std::vector<size_t> big;  // each register's jump out
    for (const bool first : {true, false}) {
      if (first ? kind == Handles::MAY_Y : kind == Handles::MAY_X) continue;
      if (kind == Handles::BOTH && !first) break;  // X failing decides alone
      if (!first && y_late >= 0)
        e_.cmp32_mem_imm(REGS, slot(y_late), base);
      else
        e_.cmp32_imm(first ? X : Y, base);
      big.push_back(e_.jcc(x86::GE));
    }
    const size_t back = e_.size();
    later_.push_back([this, kind, i, big, back, base, X, Y, undo, y_late, pending = pending_] {
      pending_ = pending;
      for (size_t at : big) e_.bind(at, e_.size());
      if (y_late >= 0) get(Y, y_late);
      if (kind == Handles::BOTH) {
        // Both must look like handles for the pool to be asked.
        e_.cmp32_imm(Y, base);
        e_.bind(e_.jcc(x86::L), back);
      }
      e_.store(x86::RSP, SAVE_AT, x86::RAX);
      e_.store(x86::RSP, 16, x86::RCX);
      e_.mov(x86::RDI, kind == Handles::MAY_Y ? Y : X);
      e_.mov(x86::RSI, Y);
      e_.call(kind == Handles::MAY_X || kind == Handles::MAY_Y ? reinterpret_cast<const void*>(&native_may)
              : kind == Handles::EITHER                        ? reinterpret_cast<const void*>(&native_either)
                                                               : reinterpret_cast<const void*>(&native_both));
      e_.test_al();
      if (undo.reg != x86::RSP) {
        const size_t plain = e_.jcc(x86::E);
        undo_and_leave(i, undo);
        e_.bind(plain, e_.size());
      } else {
        leave_if(x86::NE, i);
      }
      e_.load(x86::RAX, x86::RSP, SAVE_AT);
      e_.load(x86::RCX, x86::RSP, 16);
      e_.bind(e_.jmp(), back);
    });
  }

  // The condition that holds for exactly the orders given (bit order + 1); false for none
  // or all of them.
  static bool condition(uint8_t orders, x86::Cond& cc) {
    static constexpr x86::Cond BY_ORDERS[8] = {x86::E, x86::L,  x86::E,  x86::LE,
                                               x86::G, x86::NE, x86::GE, x86::E};
    if (orders == 0 || orders >= 7) return false;
    cc = BY_ORDERS[orders];
    return true;
  }

  // After a compare of RAX with RCX: to target for the orders, else to next.
  void branch(uint8_t orders, int32_t i, const Insn& in) {
    x86::Cond cc;
    if (orders == 0b111) {
      go(in.target);
      return;
    }
    // A loop's test whose way on leads back: one branch back while it holds, and the way
    // out after it.
    if (in.next <= i && orders != 0 && condition(~orders & 0b111, cc)) {
      go_if(cc, in.next);
      if (in.target != i + 1) go(in.target);
      return;
    }
    if (orders != 0 && condition(orders, cc)) go_if(cc, in.target);
    if (in.next != i + 1) go(in.next);
  }
  // The orders (bit order + 1) for which R_SET's relation holds.
  static uint8_t set_orders(uint8_t rel) {
    uint8_t orders = 0;
    for (int order = -1; order <= 1; ++order)
      if (relation_holds(rel, order, 0)) orders |= static_cast<uint8_t>(1 << (order + 1));
    return orders;
  }

  // To the slow path unless the address in ESI lies inside memory.
  void inside_memory(std::vector<size_t>& slow) {
    bytes({0x3B, 0x74, 0x24, MEM_MAX_AT});  // cmp esi, [rsp + MEM_MAX_AT]
    slow.push_back(e_.jcc(x86::AE));        // jae
  }
  // The cell at the address in ESI into c (RDX or RDI); to the slow path when it may be a
  // variable's cube, which lies between the lowest and highest bound cube. Cells read and
  // written by address mostly lie above the variables (arrays and the heap), which the first
  // compare settles.
  void cell_address(R c, std::vector<size_t>& slow) {
    const uint8_t r = c & 7;
    bytes({0x48, 0x8D, static_cast<uint8_t>(0x04 | r << 3), 0x76});  // lea c, [rsi + rsi*2]
    bytes({0x48, 0x8D, static_cast<uint8_t>(0x04 | r << 3),
           static_cast<uint8_t>(0xC0 | r << 3 | r)});  // lea c, [c + c*8]
    add_memory(c);
    bytes({0x48, 0x3B, static_cast<uint8_t>(0x44 | r << 3), 0x24, HI_AT});  // cmp c, [rsp + HI_AT]
    const size_t above = e_.jcc(x86::A);                                    // ja
    bytes({0x48, 0x3B, static_cast<uint8_t>(0x44 | r << 3), 0x24, LO_AT});  // cmp c, [rsp + LO_AT]
    slow.push_back(e_.jcc(x86::AE));                                        // jae
    e_.bind(above, e_.size());
  }

  // The integer of the cell whose address is in ESI, into RDX. A plain integer cube that is
  // no variable's is decoded here as cube_valid_int does; anything else goes through
  // native_read, and to the register code when that refuses. inside: the address is known
  // to lie inside memory.
  // screened: a value whose low 32 bits may name a string handle (only a wide one can) leaves
  // for the register code too, so that the instruction after may skip its tests.
  void read(int32_t i, bool inside = false, bool screened = false) {
    std::vector<size_t> slow, wide;
    if (!inside) inside_memory(slow);
    cell_address(x86::RDX, slow);
    // Most integers have sixteen trits: value bytes 16..23 zero, then the integer header.
    // Their value is one 16-byte load, tested and folded whole; the others take the full
    // decode out of line.
    bytes({0x48, 0x83, 0x7A, 0x10, 0x00});  // cmp qword [rdx + 16], 0
    wide.push_back(e_.jcc(x86::NE));
    bytes({0x81, 0x7A, 0x17});  // cmp dword [rdx + 23], byte 23 zero and the header
    e_.u32(CUBE_NARROW_TAIL);
    wide.push_back(e_.jcc(x86::NE));
    e_.sse_mem(0xF3, 0x6F, 0, x86::RDX, 0);  // movdqu xmm0, [rdx]
    use(e_.sse_const(0x66, 0xFC, 0), ONES);  // paddb: digits 0..2 (trit + 1)
    e_.sse_rr(0x66, 0x6F, 1, 0);             // movdqa xmm1, xmm0
    use(e_.sse_const(0x66, 0xD8, 1), TWOS);  // psubusb: what a byte has above 2
    e_.sse38_rr(0x66, 0x17, 1, 1);           // ptest xmm1, xmm1: none may have any
    slow.push_back(e_.jcc(x86::NE));
    use(e_.sse38_const(0x66, 0x04, 0), BY_THREE);  // pmaddubsw: pairs d0 + 3 d1
    use(e_.sse_const(0x66, 0xF5, 0), BY_NINE);     // pmaddwd: quads p0 + 9 p1
    e_.sse_rr(0x66, 0x6B, 0, 0);                   // packssdw xmm0, xmm0
    use(e_.sse_const(0x66, 0xF5, 0), BY_81);       // pmaddwd: octets q0 + 81 q1
    e_.sse_rr(0x66, 0x6B, 0, 0);                   // packssdw xmm0, xmm0
    use(e_.sse_const(0x66, 0xF5, 0), BY_OCTET);    // pmaddwd: o0 + 6561 o1, below 2^31
    e_.sse_rr(0x66, 0x7E, 0, 2);                   // movd edx, xmm0
    bytes({0x48, 0x81, 0xEA});                     // sub rdx, imm32: the digits' +1 per trit
    e_.u32(static_cast<uint32_t>(SIXTEEN_TRITS_MAX));
    const size_t back = e_.size();
    later_.push_back([this, i, slow, wide, back, screened, pending = pending_] {
      pending_ = pending;
      std::vector<size_t> refused = slow;
      for (size_t at : wide) e_.bind(at, e_.size());
      bytes({0x80, 0x7A, HDR_LAYER, LAYER_PLAIN});  // cmp byte [rdx + 24], 0
      refused.push_back(e_.jcc(x86::NE));
      bytes({0x66, 0x81, 0x7A, HDR_TYPE, VT_NUMBER, KIND_DATA});  // cmp word [rdx + 25], 0x0101
      refused.push_back(e_.jcc(x86::NE));
      // Bytes 0..15 and 16..26 as digits 0..2 (trit + 1).
      e_.sse_mem(0xF3, 0x6F, 0, x86::RDX, 0);   // movdqu xmm0, [rdx]
      e_.sse_mem(0xF3, 0x6F, 1, x86::RDX, 11);  // movdqu xmm1, [rdx + 11]
      e_.sse_shift(0x73, 3, 1, 5);              // psrldq xmm1, 5
      use(e_.sse_const(0x66, 0xFC, 0), ONES);   // paddb
      use(e_.sse_const(0x66, 0xFC, 1), ONES);
      // Every value byte a digit: the larger of the two halves' bytes at most 2. The bytes
      // past the value in xmm1 are the checked header and the shift's zeros, plus one.
      e_.sse_rr(0x66, 0x6F, 2, 0);             // movdqa xmm2, xmm0
      e_.sse_rr(0x66, 0xDE, 2, 1);             // pmaxub xmm2, xmm1
      use(e_.sse_const(0x66, 0xDE, 2), TWOS);  // pmaxub
      use(e_.sse_const(0x66, 0x74, 2), TWOS);  // pcmpeqb
      e_.sse_rr(0x66, 0xD7, 0, 2);             // pmovmskb eax, xmm2
      bytes({0x3D, 0xFF, 0xFF, 0x00, 0x00});   // cmp eax, 0xFFFF
      refused.push_back(e_.jcc(x86::NE));
      // Pairs, quads and octets (as cube_simd::value) of both halves.
      for (int x : {0, 1}) {
        use(e_.sse38_const(0x66, 0x04, x), BY_THREE);  // pmaddubsw
        use(e_.sse_const(0x66, 0xF5, x), BY_NINE);     // pmaddwd
      }
      e_.sse_rr(0x66, 0x6F, 2, 0);              // movdqa xmm2, xmm0
      e_.sse_rr(0x66, 0x6B, 2, 1);              // packssdw xmm2, xmm1
      use(e_.sse_const(0x66, 0xF5, 2), BY_81);  // pmaddwd
      // The octets, below 6561, fit 16-bit lanes: o0 + 6561 o1 and o2 in one more multiply.
      e_.sse_rr(0x66, 0x6B, 2, 2);                        // packssdw xmm2, xmm2
      use(e_.sse_const(0x66, 0xF5, 2), BY_OCTET);         // pmaddwd
      e_.sse_rr(0x66, 0x7E, 2, 0);                        // movd eax, xmm2
      e_.sse_shift(0x73, 3, 2, 4);                        // psrldq xmm2, 4
      e_.sse_rr(0x66, 0x7E, 2, 2);                        // movd edx, xmm2
      bytes({0x48, 0x69, 0xD2, 0x41, 0xD7, 0x90, 0x02});  // imul rdx, rdx, 6561^2
      bytes({0x48, 0x01, 0xC2});                          // add rdx, rax
      bytes({0x4C, 0x29, 0xEA});                          // sub rdx, r13: the digits carried +1 per trit
      if (screened) {
        e_.cmp32_imm(x86::RDX, static_cast<int32_t>(STR_HANDLE_BASE));
        leave_if(x86::GE, i);
      }
      e_.bind(e_.jmp(), back);
      // Anything else: native_read answers, or the register code takes over.
      for (size_t at : refused) e_.bind(at, e_.size());
      e_.load(x86::RDI, x86::RSP, ACT_AT);
      e_.lea(x86::RDX, x86::RSP, 8);
      e_.call(reinterpret_cast<const void*>(&native_read));
      e_.test_al();
      leave_if(x86::E, i);
      e_.load(x86::RDX, x86::RSP, 8);
      if (screened) {
        e_.cmp32_imm(x86::RDX, static_cast<int32_t>(STR_HANDLE_BASE));
        leave_if(x86::GE, i);
      }
      e_.bind(e_.jmp(), back);
    });
  }

  // For the integer v in RCX: when it has sixteen trits, r8 and rdx become the base-6561
  // digits of u = v + SIXTEEN_TRITS_MAX (one quotient) and rax the octet words' table;
  // returns the jump taken for wider values.
  size_t narrow_digits() {
    static_assert(2 * SIXTEEN_TRITS_MAX <= INT32_MAX, "the range test takes an immediate");
    bytes({0x4C, 0x8D, 0x81});  // lea r8, [rcx + SIXTEEN_TRITS_MAX]
    e_.u32(static_cast<uint32_t>(SIXTEEN_TRITS_MAX));
    bytes({0x49, 0x81, 0xF8});  // cmp r8, 2 * SIXTEEN_TRITS_MAX
    e_.u32(static_cast<uint32_t>(2 * SIXTEEN_TRITS_MAX));
    const size_t wide = e_.jcc(x86::A);  // ja: unsigned, so below -SIXTEEN_TRITS_MAX too
    e_.mov_imm64(x86::RAX, DIV6561_M);
    bytes({0x49, 0xF7, 0xE0});                          // mul r8: rdx = u / 6561
    bytes({0x48, 0x69, 0xC2, 0xA1, 0x19, 0x00, 0x00});  // imul rax, rdx, 6561
    bytes({0x49, 0x29, 0xC0});                          // sub r8, rax
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(cube_octet_words.w));
    return wide;
  }
  // Any v in RCX: r8, r9 and r10 the base-6561 digits of u = v + CUBE_INT_MAX by
  // cube_div6561, rax the octet words' table.
  void wide_digits() {
    bytes({0x4E, 0x8D, 0x04, 0x29});  // lea r8, [rcx + r13]: MAXV
    const uint8_t quotient[2][2] = {{0xE0, 0xD1}, {0xE1, 0xD2}};
    for (const auto& q : quotient) {
      e_.mov_imm64(x86::RAX, DIV6561_M);
      bytes({0x49, 0xF7, q[0]});  // mul r8 / r9
      bytes({0x49, 0x89, q[1]});  // mov r9 / r10, rdx
    }
    for (uint8_t k = 0; k < 2; ++k) {
      bytes({0x49, 0x69, static_cast<uint8_t>(0xC1 + k), 0xA1, 0x19, 0x00, 0x00});  // imul rax, r9+k, 6561
      bytes({0x49, 0x29, static_cast<uint8_t>(0xC0 + k)});                          // sub r8+k, rax
    }
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(cube_octet_words.w));
  }

  // Stores the integer in RCX into the cell whose address is in ESI, as cube_store_int
  // writes it, when the cell is inside memory, no variable's and not watched; otherwise
  // through native_store, and to the register code when that refuses.
  void store(int32_t i, bool inside = false) {
    std::vector<size_t> slow;
    if (!inside) inside_memory(slow);
    cell_address(x86::RDI, slow);
    // The first write into its chunk goes through write_cell, which may fault the chunk in,
    // and so does any write into a chunk where a watched cell starts. Chunks count from the
    // first span's start, which lies on a chunk's boundary: the cube's address over a
    // chunk's size indexes the table from that start's own index.
    const uintptr_t origin = reinterpret_cast<uintptr_t>(mem_origin());
    bytes({0x48, 0x89, 0xFA});                   // mov rdx, rdi
    bytes({0x48, 0xC1, 0xEA, MEM_CHUNK_SHIFT});  // shr rdx, 16
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(mem_chunk_plain) - (origin >> MEM_CHUNK_SHIFT));
    bytes({0x80, 0x3C, 0x10, 0x00});  // cmp byte [rax + rdx], 0
    slow.push_back(e_.jcc(x86::E));
    store_plain();
    const size_t back = e_.size();
    later_.push_back([this, i, slow, back, pending = pending_] {
      pending_ = pending;
      for (size_t at : slow) e_.bind(at, e_.size());
      e_.load(x86::RDI, x86::RSP, ACT_AT);
      e_.mov(x86::RDX, x86::RCX);
      e_.call(reinterpret_cast<const void*>(&native_store));
      e_.test_al();
      leave_if(x86::E, i);
      e_.bind(e_.jmp(), back);
    });
  }

  // The cube of an integer of sixteen trits into [base] from its octet words: low and high,
  // zero bytes 16..23, then the header.
  void store_narrow(x86::Reg base, x86::Reg low, x86::Reg high) {
    e_.store(x86::Emitter::at(base), low);
    e_.store(x86::Emitter::at(base, 8), high);
    e_.store_imm(x86::Emitter::at(base, 16), 0, true);
    e_.store_imm(x86::Emitter::at(base, 23), static_cast<int32_t>(CUBE_NARROW_TAIL), false);
  }

  // The integer in RCX (inside the cube range) into [rdi] as cube_store_int writes it, by
  // plain stores: sixteen trits from one quotient, wider values out of line. Clobbers RAX,
  // RDX and R8..R10.
  void store_plain() {
    // A value of sixteen trits, as cube_store_int_near writes it: two octet words, zero bytes
    // 16..23, then the header 0, 1, 1.
    const size_t wide = narrow_digits();
    bytes({0x4E, 0x8B, 0x04, 0xC0});  // mov r8, [rax + r8*8]
    bytes({0x48, 0x8B, 0x14, 0xD0});  // mov rdx, [rax + rdx*8]
    store_narrow(x86::RDI, x86::R8, x86::RDX);
    const size_t back = e_.size();
    later_.push_back([this, wide, back] {
      // Wider values: their three octet words (bytes 0..7, 8..15 and 16..23), then the
      // header 0, 1, 1.
      e_.bind(wide, e_.size());
      wide_digits();
      bytes({0x4E, 0x8B, 0x04, 0xC0});                            // mov r8, [rax + r8*8]
      bytes({0x4E, 0x8B, 0x0C, 0xC8});                            // mov r9, [rax + r9*8]
      bytes({0x4E, 0x8B, 0x14, 0xD0});                            // mov r10, [rax + r10*8]
      bytes({0x4C, 0x89, 0x07});                                  // mov [rdi], r8
      bytes({0x4C, 0x89, 0x4F, 0x08});                            // mov [rdi + 8], r9
      bytes({0x4C, 0x89, 0x57, 0x10});                            // mov [rdi + 16], r10
      bytes({0xC6, 0x47, HDR_LAYER, LAYER_PLAIN});                // mov byte [rdi + 24], 0
      bytes({0x66, 0xC7, 0x47, HDR_TYPE, VT_NUMBER, KIND_DATA});  // mov word [rdi + 25], 0x0101
      e_.bind(e_.jmp(), back);
    });
  }

  // The cube of the integer in RCX (inside the cube range) into [rdi], written as
  // cube_store_words writes it: the halves at bytes 0 and 11, which the next reader's 16-byte
  // loads take from the store buffer. Sixteen trits from one quotient; wider values out of
  // line. Clobbers RAX, RDX, R8..R10, xmm0 and xmm1.
  void store_halves() {
    const size_t wide = narrow_digits();
    bytes({0x66, 0x4A, 0x0F, 0x6E, 0x04, 0xC0});  // movq xmm0, [rax + r8*8]
    bytes({0x66, 0x48, 0x0F, 0x6E, 0x0C, 0xD0});  // movq xmm1, [rax + rdx*8]
    bytes({0x66, 0x0F, 0x6C, 0xC1});              // punpcklqdq xmm0, xmm1: bytes 0..15
    bytes({0xF3, 0x0F, 0x7F, 0x07});              // movdqu [rdi], xmm0
    e_.sse_shift(0x73, 3, 0, 11);                 // psrldq xmm0, 11: bytes 11..15
    const size_t high = e_.size();
    use(e_.sse_const(0x66, 0xEB, 0), HEADER_HIGH);  // por: the header
    bytes({0xF3, 0x0F, 0x7F, 0x47, 0x0B});          // movdqu [rdi + 11], xmm0
    later_.push_back([this, wide, high] {
      // Wider values: bytes 16..23 join the high half after bytes 11..15.
      e_.bind(wide, e_.size());
      wide_digits();
      bytes({0x66, 0x4A, 0x0F, 0x6E, 0x04, 0xC0});  // movq xmm0, [rax + r8*8]
      bytes({0x66, 0x4A, 0x0F, 0x6E, 0x0C, 0xC8});  // movq xmm1, [rax + r9*8]
      bytes({0x66, 0x0F, 0x6C, 0xC1});              // punpcklqdq xmm0, xmm1
      bytes({0xF3, 0x0F, 0x7F, 0x07});              // movdqu [rdi], xmm0
      e_.sse_shift(0x73, 3, 0, 11);                 // psrldq xmm0, 11
      bytes({0x66, 0x4A, 0x0F, 0x6E, 0x0C, 0xD0});  // movq xmm1, [rax + r10*8]
      e_.sse_shift(0x73, 7, 1, 5);                  // pslldq xmm1, 5: bytes 16..23
      bytes({0x66, 0x0F, 0xEB, 0xC1});              // por xmm0, xmm1
      e_.bind(e_.jmp(), high);
    });
  }

  // R_EXIT as the register code's exit does it, for regions whose variables a mask holds:
  // the variables that may differ go back to their cubes, and the code returns where the
  // cells go on. Exits leave with the symbolic stack empty (the translator takes no other),
  // so their stubs push nothing; one that would goes through the register code.
  void exit_in_place(int32_t i, const Insn& in) {
    const int32_t nv = static_cast<int32_t>(g_.vars.size());
    if (nv > 64 || g_.stubs[static_cast<size_t>(in.exit)].count != 0) {
      leave(i);
      return;
    }
    for (uint64_t m = in.dirty; m; m &= m - 1) {
      const int32_t k = __builtin_ctzll(m);
      if (k >= nv) break;
      get(x86::RCX, k);
      e_.mov_imm64(x86::RAX, static_cast<uint64_t>(UNWRITTEN));
      e_.cmp(x86::RCX, x86::RAX);
      const size_t unwritten = e_.jcc(x86::E);
      e_.load(x86::RDI, x86::RSP, CELLS_AT);
      e_.load(x86::RDI, x86::RDI, 8 * k);
      e_.test(x86::RDI, x86::RDI);
      const size_t unbound = e_.jcc(x86::E);
      store_halves();
      e_.bind(unwritten, e_.size());
      e_.bind(unbound, e_.size());
    }
    if (pending_) e_.add32_imm(OPS, pending_);
    pending_ = 0;
    e_.mov_imm32(x86::RAX, static_cast<uint32_t>(i * 4 + RESUME_DONE));
    to_epilogue_.push_back(e_.jmp());
  }

  // R_HASH_GET: the key cell from the index the map was last looked up by, then the value
  // cell below it read as any cell is. Where the index cannot answer, run_map_lookup does it
  // all; the register code also takes over where the read cannot.
  void map_lookup_inline(int32_t i, const Insn& in) {
    const R map = operand_in(x86::RDI, in.a), key = operand_in(x86::RSI, in.b);
    // map_key_view answers without a call for its map and a key below its table's size.
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&map_key_view));
    e_.rm_mem({0x3B}, map, x86::RAX, offsetof(MapKeyView, handle));  // cmp map, [handle]
    const size_t other_map = e_.jcc(x86::NE);
    e_.rm_mem({0x3B}, key, x86::RAX, offsetof(MapKeyView, size));  // cmp key, [size]
    const size_t beyond = e_.jcc(x86::AE);                         // negative keys too
    e_.rm_mem({0x8B}, x86::RCX, x86::RAX, offsetof(MapKeyView, mem_max), false);
    cmp_global(x86::RCX, x86::RAX, &map_key_view, &MEM_MAX, x86::RDX, false);
    const size_t resized = e_.jcc(x86::NE);
    e_.load(x86::RDX, x86::RAX, offsetof(MapKeyView, cells));
    // As map_key_cell does, the value cell a few keys on is asked of memory: the table holds
    // that many entries more, 0 past its keys.
    // mov r8d, [rdx + key*4 + ahead]: its key cell, 0 for none
    e_.load32(x86::R8,
              x86::Emitter::at(x86::RDX, key, 2, static_cast<int32_t>(MAP_LOOK_AHEAD * sizeof(uint32_t))));
    bytes({0x4D, 0x6B, 0xC0, 0x1B});  // imul r8, r8, 27
    e_.mov_imm64(x86::R9, reinterpret_cast<uint64_t>(memory) - sizeof(Cube));
    // The value cell below it, both lines when it straddles two: its last bytes are read first.
    bytes({0x43, 0x0F, 0x18, 0x0C, 0x01});                    // prefetcht0 [r9 + r8]
    bytes({0x43, 0x0F, 0x18, 0x4C, 0x01, 0x1A});              // prefetcht0 [r9 + r8 + 26]
    e_.load32(x86::RAX, x86::Emitter::at(x86::RDX, key, 2));  // mov eax, [rdx + key*4]
    bytes({0x85, 0xC0});                                      // test eax, eax
    const size_t absent = e_.jcc(x86::E);
    const size_t looked_up = e_.size();
    bytes({0x8D, 0x70, 0xFF});  // lea esi, [rax - 1]: the value cell
    // An index holds blocks inside the memory it was made for. The helper's way below takes
    // the value into RDX as the read leaves it.
    const bool screened = screen(i, in);
    read(i, true, screened);
    const size_t found = e_.size();
    put(in.dst, x86::RDX);
    // Where the index cannot answer, the helper's way: its code comes first, so that the call
    // below knows where it starts.
    auto helper = std::make_shared<size_t>();
    by_register_code(NO_JUMP, i, in, reinterpret_cast<const void*>(&run_map_lookup), RESUME_STOP, screened,
                     helper);
    // Out of line: another map or key, which the index is asked for by a call (-1 when it
    // cannot answer), and a key it does not hold.
    later_.push_back([this, other_map, beyond, resized, looked_up, absent, found, helper, map, key] {
      for (size_t at : {other_map, beyond, resized}) e_.bind(at, e_.size());
      if (map != x86::RDI) e_.mov(x86::RDI, map);
      if (key != x86::RSI) e_.mov(x86::RSI, key);
      e_.call(reinterpret_cast<const void*>(&map_key_cell));
      bytes({0x48, 0x85, 0xC0});  // test rax, rax
      e_.bind(e_.jcc(x86::S), *helper);
      const size_t none = e_.jcc(x86::E);
      e_.bind(e_.jmp(), looked_up);
      e_.bind(absent, e_.size());
      e_.bind(none, e_.size());
      bytes({0x48, 0xC7, 0xC2, 0xFF, 0xFF, 0xFF, 0xFF});  // mov rdx, -1
      e_.bind(e_.jmp(), found);
    });
    count(in);
  }

  // The slow path of a map opcode from jump at (or from jumps to *start, where it begins,
  // emitted after it): the register code's helper does it all, and where that refuses, the
  // register code resumes at the way out the helper chose. screened: a value the helper wrote
  // whose low 32 bits may name a string handle goes on in the register code after the
  // opcode, any other comes back in RDX.
  static constexpr size_t NO_JUMP = SIZE_MAX;
  void by_register_code(size_t at, int32_t i, const Insn& in, const void* helper, int32_t resume,
                        bool screened = false, std::shared_ptr<size_t> start = nullptr) {
    const size_t back = e_.size();
    later_.push_back([this, at, i, &in, helper, resume, back, screened, start, pending = pending_] {
      if (start) *start = e_.size();
      if (at != NO_JUMP) e_.bind(at, e_.size());
      spill_pins();  // the helper reads and writes the registers in memory
      e_.load(x86::RDI, x86::RSP, ACT_AT);
      e_.mov_imm64(x86::RSI, reinterpret_cast<uint64_t>(&in));
      e_.call(helper);
      reload_pins();
      e_.test_al();
      to_exit_.push_back({e_.jcc(x86::E), i * 4 + resume, pending});
      if (screened) {
        e_.cmp32_mem_imm(REGS, slot(in.dst), static_cast<int32_t>(STR_HANDLE_BASE));
        to_exit_.push_back({e_.jcc(x86::GE), (i + 1) * 4, pending + in.cells});
        get(x86::RDX, in.dst);
      }
      e_.bind(e_.jmp(), back);
    });
  }

  // R_HASH_SET: a new key of the table by key goes into its home slot through map_key_view's
  // put fields, as map_store_indexed's common case puts it; otherwise the index stores alone
  // where it can, and run_map_store does what it cannot.
  void map_store_inline(int32_t i, const Insn& in) {
    std::vector<size_t> other;  // to map_store_indexed, nothing written
    const R map = operand_in(x86::RDI, in.a), key = operand_in(x86::RSI, in.b);
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&map_key_view));
    e_.rm_mem({0x3B}, map, x86::RAX, offsetof(MapKeyView, handle));  // cmp map, [handle]
    other.push_back(e_.jcc(x86::NE));
    e_.rm_mem({0x3B}, key, x86::RAX, offsetof(MapKeyView, size));  // cmp key, [size]
    other.push_back(e_.jcc(x86::AE));                              // negative keys too
    e_.test(key, key);                                             // key 0
    other.push_back(e_.jcc(x86::E));
    e_.rm_mem({0x8B}, x86::RCX, x86::RAX, offsetof(MapKeyView, mem_max), false);
    cmp_global(x86::RCX, x86::RAX, &map_key_view, &MEM_MAX, x86::RDX, false);
    other.push_back(e_.jcc(x86::NE));
    e_.load(x86::R9, x86::RAX, offsetof(MapKeyView, put_block));
    bytes({0x4D, 0x85, 0xC9});  // test r9, r9: no block open
    other.push_back(e_.jcc(x86::E));
    e_.load(x86::R10, x86::RAX, offsetof(MapKeyView, cells));
    e_.lea(x86::R10, x86::Emitter::at(x86::R10, key, 2));  // the key's entry
    bytes({0x41, 0x83, 0x3A, 0x00});                       // cmp dword [r10], 0
    other.push_back(e_.jcc(x86::NE));                      // a key already there
    e_.mov(x86::RDI, x86::RAX);                            // rdi: the view from here on
    // The key's base-6561 digits: its octet words, and the hash's sums from them.
    e_.mov(x86::RCX, key);
    other.push_back(narrow_digits());  // r8, rdx the digits, rax the octet words
    bytes({0x4A, 0x8B, 0x34, 0xC0});   // mov rsi, [rax + r8*8]
    bytes({0x48, 0x8B, 0x0C, 0xD0});   // mov rcx, [rax + rdx*8]
    // The home slot from the digits' base-5 sums.
    e_.mov_imm64(x86::RAX, reinterpret_cast<uint64_t>(&map_hash_digits));
    bytes({0x46, 0x0F, 0xB7, 0x04, 0x40});  // movzx r8d, word [rax + r8*2]: low
    bytes({0x66, 0x44, 0x03, 0x84, 0x50});  // add r8w, [rax + rdx*2 + high]
    e_.u32(static_cast<uint32_t>(offsetof(MapHashDigits, high)));
    bytes({0x46, 0x0F, 0xB7, 0x84, 0x40});  // movzx r8d, word [rax + r8*2 + slot]: h
    e_.u32(static_cast<uint32_t>(offsetof(MapHashDigits, slot)));
    // The home slot must be empty; r11 keeps the address of its word of the empty slots.
    e_.load(x86::R11, x86::RDI, offsetof(MapKeyView, put_empty));
    bytes({0x44, 0x89, 0xC2});         // mov edx, r8d
    bytes({0xC1, 0xEA, 0x06});         // shr edx, 6
    bytes({0x4D, 0x8D, 0x1C, 0xD3});   // lea r11, [r11 + rdx*8]
    bytes({0x49, 0x8B, 0x03});         // mov rax, [r11]
    bytes({0x4C, 0x0F, 0xA3, 0xC0});   // bt rax, r8
    other.push_back(e_.jcc(x86::AE));  // jnc: taken
    // Its key cell, block - 2h, must lie clear of the caller's cells, its value cell too.
    bytes({0x4B, 0x8D, 0x14, 0x00});  // lea rdx, [r8 + r8]
    bytes({0x49, 0x29, 0xD1});        // sub r9, rdx: the key cell
    e_.imul_imm(x86::RAX, x86::R9, static_cast<int32_t>(sizeof(Cube)));
    add_memory(x86::RAX);  // rax: the key cube
    e_.lea(x86::RDX, x86::RAX, -static_cast<int32_t>(sizeof(Cube)));
    e_.rm_mem({0x3B}, x86::RDX, x86::RSP, HI_AT);  // cmp rdx, [hi]: both above them
    const size_t above = e_.jcc(x86::A);
    e_.rm_mem({0x3B}, x86::RAX, x86::RSP, LO_AT);  // cmp rax, [lo]
    other.push_back(e_.jcc(x86::AE));
    e_.bind(above, e_.size());
    // Nothing refuses from here on.
    bytes({0x45, 0x89, 0x0A});  // mov [r10], r9d: the entry
    store_narrow(x86::RAX, x86::RSI, x86::RCX);
    e_.load(x86::RDX, x86::RDI, offsetof(MapKeyView, put_count));
    bytes({0x48, 0x83, 0x02, 0x01});  // add qword [rdx], 1
    bytes({0x49, 0x8B, 0x33});        // mov rsi, [r11]: the slot is empty no more
    bytes({0x4C, 0x0F, 0xB3, 0xC6});  // btr rsi, r8
    bytes({0x49, 0x89, 0x33});        // mov [r11], rsi
    e_.mov(x86::RSI, x86::RDI);       // the view
    e_.lea(x86::RDI, x86::RAX, -static_cast<int32_t>(sizeof(Cube)));
    get(x86::RCX, in.aux);
    store_plain();  // the value
    e_.load(x86::RDX, x86::RSI, offsetof(MapKeyView, put_used));
    bytes({0x83, 0x02, 0x01});  // add dword [rdx], 1
    bytes({0x81, 0x3A});        // cmp dword [rdx], MAP_SLOTS
    e_.u32(static_cast<uint32_t>(MAP_SLOTS));
    const size_t filled = e_.jcc(x86::E);
    const size_t put = e_.size();
    later_.push_back([this, filled, put] {
      e_.bind(filled, e_.size());
      e_.call(reinterpret_cast<const void*>(&map_put_filled));
      e_.bind(e_.jmp(), put);
    });
    const size_t done = e_.jmp();
    for (size_t at : other) e_.bind(at, e_.size());
    get(x86::RDI, in.a);
    get(x86::RSI, in.b);
    get(x86::RDX, in.aux);
    e_.load(x86::RCX, x86::RSP, LO_AT);
    e_.load(x86::R8, x86::RSP, HI_AT);
    e_.call(reinterpret_cast<const void*>(&map_store_indexed));
    e_.test_al();
    by_register_code(e_.jcc(x86::E), i, in, reinterpret_cast<const void*>(&run_map_store),
                     RESUME_STOP_STORED);
    e_.bind(done, e_.size());
    count(in);
  }

  // The constants the reads and write-backs take, 16 bytes each, after the code. MEMORY:
  // memory's first cell, reserved once, so it never moves.
  enum Constant {
    ONES,
    TWOS,
    BY_THREE,
    BY_NINE,
    BY_81,
    BY_OCTET,
    HEADER_HIGH,
    SPAN,
    BOTTOM,
    MEMORY,
    CONSTANTS
  };
  void use(size_t at, Constant k) { const_refs_.push_back({at, k}); }
  // Flags of x - the global at, with base holding the address of the global near it: both
  // lie in the program's image, so the distance is a displacement. Where it is not, scratch
  // takes the address.
  void cmp_global(R x, R base, const void* near, const void* at, R scratch, bool wide = true) {
    const int64_t d = reinterpret_cast<intptr_t>(at) - reinterpret_cast<intptr_t>(near);
    if (d >= INT32_MIN && d <= INT32_MAX) {
      e_.rm_mem({0x3B}, x, base, static_cast<int32_t>(d), wide);
    } else {
      e_.mov_imm64(scratch, reinterpret_cast<uint64_t>(at));
      e_.rm_mem({0x3B}, x, scratch, 0, wide);
    }
  }
  // x += memory's first cell's address (x below R8).
  void add_memory(R x) {
    bytes({0x48, 0x03, static_cast<uint8_t>(0x05 | (x & 7) << 3)});  // add x, [rip + MEMORY]
    e_.u32(0);
    use(e_.size() - 4, MEMORY);
  }
  static constexpr uint8_t span(int k) { return static_cast<uint8_t>((2 * CUBE_INT_MAX) >> (8 * k)); }
  static constexpr uint8_t bottom(int k) {
    return static_cast<uint8_t>(static_cast<uint64_t>(-CUBE_INT_MAX) >> (8 * k));
  }
  void place_constants() {
    e_.align(16);
    const size_t base = e_.size();
    // BY_OCTET's 16-bit lanes: 1, 6561, 1, 0 (the fourth octet is the header's). HEADER_HIGH:
    // the integer header where bytes 24..26 fall in a cube's high half (bytes 11..26). SPAN:
    // the cube range's width, 2 CUBE_INT_MAX, as a 64-bit word. BOTTOM: -CUBE_INT_MAX.
    static constexpr uint8_t row[MEMORY][16] = {
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
        {1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3},
        {1, 0, 9, 0, 1, 0, 9, 0, 1, 0, 9, 0, 1, 0, 9, 0},
        {1, 0, 81, 0, 1, 0, 81, 0, 1, 0, 81, 0, 1, 0, 81, 0},
        {1, 0, 0xA1, 0x19, 1, 0, 0, 0, 1, 0, 0xA1, 0x19, 1, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, LAYER_PLAIN, VT_NUMBER, KIND_DATA},
        {span(0), span(1), span(2), span(3), span(4), span(5), span(6), span(7)},
        {bottom(0), bottom(1), bottom(2), bottom(3), bottom(4), bottom(5), bottom(6), bottom(7)}};
    static_assert(HDR_LAYER - 11 == 13 && HDR_TYPE - 11 == 14, "the header's place in the high half");
    for (const auto& r : row)
      for (uint8_t b : r) e_.byte(b);
    e_.u64(reinterpret_cast<uint64_t>(memory));
    e_.u64(0);
    for (auto [at, k] : const_refs_) e_.bind(at, base + 16 * static_cast<size_t>(k));
  }
  void bytes(std::initializer_list<uint8_t> b) {
    for (uint8_t x : b) e_.byte(x);
  }

  void insn(int32_t i, const Insn& in) {
    switch (in.op) {
      case R_ADD:
        add_operands(i, in);
        if (!address_tested(i, in)) in_range(i);
        put(in.dst, x86::RAX);
        count(in);
        break;
      case R_ADDK:
        if (add_in_place(i, in).reg != x86::RSP) {
          count(in);
          break;
        }
        get(x86::RAX, in.a);
        handles(Handles::MAY_X, i, in.a);
        add_constant(x86::RAX, in.b);
        if (!address_tested(i, in)) in_range_after_adding(in.b, i);
        put(in.dst, x86::RAX);
        count(in);
        break;
      case R_SUB: {
        // Less a constant: an add of its negation, which can pass one side of the range only.
        int32_t k;
        if (constant_imm(in.b, k) && k != INT32_MIN) {
          if (add_in_place(i, in, -k).reg != x86::RSP) {
            count(in);
            break;
          }
          get(x86::RAX, in.a);
          e_.alu_imm(0, x86::RAX, -k);
          leave_if(past_range(x86::RAX, -k >= 0), i);
        } else {
          get(x86::RAX, in.a);
          sub_r(x86::RAX, in.b);
          in_range(i);
        }
        put(in.dst, x86::RAX);
        count(in);
        break;
      }
      case R_MUL: {
        // By a constant: one multiply of the other operand where it lies. A value inside the
        // cube range times a constant below 2^24 stays far inside 64 bits, so the range test
        // alone decides.
        int32_t k;
        auto small = [&](int32_t r) { return constant_imm(r, k) && k > -BY_CONSTANT && k < BY_CONSTANT; };
        const bool by_a = small(in.a), by_b = !by_a && small(in.b);
        if (by_a || by_b) {
          const int32_t x = by_a ? in.b : in.a;
          if (const R p = pin_of(x); p != x86::RSP) {
            e_.imul_imm(x86::RAX, p, k);
          } else {
            e_.rm_mem({0x69}, x86::RAX, REGS, slot(x));  // imul rax, [slot], k
            e_.u32(static_cast<uint32_t>(k));
          }
        } else {
          get(x86::RAX, in.a);
          imul_r(x86::RAX, in.b);
          leave_if(x86::O, i);
        }
        in_range(i);
        put(in.dst, x86::RAX);
        count(in);
        break;
      }
      case R_DIV:
        get(x86::RSI, in.b);
        e_.cmp_imm(x86::RSI, 0);
        leave_if(x86::E, i);
        get(x86::RDI, in.a);
        e_.call(reinterpret_cast<const void*>(&native_div));
        put(in.dst, x86::RAX);
        count(in);
        break;
      case R_SET: {
        const R x = held(x86::RAX, in.a);
        handles_with(Handles::BOTH, i, in.a, in.b, x);
        x86::Cond cc = x86::E;
        condition(set_orders(in.rel), cc);
        cmp_r(x, in.b);
        e_.set_sign(cc, x86::RDX);
        put(in.dst, x86::RDX);
        keep_truth_in_rdx(i, in.dst, in.dst);
        count(in);
        break;
      }
      case R_MOV:
        // A truth just set is moved, and stays for the branch that tests it, from RDX.
        if (truth_in_rdx(in.a)) {
          put(in.dst, x86::RDX);
          keep_truth_in_rdx(i, in.a, in.dst);
        } else {
          get(x86::RAX, in.a);
          put(in.dst, x86::RAX);
        }
        count(in);
        break;
      case R_MOV2:
        get(x86::RAX, in.a);
        get(x86::RCX, in.b);
        put(in.dst, x86::RAX);
        put(in.aux, x86::RCX);
        count(in);
        break;
      case R_LOADM:
        get32(x86::RSI, in.a);
        read(i, false, screen(i, in));
        put(in.dst, x86::RDX);
        count(in);
        break;
      case R_LOADX:
        add_operands(i, in);
        // One unsigned compare with memory's size stands for the sum's range test and the
        // read's: a sum past the cube range or below zero lies far above any address.
        e_.rm_mem({0x3B}, x86::RAX, x86::RSP, MEM_MAX_AT);  // cmp rax, [rsp + MEM_MAX_AT]
        leave_if(x86::AE, i);
        e_.mov32(x86::RSI, x86::RAX);
        // The sum's register is its own temporary, neither operand: a read that fails runs the
        // instruction again from operands as they were.
        put(in.aux, x86::RAX);
        read(i, true, screen(i, in));
        put(in.dst, x86::RDX);
        count(in);
        break;
      case R_STOREM:
        if (address_in_rax_)
          e_.mov32(x86::RSI, x86::RAX);
        else
          get32(x86::RSI, in.a);
        get(x86::RCX, in.b);
        store(i, address_in_rax_);
        address_in_rax_ = false;
        count(in);
        break;
      case R_COUNT:
        count(in);
        break;
      case R_JMP:
        count_all(in);
        go(in.target);
        break;
      case R_BR_TRUE:
      case R_BR_NOTTRUE:
        count_all(in);
        if (truth_in_rdx(in.a))
          e_.test(x86::RDX, x86::RDX);
        else
          cmp_r_imm8(in.a, 0);
        go_if(in.op == R_BR_TRUE ? x86::G : x86::LE, in.target);
        if (in.next != i + 1) go(in.next);
        break;
      case R_BR_EQ:
      case R_BR_NEQ:
      case R_BR_LT:
      case R_BR_LTE:
      case R_BR_GT:
      case R_BR_GTE: {
        const R x = held(x86::RAX, in.a);
        handles_with(Handles::BOTH, i, in.a, in.b, x);
        count_all(in);
        cmp_r(x, in.b);
        branch(in.rel, i, in);
        break;
      }
      case R_ADDK_BR:
        if (const Undo undo = add_in_place(i, in); undo.reg != x86::RSP) {
          // The new value against aux, as below, in place too.
          const R p = undo.reg;
          if (in.aux == in.dst)
            handles(Handles::BOTH, i, -1, -1, p, p, undo);
          else
            handles_with(Handles::BOTH, i, -1, in.aux, p, undo);
          count_all(in);
          cmp_r(p, in.aux);
          branch(in.rel, i, in);
          break;
        }
        get(x86::RAX, in.a);
        handles(Handles::MAY_X, i, in.a);
        add_constant(x86::RAX, in.b);
        in_range_after_adding(in.b, i);
        if (in.aux == in.dst) {
          e_.mov(x86::RCX, x86::RAX);
          handles(Handles::BOTH, i, -1, -1);
        } else {
          handles_with(Handles::BOTH, i, -1, in.aux, x86::RAX);
        }
        put(in.dst, x86::RAX);
        count_all(in);
        cmp_r(x86::RAX, in.aux);
        branch(in.rel, i, in);
        break;
      case R_HASH_GET:
        map_lookup_inline(i, in);
        break;
      case R_HASH_SET:
        map_store_inline(i, in);
        break;
      case R_EXIT:
        exit_in_place(i, in);
        break;
      default:  // an opcode's body runs as register code
        leave(i);
        break;
    }
  }

  const Region& g_;
  x86::Emitter e_;
  std::vector<size_t> label_;
  uint64_t assumed_small_ = 0;
  uint32_t pending_ = 0;         // cells passed and not yet counted
  std::vector<uint8_t> target_;  // by instruction: whether a jump arrives there
  bool address_in_rax_ = false;  // the store next takes its address from RAX
  int32_t at_ = 0;               // the instruction being emitted
  // A register that instruction screened_at_ may take for no string handle: the read before
  // it left for the register code unless the value's low 32 bits pass the inline test.
  // RDX holds it on every way there.
  int32_t screened_at_ = -1, screened_ = -1;
  int32_t truth_at_ = -1, truth_ = -1, truth2_ = -1;  // see keep_truth_in_rdx
  struct Exit {
    size_t at;
    int32_t resume;
    uint32_t pending;
  };
  std::vector<std::pair<size_t, int32_t>> to_insn_;
  std::vector<size_t> to_epilogue_;
  std::vector<Exit> to_exit_;
  std::vector<std::function<void()>> later_;
  std::vector<std::pair<size_t, Constant>> const_refs_;
  int32_t pinned_[PIN_COUNT] = {-1, -1, -1};  // the registers PINS hold, -1 for none
};

// The machine code of g, made on its first run; nullptr when it cannot be made here.
NativeEntry native_entry(Region& g) {
  if (!g.native_tried) {
    g.native_tried = true;
    // The reads decode with SSSE3's byte multiply-add and test with SSE4.1's ptest; older
    // processors run the register code.
    if (!__builtin_cpu_supports("ssse3") || !__builtin_cpu_supports("sse4.1")) return nullptr;
    NativeBuilder b(g);
    if (b.build() && g.native.place(b.code())) g.native_small = b.assumed_small();
  }
  return reinterpret_cast<NativeEntry>(const_cast<void*>(g.native.entry()));
}
#endif

// Whether the variables g's machine code takes for no string handle hold small values.
bool small_on_entry(const Region& g, const int64_t* R) {
  for (uint64_t m = g.native_small; m; m &= m - 1)
    if (R[__builtin_ctzll(m)] > LOW_TRITS_MAX) return false;
  return true;
}

// Runs opcode op's own body in the middle of the register code, as the cells would at the
// cell of stub s: the variables go back to their cubes and the symbolic stack onto the
// stack, with pc and the count (counted: the cells up to the opcode's own) as the cell loop
// leaves them for a body. True, with the stack as before and the result in r, when the body
// popped the two operands, pushed one plain integer and collected no strings (a collection
// renumbers the handles in the cubes, which the registers would not follow). False leaves
// everything as the cells have it after the opcode. The bodies run here (ADD and STR_NEW)
// never jump, stop the machine, count cells or rebuild the table.
[[gnu::noinline]] bool body_in_place(const Activation& act, const Insn& in, int op, uint32_t counted,
                                     int64_t& r) {
  write_back(act, in.dirty);
  const Stub& s = act.g.stubs[in.exit];
  const int32_t base = sp, next = s.pc + 1, collections = gc_runs;
  push_stub(act, s);
  pc = next;
  total_ops_executed = counted;
  op_runner(op)();
  if (gc_runs != collections || sp != base + s.count - 1 || !plain_int(stack[sp - 1], r)) return false;
  sp = base;
  return true;
}

// Room for everything a stub of region g may push.
bool stack_room(const Region& g) { return sp <= STACK_SIZE - 2 - g.max_depth; }

// The register code. Each instruction counts its cells when it completes; one that stops
// for an opcode's own body counts only the cells before its own. Returns the cell the
// reference loop goes on with, everything written back.
int32_t run_code(Activation& act, uint32_t& ops_io, int32_t resume = RESUME_START) {
  static void* const labels[R_OP_COUNT] = {
      &&add,    &&addk,   &&sub,     &&mul,      &&div,        &&set,    &&mov,    &&loadm,    &&loadx,
      &&storem, &&count,  &&jmp,     &&br_true,  &&br_nottrue, &&br_rel, &&br_rel, &&br_rel,   &&br_rel,
      &&br_rel, &&br_rel, &&addk_br, &&hash_set, &&hash_get,   &&mov2,   &&body,   &&exit_insn};
  Region& g = act.g;
  int64_t* const R = act.R;
  const Insn* const code = g.code.data();
  if (!g.linked) [[unlikely]] {
    for (Insn& in : g.code) in.handler = labels[in.op];
    g.linked = true;
  }
  const Insn* ip = code + resume / 4;
  uint32_t ops = ops_io;
  Cube* const mem = memory;
  const uint32_t mem_max = static_cast<uint32_t>(MEM_MAX);
  int64_t x, y, r;
  int body_op;
  if (resume % 4 == RESUME_STOP) goto stop;
  if (resume % 4 == RESUME_STOP_STORED) goto stop_stored;
  goto * ip->handler;

add:
  x = R[ip->a];
  y = R[ip->b];
  if (either_handle(x, y)) [[unlikely]]
    goto join;
  R[ip->dst] = cube_wrap_near(x + y);
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
join:
  // A string join runs in place, unless a later ADD stands on this one's result.
  if (ip->sum_reused) goto stop;
  body_op = ADD;
  goto in_place;
body:
  body_op = ip->aux;
in_place:
  if (!body_in_place(act, *ip, body_op, ops + ip->pre + 1, r)) goto left_in_body;
  R[ip->dst] = r;
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
left_in_body:
  ops_io = total_ops_executed;
  return pc;
addk:
  x = R[ip->a];
  if (may_be_handle(x)) [[unlikely]]
    goto stop;
  R[ip->dst] = cube_wrap_near(x + R[ip->b]);
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
sub:
  R[ip->dst] = cube_wrap_near(R[ip->a] - R[ip->b]);
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
mul : {
  __int128 p = static_cast<__int128>(R[ip->a]) * R[ip->b];
  if (p > CUBE_INT_MAX || p < -CUBE_INT_MAX) [[unlikely]]
    goto stop;  // the overflow warning belongs to the opcode
  R[ip->dst] = static_cast<int64_t>(p);
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
}
div : {
  x = R[ip->a];
  y = R[ip->b];
  if (y == 0) [[unlikely]]
    goto stop;  // the report belongs to the opcode
  int64_t q, rem;
  int_divmod_nearest(x, y, q, rem);
  R[ip->dst] = q;
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
}
set:
  x = R[ip->a];
  y = R[ip->b];
  if (both_handles(x, y)) [[unlikely]]
    goto stop;
  R[ip->dst] = relation_holds(ip->rel, x, y) ? 1 : -1;
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
mov:
  R[ip->dst] = R[ip->a];
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
mov2:
  R[ip->dst] = R[ip->a];
  R[ip->aux] = R[ip->b];
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
loadm:
  if (!read_cell(act, mem, mem_max, static_cast<uint32_t>(R[ip->a]), r)) [[unlikely]]
    goto stop;
  R[ip->dst] = r;
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
loadx:
  x = R[ip->a];
  y = R[ip->b];
  if (either_handle(x, y)) [[unlikely]]
    goto stop;
  r = cube_wrap_near(x + y);
  R[ip->aux] = r;
  if (!read_cell(act, mem, mem_max, static_cast<uint32_t>(r), r)) [[unlikely]]
    goto stop2;
  R[ip->dst] = r;
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
storem:
  if (!write_cell(act, mem, mem_max, static_cast<uint32_t>(R[ip->a]), R[ip->b])) [[unlikely]]
    goto stop;
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
count:
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
jmp:
  ops += ip->cells;
  ip = code + ip->target;
  goto * ip->handler;
br_true:
  ops += ip->cells;
  ip = code + (R[ip->a] > 0 ? ip->target : ip->next);
  goto * ip->handler;
br_nottrue:
  ops += ip->cells;
  ip = code + (R[ip->a] <= 0 ? ip->target : ip->next);
  goto * ip->handler;
br_rel:
  x = R[ip->a];
  y = R[ip->b];
  if (both_handles(x, y)) [[unlikely]]
    goto stop;
  ops += ip->cells;
  ip = code + ((ip->rel >> ((x > y) - (x < y) + 1) & 1) ? ip->target : ip->next);
  goto * ip->handler;
addk_br:
  x = R[ip->a];
  if (may_be_handle(x)) [[unlikely]]
    goto stop;
  x = cube_wrap_near(x + R[ip->b]);
  R[ip->dst] = x;
  y = R[ip->aux];
  if (both_handles(x, y)) [[unlikely]]
    goto stop_stepped;
  ops += ip->cells;
  ip = code + ((ip->rel >> ((x > y) - (x < y) + 1) & 1) ? ip->target : ip->next);
  goto * ip->handler;
hash_set:
  if (!run_map_store(act, *ip)) [[unlikely]]
    goto stop_stored;
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
hash_get:
  if (!run_map_lookup(act, *ip)) [[unlikely]]
    goto stop;
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
stop_stored:
  // The store wrote a variable's cube: the cubes are the truth, nothing goes back.
  ops_io = ops + ip->cells;
  push_stub(act, g.stubs[ip->exit2]);
  return g.stubs[ip->exit2].pc;
stop_stepped:
  // The step is done: its variable goes back too.
  ops_io = ops + ip->pre2;
  write_back(act, ip->dirty | (ip->dst < 64 ? 1ull << ip->dst : 0));
  push_stub(act, g.stubs[ip->exit2]);
  return g.stubs[ip->exit2].pc;
stop:
  ops += ip->pre;
exit_insn:
  ops_io = ops;
  write_back(act, ip->dirty);
  push_stub(act, g.stubs[ip->exit]);
  return g.stubs[ip->exit].pc;
stop2:
  ops_io = ops + ip->pre2;
  write_back(act, ip->dirty);
  push_stub(act, g.stubs[ip->exit2]);
  return g.stubs[ip->exit2].pc;
}

// Runs region g from its head. entered is false, with nothing changed, when its variables
// or the stack do not allow it.
int32_t activate(Region& g, uint32_t& ops, bool& entered) {
  const size_t nregs = g.regs.size(), nvars = g.vars.size();
  entered = false;
  if (!memory || !stack_room(g)) return g.head;
  int64_t* R = static_cast<int64_t*>(alloca(nregs * sizeof(int64_t) + 1));
  Cube** cells = static_cast<Cube**>(alloca(nvars * sizeof(Cube*) + 1));
  if (nregs != 0) memcpy(R, g.regs.data(), nregs * sizeof(int64_t));  // no registers: data() may be null
  Activation act{g, R, cells, nullptr, nullptr};
  if (!bind_globals(act) || !bind_locals(act)) {
    if (++g.refusals >= REGION_REFUSALS_MAX) {
      precomp[g.head].super = precomp[g.head].region_super;
      precomp[g.head].region = 0;
    }
    return g.head;
  }
  g.refusals = 0;
  entered = true;
  // Variables reach their cubes from registers: their writes are reported once, here.
  note_written(act);
#if defined(__x86_64__)
  if (region_native)
    if (NativeEntry run = native_entry(g); run && small_on_entry(g, R)) {
      const int32_t resume = run(R, &ops, &act, act.lo, act.hi, act.cells);
      if (resume % 4 == RESUME_DONE) return g.stubs[static_cast<size_t>(g.code[resume / 4].exit)].pc;
      return run_code(act, ops, resume);
    }
#endif
  return run_code(act, ops);
}

bool jump_opcode(int op) { return op == op_num(Op::JMP) || op == op_num(Op::JMPIF) || op == op_num(Op::JMPIFN); }

// Whether the translator may take cell j as part of straight-line code: no jump, and an
// opcode it has an instruction for.
bool straight_cell(int32_t j) {
  const PrecompEntry& e = precomp[j];
  if (e.step == STEP_PUSH)
    return !(j + 1 < prog_len && precomp[j + 1].step == STEP_OPCODE && jump_opcode(precomp[j + 1].opcode));
  if (e.step != STEP_OPCODE)
    return e.step == STEP_SKIP || e.step == STEP_FUSE_LOAD || e.step == STEP_FUSE_STORE;
  const int op = e.opcode;
  return op == ADD || op == SUB || op == MUL || op == op_num(Op::DIV) || int_path::is_relation(op) ||
         op == op_num(Op::LOAD_FP) || op == op_num(Op::DUP) || op == op_num(Op::SWAP) || op == op_num(Op::POP) || op == op_num(Op::LOAD) ||
         op == op_num(Op::STORE) || op == op_num(Op::HASH_SET) || op == op_num(Op::HASH_GET) || op == op_num(Op::NOP) || op_body(op) == nullptr;
}

// The straight-line code that leads into a loop is worth running as registers too: it
// often sets the variables the loop reads (a partition's bounds, a sum's start), which then
// need no read on entry, and its cells would otherwise run in the reference loop every time.
constexpr int32_t PREFIX_CELLS_MAX = 512;
// Where a region for the loop at t may start: the first cell of the straight-line code
// before it, then the cells after its stores and pops, where the stack is most likely back
// to where it was (a start inside an expression fails to translate).
std::vector<int32_t> prefix_starts(int32_t t) {
  int32_t s = t;
  while (s > 0 && t - s < PREFIX_CELLS_MAX && straight_cell(s - 1)) --s;
  std::vector<int32_t> starts;
  if (s == t) return starts;
  starts.push_back(s);
  for (int32_t j = s; j + 1 < t; ++j) {
    const PrecompEntry& e = precomp[j];
    if (e.step == STEP_OPCODE && (e.opcode == op_num(Op::STORE) || e.opcode == op_num(Op::POP))) starts.push_back(j + 1);
  }
  constexpr size_t TRIES_MAX = 6;
  if (starts.size() > TRIES_MAX) starts.resize(TRIES_MAX);
  return starts;
}

void add_region(Region&& g) {
  const int32_t h = g.head;
  regions.push_back(std::move(g));
  precomp[h].region = static_cast<int32_t>(regions.size());
  precomp[h].region_super = precomp[h].super;
  precomp[h].super = SUPER_REGION;
}

}  // namespace

void region_build() {
  regions.clear();
  const int32_t n = prog_len;
  // The loops: a jump or branch back to a cell at or before it. The farthest back edge of
  // each head bounds its loop.
  std::vector<int32_t> end_of(static_cast<size_t>(n > 0 ? n : 0), -1);
  for (int32_t j = 0; j + 1 < n; ++j) {
    if (precomp[j].step != STEP_PUSH || precomp[j + 1].step != STEP_OPCODE) continue;
    if (!jump_opcode(precomp[j + 1].opcode)) continue;
    int32_t t = low32(cube_to_int(program[j]));
    if (t < 0 || t > j || j + 2 - t > REGION_CELLS_MAX) continue;
    end_of[t] = std::max(end_of[t], j + 2);
  }
  for (int32_t t = 0; t < n; ++t) {
    if (end_of[t] < 0) continue;
    Region g;
    g.head = t;
    if (!translate(g, end_of[t])) continue;
    add_region(std::move(g));
    // The loop's own region stays for the cells that reach its head some other way.
    for (int32_t s : prefix_starts(t)) {
      if (precomp[s].super == SUPER_REGION) break;
      Region p;
      p.head = s;
      if (!translate(p, end_of[t])) continue;
      add_region(std::move(p));
      break;
    }
  }
}

bool region_run(int32_t r, int32_t& next, uint32_t& ops) {
  bool entered;
  int32_t to = activate(regions[r], ops, entered);
  if (entered) next = to;
  return entered;
}

int32_t region_count() { return static_cast<int32_t>(regions.size()); }

bool region_native = true;
