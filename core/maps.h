#pragma once
#include <cstdint>
#include <cstring>

#include "core/cube.h"
#include "core/machine.h"

// Maps from cubes to cubes in VM memory: chained blocks taken from the heap, probed by a
// six-trit hash. A map is named by the address of its first block.

constexpr int MAP_SLOTS = 729;  // one six-trit hash value per slot
// Two cells per slot (key, then value below it) and the link cell at the bottom.
constexpr int32_t MAP_BLOCK_CELLS = 2 * MAP_SLOTS + 1;
constexpr int32_t MAP_LINK_OFFSET = 2 * MAP_SLOTS;
// Stored in place of the key 0, which marks an empty slot; 0 and this are one key.
constexpr int64_t MAP_ZERO_KEY = CUBE_INT_MAX;
// No chain of distinct blocks is longer than memory holds; a walk past this many links is
// going round a loop of links (any cells can be walked as a map) and stops.
constexpr int64_t MAP_CHAIN_MAX = MEM_CELL_LIMIT / MAP_BLOCK_CELLS + 1;

// Six-trit hashes, 0 to 728.
int trit_hash_str(const char* bytes, int64_t len);
int trit_hash_cube(const Cube& c);

// Takes one zeroed block from the heap and returns its address (the old heap_ptr), or 0
// after a message when the heap has no room.
int64_t map_block_new();
// The next block of a chain, or 0 at its end or for a link that names no block.
int64_t map_chain_next(int64_t block);

// The value stored under key in map m, or nullptr when it is absent (also for an address
// that cannot name a map). The pointer is valid until memory is next written.
const Cube* map_lookup(int64_t m, const Cube& key);
// Inserts or replaces; grows the chain by a block when every block is full. Returns false
// when nothing was stored (invalid map, or no room to grow).
bool map_store(int64_t m, const Cube& key, const Cube& value);

// The same for an integer key (and an integer value inside the cube range), answered from m's index without
// reading or writing cells in lo..hi (a caller's cells that may be behind registers); false when the index
// cannot answer alone: no index, a key whose low 32 bits reach STR_HANDLE_BASE (a string handle, or one
// to be), a cell in lo..hi, or a store that would hang a new block. Nothing is changed then.
bool map_lookup_indexed(int64_t m, int64_t key, const Cube*& found, const Cube* lo, const Cube* hi);
bool map_store_indexed(int64_t m, int64_t key, int64_t value, const Cube* lo, const Cube* hi);
// The key cell under the integer key when the index m was last looked up by answers for it
// (its value cell is the one below), 0 when that index holds no such key, -1 when it cannot
// answer (another map, or a key that is or may become a string handle). Reads no cell: the machine code's
// lookups call it between their own reads.
int64_t map_key_cell(int64_t m, int64_t key);

// map_key_cell's answers for keys 0..size-1 laid open for the machine code, which reads them
// without a call: while handle is the map and mem_max is MEM_MAX, cells[key] is the key cell
// (0 when absent), and cells[key + MAP_LOOK_AHEAD] may be read too (0 past size). handle is 0
// when the index last looked up keeps no table by key.
//
// The put fields let the machine code insert as map_store_indexed's common case does: a new
// key of 1..SIXTEEN_TRITS_MAX whose home slot h in the open block (at put_block) is empty
// goes into that slot's cells, cells[key] takes its key cell, *put_count grows by one,
// put_empty[h / 64] loses bit h % 64 and *put_used grows by one; map_put_filled follows when
// that reaches MAP_SLOTS. put_block is 0 when no block is open to that (none has room, or it
// hides a key).
struct MapKeyView {
  int64_t handle;
  uint32_t* cells;
  uint64_t size;
  int32_t mem_max;
  int64_t put_block;
  uint64_t* put_empty;
  int32_t* put_used;
  size_t* put_count;
};
extern MapKeyView map_key_view;
// After the machine code filled the open block: the next one with room opens.
void map_put_filled();
// The home slot of a key of sixteen trits, u = key + SIXTEEN_TRITS_MAX = u0 + 6561 u1, is
// slot[low[u0] + high[u1]]. The hash's trit j is the sum of the key's trits j, j + 6, ...
// mod 3; low and high hold those sums over trits 0..7 and 8..23, each mod 3, as base-5
// digits, so that adding the two carries nowhere.
constexpr int MAP_HASH_DIGIT_SUMS = 15625;  // 5^6
struct MapHashDigits {
  uint16_t low[OCTET_VALUES], high[OCTET_VALUES], slot[MAP_HASH_DIGIT_SUMS];
};
extern const MapHashDigits map_hash_digits;
// Lookups in key order ask memory for the value cell this many keys on: enough lookups to
// cover a miss to memory (at 16, most lookups still waited for their cell).
constexpr uint64_t MAP_LOOK_AHEAD = 48;

// The value bytes 0..7, 8..15 and 16..23 of c, read so that a cube just written by the two
// overlapping 16-byte stores of its usual copy (bytes 0..15, then 11..26) is forwarded from
// them: every load lies inside one store and past the other's bytes (0..7 and 3..10 from the
// first, 11..18 and 16..23 from the second). A 16-byte read of bytes 0..15 would wait for
// both stores to leave the store buffer.
inline CubeValueWords cube_value_words_fresh(const Cube& c) {
  uint64_t q0, q3, q11, q16;
  memcpy(&q0, c.t, 8);
  memcpy(&q3, c.t + 3, 8);
  memcpy(&q11, c.t + 11, 8);
  memcpy(&q16, c.t + 16, 8);
  return {{q0, q3 >> 40 | q11 << 24, q16}};
}
// dst = src, src read as cube_value_words_fresh reads it and written in the usual two stores.
inline void cube_copy_fresh(Cube& dst, const Cube& src) {
#if defined(__SSE2__)
  const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src.t));
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src.t + 3));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src.t + 11));
  cube_simd::store(dst, _mm_or_si128(_mm_or_si128(a, _mm_slli_si128(b, 3)), _mm_slli_si128(hi, 11)), hi);
#else
  dst = src;
#endif
}
// The integer of value words whose bytes are all -1, 0 or +1; false (v untouched) otherwise.
inline bool cube_words_valid_int(const CubeValueWords& q, int64_t& v) {
#if defined(__SSE2__)
  cube_simd::Halves h;
  h.lo = _mm_set_epi64x(static_cast<int64_t>(q.w[1]), static_cast<int64_t>(q.w[0]));
  h.high = _mm_cvtsi64_si128(static_cast<int64_t>(q.w[2]));
  h.hi = h.high;
  if (!cube_simd::valid(h)) return false;
  v = cube_simd::value(h);
  return true;
#else
  Cube c{};
  memcpy(c.t, q.w, sizeof q.w);
  return cube_valid_int(c, v);
#endif
}
// cube_valid_int of a cube that may have just been written (cube_value_words_fresh).
inline bool cube_valid_int_fresh(const Cube& c, int64_t& v) {
  return cube_words_valid_int(cube_value_words_fresh(c), v);
}
// cube_to_int of such a cube.
inline int64_t cube_to_int_fresh(const Cube& c) {
  int64_t v;
  return cube_valid_int_fresh(c, v) ? v : cube_to_int_any(c);
}

// HASH_GET's result into `to`: the value found, or -1 for none.
inline void store_found(Cube& to, const Cube* v) {
  if (v)
    cube_copy_fresh(to, *v);
  else
    cube_store_int_near(to, -1);
}
// HASH_GET on the two top cells of a stack (top, past its last) that holds its operands:
// the map under the key becomes the value found, or -1; one cell less.
inline void hash_get_in_place(Cube* top) {
  store_found(top[-2], map_lookup(cube_to_int_fresh(top[-2]), top[-1]));
}

// The home slot of an integer key that a struct's field reads name by a constant, or -1 for a
// key whose walk may not stop at its home slot on its own value (0, which probes as the zero
// key; a string handle or a value that may become one; a cube with other bytes than trits).
int map_field_hash(const Cube& key);
// What map_lookup(m, key) finds, for a key with map_field_hash(key) == hash >= 0: first the
// key cell m - 2 * hash, which a walk probes first and where a map of a few keys mostly holds
// it, then the lookup.
inline const Cube* map_field_lookup(int64_t m, int hash, const Cube& key) {
  const int64_t cell = m - 2 * static_cast<int64_t>(hash);
  if (m < MEM_MAX && cell >= 1 && memory && memcmp(memory[cell].t, key.t, VALUE_TRITS) == 0) [[likely]]
    return &memory[cell - 1];
  return map_lookup(m, key);
}

// Whether m has an index (kept once walks of it probe far; tests use this).
bool map_indexed(int64_t m);
// Whether m's index answers string keys by their text now (tests use this).
bool map_text_indexed(int64_t m);

// The walks with every slot range-tested and converted to its integer; the fast walks must
// agree with them.
namespace map_ref {
const Cube* map_lookup(int64_t m, const Cube& key);
bool map_store(int64_t m, const Cube& key, const Cube& value);
}  // namespace map_ref
