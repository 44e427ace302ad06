// Running a region: binding its cells, the register-code interpreter, entering it from a loop
// head, and finding the loops of a program.
#include "engine/fast/region.h"

#include "engine/fast/region_code.h"

namespace region_code {
std::vector<Region> regions;
}  // namespace region_code

using namespace region_code;

namespace {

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

}  // namespace

// The register code's map instructions, also called by its machine code.
namespace region_code {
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
}  // namespace region_code

namespace {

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
#define REGION_OP(name, label, fields, writes, flow) &&label,
#include "engine/fast/region_ops.def"
#undef REGION_OP
  };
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
mod:
  y = R[ip->b];
  if (y == 0) [[unlikely]]
    goto stop;  // MOD pushes nothing then: the opcode's own case
  R[ip->dst] = int_path::mod_int(R[ip->a], y);
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
neg:
  R[ip->dst] = int_path::neg_int(R[ip->a]);
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
tshl:
  R[ip->dst] = int_path::tshl_int(R[ip->a], R[ip->b]);
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
tshlk:
  x = R[ip->a];
  if (__builtin_mul_overflow(x, int_path::POW3[ip->rel], &r) || r > CUBE_INT_MAX || r < -CUBE_INT_MAX)
      [[unlikely]]
    r = int_path::tshl_int(x, ip->rel);  // the top trits dropped
  R[ip->dst] = r;
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
tshr:
  R[ip->dst] = int_path::tshr_int(R[ip->a], R[ip->b]);
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
truth_not:
  R[ip->dst] = int_path::not_int(R[ip->a]);
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
truth_and:
  R[ip->dst] = int_path::and_int(R[ip->a], R[ip->b]);
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
truth_or:
  R[ip->dst] = int_path::or_int(R[ip->a], R[ip->b]);
  ops += ip->cells;
  ++ip;
  goto * ip->handler;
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
  ++region_entries;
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

bool jump_opcode(int op) {
  return op == op_num(Op::JMP) || op == op_num(Op::JMPIF) || op == op_num(Op::JMPIFN);
}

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
         op == int_path::MOD || op == int_path::NEG || op == int_path::TSHL || op == int_path::TSHR ||
         op == int_path::NOT || op == int_path::AND || op == int_path::OR || op == op_num(Op::LOAD_FP) ||
         op == op_num(Op::DUP) || op == op_num(Op::SWAP) || op == op_num(Op::POP) || op == op_num(Op::LOAD) ||
         op == op_num(Op::STORE) || op == op_num(Op::HASH_SET) || op == op_num(Op::HASH_GET) ||
         op == op_num(Op::NOP) || op_body(op) == nullptr;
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
    if (e.step == STEP_OPCODE && (e.opcode == op_num(Op::STORE) || e.opcode == op_num(Op::POP)))
      starts.push_back(j + 1);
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

namespace region_code {
#if defined(__x86_64__)
bool native_may(int64_t x) { return may_be_handle(x); }
bool native_either(int64_t x, int64_t y) { return either_handle(x, y); }
bool native_both(int64_t x, int64_t y) { return both_handles(x, y); }
int64_t native_div(int64_t x, int64_t y) {
  int64_t q, rem;
  int_divmod_nearest(x, y, q, rem);
  return q;
}
int64_t native_mod(int64_t x, int64_t y) { return int_path::mod_int(x, y); }
int64_t native_tshl(int64_t x, int64_t n) { return int_path::tshl_int(x, n); }
int64_t native_tshr(int64_t x, int64_t n) { return int_path::tshr_int(x, n); }
int64_t native_not(int64_t x) { return int_path::not_int(x); }
int64_t native_and(int64_t x, int64_t y) { return int_path::and_int(x, y); }
int64_t native_or(int64_t x, int64_t y) { return int_path::or_int(x, y); }
bool native_read(const Activation* act, uint32_t a, int64_t* out) {
  return read_cell(*act, memory, static_cast<uint32_t>(MEM_MAX), a, *out);
}
[[gnu::flatten]] bool native_store(const Activation* act, uint32_t a, int64_t v) {
  return write_cell(*act, memory, static_cast<uint32_t>(MEM_MAX), a, v);
}
#endif
}  // namespace region_code

void region_build() {
  regions.clear();
  region_entries = 0;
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
uint64_t region_entries = 0;
