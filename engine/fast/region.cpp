// Building and entering regions: finding a program's loops and the straight-line code before
// them when the table is built, and running a region from its head, its variables' cubes bound
// and read into registers, and written back.
#include "engine/fast/region.h"

#include "engine/fast/region_run.h"

namespace region_code {
std::vector<Region> regions;

[[gnu::flatten]] void write_back(const Activation& a, uint64_t mask) {
  if (a.g.float_vars) [[unlikely]]
    return write_back_floats(a, mask);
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

void note_written(const Activation& a) {
  if (mem_watch_len == 0) return;  // nothing watched: every report would be a no-op
  const size_t n = a.g.vars.size();
  for (size_t k = 0; k < n; ++k)
    if (a.g.vars[k].written && a.cells[k]) mem_note_write(a.cells[k] - memory);
}

[[gnu::flatten]] void push_stub(const Activation& a, const Stub& s) {
  if (!a.g.reg_float.empty()) [[unlikely]]
    return push_stub_floats(a, s);
  for (int32_t k = 0; k < s.count; ++k) cube_store_int(stack[sp++], a.R[a.g.stub_regs[s.first + k]]);
}

namespace {

// Binds the globals and reads those that need it; false when one is not a plain integer or
// lies outside memory. The bounds are kept in locals and stored once: the pair, stored a
// field at a time, would be read back whole while both stores are still in flight.
[[gnu::flatten]] bool bind_globals(Activation& a) {
  Cube *lo = nullptr, *hi = nullptr;
  const uint64_t floats = a.g.float_vars;
  for (int32_t k : a.g.globals) {
    int32_t addr = a.g.vars[k].where;
    if (static_cast<uint32_t>(addr) >= static_cast<uint32_t>(MEM_MAX)) return false;
    Cube* const c = &memory[addr];
    a.cells[k] = c;
    if (loads(a.g, k) && !load_var(floats, k, *c, a.R[k])) return false;
    if (!lo || c < lo) lo = c;
    if (!hi || c > hi) hi = c;
  }
  a.lo = a.glo = lo;
  a.hi = a.ghi = a.cells[a.g.vars.size()] = hi;
  return true;
}

// Binds the frame cells of the current frame the same way; they must not share a cube
// with a global either.
[[gnu::flatten]] bool bind_locals(Activation& a) {
  const Region& g = a.g;
  if (g.locals.empty()) {
    a.cells[g.vars.size() + 1] = nullptr;
    return true;
  }
  const int64_t fp = frame_ptr;
  if (fp < 0 || fp >= STR_HANDLE_BASE || fp + g.slot_lo < 0 || fp + g.slot_hi >= MEM_MAX) return false;
  Cube* const frame = &memory[fp];
  Cube* llo = frame + g.slot_lo;
  Cube* lhi = frame + g.slot_hi;
  for (const Region::Bind& b : g.local_cells) a.cells[b.k] = frame + b.slot;
  if (const uint64_t floats = g.float_vars; floats != 0) [[unlikely]] {
    for (const Region::Bind& b : g.local_reads)
      if (!load_var(floats, b.k, frame[b.slot], a.R[b.k])) return false;
  } else {
    for (const Region::Bind& b : g.local_reads)
      if (!plain_int<true>(frame[b.slot], a.R[b.k])) return false;
  }
  if (a.glo && a.glo <= lhi && a.ghi >= llo)  // a global may lie among the frame's cells
    for (int32_t k : g.locals)
      for (int32_t j : g.globals)
        if (a.cells[j] == a.cells[k]) return false;
  a.cells[g.vars.size() + 1] = llo;
  a.lo = a.glo && a.glo < llo ? a.glo : llo;
  a.hi = a.ghi && a.ghi > lhi ? a.ghi : lhi;
  return true;
}

// Whether the variables g's machine code takes for no string handle hold small values.
bool small_on_entry(const Region& g, const int64_t* R) {
  for (uint64_t m = g.native_small; m; m &= m - 1)
    if (R[__builtin_ctzll(m)] > LOW_TRITS_MAX) return false;
  return true;
}

// A run learned something at one of the loop's cells (Region::learned): the loop is
// translated again taking it.
void translate_with_learned(Region& g) {
  Region fresh = carried_over(g);
  ++fresh.learn_retries;
  const TierView view{program, precomp, prog_len};
  g.relearn = false;
  if (precomp && translate(view, fresh, g.end, float_vars_of(g)))
    g = std::move(fresh);
  else
    g.calls_retired = true;
}

// Room for everything a stub of region g may push.
bool stack_room(const Region& g) { return sp <= STACK_SIZE - 2 - g.max_depth; }

// Runs region g from its head. entered is false, with nothing changed, when its variables
// or the stack do not allow it.
int32_t activate(Region& g, uint32_t& ops, bool& entered) {
  const size_t nregs = g.regs.size(), nvars = g.vars.size();
  entered = false;
  // Translated again only where no run of g lies below (a call of g's may reach its head),
  // then entered anew: the new code may hold more registers.
  if (g.relearn && g.running == 0) [[unlikely]]
    return translate_with_learned(g), activate(g, ops, entered);
  if (!memory || !stack_room(g)) return g.head;
  int64_t* R = static_cast<int64_t*>(alloca(nregs * sizeof(int64_t) + 1));
  // Past the variables' cubes: the highest global's and the lowest local's (the machine code's
  // gap between them).
  Cube** cells = static_cast<Cube**>(alloca((nvars + 2) * sizeof(Cube*)));
  if (nregs != 0) memcpy(R, g.regs.data(), nregs * sizeof(int64_t));  // no registers: data() may be null
  Activation act{g, R, cells, nullptr, nullptr};
  act.since = ops;
  if (g.calls_retired || !bind_globals(act) || !bind_locals(act)) {
    if (g.calls_retired) g.refusals = REGION_REFUSALS_MAX;  // its head gives it up now
    ++g.refusals;  // region_run tells the loop when the head stops trying
    if (g.float_retries < FLOAT_RETRIES_MAX && g.running == 0) [[unlikely]]
      float_hints_after_refusal(g);
    return g.head;
  }
  g.refusals = 0;
  entered = true;
  ++region_entries;
  // Variables reach their cubes from registers: their writes are reported once, here (the
  // test inline, as the reports are mostly none at each entry).
  if (mem_watch_len != 0) note_written(act);
#if defined(__x86_64__)
  if (region_native)
    if (NativeEntry run = native_entry(g); run && small_on_entry(g, R)) {
      const int32_t resume = run(R, &ops, &act, act.lo, act.hi, act.cells);
      if (resume == RESUME_LEFT) [[unlikely]] {
        ops = total_ops_executed;
        return pc;
      }
      if (resume % 4 == RESUME_DONE) return g.stubs[static_cast<size_t>(g.code[resume / 4].exit)].pc;
      return run_code(act, ops, resume);
    }
#endif
  return run_code(act, ops);
}

bool jump_opcode(int op) {
  return op == op_num(Op::JMP) || op == op_num(Op::JMPIF) || op == op_num(Op::JMPIFN);
}

// Whether the translator may take cell j of the view as part of straight-line code: no
// jump, and an opcode it has an instruction for.
bool straight_cell(const TierView& v, int32_t j) {
  const PrecompEntry& e = v.table[j];
  if (e.step == STEP_PUSH)
    return !(j + 1 < v.len && v.table[j + 1].step == STEP_OPCODE && jump_opcode(v.table[j + 1].opcode));
  if (e.step != STEP_OPCODE)
    return e.step == STEP_SKIP || e.step == STEP_FUSE_LOAD || e.step == STEP_FUSE_STORE;
  const int op = e.opcode;
  return op == ADD || op == SUB || op == MUL || op == op_num(Op::DIV) || int_path::is_relation(op) ||
         op == int_path::MOD || op == int_path::NEG || op == int_path::TSHL || op == int_path::TSHR ||
         op == int_path::NOT || op == int_path::AND || op == int_path::OR || op == op_num(Op::LOAD_FP) ||
         op == op_num(Op::DUP) || op == op_num(Op::SWAP) || op == op_num(Op::POP) || op == op_num(Op::LOAD) ||
         op == op_num(Op::STORE) || op == op_num(Op::HASH_SET) || op == op_num(Op::HASH_GET) ||
         op == op_num(Op::INDEX) || op == op_num(Op::LEN) || op == op_num(Op::NOP) || op_body(op) == nullptr;
}

// The straight-line code that leads into a loop is worth running as registers too: it
// often sets the variables the loop reads (a partition's bounds, a sum's start), which then
// need no read on entry, and its cells would otherwise run in the reference loop every time.
constexpr int32_t PREFIX_CELLS_MAX = 512;
// Where a region for the loop at t may start: the first cell of the straight-line code
// before it, then the cells after its stores and pops, where the stack is most likely back
// to where it was (a start inside an expression fails to translate).
std::vector<int32_t> prefix_starts(const TierView& v, int32_t t) {
  int32_t s = t;
  while (s > 0 && t - s < PREFIX_CELLS_MAX && straight_cell(v, s - 1)) --s;
  std::vector<int32_t> starts;
  if (s == t) return starts;
  starts.push_back(s);
  for (int32_t j = s; j + 1 < t; ++j) {
    const PrecompEntry& e = v.table[j];
    if (e.step == STEP_OPCODE && (e.opcode == op_num(Op::STORE) || e.opcode == op_num(Op::POP)))
      starts.push_back(j + 1);
  }
  constexpr size_t TRIES_MAX = 6;
  if (starts.size() > TRIES_MAX) starts.resize(TRIES_MAX);
  return starts;
}

// The regions built so far and the marks of their heads, which the loop writes into its table.
struct RegionMarks {
  std::vector<RegionMark> marks;
  std::vector<uint8_t> is_head;
  void add(Region&& g) {
    is_head[static_cast<size_t>(g.head)] = 1;
    marks.push_back({g.head, static_cast<int32_t>(regions.size())});
    regions.push_back(std::move(g));
  }
};

}  // namespace
}  // namespace region_code

using namespace region_code;

std::vector<RegionMark> region_build(const TierView& v) {
  regions.clear();
  region_entries = region_calls = region_inlined = 0;
  const int32_t n = v.len;
  const size_t cells = static_cast<size_t>(n > 0 ? n : 0);
  // The loops: a jump or branch back to a cell at or before it. The farthest back edge of
  // each head bounds its loop.
  std::vector<int32_t> end_of(cells, -1);
  for (int32_t j = 0; j + 1 < n; ++j) {
    if (v.table[j].step != STEP_PUSH || v.table[j + 1].step != STEP_OPCODE) continue;
    if (!jump_opcode(v.table[j + 1].opcode)) continue;
    int32_t t = low32(cube_to_int(v.cells[j]));
    if (t < 0 || t > j || j + 2 - t > REGION_CELLS_MAX) continue;
    end_of[t] = std::max(end_of[t], j + 2);
  }
  RegionMarks found{{}, std::vector<uint8_t>(cells, 0)};
  for (int32_t t = 0; t < n; ++t) {
    if (end_of[t] < 0) continue;
    Region g;
    g.head = t;
    if (!translate(v, g, end_of[t])) continue;
    const FloatVars kinds = float_vars_of(g);
    found.add(std::move(g));
    // The loop's own region stays for the cells that reach its head some other way.
    for (int32_t s : prefix_starts(v, t)) {
      if (found.is_head[static_cast<size_t>(s)]) break;
      Region p;
      p.head = s;
      if (!translate(v, p, end_of[t], kinds)) continue;
      found.add(std::move(p));
      break;
    }
  }
  return std::move(found.marks);
}

RegionRun region_run(int32_t r, int32_t& next, uint32_t& ops) {
  Region& g = regions[static_cast<size_t>(r)];
  bool entered;
  const int32_t to = activate(g, ops, entered);
  if (entered) {
    next = to;
    return RegionRun::Ran;
  }
  return g.refusals >= REGION_REFUSALS_MAX ? RegionRun::Retired : RegionRun::Declined;
}

int32_t region_count() { return static_cast<int32_t>(regions.size()); }

bool region_native = true;
bool region_inline = true;
uint64_t region_inlined = 0;
uint64_t region_results_reused = 0;
uint64_t region_entries = 0;
uint64_t region_calls = 0;
int32_t region_call_depth = 0;
bool region_call_ended = false;
