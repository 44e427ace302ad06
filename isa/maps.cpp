// Map opcodes: create, store, fetch, test and list the keys of maps in VM memory. Any
// address from 1 to MEM_MAX - 1 is walked as a block chain; nothing checks it is a map.
#include "core/maps.h"

#include <cstdio>

#include "core/machine.h"
#include "isa/arrays.h"
#include "isa/family.h"

namespace {

constexpr int64_t KEYS_LIST_MAX = 4095;  // HASH_KEYS lists at most this many keys

void op_hash_new() { push_int(map_block_new()); }

// HASH_SET and HASH_GET on a stack too short for their operands: each missing one counts
// and reads as 0.
[[gnu::noinline]] void hash_set_short() {
  Cube v = pop();
  Cube k = pop();
  int64_t m = pop_int();
  map_store(m, k, v);
  push_int(m);
}

[[gnu::noinline]] void hash_get_short() {
  Cube k = pop();
  int64_t m = pop_int();
  const Cube* v = map_lookup(m, k);
  if (v) return push(*v);
  push_int(-1);
}

// Restated by the regions (engine/fast/region_run_maps.cpp): a change of meaning here goes there too.
// The key and value are read where they lie on the stack: a struct's field store copies
// nothing but the value. The operands were mostly just pushed: they are read in the pieces
// that their stores forward (cube_value_words_fresh).
void op_hash_set() {
  if (sp < 3) [[unlikely]]
    return hash_set_short();
  Cube* top = stack + sp;
  const int64_t m = cube_to_int_fresh(top[-3]);
  map_store(m, top[-2], top[-1]);
  // In place: a cube made aside and copied would wait for its stores. Bytes outside one trit
  // may sum past the range, which int_to_cube wraps.
  cube_store_int_near(top[-3], m > CUBE_INT_MAX || m < -CUBE_INT_MAX ? cube_wrap(m) : m);
  sp -= 2;
}

// Restated by the regions (engine/fast/region_run_maps.cpp): a change of meaning here goes there too.
void op_hash_get() {
  if (sp < 2) [[unlikely]]
    return hash_get_short();
  hash_get_in_place(stack + sp);
  sp -= 1;
}

[[gnu::noinline]] void hash_has_short() {
  Cube k = pop();
  int64_t m = pop_int();
  push_int(map_lookup(m, k) ? 1 : -1);
}

void op_hash_has() {
  if (sp < 2) [[unlikely]]
    return hash_has_short();
  Cube* top = stack + sp;
  const bool found = map_lookup(cube_to_int_fresh(top[-2]), top[-1]) != nullptr;
  cube_store_int_near(top[-2], found ? 1 : -1);
  sp -= 1;
}

// Copies the keys of the chain from m into the list at base in block order, then slot
// order; returns how many.
int64_t list_keys(int64_t m, int64_t base) {
  int64_t count = 0;
  for (int64_t block = m, walked = 0; block != 0 && block < MEM_MAX && walked < MAP_CHAIN_MAX;
       block = map_chain_next(block), ++walked) {
    for (int s = 0; s < MAP_SLOTS && count < KEYS_LIST_MAX; ++s) {
      int64_t key_cell = block - 2 * s;
      if (key_cell < 1 || key_cell >= MEM_MAX) continue;
      const Cube& key = memory[key_cell];
      int64_t v = cube_to_int(key);
      if (v == 0) continue;
      mem_put(base + count++, v == MAP_ZERO_KEY ? int_to_cube(0) : key);
    }
    if (count >= KEYS_LIST_MAX) break;
  }
  return count;
}

// The list takes an ArrayBlock only when it fits below the heap, like ARRAY's, so listing
// keys can never overwrite heap records (the maps themselves among them).
void op_hash_keys() {
  int64_t m = pop_int();
  int64_t base = array_block_take();
  if (base < 0) return push_int(mem_count);
  if (m >= 1) mem_put(base + ARRAY_LEN_CELL, int_to_cube(list_keys(m, base)));
  push_int(base);
}

const OpReg ops[] = {
    {Op::HASH_NEW, op_hash_new}, {Op::HASH_SET, op_hash_set},   {Op::HASH_GET, op_hash_get},
    {Op::HASH_HAS, op_hash_has}, {Op::HASH_KEYS, op_hash_keys},
};

}  // namespace

const OpFamily family_maps = make_family("maps", ops);
