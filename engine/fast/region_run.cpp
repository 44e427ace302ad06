// The register-code interpreter, one handler per instruction dispatched by computed goto, and
// the helpers its machine code calls.
#include "engine/fast/region_run.h"

#include "engine/fast/region.h"
#include "engine/fast/region_float.h"
#include "isa/arrays.h"
#include "isa/numeric.h"

namespace region_code {
namespace {

// The variable whose cube is at cell, or -1.
[[gnu::always_inline]] inline int32_t var_at(const Activation& a, const Cube* cell) {
  if (cell < a.lo || cell > a.hi) [[likely]]
    return -1;
  const int32_t n = static_cast<int32_t>(a.g.vars.size());
  // Arrays lie among the variables: most of their cells share no address mod 64 with one. A
  // variable without a cube sets bit 0, so that the mask, once made, is never 0.
  if (a.cell_bits == 0)
    for (int32_t k = 0; k < n; ++k)
      a.cell_bits |= a.cells[k] ? uint64_t{1} << ((a.cells[k] - memory) & 63) : 1;
  if (!(a.cell_bits >> ((cell - memory) & 63) & 1)) return -1;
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

void undo_callee_stores() {
  while (callee_store_n > 0) {
    const CalleeStore& s = callee_stores[--callee_store_n];
    *mem_at(static_cast<int32_t>(s.at)) = s.old;
  }
}

// The bodies made directly, without the stack: joins, STR_NEW, string searches, code points
// and slices.
inline bool made_directly(const Activation& act, const Insn& in, int op) {
  switch (op) {
    case ADD:
      return join_direct(act, in);
    case op_num(Op::STR_NEW):
      return str_new_direct(act, in);
    case op_num(Op::MACRO):
      return find_direct(act, in);
    case op_num(Op::STR_GETC):
      return getc_direct(act, in);
    case op_num(Op::STR_SLICE):
      return slice_direct(act, in);
    case op_num(Op::TUPLE):
      return tuple_direct(act, in);
    default:
      return false;
  }
}

// The bodies of the register code's handlers. One that may refuse does the whole
// instruction and says true, or changes nothing (but for the sums LOADX and ADDK_BR keep)
// and says so, leaving the opcode to the reference loop.
[[gnu::always_inline]] inline bool run_add(int64_t* R, const Insn& in) {
  const int64_t x = R[in.a], y = R[in.b];
  if (either_handle(x, y)) [[unlikely]]
    return false;  // a string join
  R[in.dst] = cube_wrap_near(x + y);
  return true;
}

[[gnu::always_inline]] inline bool run_addk(int64_t* R, const Insn& in) {
  const int64_t x = R[in.a];
  if (may_be_handle(x)) [[unlikely]]
    return false;
  R[in.dst] = cube_wrap_near(x + R[in.b]);
  return true;
}

[[gnu::always_inline]] inline bool run_mul(int64_t* R, const Insn& in) {
  const __int128 p = static_cast<__int128>(R[in.a]) * R[in.b];
  if (p > CUBE_INT_MAX || p < -CUBE_INT_MAX) [[unlikely]]
    return false;  // the overflow warning belongs to the opcode
  R[in.dst] = static_cast<int64_t>(p);
  return true;
}

[[gnu::always_inline]] inline bool run_mod(int64_t* R, const Insn& in) {
  const int64_t y = R[in.b];
  if (y == 0) [[unlikely]]
    return false;  // MOD pushes nothing then: the opcode's own case
  R[in.dst] = int_path::mod_int(R[in.a], y);
  return true;
}

// A constant count's product, or the top trits dropped where it wraps.
[[gnu::always_inline]] inline void run_tshlk(int64_t* R, const Insn& in) {
  const int64_t x = R[in.a];
  int64_t r;
  if (__builtin_mul_overflow(x, int_path::POW3[in.rel], &r) || r > CUBE_INT_MAX || r < -CUBE_INT_MAX)
      [[unlikely]]
    r = int_path::tshl_int(x, in.rel);
  R[in.dst] = r;
}

[[gnu::always_inline]] inline bool run_div(int64_t* R, const Insn& in) {
  const int64_t x = R[in.a], y = R[in.b];
  if (y == 0) [[unlikely]]
    return false;  // the report belongs to the opcode
  int64_t q, rem;
  int_divmod_nearest(x, y, q, rem);
  R[in.dst] = q;
  return true;
}

[[gnu::always_inline]] inline bool run_set(int64_t* R, const Insn& in) {
  const int64_t x = R[in.a], y = R[in.b];
  if (both_handles(x, y)) [[unlikely]]
    return false;
  R[in.dst] = relation_holds(in.rel, x, y) ? 1 : -1;
  return true;
}

// Whether rel holds between x and y, as a branch's bits say: bit 0 for below, 1 for equal,
// 2 for above.
[[gnu::always_inline]] inline bool rel_taken(uint8_t rel, int64_t x, int64_t y) {
  return rel >> ((x > y) - (x < y) + 1) & 1;
}

[[gnu::always_inline]] inline bool run_loadm(const Activation& act, const Cube* mem, uint32_t mem_max,
                                             const Insn& in) {
  int64_t r;
  if (!read_cell(act, mem, mem_max, static_cast<uint32_t>(act.R[in.a]), r)) [[unlikely]]
    return false;
  act.R[in.dst] = r;
  return true;
}

// Whether base may be an array: its length cell lies inside memory, as INDEX and LEN ask.
[[gnu::always_inline]] inline bool array_in_memory(int64_t base, uint32_t mem_max) {
  return base >= 0 && base + ARRAY_LEN_CELL < static_cast<int64_t>(mem_max);
}

// The element R_INDEX and R_FINDEX read, when INDEX would push it and no variable's cube is
// there; null where the cells decide.
[[gnu::always_inline]] inline const Cube* element_at(const Activation& act, const Cube* mem, uint32_t mem_max,
                                                     const Insn& in) {
  const int64_t base = act.R[in.a], i = act.R[in.b];
  int64_t len;
  if (!array_in_memory(base, mem_max) ||
      !read_cell(act, mem, mem_max, static_cast<uint32_t>(base + ARRAY_LEN_CELL), len)) [[unlikely]]
    return nullptr;
  // Past the length INDEX reports a bound fault; past memory the cells decide.
  if (i < 0 || i >= len || base + i >= static_cast<int64_t>(mem_max)) [[unlikely]]
    return nullptr;
  // In a callee in place (rel 1) the frames it would have opened lie from mem_count up, their
  // cells still in registers: the cells read must lie below.
  if (in.rel && (base + ARRAY_LEN_CELL >= mem_count || base + i >= mem_count)) [[unlikely]]
    return nullptr;
  return var_at(act, &mem[base + i]) < 0 ? &mem[base + i] : nullptr;
}

[[gnu::noinline, gnu::cold]] void learn_if_float(const Activation& act, const Insn& in, const Cube& e) {
  if (!in.rel && tfloat_is_float(e)) learn(act.g, act.g.stubs[in.exit].pc, FLOAT_ELEMENTS);
}

// R_INDEX: the element as the cells would push it, when an integer the register can hold. A
// float there is learned: the next translation reads this INDEX's elements as floats.
[[gnu::always_inline]] inline bool run_index(const Activation& act, const Cube* mem, uint32_t mem_max,
                                             const Insn& in) {
  const Cube* e = element_at(act, mem, mem_max, in);
  int64_t r;
  if (e && plain_int<true>(*e, r)) [[likely]] {
    act.R[in.dst] = r;
    return true;
  }
  if (e) [[unlikely]]
    learn_if_float(act, in, *e);
  return false;
}

[[gnu::always_inline]] inline bool run_findex(const Activation& act, const Cube* mem, uint32_t mem_max,
                                              const Insn& in) {
  const Cube* e = element_at(act, mem, mem_max, in);
  int64_t r;
  if (!e || !float_reg_of(*e, r)) return false;
  act.R[in.dst] = r;
  return true;
}

// R_LEN as LEN takes it: a string's byte count (its test reads the low 32 bits only, so
// some negative values pass it), else the array's length, else 0; a length cell the register
// cannot hold leaves for the opcode.
[[gnu::always_inline]] inline bool run_len(const Activation& act, const Cube* mem, uint32_t mem_max,
                                           const Insn& in) {
  const int64_t x = act.R[in.a];
  int64_t n = 0;
  if (str_is_handle(x)) [[unlikely]]
    n = str_len(x);
  else if (array_in_memory(x, mem_max) &&
           !read_cell(act, mem, mem_max, static_cast<uint32_t>(x + ARRAY_LEN_CELL), n)) [[unlikely]]
    return false;
  act.R[in.dst] = n;
  return true;
}

// R_LOADX: 0 done, 1 refused before the sum, 2 refused after it (kept in aux).
[[gnu::always_inline]] inline int run_loadx(const Activation& act, const Cube* mem, uint32_t mem_max,
                                            const Insn& in) {
  int64_t* const R = act.R;
  const int64_t x = R[in.a], y = R[in.b];
  if (either_handle(x, y)) [[unlikely]]
    return 1;
  int64_t r = cube_wrap_near(x + y);
  R[in.aux] = r;
  if (!read_cell(act, mem, mem_max, static_cast<uint32_t>(r), r)) [[unlikely]]
    return 2;
  R[in.dst] = r;
  return 0;
}

// R_ADDK_BR: 1 for the jump taken, 0 for the way on, -1 refused before the step, -2 after
// it.
[[gnu::always_inline]] inline int32_t run_addk_br(int64_t* R, const Insn& in) {
  int64_t x = R[in.a];
  if (may_be_handle(x)) [[unlikely]]
    return -1;
  x = cube_wrap_near(x + R[in.b]);
  R[in.dst] = x;
  const int64_t y = R[in.aux];
  if (both_handles(x, y)) [[unlikely]]
    return -2;
  return rel_taken(in.rel, x, y);
}

[[gnu::always_inline]] inline void run_mov2(int64_t* R, const Insn& in) {
  R[in.dst] = R[in.a];
  R[in.aux] = R[in.b];
}

// R_BR_EQ..R_BR_GTE: 1 for the jump taken, 0 for the way on, -1 refused.
[[gnu::always_inline]] inline int32_t run_br_rel(const int64_t* R, const Insn& in) {
  const int64_t x = R[in.a], y = R[in.b];
  if (both_handles(x, y)) [[unlikely]]
    return -1;
  return rel_taken(in.rel, x, y);
}

// An opcode's own body in place (see body_in_place), its result into dst: R_BODY's opcode,
// or ADD's string join (R_ADD's and R_ADDK's). A join and STR_NEW are first made directly,
// which most of them are; the body runs where that refuses.
inline bool run_body(const Activation& act, const Insn& in, int op, uint32_t counted) {
  if (made_directly(act, in, op)) return true;
  const CallOut c = in.op == R_BODY ? CallOut{in.takes, in.leaves, in.rel} : CallOut{2, 1, 0};
  int64_t r = 0;
  if (!(c.reach & REACH_WRITES ? body_in_place<true> : body_in_place<false>)(act, in, op, c, counted, r))
    return false;
  act.R[in.dst] = r;
  return true;
}

// Points each instruction of g at its handler.
void link(Region& g, void* const* labels) {
  for (Insn& in : g.code) in.handler = labels[in.op];
  g.linked = true;
}

// Leaves the register code at stub exit with the count at ops, the variables of dirty back
// in their cubes unless the cubes already hold the truth; returns the cell the reference
// loop goes on with.
inline int32_t leave_at(const Activation& act, uint32_t& ops_io, uint32_t ops, uint64_t dirty, int32_t exit,
                        bool back = true) {
  ops_io = ops;
  if (back) write_back(act, dirty);
  const Stub& s = act.g.stubs[exit];
  push_stub(act, s);
  return s.pc;
}

}  // namespace

// The register code's steps: count the instruction's cells, then go on with the next one,
// or with the one at index to; or, where ok fails, go to refused with nothing counted.
#define NEXT()      \
  ops += ip->cells; \
  ++ip;             \
  goto * ip->handler
#define GO(to)      \
  ops += ip->cells; \
  ip = code + (to); \
  goto * ip->handler
#define STEP(ok, refused) \
  if (!(ok)) [[unlikely]] \
    goto refused;         \
  NEXT()
// An instruction that never refuses.
#define DO(step) \
  step;          \
  NEXT()
// A branch: to its target where taken, else to its way on, each its own indirect jump so that
// the dispatch is predicted, not computed from the test.
#define BRANCH(taken) \
  if (taken) {        \
    GO(ip->target);   \
  }                   \
  GO(ip->next)
// The same for a branch whose test, t, is negative where it refuses.
#define STEP_BRANCH(test, refused) \
  t = (test);                      \
  if (t < 0) [[unlikely]]          \
    goto refused;                  \
  BRANCH(t)

int32_t run_code(Activation& act, uint32_t& ops_io, int32_t resume) {
  static void* const labels[R_OP_COUNT] = {
#define REGION_ROW(name, label, reads, writes, pinned, flow, exits, kind, effect, reuse, direct, orders) \
  &&label,
#include "engine/fast/region_ops.def"
#undef REGION_ROW
  };
  int64_t* const R = act.R;
  const Insn* const code = act.g.code.data();
  if (!act.g.linked) [[unlikely]]
    link(act.g, labels);
  const Insn* ip = code + resume / 4;
  uint32_t ops = ops_io;
  Cube* const mem = memory;
  const uint32_t mem_max = static_cast<uint32_t>(MEM_MAX);
  int32_t t, body_op;
  if (resume % 4 == RESUME_STOP) goto stop;
  if (resume % 4 == RESUME_STOP_STORED) goto stop_stored;
  goto * ip->handler;

add:
  STEP(run_add(R, *ip), join);
join:
  // A string join runs in place, unless a later ADD stands on this one's result.
  if (ip->sum_reused) goto stop;
  body_op = ADD;
  goto in_place;
body:
  body_op = ip->aux;
in_place:
  STEP(run_body(act, *ip, body_op, ops + ip->pre + 1), left_in_body);
left_in_body:
  ops_io = total_ops_executed;
  return pc;
call_fn:
  t = static_cast<int32_t>(run_call(act, *ip, ops + ip->pre + 1, R[ip->dst]));
  if (t != static_cast<int32_t>(CallEnd::Returned)) [[unlikely]]
    goto*(t == static_cast<int32_t>(CallEnd::Deep) ? &&stop : &&left_in_body);
  DO(ops = total_ops_executed - ip->cells);  // the callee's cells are counted, the call's own next
addk:
  STEP(run_addk(R, *ip), join);
sub:
  DO(R[ip->dst] = cube_wrap_near(R[ip->a] - R[ip->b]));
mul:
  STEP(run_mul(R, *ip), stop);
div:
  STEP(run_div(R, *ip), stop);
mod:
  STEP(run_mod(R, *ip), stop);
neg:
  DO(R[ip->dst] = int_path::neg_int(R[ip->a]));
tshl:
  DO(R[ip->dst] = int_path::tshl_int(R[ip->a], R[ip->b]));
tshlk:
  DO(run_tshlk(R, *ip));
tshr:
  DO(R[ip->dst] = int_path::tshr_int(R[ip->a], R[ip->b]));
truth_not:
  DO(R[ip->dst] = int_path::not_int(R[ip->a]));
truth_and:
  DO(R[ip->dst] = int_path::and_int(R[ip->a], R[ip->b]));
truth_or:
  DO(R[ip->dst] = int_path::or_int(R[ip->a], R[ip->b]));
set:
  STEP(run_set(R, *ip), stop);
mov:
  DO(R[ip->dst] = R[ip->a]);
mov2:
  DO(run_mov2(R, *ip));
loadm:
  STEP(run_loadm(act, mem, mem_max, *ip), stop);
loadx:
  t = run_loadx(act, mem, mem_max, *ip);
  if (t != 0) [[unlikely]]
    goto*(t == 1 ? &&stop : &&stop2);
  NEXT();
array_index:
  STEP(run_index(act, mem, mem_max, *ip), stop);
array_len:
  STEP(run_len(act, mem, mem_max, *ip), stop);
storem:
  STEP(write_cell(act, mem, mem_max, static_cast<uint32_t>(R[ip->a]), R[ip->b]), stop);
count:
  NEXT();
jmp:
  GO(ip->target);
br_true:
  GO(R[ip->a] > 0 ? ip->target : ip->next);
br_nottrue:
  GO(R[ip->a] <= 0 ? ip->target : ip->next);
br_rel:
  STEP_BRANCH(run_br_rel(R, *ip), stop);
addk_br:
  t = run_addk_br(R, *ip);
  if (t == -1) [[unlikely]]
    goto stop;
  STEP_BRANCH(t, stop_stepped);
hash_set:
  if (ip->rel) [[unlikely]] {
    STEP(run_callee_map_store(act, *ip), stop);
  }
  STEP(run_map_store(act, *ip), stop_stored);
hash_get:
  if (ip->rel) [[unlikely]] {
    STEP(run_callee_map_lookup(act, *ip), stop);
  }
  STEP(run_map_lookup(act, *ip), stop);
hash_has:
  DO(run_map_has(act, *ip));
hash_bump:
  STEP(run_map_bump(act, *ip), stop);
fadd:
  STEP(run_float_sum(R, *ip, false), stop);
fsub:
  STEP(run_float_sum(R, *ip, true), stop);
fmul:
  DO(run_float_mul(R, *ip));
fdiv:
  STEP(run_fdiv(R, *ip), stop);
fset:
  STEP(run_float_set(R, *ip), stop);
toflt:
  STEP(run_toflt(R, *ip), stop);
float_index:
  STEP(run_findex(act, mem, mem_max, *ip), stop);
inline_enter:
  R[ip->dst] = ops + ip->pre;
  STEP(enter_inline_frame(act, *ip), stop);
inline_leave:
  DO(leave_inline_frame(act, *ip));
stop_stored:
  // The store wrote a variable's cube: the cubes are the truth, nothing goes back.
  return leave_at(act, ops_io, ops + ip->cells, 0, ip->exit2, false);
stop_stepped:
  // The step is done: its variable goes back too.
  return leave_at(act, ops_io, ops + ip->pre2, ip->dirty | (ip->dst < 64 ? 1ull << ip->dst : 0), ip->exit2);
stop:
  t = act.g.stubs[ip->exit].callee;
  if (t >= 0) [[unlikely]]
    goto make_call;
  ops += ip->pre;
exit_insn:
  return leave_at(act, ops_io, ops, ip->dirty, ip->exit);
stop2:
  t = act.g.stubs[ip->exit2].callee;
  if (t >= 0) [[unlikely]]
    goto make_call;
  return leave_at(act, ops_io, ops + ip->pre2, ip->dirty, ip->exit2);
make_call:
  // A way out of a callee in place: the call is made from the state before it, counted to there.
  undo_callee_stores();
  ops = static_cast<uint32_t>(R[act.g.inlines[t].mark]);
  ip = code + act.g.inlines[t].fallback;
  goto * ip->handler;
}
#undef NEXT
#undef GO
#undef STEP
#undef STEP_BRANCH
#undef BRANCH
#undef DO

#if defined(__x86_64__)
bool native_may(int64_t x) { return may_be_handle(x); }
bool native_either(int64_t x, int64_t y) { return either_handle(x, y); }
bool native_both(int64_t x, int64_t y) { return both_handles(x, y); }
int64_t native_tshl(int64_t x, int64_t n) { return int_path::tshl_int(x, n); }
int64_t native_tshr(int64_t x, int64_t n) { return int_path::tshr_int(x, n); }
bool native_read(const Activation* act, uint32_t a, int64_t* out) {
  return read_cell(*act, memory, static_cast<uint32_t>(MEM_MAX), a, *out);
}
bool native_join(const Activation* act, const Insn* in) { return join_direct(*act, *in); }
bool native_body(const Activation* act, const Insn* in) { return str_new_direct(*act, *in); }
bool native_find(const Activation* act, const Insn* in) { return find_direct(*act, *in); }
bool native_getc(const Activation* act, const Insn* in) { return getc_direct(*act, *in); }
bool native_findex(const Activation* act, const Insn* in) {
  return run_findex(*act, memory, static_cast<uint32_t>(MEM_MAX), *in);
}
bool native_slice(const Activation* act, const Insn* in) { return slice_direct(*act, *in); }
bool native_tuple(const Activation* act, const Insn* in) { return tuple_direct(*act, *in); }
int64_t native_call(const Activation* act, const Insn* in, uint32_t counted) {
  int64_t r;
  switch (run_call(*act, *in, counted, r)) {
    case CallEnd::Returned:
      act->R[in->dst] = r;
      return static_cast<uint32_t>(total_ops_executed - in->cells);
    case CallEnd::Deep:
      return NATIVE_CALL_CELLS;
    default:
      return NATIVE_CALL_LEFT;
  }
}
bool native_len(const Activation* act, const Insn* in) {
  return run_len(*act, memory, static_cast<uint32_t>(MEM_MAX), *in);
}
bool native_inline_enter(const Activation* act, const Insn* in) { return enter_inline_frame(*act, *in); }
[[gnu::flatten]] bool native_store(const Activation* act, uint32_t a, int64_t v) {
  return write_cell(*act, memory, static_cast<uint32_t>(MEM_MAX), a, v);
}
#endif
}  // namespace region_code
