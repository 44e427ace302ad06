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

// Balanced remainder of x modulo 3: -1, 0 or 1.
int balanced_rem(int x) {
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
};

MapKey key_of(const Cube& key) {
  int64_t v = cube_to_int(key);
  MapKey k{0, v == 0 ? MAP_ZERO_KEY : v, false, nullptr, 0};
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
  return k;
}

bool key_matches(const MapKey& k, int64_t stored) {
  if (k.is_str && str_is_handle(stored))
    return str_len(stored) == k.len && memcmp(str_ptr(stored), k.text, k.len) == 0;
  return stored == k.stored;
}

// Probes one block for k. Returns the key cell that holds it, or 0; *empty receives the
// empty key cell that ended the probe, 0 when the probe ended otherwise.
int64_t probe_block(int64_t block, const MapKey& k, int64_t* empty) {
  *empty = 0;
  for (int i = 0; i < MAP_SLOTS; ++i) {
    int64_t cell = block - 2 * ((k.hash + i) % MAP_SLOTS);
    if (cell < 1 || cell >= MEM_MAX) return 0;
    int64_t stored = cube_to_int(memory[cell]);
    if (stored == 0) {
      *empty = cell;
      return 0;
    }
    if (key_matches(k, stored)) return cell;
  }
  return 0;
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

const Cube* map_lookup(int64_t m, const Cube& key) {
  if (!valid_map(m)) return nullptr;
  MapKey k = key_of(key);
  int64_t block = m, empty;
  for (int64_t walked = 0; block != 0 && walked < MAP_CHAIN_MAX; ++walked) {
    if (int64_t cell = probe_block(block, k, &empty)) return &memory[cell - 1];
    block = map_chain_next(block);
  }
  return nullptr;
}

bool map_store(int64_t m, const Cube& key, const Cube& value) {
  if (!valid_map(m)) return false;
  MapKey k = key_of(key);
  int64_t block = m, last = m, first_empty = 0, empty;
  for (int64_t walked = 0; block != 0 && walked < MAP_CHAIN_MAX; ++walked) {
    if (int64_t cell = probe_block(block, k, &empty)) {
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
