// Running a region: binding its cells, the register-code interpreter, entering it from a loop
// head, and finding the loops of a program.
#include "engine/fast/region.h"

#include "engine/fast/region_code.h"
#include "engine/fast/region_float.h"
#include "isa/arrays.h"
#include "isa/calls.h"
#include "isa/numeric.h"
#include "isa/strings.h"

namespace region_code {
std::vector<Region> regions;
CalleeStore callee_stores[CALLEE_STORES_MAX];
int callee_store_n = 0;
}  // namespace region_code

using namespace region_code;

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
  a.lo = a.glo && a.glo < llo ? a.glo : llo;
  a.hi = a.ghi && a.ghi > lhi ? a.ghi : lhi;
  return true;
}

// Writes the variables of mask (bound ones) into their cubes; they mostly hold sixteen trits.
// Regions with more variables than a mask holds write back every variable they write.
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
  if (!a.g.reg_float.empty()) [[unlikely]]
    return push_stub_floats(a, s);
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

// Whether the walk of map m stays clear of the variables' cubes: every block of its chain (a
// few, ending) and the block a store may take from the heap lie outside lo..hi. A walk reads
// and writes only those cells, so the registers need not go back first and no variable's
// cube changes.
bool walk_clear(const Activation& act, int64_t m) {
  constexpr int BLOCKS_MAX = 8;
  if (!act.lo) return true;
  auto clear = [&](int64_t block) {
    const Cube* last = memory + block;
    return last < act.lo || last - MAP_LINK_OFFSET > act.hi;
  };
  // The links as map_chain_next follows them, read as plain integers (anything else is asked
  // of the cubes): the chain ends at a link that names no block, mostly a new block's 0.
  static const Cube chain_end = empty_cube();
  // The map found clear last, of one block, for the same bound cubes: clear while its link
  // still ends it and the heap's next block is where it was.
  static struct {
    int64_t m;
    int32_t heap;
    const Cube *lo, *hi;
  } last{};
  if (m == last.m && heap_ptr == last.heap && act.lo == last.lo && act.hi == last.hi && m < MEM_MAX &&
      memcmp(&memory[m - MAP_LINK_OFFSET], &chain_end, sizeof(Cube)) == 0)
    return true;
  if (!clear(heap_ptr)) return false;
  int64_t block = m;
  for (int n = 0; n < BLOCKS_MAX; ++n) {
    if (block <= MAP_LINK_OFFSET || block >= MEM_MAX || !clear(block)) return false;
    const Cube& link = memory[block - MAP_LINK_OFFSET];
    if (memcmp(&link, &chain_end, sizeof(Cube)) == 0) {
      if (n == 0) last = {m, heap_ptr, act.lo, act.hi};
      return true;
    }
    int64_t next;
    if (!plain_int<true>(link, next)) return false;
    if (next <= 0 || next >= MEM_MAX) return true;
    block = next;
  }
  return false;
}

// A map opcode's walk: on the cells as they are where it stays clear of the variables'
// cubes, else on the cubes (run_on_cubes). True where it ran on the cubes.
template <typename Op>
bool run_walk(const Activation& act, const Insn& in, Op op) {
  if (!walk_clear(act, act.R[in.a])) {
    run_on_cubes(act, in, op);
    return true;
  }
  const int64_t watch_lo = mem_watch_lo;
  const uint64_t watch_len = mem_watch_len;
  op();
  if (watch_lo != mem_watch_lo || watch_len != mem_watch_len) note_written(act);
  return false;
}

void undo_callee_stores() {
  while (callee_store_n > 0) {
    const CalleeStore& s = callee_stores[--callee_store_n];
    *mem_at(static_cast<int32_t>(s.at)) = s.old;
  }
}

// plain_int for the integers of sixteen trits most fields hold; false for any other cube.
[[gnu::always_inline]] inline bool cube_low16_plain(const Cube& c, int64_t& v) {
#if defined(__SSE2__)
  uint16_t type_kind;
  memcpy(&type_kind, c.t + HDR_TYPE, 2);
  uint64_t high;
  memcpy(&high, c.t + 16, sizeof high);
  constexpr uint16_t INT_TYPE_KIND = static_cast<uint16_t>(VT_NUMBER) | static_cast<uint16_t>(KIND_DATA) << 8;
  return high == 0 && c.t[HDR_LAYER] == LAYER_PLAIN && type_kind == INT_TYPE_KIND && cube_low16_int(c, v);
#else
  return plain_int<true>(c, v);
#endif
}

// A field's key mostly lies in its home slot, where the lookup looks first and reads only
// that key cell (map_field_lookup); the field keys' home slots are kept by key (hash + 1, -1
// for a key whose walk may not stop there).
struct FieldKey {
  int64_t key;
  int64_t hash;
  uint64_t w[3];  // the key cube's value bytes
};
FieldKey field_keys[16];

[[gnu::noinline]] void field_key_fill(FieldKey& fk, int64_t k) {
  const Cube c = int_to_cube(k);
  const int h = map_field_hash(c);
  fk.key = k;
  fk.hash = h >= 0 ? h + 1 : -1;
  memcpy(fk.w, c.t, sizeof fk.w);
}

// The value cell of key R[in.b] at its home slot in map R[in.a], for a callee in place's
// lookup or store: nullptr where it lies elsewhere, or a cell read lies in a variable's cube
// or in the frames the nest would have opened (mem_count up to frames_top), which registers
// hold.
[[gnu::always_inline]] inline const Cube* callee_home_cell(const Activation& act, const Insn& in) {
  const int64_t m = act.R[in.a], k = act.R[in.b];
  static_assert(sizeof(FieldKey::w) == VALUE_TRITS);
  FieldKey& fk = field_keys[static_cast<uint64_t>(k) % 16];
  if (fk.key != k || fk.hash == 0) [[unlikely]]
    field_key_fill(fk, k);
  const int64_t cell = m - 2 * (fk.hash - 1);
  if (fk.hash <= 0 || m >= MEM_MAX || cell < 1) [[unlikely]]
    return nullptr;
  uint64_t w[3];
  memcpy(w, memory[cell].t, sizeof w);
  if (((w[0] ^ fk.w[0]) | (w[1] ^ fk.w[1]) | (w[2] ^ fk.w[2])) != 0) [[unlikely]]
    return nullptr;
  const Cube* found = &memory[cell - 1];
  if ((act.lo && &memory[cell] >= act.lo && found <= act.hi) ||
      static_cast<uint64_t>(cell - mem_count) <= static_cast<uint64_t>(act.g.frames_top)) [[unlikely]]
    return nullptr;
  return found;
}

// The value cell of key k in map m for a callee in place's lookup or store past its home
// slot (nullptr for a key the map lacks), or false where the walk may meet a variable's cube
// or the frames' cells.
[[gnu::noinline]] bool callee_map_cell(const Activation& act, const Insn& in, const Cube*& found) {
  const int64_t m = act.R[in.a], k = act.R[in.b];
  const int64_t lo = mem_count, hi = mem_count + act.g.frames_top;
  if (!walk_clear(act, m)) return false;
  int64_t block = m;
  static const Cube chain_end = empty_cube();
  for (int n = 0;; ++n) {
    if (n == 8 || block <= MAP_LINK_OFFSET || block >= MEM_MAX ||
        (block >= lo && block - MAP_LINK_OFFSET < hi))
      return false;
    const Cube& link = memory[block - MAP_LINK_OFFSET];
    if (memcmp(&link, &chain_end, sizeof(Cube)) == 0) break;
    int64_t next;
    if (!plain_int<true>(link, next)) return false;
    if (next <= 0 || next >= MEM_MAX) break;
    block = next;
  }
  const int64_t watch_lo = mem_watch_lo;
  const uint64_t watch_len = mem_watch_len;
  if (!map_lookup_indexed(m, k, found, act.lo, act.hi)) found = map_lookup(m, int_to_cube(k));
  if (watch_lo != mem_watch_lo || watch_len != mem_watch_len) note_written(act);
  return true;
}

}  // namespace

// The register code's map instructions, also called by its machine code.
namespace region_code {
// R_HASH_SET in a callee in place (rel: its frame + 1): only a key the map holds, whose value
// cell takes the value as HASH_SET's store writes it, the cube from before kept; false, with
// nothing changed, for anything else.
[[gnu::noinline]] bool run_callee_map_store(const Activation& act, const Insn& in) {
  const Cube* found = callee_home_cell(act, in);
  if ((!found && (!callee_map_cell(act, in, found) || !found)) || callee_store_n == CALLEE_STORES_MAX)
    return false;
  const int64_t at = found - memory;
  CalleeStore& kept = callee_stores[callee_store_n++];
  kept.at = at;
  memcpy(&kept.old, found, sizeof(Cube));  // straight from the cell: no copy on the stack to wait for
  cube_store_int_near(*mem_at(static_cast<int32_t>(at)), act.R[in.aux]);
  return true;
}

// R_HASH_GET in a callee in place; false, with nothing changed, where the cells must look.
[[gnu::noinline]] bool callee_map_lookup_rest(const Activation& act, const Insn& in) {
  const Cube* found;
  int64_t r = -1;
  if (!callee_map_cell(act, in, found) || (found && !plain_int<true>(*found, r))) return false;
  act.R[in.dst] = r;
  return true;
}

[[gnu::noinline]] bool run_callee_map_lookup(const Activation& act, const Insn& in) {
  int64_t* const R = act.R;
  const Cube* found = callee_home_cell(act, in);
  if (!found) [[unlikely]]
    return callee_map_lookup_rest(act, in);
  return cube_low16_plain(*found, R[in.dst]) || callee_map_lookup_rest(act, in);
}

// R_HASH_SET; false when the store wrote a variable's cube.
[[gnu::noinline]] bool run_map_store(const Activation& act, const Insn& in) {
  const int64_t* R = act.R;
  if (map_store_indexed(R[in.a], R[in.b], R[in.aux], act.lo, act.hi)) [[likely]]
    return true;
  return !run_walk(act, in, [&] { map_store(R[in.a], int_to_cube(R[in.b]), int_to_cube(R[in.aux])); }) ||
         registers_hold(act, in.held);
}

// R_HASH_GET; false when the value found is no plain integer.
[[gnu::noinline]] bool run_map_lookup(const Activation& act, const Insn& in) {
  int64_t* R = act.R;
  const Cube* found;
  if (!map_lookup_indexed(R[in.a], R[in.b], found, act.lo, act.hi))
    run_walk(act, in, [&] { found = map_lookup(R[in.a], int_to_cube(R[in.b])); });
  int64_t r = -1;
  if (found && !plain_int<true>(*found, r)) return false;
  R[in.dst] = r;
  return true;
}

[[gnu::noinline]] bool run_map_has(const Activation& act, const Insn& in) {
  int64_t* R = act.R;
  const Cube* found;
  bool on_cubes = false;
  if (!map_lookup_indexed(R[in.a], R[in.b], found, act.lo, act.hi))
    on_cubes = run_walk(act, in, [&] { found = map_lookup(R[in.a], int_to_cube(R[in.b])); });
  R[in.dst] = found ? 1 : -1;
  // The value cell, for a counted update of the same key (reuse_lookups): none where the walk
  // ran on the cubes, which may have found a variable's.
  R[in.aux] = found && !on_cubes ? found - memory : -1;
  return true;
}

[[gnu::noinline]] bool run_map_bump(const Activation& act, const Insn& in) {
  int64_t* R = act.R;
  const Cube* found;
  if (in.dst >= 0 && R[in.dst] >= 0) {  // the cell a HASH_HAS of the key found, nothing changed since
    found = memory + R[in.dst];
  } else {
    if (!walk_clear(act, R[in.a])) return false;
    const int64_t watch_lo = mem_watch_lo;
    const uint64_t watch_len = mem_watch_len;
    if (!map_lookup_indexed(R[in.a], R[in.b], found, act.lo, act.hi))
      found = map_lookup(R[in.a], int_to_cube(R[in.b]));
    if (watch_lo != mem_watch_lo || watch_len != mem_watch_len) note_written(act);
  }
  int64_t v;
  // HASH_SET's store of a key the map holds writes its value cell, which the walk found.
  if (!found || !plain_int<true>(*found, v) || may_be_handle(v)) return false;
  cube_store_int_near(*mem_at(static_cast<int32_t>(found - memory)), cube_wrap_near(v + R[in.aux]));
  return true;
}

// R_INLINE_ENTER: the frame [n] FRAME_ENTER would open now, as frame_enter opens it, with
// room for the call's records (the cells would report a full return stack and lose a record
// past a full table) and its end inside memory; above the bump base, so that FRAME_LEAVE gives
// its cells back; its cells clear of the variables' cubes, which its stores would change.
bool enter_inline_frame(const Activation& act, const Insn& in) {
  const InlineFrame& f = act.g.inlines[static_cast<size_t>(in.aux)];
  if (f.level == 0) callee_store_n = 0;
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
  if (act.lo && &memory[fp + f.slot_lo] <= act.hi && &memory[fp + f.slot_hi] >= act.lo) return false;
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

namespace {

// Whether the variables g's machine code takes for no string handle hold small values.
bool small_on_entry(const Region& g, const int64_t* R) {
  for (uint64_t m = g.native_small; m; m &= m - 1)
    if (R[__builtin_ctzll(m)] > LOW_TRITS_MAX) return false;
  return true;
}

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

// Writes back the variables of mask that a body reading only its operands and the cells
// from..to-1 may need in their cubes: those in that span, and those whose registers hold
// values a string's handle test may pass (a collection renumbers them in the cubes). Every
// variable past what a mask holds. Returns the variables written.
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
        (!span || static_cast<uint64_t>(a.cells[k] - memory - from) >= span)) [[likely]]
      continue;
    if (v == UNWRITTEN) continue;
    cube_store_int_near(*a.cells[k], v);
    out |= m & -m;
  }
  return out;
}

// Runs opcode op's own body in the middle of the register code, as the cells would at the
// cell of stub s: the variables go back to their cubes and the symbolic stack onto the
// stack, with pc and the count (counted: the cells up to the opcode's own) as the cell loop
// leaves them for a body. True, with the stack as before and the result (when it leaves
// one) in r, when the body took and left what c says, left a plain integer and collected no
// strings (a collection renumbers the handles in the cubes, which the registers would not
// follow). ADD's join, STR_NEW and the string opcodes do nothing else; any other body (any)
// may write cells, so it must also have moved pc only to the next cell, counted no cells,
// left the frame and the return stack and not stopped the machine, and the registers are
// read again after it. False leaves everything as the cells have it after the opcode.
// Opcodes that switch tracing or may stop the machine never run here (call_out_of); no body
// builds the regions again, so g stays where it is while one runs.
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

// The cubes of the variables of mask (all of them past what a mask holds), bottom first,
// and whether they still hold those bytes. A callee mostly leaves the caller's variables
// alone: comparing the bytes costs less than reading the integers again.
size_t save_cubes(const Activation& a, uint64_t mask, Cube* out) {
  size_t n = 0;
  const int32_t nv = static_cast<int32_t>(a.g.vars.size());
  for (int32_t k = 0; k < nv; ++k)
    if ((k >= 64 || mask >> k & 1) && a.cells[k]) out[n++] = *a.cells[k];
  return n;
}

// Whether two cubes hold the same 27 bytes: four overlapping words, no call.
[[gnu::always_inline]] inline bool same_bytes(const Cube& x, const Cube& y) {
  static_assert(sizeof(Cube) == 27);
  uint64_t d = 0;
  for (size_t at : {0, 8, 16, 19}) {
    uint64_t u, v;
    memcpy(&u, x.t + at, 8);
    memcpy(&v, y.t + at, 8);
    d |= u ^ v;
  }
  return d == 0;
}

// reload for a call: only the variables whose cubes differ from saved are read again.
bool reload_changed(const Activation& a, uint64_t mask, const Cube* saved) {
  const int32_t nv = static_cast<int32_t>(a.g.vars.size());
  size_t n = 0;
  for (int32_t k = 0; k < nv; ++k) {
    if ((k < 64 && !(mask >> k & 1)) || !a.cells[k]) continue;
    if (same_bytes(saved[n++], *a.cells[k])) continue;
    if (a.R[k] != UNWRITTEN && !plain_int<true>(*a.cells[k], a.R[k])) return false;
  }
  return true;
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

// How a region's call ended (run_call).
enum class CallEnd : uint8_t {
  Returned,  // back at the cell after the call as a call comes back: the region goes on
  Deep,      // too many calls open: nothing changed, the cells run this one
  Left,      // anything else: the machine stands as the call left it
};

// R_CALL: [t] CALL as the cells run it at the cell of its stub (t the constant on top of
// it, which CALL pops), the callee run by the fast loop until its return
// (run_until_return), counted from counted (the cells up to the CALL's own). What only the
// registers hold goes back first, since the callee may read any cell. Returned, with the stack as before
// and the result in r, when the call came back to the next cell with the return stack and
// the frame as before, the machine running in the same form and table, no string
// collected, the arguments taken and one plain integer left above the values below them,
// which are as they were; the registers a later instruction may use (held) are then read
// again from the cubes that changed, which must still hold plain integers.
[[gnu::noinline]] CallEnd run_call(const Activation& act, const Insn& in, uint32_t counted, int64_t& r) {
  const Region& g = act.g;
  // What the callee may read that only the registers hold.
  const uint64_t back = g.fresh.empty() ? in.dirty : g.fresh[static_cast<size_t>(&in - g.code.data())];
  if (region_call_depth >= REGION_CALL_DEPTH_MAX || !calls_pay(act, in, back, counted)) return CallEnd::Deep;
  const Stub& s = g.stubs[in.exit];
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
  for (int32_t k = 0; k + 1 < s.count; ++k) cube_store_int_near(stack[sp++], act.R[g.stub_regs[first + k]]);
  if (in.aux) {
    pc = s.pc - 1;
    total_ops_executed = counted - 2;
  } else {
    const int32_t target = static_cast<int32_t>(act.R[g.stub_regs[first + s.count - 1]]);
    total_ops_executed = counted;
    push_call_records(next, target);
    pc = target;
  }
  ++region_call_depth;
  run_until_return(returns);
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
  if (pc != next || rsp != returns || frame_ptr != fp || gc_runs != collections || sp != base + below + 1 ||
      !plain_int(stack[sp - 1], r)) [[unlikely]]
    return CallEnd::Left;
  for (int32_t k = 0; k < below; ++k) {
    int64_t v;
    if (!plain_int<true>(stack[base + k], v) || v != act.R[g.stub_regs[first + k]]) return CallEnd::Left;
  }
  if (!reload_changed(act, in.held, saved)) return CallEnd::Left;
  act.since = total_ops_executed;
  ++region_calls;
  sp = base;
  return CallEnd::Returned;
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

// ADD's join of the two top values of its stub (in the stack's order: R_ADDK takes its
// constant second), as its body makes it, when the pool stores it on its plain path: no
// collection can run, so no register needs to be in a cube or on the stack first. False,
// with nothing changed, otherwise (the body then runs in place).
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

// STR_NEW on the two top values of its stub, as its body makes it, when neither is a string
// and the pool stores the bytes on its plain path. A literal's letters are mostly variables
// the loop has just stored: a variable among the cells gives its register's value where a
// write-back would put it there (dirty and written), its cube's otherwise. False, with
// nothing changed, otherwise.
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

// [STR_FIND_FROM] MACRO on the top four values of its stub (the text, the pattern, the start,
// the opcode), as the body answers: it reads only its operands and the pool, collects
// nothing and writes no cell, so nothing goes back first. False, with nothing changed, where
// the body must run: another opcode, floats among the registers, a traced or profiled
// frame, or nesting at its limit (where MACRO runs nothing).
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

// The bodies made directly, without the stack: joins, STR_NEW and string searches.
inline bool made_directly(const Activation& act, const Insn& in, int op) {
  if (op == ADD) return join_direct(act, in);
  if (op == op_num(Op::STR_NEW)) return str_new_direct(act, in);
  return op == op_num(Op::MACRO) && find_direct(act, in);
}

// Room for everything a stub of region g may push.
bool stack_room(const Region& g) { return sp <= STACK_SIZE - 2 - g.max_depth; }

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

// R_INDEX: the element as the cells would push it, when an integer the register can hold.
[[gnu::always_inline]] inline bool run_index(const Activation& act, const Cube* mem, uint32_t mem_max,
                                             const Insn& in) {
  const int64_t base = act.R[in.a], i = act.R[in.b];
  int64_t len, r;
  if (!array_in_memory(base, mem_max) ||
      !read_cell(act, mem, mem_max, static_cast<uint32_t>(base + ARRAY_LEN_CELL), len)) [[unlikely]]
    return false;
  // Past the length INDEX reports a bound fault; past memory the cells decide.
  if (i < 0 || i >= len || base + i >= static_cast<int64_t>(mem_max)) [[unlikely]]
    return false;
  // In a callee in place (rel 1) the frames it would have opened lie from mem_count up, their
  // cells still in registers: the cells read must lie below.
  if (in.rel && (base + ARRAY_LEN_CELL >= mem_count || base + i >= mem_count)) [[unlikely]]
    return false;
  if (!read_cell(act, mem, mem_max, static_cast<uint32_t>(base + i), r)) [[unlikely]]
    return false;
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

// The register code. Each instruction counts its cells when it completes; one that stops
// for an opcode's own body counts only the cells before its own. Returns the cell the
// reference loop goes on with, everything written back.
int32_t run_code(Activation& act, uint32_t& ops_io, int32_t resume = RESUME_START) {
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
  switch (run_call(act, *ip, ops + ip->pre + 1, R[ip->dst])) {
    case CallEnd::Returned:
      ops = total_ops_executed - ip->cells;  // the callee's cells are counted, the call's own next
      NEXT();
    case CallEnd::Deep:
      goto stop;
    default:
      goto left_in_body;
  }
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
  act.since = ops;
  if (g.calls_retired || !bind_globals(act) || !bind_locals(act)) {
    if (g.calls_retired) g.refusals = REGION_REFUSALS_MAX;  // its head gives it up now
    ++g.refusals;  // region_run tells the loop when the head stops trying
    if (g.float_retries < FLOAT_RETRIES_MAX) [[unlikely]]
      float_hints_after_refusal(g);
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

namespace region_code {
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
bool native_inline_leave(const Activation* act, const Insn* in) { return leave_inline_frame(*act, *in); }
[[gnu::flatten]] bool native_store(const Activation* act, uint32_t a, int64_t v) {
  return write_cell(*act, memory, static_cast<uint32_t>(MEM_MAX), a, v);
}
#endif
}  // namespace region_code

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
