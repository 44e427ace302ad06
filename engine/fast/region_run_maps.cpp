// The register code's map instructions, also called by its machine code, out of line: the
// register code around them stays tight. Indexes they build or extend watch more cells, which
// the variables' cubes may lie in.
#include "engine/fast/region_run.h"

namespace region_code {
CalleeStore callee_stores[CALLEE_STORES_MAX];
int callee_store_n = 0;

namespace {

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
}  // namespace region_code
