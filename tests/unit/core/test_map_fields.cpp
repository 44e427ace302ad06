// The short ways of the map accesses against the plain ones: the reads of a cube in the
// pieces its stores forward, the field lookup at a key's home slot, and the view by text's
// memory of the handle it last found, each compared with the reference walk over the same cells.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/maps.h"
#include "core/strpool.h"
#include "core/tfloat.h"

namespace {

// Takes the cube by value, so the caller's sample stays as it was. The position may also be a
// header byte such as HDR_TYPE.
Cube with_byte(Cube c, int at, int8_t v) {
  c.t[at] = v;
  return c;
}

// Every value byte and header position, integers of every width, and bytes outside one trit
// in each of the pieces the reads take (0..7, 8..10, 11..15, 16..23).
std::vector<Cube> sample_cubes() {
  // Besides the integers, the samples need cubes that int_to_cube would not make, since a read in
  // pieces has to notice a bad byte in whichever piece holds it.
  std::vector<Cube> cubes;
  // The values sit at edges of width: 3280 is the largest sum of eight balanced trits (1 + 3 + ...
  // + 2187), -3281 needs a ninth, and the SIXTEEN_TRITS_MAX pair does the same at sixteen.
  for (int64_t v :
       {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{3280}, int64_t{-3281}, SIXTEEN_TRITS_MAX,
        -SIXTEEN_TRITS_MAX - 1, int64_t{143900000}, STR_HANDLE_BASE + 3, CUBE_INT_MAX, -CUBE_INT_MAX})
    cubes.push_back(int_to_cube(v));
  // Each of the four pieces gets two positions, and each position gets the nearest values outside
  // -1..1 and the extremes of int8_t, which makes 32 cubes.
  for (int at : {0, 5, 8, 10, 11, 15, 16, 23})
    for (int8_t b : {int8_t{2}, int8_t{-2}, int8_t{127}, int8_t{-128}})
      cubes.push_back(with_byte(int_to_cube(-123456789), at, b));
  cubes.push_back(tfloat_from_double(-2.5));
  cubes.push_back(with_byte(int_to_cube(77), HDR_TYPE, VT_CHAR));
  return cubes;
}

TEST(MapFieldReads, FreshReadsMatchThePlainReads) {
  for (const Cube& c : sample_cubes()) {
    SCOPED_TRACE(testing::Message() << "cube of " << cube_to_int(c) << ", byte 2 " << int(c.t[2]));
    CubeValueWords q = cube_value_words_fresh(c), plain;
    memcpy(plain.w, c.t, sizeof plain.w);
    EXPECT_EQ(memcmp(q.w, plain.w, sizeof q.w), 0);
    // Both outputs start at the same value, so comparing them afterwards also covers what each
    // read leaves there when it reports an invalid cube.
    int64_t v = 11, w = 11;
    const bool valid = cube_valid_int(c, v);
    EXPECT_EQ(cube_valid_int_fresh(c, w), valid);
    EXPECT_EQ(v, w);
    EXPECT_EQ(cube_to_int_fresh(c), cube_to_int(c));
    Cube copy;
    // The pattern fills the target first, so bytes that the copy fails to write show up as a
    // difference instead of as lucky leftovers.
    memset(copy.t, 0x55, sizeof copy.t);
    cube_copy_fresh(copy, c);
    EXPECT_EQ(memcmp(copy.t, c.t, sizeof c.t), 0);
  }
}

// Each test starts with an empty bump area and heap. Noting a write over the whole memory drops
// the indexes kept for earlier maps, whose addresses the rewound heap hands out again. The string
// pool is not reset here; a test that depends on its indices must do that itself.
class MapFieldTest : public testing::Test {
 protected:
  void SetUp() override {
    mem_init();
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);
    mem_count = BUMP_BASE;
    heap_ptr = HEAP_TOP_INIT;
  }
  void TearDown() override {
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);
    heap_ptr = HEAP_TOP_INIT;
  }
};

TEST_F(MapFieldTest, OnlyKeysWhoseWalkMayStopAtHomeHaveAFieldHash) {
  struct Case {
    const char* what;
    Cube key;
    bool hashed;
  } cases[] = {
      {"a small key", int_to_cube(5), true},
      {"a negative key", int_to_cube(-4), true},
      {"a key of seventeen trits", int_to_cube(SIXTEEN_TRITS_MAX + 5), true},
      {"a character's header", with_byte(int_to_cube(5), HDR_TYPE, VT_CHAR), true},
      {"0, which probes as the zero key", int_to_cube(0), false},
      {"the key that stands for 0", int_to_cube(MAP_ZERO_KEY), false},
      {"a string handle", int_to_cube(STR_HANDLE_BASE), false},
      {"a value that may become a handle", int_to_cube(STR_HANDLE_BASE + STR_HANDLE_LIMIT), false},
      {"a byte outside one trit", with_byte(int_to_cube(5), 3, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A negative result means that the key has no field hash and must take another way. Otherwise
    // the hash has to equal trit_hash_cube, because it picks the home slot where the stores put
    // the key.
    const int h = map_field_hash(c.key);
    EXPECT_EQ(h >= 0, c.hashed);
    if (h >= 0) {
      EXPECT_EQ(h, trit_hash_cube(c.key));
    }
  }
}

// The field lookup and the plain lookup find what the walk finds, in maps as programs leave
// them and with cells written behind the map's back.
TEST_F(MapFieldTest, FieldLookupsFindWhatTheWalkFinds) {
  // All keys are looked up in every map, so hits and misses mix: the struct map, for example,
  // holds 5, 7 and -4 but neither 1 nor 6.
  const int64_t keys[] = {1, 5, 7, -4, 729, 1458, 6, 730, SIXTEEN_TRITS_MAX + 5, 3000};
  struct Case {
    const char* what;
    std::function<int64_t()> make;  // the map, or another address to look in
  } cases[] = {
      {"a struct",
       [] {
         int64_t m = map_block_new();
         map_store(m, int_to_cube(0), int_to_cube(99));
         for (int64_t k : {5, 7, -4}) map_store(m, int_to_cube(k), int_to_cube(10 * k));
         return m;
       }},
      {"keys that share a home slot",
       [] {
         int64_t m = map_block_new();
         for (int64_t k : {1, 729, 1458}) map_store(m, int_to_cube(k), int_to_cube(k + 1));
         return m;
       }},
      {"home slots overwritten",
       [] {
         int64_t m = map_block_new();
         for (int64_t k : {1, 5, 7, 729}) map_store(m, int_to_cube(k), int_to_cube(k + 1));
         cell_write(m - 2 * map_field_hash(int_to_cube(1)), int_to_cube(0));  // 729 is past an empty slot now
         // Slot s has its key cell at m - 2 * s and its value cell one below. Key 6 now stands in
         // the home slot of 5, so a lookup of 5 must not take that slot's value.
         cell_write(m - 2 * map_field_hash(int_to_cube(5)), int_to_cube(6));
         // This cell still resembles key 7 but has a byte outside one trit, so it is no longer
         // byte for byte the key being looked up.
         cell_write(m - 2 * map_field_hash(int_to_cube(7)), with_byte(int_to_cube(7), 20, 2));
         return m;
       }},
      {"a chain of blocks",
       [] {
         int64_t m = map_block_new();
         // Forty keys more than one block has slots, so the last ones can only lie in a further
         // block of the chain.
         for (int64_t k = 1; k <= MAP_SLOTS + 40; ++k) map_store(m, int_to_cube(k), int_to_cube(2 * k));
         return m;
       }},
      {"an indexed map",
       [] {
         int64_t m = map_block_new();
         for (int64_t k = 1; k <= 3 * MAP_SLOTS; ++k) map_store(m, int_to_cube(k), int_to_cube(k - 1));
         // An index comes only after walks have cost enough, so the lookups repeat until it
         // appears. The limit of 20 rounds lets the check below fail instead of looping forever.
         for (int round = 0; round < 20 && !map_indexed(m); ++round)
           for (int64_t k = 1; k <= 3 * MAP_SLOTS; ++k) map_lookup(m, int_to_cube(k));
         EXPECT_TRUE(map_indexed(m));
         return m;
       }},
      {"no map: address 0", [] { return int64_t{0}; }},
      {"no map: an address whose home slots lie below memory", [] { return int64_t{4}; }},
      {"no map: past memory", [] { return int64_t{MEM_CELL_LIMIT} + 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old indexes must go before the heap top moves back, as the next map is laid over the
    // cells of the previous case.
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);
    heap_ptr = HEAP_TOP_INIT;
    const int64_t m = c.make();
    for (int64_t k : keys) {
      SCOPED_TRACE(k);
      const Cube key = int_to_cube(k);
      // The results are compared as pointers, so a lookup that finds an equal value in another
      // cell fails too.
      const Cube* walked = map_ref::map_lookup(m, key);
      EXPECT_EQ(map_field_lookup(m, map_field_hash(key), key), walked);
      EXPECT_EQ(map_lookup(m, key), walked);
    }
  }
}

// Stores of keys at their home slot go where the walk's store goes, in a map with an index too.
TEST_F(MapFieldTest, StoresAtTheHomeSlotMatchTheWalk) {
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "walked");
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);
    heap_ptr = HEAP_TOP_INIT;
    const int64_t a = map_block_new(), b = map_block_new();
    // Two blocks' worth of keys make walks long enough to earn an index, while 40 keys without the
    // extra lookups must leave the map without one.
    const int64_t n = indexed ? 2 * MAP_SLOTS : 40;
    for (int64_t k = 1; k <= n; ++k) {
      map_store(a, int_to_cube(k * 7), int_to_cube(k));
      map_ref::map_store(b, int_to_cube(k * 7), int_to_cube(k));
    }
    for (int round = 0; indexed && round < 20 && !map_indexed(a); ++round)
      for (int64_t k = 1; k <= n; ++k) map_lookup(a, int_to_cube(k * 7));
    EXPECT_EQ(map_indexed(a), indexed);
    for (int64_t k = 1; k <= n + 30; ++k) {
      // The keys run from -300 to 699 and wrap: k = 1 gives -293, k = 100 gives 400 and k = 143
      // gives -299.
      const Cube key = int_to_cube(k * 7 % 1000 - 300), value = int_to_cube(-k);
      ASSERT_EQ(map_store(a, key, value), map_ref::map_store(b, key, value));
    }
    // The range covers all keys of the second batch and, from -400 to -301, a hundred that were
    // never stored. The maps lie in different blocks, so presence and bytes are compared, not
    // addresses.
    for (int64_t k = -400; k < 1000; ++k) {
      const Cube* fa = map_lookup(a, int_to_cube(k));
      const Cube* fb = map_ref::map_lookup(b, int_to_cube(k));
      ASSERT_EQ(fa == nullptr, fb == nullptr) << k;
      if (fa) {
        ASSERT_EQ(memcmp(fa, fb, sizeof(Cube)), 0) << k;
      }
    }
  }
}

// A word found through the view by text, then something that may change what its handle
// names or where its text lies: the lookups after it find what the walk finds.
TEST_F(MapFieldTest, TheLastFoundWordIsFoundAgainOnlyWhileItStands) {
  // 8 * 8 * 9 = 576 distinct words, 64 of two syllables and 512 of three; "kano" is one of them.
  std::vector<std::string> words;
  for (const char* a : {"ka", "no", "ri", "su", "te", "mo", "ha", "ze"})
    for (const char* b : {"ka", "no", "ri", "su", "te", "mo", "ha", "ze"})
      for (const char* c : {"", "ka", "no", "ri", "su", "te", "mo", "ha", "ze"})
        words.push_back(std::string(a) + b + c);
  struct Case {
    const char* what;
    std::function<void(int64_t m, int64_t found)> between;
  } cases[] = {
      {"nothing", [](int64_t, int64_t) {}},
      {"a collection", [](int64_t, int64_t) { str_gc(); }},
      {"the pool rewound below the word and another text stored",
       [](int64_t, int64_t found) {
         // Cutting the count at the word's own index drops its handle and all later ones, and the
         // pool pointer returns to just past the previous text and its end byte. The next text
         // stored then takes over that index, so the same handle names "zzzz".
         str_count = str_index(found);
         str_pool_ptr = str_count == 0 ? 0 : str_offsets[str_count - 1] + str_lengths[str_count - 1] + 1;
         str_new_cstr("zzzz");
       }},
      {"its key cell overwritten",
       [](int64_t m, int64_t found) {
         const Cube* v = map_ref::map_lookup(m, int_to_cube(found));
         ASSERT_NE(v, nullptr);
         // The lookup returns the value cell; the key cell is the one above it.
         cell_write(v - memory + 1, int_to_cube(str_new_cstr("qqqq")));
       }},
      {"new words stored",
       [](int64_t m, int64_t) {
         for (const char* w : {"xaxa", "xoxo", "xixi"})
           map_store(m, int_to_cube(str_new_cstr(w)), int_to_cube(1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);
    heap_ptr = HEAP_TOP_INIT;
    // The pool restarts only after the indexes are dropped, since handles from the previous case
    // will soon name other texts.
    str_count = str_protect_count = 0;
    str_pool_ptr = 0;
    const int64_t m = map_block_new();
    for (size_t k = 0; k < words.size(); ++k)
      map_store(m, int_to_cube(str_new_cstr(words[k].c_str())), int_to_cube(k));
    // Every lookup makes a new handle, so it can match a key cell only by text, which is what
    // earns the view by text.
    for (int round = 0; round < 20 && !map_text_indexed(m); ++round)
      for (const std::string& w : words) map_lookup(m, int_to_cube(str_new_cstr(w.c_str())));
    ASSERT_TRUE(map_text_indexed(m));
    const int64_t found = str_new_cstr("kano");
    // This lookup makes the word the last one found, the state that the step in between may
    // invalidate.
    ASSERT_NE(map_lookup(m, int_to_cube(found)), nullptr);
    c.between(m, found);
    const Cube key = int_to_cube(found);
    EXPECT_EQ(map_lookup(m, key), map_ref::map_lookup(m, key));
    // A fresh handle of the same text must agree with the walk as well, whatever became of the old
    // handle.
    const int64_t again = str_new_cstr("kano");
    EXPECT_EQ(map_lookup(m, int_to_cube(again)), map_ref::map_lookup(m, int_to_cube(again)));
    // A store by the same handle goes where the walk's would.
    const Cube* before = map_ref::map_lookup(m, key);
    ASSERT_TRUE(map_store(m, key, int_to_cube(-5)));
    const Cube* after = map_ref::map_lookup(m, key);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(cube_to_int(*after), -5);
    // If the walk found the key before the store, the value must be replaced in that same cell. If
    // not, the store adds a key and there is no earlier cell to compare.
    if (before) {
      EXPECT_EQ(after, before);
    }
  }
}

}  // namespace
