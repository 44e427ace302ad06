// The map walks against their plain reference over random maps, also maps whose cells a
// program overwrote with anything a cell can hold.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/machine.h"
#include "core/maps.h"
#include "core/strpool.h"

namespace {

// A cube whose value is v but whose bytes are not all -1, 0 or +1: trit 0 holds 2. Needs
// v - 2 to be a multiple of 3.
Cube alias_of(int64_t v) {
  Cube base = int_to_cube((v - 2) / 3), c = base;
  for (int i = VALUE_TRITS - 1; i > 0; --i) c.t[i] = base.t[i - 1];
  c.t[0] = 2;
  return c;
}

class MapWalk : public testing::Test {
 protected:
  static constexpr int64_t LOW_MAP = 700;  // its lower slots lie below cell 1

  void SetUp() override {
    mem_init();
    // The cells below are set as a program's writes would set them, reported included.
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);
    mem_count = BUMP_BASE;
    heap_ptr = HEAP_TOP_INIT;
    for (int64_t a = 0; a <= LOW_MAP; ++a) memory[a] = int_to_cube(0);
    for (const char* s : {"abc", "dbc", "abcd", "", "zz"}) strings.push_back(str_new_cstr(s));
    strings.push_back(str_new_cstr("abc"));  // a second handle of the same text
  }
  void TearDown() override { heap_ptr = HEAP_TOP_INIT; }

  // A key cube of one of the kinds a program can present.
  Cube random_key() {
    switch (rng() % 8) {
      case 0:
        return int_to_cube(0);
      case 1:
        return int_to_cube(MAP_ZERO_KEY);
      case 2:
        return int_to_cube(strings[rng() % strings.size()]);
      case 3:
        return int_to_cube(static_cast<int64_t>(rng() % 2000001) - 1000000);
      case 4: {
        int64_t v = 3 * static_cast<int64_t>(rng() % 500) + 2;
        return alias_of(v);
      }
      case 5: {
        Cube c = int_to_cube(0);
        for (int i = 0; i < VALUE_TRITS; ++i) c.t[i] = static_cast<int8_t>(rng() % 256);
        return c;
      }
      default:
        return int_to_cube(static_cast<int64_t>(rng() % 1500));  // many repeats and collisions
    }
  }

  // Overwrites count random key cells (or links) of the chain from m.
  void scribble(int64_t m, int count) {
    std::vector<int64_t> blocks;
    for (int64_t b = m; b != 0 && blocks.size() < 8; b = map_chain_next(b)) blocks.push_back(b);
    for (int i = 0; i < count; ++i) {
      int64_t b = blocks[rng() % blocks.size()];
      int64_t cell = rng() % 20 == 0 ? b - MAP_LINK_OFFSET : b - 2 * static_cast<int64_t>(rng() % MAP_SLOTS);
      if (cell < 1) continue;
      mem_note_write(cell);
      memory[cell] = rng() % 4 == 0 ? int_to_cube(0) : random_key();
    }
  }

  struct Snapshot {
    std::vector<Cube> low, high;
    int32_t heap;
  };
  Snapshot take() const {
    Snapshot s{{memory, memory + LOW_MAP + 1}, {}, heap_ptr};
    s.high.assign(memory + heap_ptr - MAP_BLOCK_CELLS - 1, memory + HEAP_TOP_INIT + 1);
    return s;
  }
  void restore(const Snapshot& s) {
    heap_ptr = s.heap;
    mem_note_write_range(0, LOW_MAP);
    mem_note_write_range(heap_ptr - MAP_BLOCK_CELLS - 1, HEAP_TOP_INIT);
    std::copy(s.low.begin(), s.low.end(), memory);
    std::copy(s.high.begin(), s.high.end(), memory + heap_ptr - MAP_BLOCK_CELLS - 1);
  }
  static bool same(const Snapshot& a, const Snapshot& b) {
    return a.heap == b.heap && a.low.size() == b.low.size() && a.high.size() == b.high.size() &&
           memcmp(a.low.data(), b.low.data(), a.low.size() * sizeof(Cube)) == 0 &&
           memcmp(a.high.data(), b.high.data(), a.high.size() * sizeof(Cube)) == 0;
  }

  // Stores and looks up random keys in m with both walks; the map evolves as the reference
  // leaves it.
  void compare_walks(int64_t m, int rounds) {
    for (int i = 0; i < rounds; ++i) {
      Cube key = random_key(), value = int_to_cube(i);
      ASSERT_EQ(map_lookup(m, key), map_ref::map_lookup(m, key)) << "round " << i;
      Snapshot before = take();
      bool fast = map_store(m, key, value);
      Snapshot after_fast = take();
      restore(before);
      bool ref = map_ref::map_store(m, key, value);
      ASSERT_EQ(fast, ref) << "round " << i;
      ASSERT_TRUE(same(after_fast, take())) << "round " << i;
      if (i % 50 == 49) scribble(m, 40);
    }
  }

  std::mt19937_64 rng{20261218};
  std::vector<int64_t> strings;
};

TEST_F(MapWalk, HeapMapsOfOneToThreeBlocks) {
  for (int keys : {100, 729, 1600}) {
    heap_ptr = HEAP_TOP_INIT;
    int64_t m = map_block_new();
    for (int k = 0; k < keys; ++k) map_ref::map_store(m, int_to_cube(k * 7), int_to_cube(k));
    compare_walks(m, 400);
  }
}

// A key whose home slot lies below cell 1 finds no room and hangs a block on the heap.
TEST_F(MapWalk, ScribbledMapAtTheBottomOfMemory) {
  for (int k = 0; k < 100; ++k) map_ref::map_store(LOW_MAP, int_to_cube(k), int_to_cube(k));
  scribble(LOW_MAP, 100);
  compare_walks(LOW_MAP, 100);
}

// Every slot full with keys whose bytes only convert to the sought key: the fast walk must
// not take a non-trit cell for a different key.
TEST_F(MapWalk, AliasCellsMatchTheirValue) {
  int64_t m = map_block_new();
  mem_note_write_range(m - MAP_LINK_OFFSET, m);
  for (int s = 0; s < MAP_SLOTS; ++s) memory[m - 2 * s] = alias_of(3 * (s + 1000) + 2);
  for (int64_t v : {int64_t{3 * 1000 + 2}, int64_t{3 * 1728 + 2}, int64_t{5}}) {
    Cube key = int_to_cube(v);
    EXPECT_EQ(map_lookup(m, key), map_ref::map_lookup(m, key)) << v;
  }
  const Cube* found = map_lookup(m, int_to_cube(3 * 1200 + 2));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &memory[m - 2 * 200 - 1]);
}

// The same with the odd bytes above trit 15, where the low bytes equal the key's.
TEST_F(MapWalk, HighAliasCellsMatchTheirValue) {
  int64_t m = map_block_new();
  const int64_t key = 5 + 43046721 * int64_t{7};  // trit 16 is +1 and trit 17 is -1 (3^16 * 7)
  Cube c = int_to_cube(key);
  c.t[16] += 3;
  c.t[17] -= 1;
  ASSERT_EQ(cube_to_int_any(c), key);
  mem_note_write_range(m - MAP_LINK_OFFSET, m);
  for (int s = 0; s < MAP_SLOTS; ++s) memory[m - 2 * s] = int_to_cube(key + 1);
  int64_t home = m - 2 * trit_hash_cube(int_to_cube(key));
  memory[home - 2 * 5] = c;  // five slots past the home slot of the key
  EXPECT_EQ(map_lookup(m, int_to_cube(key)), &memory[home - 2 * 5 - 1]);
  EXPECT_EQ(map_ref::map_lookup(m, int_to_cube(key)), &memory[home - 2 * 5 - 1]);
}

}  // namespace
