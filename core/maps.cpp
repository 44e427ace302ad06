// Maps in VM memory: blocks of 729 key/value slots taken from the heap, chained by a link
// cell, probed linearly from a six-trit hash. Nothing removes a key, so a probe that meets
// an empty slot has passed every key of its sequence.
#include "core/maps.h"

#include <cstdio>
#include <cstring>

#include "core/strpool.h"

namespace {

// The grow message is printed this many times in the life of the process.
constexpr int MAP_GROW_WARN_MAX = 20;
int grow_warnings = 0;

constexpr int HASH_TRITS = 6;
constexpr int HASH_BIAS = 364;  // moves the balanced hash -364..364 to 0..728

// Balanced remainder of x modulo 3: -1, 0 or 1. The hashes add a trit to a trit, so x is
// almost always -2..2; other bytes in a cube take the general path.
int balanced_rem(int x) {
  static constexpr int small[5] = {1, -1, 0, 1, -1};
  if (x >= -2 && x <= 2) return small[x + 2];
  int r = ((x % 3) + 3) % 3;
  return r == 2 ? -1 : r;
}

int hash_value(const int (&a)[HASH_TRITS]) {
  return a[0] + 3 * a[1] + 9 * a[2] + 27 * a[3] + 81 * a[4] + 243 * a[5] + HASH_BIAS;
}

// A key as the probes see it: its hash, the integer that goes into a key cell, and its
// text when it is a string.
struct MapKey {
  int hash;
  int64_t stored;
  bool is_str;
  const char* text;
  int32_t len;
#if defined(__SSE2__)
  // A key that is no string as 16-byte patterns of its value bytes 0..15 and 8..23: a key
  // cell whose bytes are all -1, 0 or +1 (the only form with one integer per byte pattern)
  // is then compared without converting it. Unset for a key cube with other bytes, whose
  // integer may lie outside the cube range.
  __m128i lo, hi;
  bool has_pattern;
#endif
};

#if defined(__SSE2__)
void set_pattern(MapKey& k) {
  k.has_pattern = !k.is_str && k.stored <= CUBE_INT_MAX && k.stored >= -CUBE_INT_MAX;
  if (!k.has_pattern) return;
  Cube c;
  cube_store_int(c, k.stored);
  k.lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.t));
  k.hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.t + 8));
}
#endif

MapKey key_of(const Cube& key) {
  int64_t v = cube_to_int(key);
  MapKey k{};
  k.stored = v == 0 ? MAP_ZERO_KEY : v;
  if (str_is_handle(v)) {
    k.is_str = true;
    k.text = str_ptr(v);
    k.len = str_len(v);
    k.hash = trit_hash_str(k.text, k.len);
  } else if (k.stored == MAP_ZERO_KEY) {
    // 0 and MAP_ZERO_KEY are one key, so both must start their probe at the same slot.
    k.hash = HASH_BIAS;
  } else {
    k.hash = trit_hash_cube(key);
  }
#if defined(__SSE2__)
  set_pattern(k);
#endif
  return k;
}

bool key_matches(const MapKey& k, int64_t stored) {
  if (k.is_str && str_is_handle(stored))
    return str_len(stored) == k.len && memcmp(str_ptr(stored), k.text, k.len) == 0;
  return stored == k.stored;
}

// Tests one key cell: 1 when it holds k, -1 when it is empty, 0 otherwise.
int test_cell_ref(const MapKey& k, int64_t cell) {
  int64_t stored = cube_to_int(memory[cell]);
  if (stored == 0) return -1;
  return key_matches(k, stored) ? 1 : 0;
}

// The probe of one block in the plain form: every slot of the sequence range-tested and
// converted to its integer.
int64_t probe_block_ref(int64_t block, const MapKey& k, int64_t* empty) {
  *empty = 0;
  for (int i = 0; i < MAP_SLOTS; ++i) {
    int64_t cell = block - 2 * ((k.hash + i) % MAP_SLOTS);
    if (cell < 1 || cell >= MEM_MAX) return 0;
    int r = test_cell_ref(k, cell);
    if (r < 0) {
      *empty = cell;
      return 0;
    }
    if (r > 0) return cell;
  }
  return 0;
}

#if defined(__SSE2__)
// test_cell_ref for a key with a pattern, reading the cell as bytes. Bytes 0..15 alone
// settle the common case: when they are all -1, 0 or +1 they are the balanced digits of the
// cell's value modulo 3^16, whatever bytes 16..23 hold, so bytes that differ from the key's
// and are not all zero rule out both the key and 0.
inline int test_cell_fast(const MapKey& k, int64_t cell) {
  const int8_t* t = memory[cell].t;
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
  constexpr int ALL = 0xFFFF;
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  int low_valid = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(_mm_add_epi8(a, one), two), two));
  int low_key = _mm_movemask_epi8(_mm_cmpeq_epi8(a, k.lo));
  int low_zero = _mm_movemask_epi8(_mm_cmpeq_epi8(a, zero));
  if ((low_valid == ALL) & (low_key != ALL) & (low_zero != ALL)) [[likely]]
    return 0;
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8));
  if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, k.lo), _mm_cmpeq_epi8(b, k.hi))) == ALL) return 1;
  if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero))) == ALL) return -1;
  __m128i vb = _mm_cmpeq_epi8(_mm_max_epu8(_mm_add_epi8(b, one), two), two);
  if ((low_valid & _mm_movemask_epi8(vb)) == ALL) return 0;  // a valid integer other than the key and 0
  return test_cell_ref(k, cell);
}
#endif

inline int test_cell(const MapKey& k, int64_t cell) {
#if defined(__SSE2__)
  if (k.has_pattern) return test_cell_fast(k, cell);
#endif
  return test_cell_ref(k, cell);
}

// Slots from..to-1 of the sequence, all inside memory; 1 when found (*at the cell), -1 at an
// empty slot (*at the cell), 0 when the range holds neither.
inline int probe_range(int64_t block, const MapKey& k, int from, int to, int64_t* at) {
  for (int64_t cell = block - 2 * from, end = block - 2 * to; cell != end; cell -= 2) {
    int r = test_cell(k, cell);
    if (r == 0) [[likely]]
      continue;
    *at = cell;
    return r;
  }
  return 0;
}

// probe_block_ref with the sequence h..728, 0..h-1 run as two ranges and no range test per
// slot, when the whole block lies inside memory.
int64_t probe_block(int64_t block, const MapKey& k, int64_t* empty) {
  if (block - 2 * (MAP_SLOTS - 1) < 1 || block >= MEM_MAX) return probe_block_ref(block, k, empty);
  *empty = 0;
  int64_t at = 0;
  int r = probe_range(block, k, k.hash, MAP_SLOTS, &at);
  if (r == 0) r = probe_range(block, k, 0, k.hash, &at);
  if (r < 0) *empty = at;
  return r > 0 ? at : 0;
}

bool valid_map(int64_t m) {
  if (!memory) mem_init();
  return m >= 1 && m < MEM_MAX;
}

void put_slot(int64_t key_cell, const MapKey& k, const Cube& value) {
  *mem_at(static_cast<int32_t>(key_cell)) = int_to_cube(k.stored);
  *mem_at(static_cast<int32_t>(key_cell - 1)) = value;
}

// Hangs a new block after last and stores the key in its home slot.
bool grow_chain(int64_t m, int64_t last, const MapKey& k, const Cube& value) {
  int64_t block = map_block_new();
  if (block == 0) {
    if (grow_warnings < MAP_GROW_WARN_MAX) {
      ++grow_warnings;
      fprintf(stderr, "[MAP] grow 실패(힙부족) — 키 drop (맵핸들=%ld)\n", static_cast<long>(m));
    }
    return false;
  }
  cell_write(last - MAP_LINK_OFFSET, int_to_cube(block));
  put_slot(block - 2 * (k.hash % MAP_SLOTS), k, value);
  return true;
}

}  // namespace

int trit_hash_str(const char* bytes, int64_t len) {
  int a[HASH_TRITS] = {};
  for (int64_t i = 0; i < len; ++i) {
    int& t = a[i % HASH_TRITS];
    t = balanced_rem(t + static_cast<unsigned char>(bytes[i]) % 3 - 1);
  }
  return hash_value(a);
}

int trit_hash_cube(const Cube& c) {
  int a[HASH_TRITS] = {};
  for (int i = 0; i < VALUE_TRITS; ++i) {
    int& t = a[i % HASH_TRITS];
    t = balanced_rem(t + c.t[i]);
  }
  return hash_value(a);
}

int64_t map_block_new() {
  int64_t block = heap_reserve(MAP_BLOCK_CELLS);
  if (block < 0) {
    fprintf(stderr, "[MAP] 힙 부족! heap=%d mem=%d\n", heap_ptr, mem_count);
    return 0;
  }
  const Cube zero = empty_cube();
  for (int64_t a = block - MAP_LINK_OFFSET; a <= block; ++a) *mem_at(static_cast<int32_t>(a)) = zero;
  return block;
}

int64_t map_chain_next(int64_t block) {
  if (!memory) mem_init();
  int64_t link = block - MAP_LINK_OFFSET;
  if (link < 0 || link >= MEM_MAX) return 0;
  int64_t next = cube_to_int(memory[link]);
  return next > 0 && next < MEM_MAX ? next : 0;
}

namespace {

using ProbeFn = int64_t (*)(int64_t block, const MapKey& k, int64_t* empty);

template <ProbeFn probe>
const Cube* lookup_walk(int64_t m, const Cube& key) {
  if (!valid_map(m)) return nullptr;
  MapKey k = key_of(key);
  int64_t block = m, empty;
  for (int64_t walked = 0; block != 0 && walked < MAP_CHAIN_MAX; ++walked) {
    if (int64_t cell = probe(block, k, &empty)) return &memory[cell - 1];
    block = map_chain_next(block);
  }
  return nullptr;
}

template <ProbeFn probe>
bool store_walk(int64_t m, const Cube& key, const Cube& value) {
  if (!valid_map(m)) return false;
  MapKey k = key_of(key);
  int64_t block = m, last = m, first_empty = 0, empty;
  for (int64_t walked = 0; block != 0 && walked < MAP_CHAIN_MAX; ++walked) {
    if (int64_t cell = probe(block, k, &empty)) {
      memory[cell - 1] = value;
      return true;
    }
    if (first_empty == 0) first_empty = empty;
    last = block;
    block = map_chain_next(block);
  }
  if (first_empty == 0) return grow_chain(m, last, k, value);
  put_slot(first_empty, k, value);
  return true;
}

}  // namespace

const Cube* map_lookup(int64_t m, const Cube& key) { return lookup_walk<probe_block>(m, key); }
bool map_store(int64_t m, const Cube& key, const Cube& value) {
  return store_walk<probe_block>(m, key, value);
}

namespace map_ref {
const Cube* map_lookup(int64_t m, const Cube& key) { return lookup_walk<probe_block_ref>(m, key); }
bool map_store(int64_t m, const Cube& key, const Cube& value) {
  return store_walk<probe_block_ref>(m, key, value);
}
}  // namespace map_ref
