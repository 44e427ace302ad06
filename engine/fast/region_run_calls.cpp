// What the register code runs outside its registers: an opcode's own body in place, the
// strings made directly from the registers, R_CALL through the fast loop, and the frames of
// callees in place.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fast/region.h"
#include "engine/fast/region_run.h"
#include "isa/calls.h"
#include "isa/numeric.h"
#include "isa/strings.h"

namespace region_code {
namespace {

// The registers of mask (every variable past what a mask holds) that hold a value, read
// again from their cubes after a body that may have written any cell; false when one is no
// longer a plain integer.
bool reload(const Activation& a, uint64_t mask) {
  const int32_t n = static_cast<int32_t>(a.g.vars.size());
  for (int32_t k = 0; k < n; ++k) {
    if (k < 64 && !(mask >> k & 1)) continue;
    if (a.cells[k] && a.R[k] != UNWRITTEN && !plain_int<true>(*a.cells[k], a.R[k])) return false;
  }
  return true;
}

// The cells STR_NEW's body reads on the two top values of stub s, from..to-1: as many as len
// says from addr on, none when either is a string.
void read_by_str_new(const Activation& a, const Stub& s, int64_t& from, int64_t& to) {
  const int64_t len = a.R[a.g.stub_regs[s.first + s.count - 2]];
  const int64_t addr = a.R[a.g.stub_regs[s.first + s.count - 1]];
  if (len > 0 && !str_is_handle(len) && !str_is_handle(addr)) {
    from = addr;
    to = addr + len;
  }
}

// The variables of mask whose cubes may hold a string handle (a trit above the nineteenth set).
// A collection takes every handle in the cells for a root: a cube the register has moved on
// from would keep its dead string alive, and the strings after it would be numbered apart from
// the cells', so before anything that may collect those cubes take their registers' values.
uint64_t stale_handle_cubes(const Activation& a, uint64_t mask) {
  uint64_t out = 0;
  for (uint64_t m = mask; m; m &= m - 1) {
    const Cube* c = a.cells[__builtin_ctzll(m)];
    uint64_t high;  // bytes 16..23: the trits from the nineteenth up are its top five
    if (!c) continue;
    memcpy(&high, c->t + 16, sizeof high);
    if (high >> 24) out |= m & -m;
  }
  return out;
}

// Writes back the variables of mask that a body reading only its operands and the cells
// from..to-1 may need in their cubes: those in that span, and those whose registers or cubes
// hold values a string's handle test may pass (a collection renumbers them in the cubes, and
// keeps the strings they name). Every variable past what a mask holds. Returns the variables
// written.
[[gnu::always_inline]] inline uint64_t write_back_for(const Activation& a, uint64_t mask, int64_t from,
                                                      int64_t to) {
  if (a.g.vars.size() > 64) {
    write_back(a, mask);
    return mask;
  }
  // Every variable is bound; UNWRITTEN passes the handle test, and is never written.
  const uint64_t span = static_cast<uint64_t>(to - from);
  uint64_t out = 0;
  for (uint64_t m = mask; m; m &= m - 1) {
    const int32_t k = __builtin_ctzll(m);
    const int64_t v = a.R[k];
    if (static_cast<uint64_t>(v + LOW_TRITS_MAX) <= static_cast<uint64_t>(2 * LOW_TRITS_MAX) &&
        (!span || static_cast<uint64_t>(a.cells[k] - memory - from) >= span) &&
        !stale_handle_cubes(a, m & -m)) [[likely]]
      continue;
    if (v == UNWRITTEN) continue;
    cube_store_int_near(*a.cells[k], v);
    out |= m & -m;
  }
  return out;
}

// The bits of the first nv variables.
constexpr uint64_t vars_mask(int32_t nv) { return nv >= 64 ? ~uint64_t{0} : (uint64_t{1} << nv) - 1; }

// Calls f(k), lowest first, for each variable k of mask that has a cube (all of them past what
// a mask holds) until it says false; whether none did. A region of at most 64 variables walks
// only the mask's bits.
template <typename F>
[[gnu::always_inline]] inline bool each_held(const Activation& a, uint64_t mask, F f) {
  const int32_t nv = static_cast<int32_t>(a.g.vars.size());
  if (nv <= 64) {
    for (uint64_t m = mask & vars_mask(nv); m; m &= m - 1)
      if (const int32_t k = __builtin_ctzll(m); a.cells[k] && !f(k)) return false;
    return true;
  }
  for (int32_t k = 0; k < nv; ++k)
    if ((k >= 64 || mask >> k & 1) && a.cells[k] && !f(k)) return false;
  return true;
}

// The cubes of the variables of mask, in each_held's order, and whether they still hold those
// bytes. A callee mostly leaves the caller's variables alone: comparing the bytes costs less
// than reading the integers again.
size_t save_cubes(const Activation& a, uint64_t mask, Cube* out) {
  size_t n = 0;
  each_held(a, mask, [&](int32_t k) {
    out[n++] = *a.cells[k];
    return true;
  });
  return n;
}

// Whether two cubes hold the same 27 bytes: two overlapping 16-byte compares (four words
// without SSE2), no call.
[[gnu::always_inline]] inline bool same_bytes(const Cube& x, const Cube& y) {
  static_assert(sizeof(Cube) == 27);
#if defined(__SSE2__)
  const auto at = [](const Cube& c, int off) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.t + off));
  };
  const __m128i same =
      _mm_and_si128(_mm_cmpeq_epi8(at(x, 0), at(y, 0)), _mm_cmpeq_epi8(at(x, 11), at(y, 11)));
  return _mm_movemask_epi8(same) == 0xFFFF;
#else
  uint64_t d = 0;
  for (size_t at : {0, 8, 16, 19}) {
    uint64_t u, v;
    memcpy(&u, x.t + at, 8);
    memcpy(&v, y.t + at, 8);
    d |= u ^ v;
  }
  return d == 0;
#endif
}

// reload for a call: only the variables whose cubes differ from saved are read again.
bool reload_changed(const Activation& a, uint64_t mask, const Cube* saved) {
  size_t n = 0;
  return each_held(a, mask, [&](int32_t k) {
    return same_bytes(saved[n++], *a.cells[k]) || a.R[k] == UNWRITTEN ||
           load_var(a.g.float_vars, k, *a.cells[k], a.R[k]);
  });
}

// Register r's value into a cube, and read from one, as its kind keeps it.
[[gnu::always_inline]] inline bool float_reg(const Region& g, int32_t r) {
  return !g.reg_float.empty() && g.reg_float[static_cast<size_t>(r)];
}
[[gnu::always_inline]] inline void store_reg(const Activation& a, Cube& c, int32_t r) {
  if (float_reg(a.g, r)) [[unlikely]]
    store_float_reg(c, a.R[r]);
  else
    cube_store_int_near(c, a.R[r]);
}
[[gnu::always_inline]] inline bool read_reg(const Region& g, int32_t r, const Cube& c, int64_t& v) {
  return float_reg(g, r) ? float_reg_of(c, v) : plain_int<true>(c, v);
}

// A call costs its region a write-back of what is dirty, a copy and a comparison of each
// cube it may read again, the pushes and the fast loop's entry: a loop that runs few cells
// of its own around its calls runs faster as cells, whose fused runs make the calls
// themselves. Over its first CALL_SAMPLE calls a region counts the cells it ran itself
// before them against what its calls cost, in cells (measured on the benchmarks' loops),
// then keeps its calls or gives itself up: its head then refuses the region, and the cells
// run the loop from this call on.
constexpr uint32_t CALL_SAMPLE = 64;
uint32_t call_cost(const Insn& in, uint64_t back) {
  return 24 + 2 * static_cast<uint32_t>(__builtin_popcountll(in.held)) +
         6 * static_cast<uint32_t>(__builtin_popcountll(back));
}
bool calls_pay(const Activation& act, const Insn& in, uint64_t back, uint32_t counted) {
  Region& g = act.g;
  if (g.calls >= CALL_SAMPLE) [[likely]]
    return !g.calls_retired;
  g.cells_before_calls += counted - act.since;
  g.call_cost += call_cost(in, back);
  if (++g.calls == CALL_SAMPLE && g.cells_before_calls < g.call_cost) g.calls_retired = true;
  return !g.calls_retired;
}

// Whether the pool stores len bytes on its plain path (str_new_pair's own test): nothing
// collected, grown, warned of or refused, so no handle moves and no root is asked for.
[[gnu::always_inline]] inline bool pool_store_plain(int64_t len) {
  return str_pool && str_count < str_cap && str_pool_ptr + len < str_pool_size && str_count < STR_HANDLE_WARN;
}

// The joins and literals the direct paths take: well inside what the bodies cut.
constexpr int64_t DIRECT_JOIN_MAX = 32768;
constexpr int64_t DIRECT_STR_NEW_MAX = 1024;

// One side of ADD's join of registers: a pool string's bytes, or the integer's text.
[[gnu::always_inline]] inline int64_t join_side(int64_t v, char* text, const char*& p) {
  if (str_is_handle_strict(v)) {
    const int32_t idx = str_index(v);
    p = str_bytes(idx);
    return str_lengths[idx];
  }
  p = text;
  return decimal_text(v, text);
}

// The variables of in.dirty whose cubes lie in the reach bytes from `from` (n cells from
// addr). A literal's STR_NEW asks again with the same cells each round and an activation's
// variables never change cubes, so the answer is kept per instruction (the last to ask of 16
// slots) and activation: the one at that address while no other was entered (a call may
// enter the same region deeper, and a new table frees the instructions).
uint64_t dirty_among_cells(const Activation& act, const Insn& in, int64_t addr, int64_t n, uintptr_t from,
                           uintptr_t reach) {
  struct Asked {
    uint32_t builds;
    uint64_t entry;
    const Activation* act;
    const Insn* in;
    int64_t addr, n;
    uint64_t vars;
  };
  static Asked asked[16];
  Asked& last = asked[reinterpret_cast<uintptr_t>(&in) / sizeof(Insn) % 16];
  if (last.in == &in && last.act == &act && last.entry == region_entries && last.builds == precomp_builds &&
      last.addr == addr && last.n == n)
    return last.vars;
  uint64_t vars = 0;
  for (uint64_t m = in.dirty; m; m &= m - 1)
    if (reinterpret_cast<uintptr_t>(act.cells[__builtin_ctzll(m)]) - from < reach) vars |= m & -m;
  last = {precomp_builds, region_entries, &act, &in, addr, n, vars};
  return vars;
}

}  // namespace

template <bool any>
[[gnu::noinline]] bool body_in_place(const Activation& act, const Insn& in, int op, CallOut c,
                                     uint32_t counted, int64_t& r) {
  const Stub& s = act.g.stubs[in.exit];
  // A body that reads only its operands needs back only what a collection would renumber;
  // the other variables go back only when the cells take over.
  uint64_t first = in.dirty;
  if (any || (c.reach & REACH_READS && op != op_num(Op::STR_NEW))) {
    write_back(act, first);
  } else {
    int64_t from = 0, to = 0;
    if (c.reach & REACH_READS) read_by_str_new(act, s, from, to);
    first = write_back_for(act, in.dirty, from, to);
  }
  const int32_t base = sp, next = s.pc + 1, collections = gc_runs, fp = frame_ptr, returns = rsp;
  const int64_t watch_lo = mem_watch_lo;
  const uint64_t watch_len = mem_watch_len;
  push_stub(act, s);
  pc = next;
  total_ops_executed = counted;
  op_runner(op)();
  if constexpr (any) inline_frames_moved(act);  // the others read only their operands and the pool
  // An index the body built or extended may watch the variables' cubes.
  if (any && (watch_lo != mem_watch_lo || watch_len != mem_watch_len)) note_written(act);
  bool done = sp == base + s.count - c.takes + c.leaves && gc_runs == collections &&
              (c.leaves == 0 || plain_int(stack[sp - 1], r));
  if (any)
    done = done && pc == next && total_ops_executed == counted && frame_ptr == fp && rsp == returns &&
           !running && reload(act, in.held | in.dirty);
  if (!done) {
    if (in.dirty & ~first) write_back(act, in.dirty & ~first);
    return false;
  }
  sp = base;
  return true;
}
template bool body_in_place<true>(const Activation&, const Insn&, int, CallOut, uint32_t, int64_t&);
template bool body_in_place<false>(const Activation&, const Insn&, int, CallOut, uint32_t, int64_t&);

bool arity_holds(Region& g, const Insn& in, int64_t target) {
  if (target == g.checked_target && in.takes == g.checked_takes) [[likely]]
    return true;
  int32_t args = 0;
  const bool known = precomp && callee_arguments(precomp, prog_len, target, args);
  const int32_t cell = g.stubs[in.exit].pc;
  if (known && args + 1 == in.takes) [[likely]] {
    g.checked_target = target;  // a loop mostly calls one value for a while
    g.checked_takes = in.takes;
    // The first callee found is taken in place next time, while retries are left for what a
    // translation must learn.
    if (g.learn_retries + 1 < FLOAT_RETRIES_MAX && learned_at(g, cell) < CALL_TARGET)
      learn(g, cell, args | target * CALL_TARGET);
    return true;
  }
  if (known)
    learn(g, cell, args);
  else
    g.calls_retired = true;  // the cells make such calls from now on
  return false;
}

void learn(Region& g, int32_t cell, int64_t what) {
  if (g.learn_retries >= FLOAT_RETRIES_MAX) {
    g.calls_retired = true;
    return;
  }
  for (const auto& [c, w] : g.learned)
    if (c == cell && w >= 0 && what >= 0) what |= w & ~CALL_ARGS;  // a call's other facts stay
  std::erase_if(g.learned, [cell](const auto& h) { return h.first == cell; });
  g.learned.push_back({cell, what});
  g.relearn = true;
}

[[gnu::noinline]] CallEnd run_call(const Activation& act, const Insn& in, uint32_t counted, int64_t& r) {
  const Region& g = act.g;
  const Stub& s = g.stubs[in.exit];
  const int64_t target = act.R[g.stub_regs[s.first + s.count - 1]];  // t, the stub's top
  if (in.aux == CALL_BY_VALUE && !arity_holds(act.g, in, target)) return CallEnd::Deep;
  // What the callee may read that only the registers hold, and the cubes a collection in the
  // callee would take for roots that the registers have moved on from.
  const uint64_t back =
      g.fresh.empty() ? in.dirty
                      : g.fresh[static_cast<size_t>(&in - g.code.data())] | stale_handle_cubes(act, in.dirty);
  if (region_call_depth >= REGION_CALL_DEPTH_MAX || !calls_pay(act, in, back, counted)) return CallEnd::Deep;
  const int32_t first = s.first, below = s.count - in.takes;
  write_back(act, back);
  Cube* const saved = static_cast<Cube*>(alloca(sizeof(Cube) * g.vars.size() + 1));
  save_cubes(act, in.held, saved);
  const int32_t base = sp, next = s.pc + 1, collections = gc_runs, fp = frame_ptr, returns = rsp;
  const uint32_t builds = precomp_builds;
  const int64_t watch_lo = mem_watch_lo;
  const uint64_t watch_len = mem_watch_len;
  // The stub without its top, t. Where t's own cell comes just before the CALL the fast loop
  // starts there, as the cells would, so that its call run (which goes on into the callee's
  // prologue) makes the call; otherwise CALL's pop of t, then call_function.
  for (int32_t k = 0; k + 1 < s.count; ++k) store_reg(act, stack[sp++], g.stub_regs[first + k]);
  if (in.aux == CALL_FROM_PUSH) {
    pc = s.pc - 1;
    total_ops_executed = counted - 2;
  } else {
    total_ops_executed = counted;
    push_call_records(next, static_cast<int32_t>(target));
    pc = static_cast<int32_t>(target);
  }
  ++region_call_depth;
  ++act.g.running;
  run_until_return(returns);
  --act.g.running;
  --region_call_depth;
  inline_frames_moved(act);
  // The table is built when a program is loaded, between runs; should a callee ever rebuild
  // it, this region's code and stubs are gone with the old regions, and nothing of them is
  // read again.
  if (running || precomp_builds != builds || !precomp_ready || !frame_is_plain()) [[unlikely]] {
    region_call_ended = true;
    return CallEnd::Left;
  }
  if (watch_lo != mem_watch_lo || watch_len != mem_watch_len) [[unlikely]]
    note_written(act);
  if (pc != next || rsp != returns || frame_ptr != fp || gc_runs != collections || sp != base + below + 1)
      [[unlikely]]
    return CallEnd::Left;
  if (!read_reg(g, in.dst, stack[sp - 1], r)) [[unlikely]] {
    if (!float_reg(g, in.dst) && tfloat_is_float(stack[sp - 1]))
      learn(act.g, s.pc, (in.takes - 1) | FLOAT_RESULT);
    return CallEnd::Left;
  }
  for (int32_t k = 0; k < below; ++k) {
    int64_t v;
    if (!read_reg(g, g.stub_regs[first + k], stack[base + k], v) || v != act.R[g.stub_regs[first + k]])
      return CallEnd::Left;
  }
  if (!reload_changed(act, in.held, saved)) return CallEnd::Left;
  act.since = total_ops_executed;
  ++region_calls;
  sp = base;
  return CallEnd::Returned;
}

[[gnu::noinline]] bool join_direct(const Activation& act, const Insn& in) {
  const Stub& s = act.g.stubs[in.exit];
  const int32_t* top = &act.g.stub_regs[s.first + s.count - 2];
  char ta[NUMBER_TEXT_ROOM], tb[NUMBER_TEXT_ROOM];
  const char *pa, *pb;
  const int64_t va = act.R[top[0]];
  const int64_t nb = join_side(act.R[top[1]], tb, pb);
  // A long left string is left to the pool to copy (str_new_join).
  const bool onto = str_is_handle_strict(va) && str_lengths[str_index(va)] >= STR_DEFER_MIN;
  const int64_t na = onto ? str_lengths[str_index(va)] : join_side(va, ta, pa);
  if (na + nb > DIRECT_JOIN_MAX || !pool_store_plain(na + nb)) [[unlikely]]
    return false;
  act.R[in.dst] = onto ? str_new_join(str_index(va), pb, nb) : str_new_pair(pa, na, pb, nb);
  return true;
}

[[gnu::noinline]] bool str_new_direct(const Activation& act, const Insn& in) {
  const Stub& s = act.g.stubs[in.exit];
  const int64_t len = act.R[act.g.stub_regs[s.first + s.count - 2]];
  const int64_t addr = act.R[act.g.stub_regs[s.first + s.count - 1]];
  const size_t nv = act.g.vars.size();
  if (str_is_handle(len) || str_is_handle(addr) || len > DIRECT_STR_NEW_MAX || nv > 64) return false;
  const int64_t n = len < 0 ? 0 : len;
  if (!pool_store_plain(n)) [[unlikely]]
    return false;
  static char bytes[DIRECT_STR_NEW_MAX];
  // The cells read, as byte offsets from memory's start (unsigned: addr may lie outside it).
  const uintptr_t from = reinterpret_cast<uintptr_t>(memory) + static_cast<uintptr_t>(addr) * sizeof(Cube);
  const uintptr_t reach = static_cast<uintptr_t>(n) * sizeof(Cube);
  // The variables whose registers give bytes, and those bytes among the first 64, whose
  // cubes need no decoding.
  uint64_t givers = 0, given = 0;
  for (uint64_t m = dirty_among_cells(act, in, addr, n, from, reach); m; m &= m - 1) {
    const int32_t k = __builtin_ctzll(m);
    const uintptr_t off = reinterpret_cast<uintptr_t>(act.cells[k]) - from;
    if (act.R[k] == UNWRITTEN) continue;
    givers |= m & -m;
    if (off < 64 * sizeof(Cube)) given |= 1ull << (off / sizeof(Cube));
  }
  for (int64_t i = 0; i < n; ++i)
    if (i >= 64 || !(given >> i & 1)) bytes[i] = static_cast<char>(cube_to_int(cell_read(addr + i)) & 0xFF);
  for (; givers; givers &= givers - 1) {
    const int32_t k = __builtin_ctzll(givers);
    bytes[(reinterpret_cast<uintptr_t>(act.cells[k]) - from) / sizeof(Cube)] =
        static_cast<char>(act.R[k] & 0xFF);
  }
  act.R[in.dst] = str_new(bytes, n);
  return true;
}

[[gnu::noinline]] bool find_direct(const Activation& act, const Insn& in) {
  const Stub& s = act.g.stubs[in.exit];
  if (s.count < 4 || !act.g.reg_float.empty() || !frame_is_plain() || nested_depth >= NESTED_DEPTH_LIMIT ||
      nesting_refused)
    return false;
  const int32_t* on = &act.g.stub_regs[static_cast<size_t>(s.first + s.count - 4)];
  if (act.R[on[3]] != op_num(Op::STR_FIND_FROM)) return false;
  act.R[in.dst] = str_find_from(act.R[on[0]], act.R[on[1]], act.R[on[2]]);
  return true;
}

namespace {

// The registers of the top n values of instruction in's stub (its body's operands, which no
// float is: a region with floats holds no body).
const int32_t* stub_top(const Activation& act, const Insn& in, int32_t n) {
  const Stub& s = act.g.stubs[in.exit];
  return &act.g.stub_regs[static_cast<size_t>(s.first + s.count - n)];
}

}  // namespace

[[gnu::noinline]] bool getc_direct(const Activation& act, const Insn& in) {
  const int32_t* on = stub_top(act, in, 2);
  act.R[in.dst] = str_getc_at(act.R[on[0]], act.R[on[1]]);
  return true;
}

[[gnu::noinline]] bool slice_direct(const Activation& act, const Insn& in) {
  const int32_t* on = stub_top(act, in, 3);
  const char* bytes;
  int64_t len;
  if (!str_slice_bytes(act.R[on[0]], act.R[on[1]], act.R[on[2]], bytes, len)) {
    act.R[in.dst] = -1;
    return true;
  }
  if (!pool_store_plain(len)) [[unlikely]]
    return false;
  act.R[in.dst] = str_new(bytes, len);
  return true;
}

// Whether a variable's cube lies among the cells first..last: none where they lie outside the
// variables' span, else each is asked (the span of the globals and a frame holds the heap).
bool holds_variable(const Activation& a, const Cube* first, const Cube* last) {
  if (!a.lo || last < a.lo || first > a.hi) return false;
  for (size_t k = 0; k < a.g.vars.size(); ++k)
    if (a.cells[k] >= first && a.cells[k] <= last) return true;
  return false;
}

// TUPLE: the block as group_block makes it, values from the registers, where it holds no
// variable's cube; the variables go back first, as a body that may write any cell leaves them.
[[gnu::noinline]] bool tuple_direct(const Activation& act, const Insn& in) {
  const int32_t n = in.takes - 1;
  const int32_t* on = stub_top(act, in, in.takes);
  const int64_t h = heap_ptr;
  if (h >= MEM_MAX || h - n < mem_count || holds_variable(act, &memory[h - n + 1], &memory[h])) return false;
  write_back(act, in.dirty);
  heap_reserve(n);
  mem_will_write_range(h - n + 1, h);
  // Integers only: no body runs among floats (float_kinds_hold).
  for (int32_t k = 0; k < n; ++k) cell_write(h - k, int_to_cube(act.R[on[k]]));
  act.R[in.dst] = h;
  return true;
}

// R_INLINE_ENTER: the frame [n] FRAME_ENTER would open now, as frame_enter opens it, with
// room for the call's records (the cells would report a full return stack and lose a record
// past a full table) and its end inside memory; above the bump base, so that FRAME_LEAVE gives
// its cells back; its cells clear of the variables' cubes, which its stores would change.
bool enter_inline_frame(const Activation& act, const Insn& in) {
  const InlineFrame& f = act.g.inlines[static_cast<size_t>(in.aux)];
  if (f.level == 0) callee_store_n = 0;  // before any way out: a failed test undoes no stores
  if (f.value.first >= 0 && act.R[f.value.first] != f.value.second) return false;  // another callee
  // Tested since anything could move it (and, where maps are, with the same cells watched).
  if (act.R[f.ok] && (!act.g.has_maps || (act.R[f.watch_lo] == mem_watch_lo &&
                                          act.R[f.watch_len] == static_cast<int64_t>(mem_watch_len)))) {
    for (int32_t r : f.unset) act.R[r] = UNWRITTEN;
    return true;
  }
  // The enclosing callees in place hold one record of each kind apiece below this one's.
  if (fsp + f.level >= FSTACK_SIZE || rsp + f.level >= RSTACK_SIZE ||
      callstack_depth + f.level >= CALLSTACK_SIZE)
    return false;
  const int64_t fp = mem_count + f.base;
  if (fp < BUMP_BASE || fp + f.size >= MEM_MAX || fp + f.slot_lo < 0 || fp + f.slot_hi >= MEM_MAX)
    return false;
  if (holds_variable(act, &memory[fp + f.slot_lo], &memory[fp + f.slot_hi])) return false;
  // The machine code stores the locals with no report: no mirror may depend on those cells,
  // and their chunks are announced here (nothing in the callee changes either).
  if (fp + f.slot_hi >= mem_watch_lo && fp + f.slot_lo < mem_watch_lo + static_cast<int64_t>(mem_watch_len))
    return false;
  if (static_cast<uint64_t>(f.slot_hi - f.slot_lo) * sizeof(Cube) < (size_t{1} << MEM_CHUNK_SHIFT)) {
    mem_will_write(fp + f.slot_hi);  // the frame's cells lie in these two chunks, top down
    mem_will_write(fp + f.slot_lo);
  } else {
    mem_will_write_range(fp + f.slot_lo, fp + f.slot_hi);
  }
  for (int32_t r : f.unset) act.R[r] = UNWRITTEN;
  // Only calls and bodies move the frames, the stacks or memory's size; the map instructions
  // may watch more cells (an index built or grown), which the test compares.
  act.R[f.ok] = 1;
  if (act.g.has_maps) {
    act.R[f.watch_lo] = mem_watch_lo;
    act.R[f.watch_len] = static_cast<int64_t>(mem_watch_len);
  }
  return true;
}

void inline_frames_moved(const Activation& act) {
  for (const InlineFrame& f : act.g.inlines) act.R[f.ok] = 0;
}

// R_INLINE_LEAVE: the callee's locals into its frame's cells, as its stores left them (the
// frame opened where mem_count stands, which nothing in the callee moves).
bool leave_inline_frame(const Activation& act, const Insn& in) {
  const InlineFrame& f = act.g.inlines[static_cast<size_t>(in.aux)];
  const int64_t fp = mem_count + f.base;
  for (const auto& [at, r] : f.locals)
    if (const int64_t v = act.R[r]; v != UNWRITTEN) cube_store_int_near(*mem_at(fp + at), v);
  if (f.level == 0) callee_store_n = 0;  // the call is done: its stores stay
  ++region_inlined;
  return true;
}
}  // namespace region_code
