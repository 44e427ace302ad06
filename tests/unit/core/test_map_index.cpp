// The index that large maps get must answer exactly as the walk over their cells: two maps
// receive the same operations, one through the public functions (indexed once it is large)
// and one through the plain reference walk, and must stay equal cell for cell, also when
// their cells are overwritten as a program can overwrite them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/maps.h"
#include "core/strpool.h"

namespace {

class MapIndexTest : public testing::Test {
 protected:
  void SetUp() override {
    mem_init();
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);  // no index of an earlier test survives
    mem_count = BUMP_BASE;
    heap_ptr = HEAP_TOP_INIT;
    for (const char* s : {"abc", "dbc", "abcd", ""}) strings.push_back(str_new_cstr(s));
  }
  void TearDown() override {
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);
    heap_ptr = HEAP_TOP_INIT;
  }

  Cube random_key(int64_t spread) {
    switch (rng() % 16) {
      case 0:
        return int_to_cube(0);
      case 1:
        return int_to_cube(MAP_ZERO_KEY);
      case 2:
        return int_to_cube(strings[rng() % strings.size()]);
      case 3: {  // bytes outside -1..1: the walk compares its integer, the index must not answer
        Cube c = int_to_cube(static_cast<int64_t>(rng() % spread));
        c.t[rng() % VALUE_TRITS] = static_cast<int8_t>(2 + rng() % 3);
        return c;
      }
      case 4: {  // a float header on an integer's trits hashes and compares as the integer
        Cube c = int_to_cube(static_cast<int64_t>(rng() % spread));
        c.t[HDR_TYPE] = 1;
        return c;
      }
      default:
        return int_to_cube(static_cast<int64_t>(rng() % spread) - spread / 8);
    }
  }

  // The blocks of the chain from m (at most a few hundred).
  static std::vector<int64_t> chain(int64_t m) {
    std::vector<int64_t> blocks;
    for (int64_t b = m; b != 0 && blocks.size() < 400; b = map_chain_next(b)) blocks.push_back(b);
    return blocks;
  }

  // Both maps hold the same keys and values in the same slots and chain the same way.
  static void expect_same_maps(int64_t a, int64_t b, const char* where) {
    std::vector<int64_t> ca = chain(a), cb = chain(b);
    ASSERT_EQ(ca.size(), cb.size()) << where;
    for (size_t k = 0; k < ca.size(); ++k)
      for (int64_t j = 0; j < MAP_LINK_OFFSET; ++j)
        ASSERT_EQ(memcmp(&memory[ca[k] - j], &memory[cb[k] - j], sizeof(Cube)), 0)
            << where << ": block " << k << " cell " << j;
  }

  // Writes c into cell j below the address of block k of both chains, as a STORE would.
  static void scribble_both(int64_t a, int64_t b, size_t k, int64_t j, const Cube& c) {
    std::vector<int64_t> ca = chain(a), cb = chain(b);
    if (k >= ca.size() || k >= cb.size()) return;
    cell_write(ca[k] - j, c);
    cell_write(cb[k] - j, c);
  }

  // Runs rounds of random operations on a (public functions) and b (reference walk).
  void drive(int64_t a, int64_t b, int rounds, int64_t spread, bool scribbles) {
    bool indexed = false;
    for (int i = 0; i < rounds; ++i) {
      Cube key = random_key(spread), value = int_to_cube(i);
      const Cube* fa = map_lookup(a, key);
      const Cube* fb = map_ref::map_lookup(b, key);
      ASSERT_EQ(fa == nullptr, fb == nullptr) << "round " << i;
      if (fa) {
        ASSERT_EQ(memcmp(fa, fb, sizeof(Cube)), 0) << "round " << i;
      }
      if (rng() % 3 != 0) {
        ASSERT_EQ(map_store(a, key, value), map_ref::map_store(b, key, value)) << "round " << i;
      }
      indexed |= map_indexed(a);
      if (scribbles && i % 97 == 96) {
        size_t blocks = chain(a).size();
        for (int n = 0; n < 6; ++n) {
          int64_t slot = static_cast<int64_t>(rng() % MAP_SLOTS);
          Cube c = rng() % 2 ? int_to_cube(0) : random_key(spread);
          scribble_both(a, b, rng() % blocks, 2 * slot + (rng() % 5 == 0 ? 1 : 0), c);
        }
        if (rng() % 4 == 0) scribble_both(a, b, rng() % blocks, MAP_LINK_OFFSET, int_to_cube(0));
      }
      if (i % 500 == 499) expect_same_maps(a, b, "periodic");
    }
    expect_same_maps(a, b, "end");
    EXPECT_TRUE(indexed) << "the map never grew an index";
  }

  // Looks up the keys 1..n until the walks have cost enough for an index.
  static void look_up_until_indexed(int64_t m, int n) {
    for (int round = 0; round < 50 && !map_indexed(m); ++round)
      for (int k = 1; k <= n; ++k) map_lookup(m, int_to_cube(k));
  }

  std::mt19937_64 rng{20261219};
  std::vector<int64_t> strings;
};

// Dense small keys that fill many blocks, then sparse ones that probe far; with and without
// cells overwritten behind the maps' backs.
TEST_F(MapIndexTest, AgreesWithTheWalk) {
  struct Case {
    int rounds;
    int64_t spread;
    bool scribbles;
  } cases[] = {{6000, 4000, false}, {6000, 4000, true}, {4000, 1 << 30, true}, {3000, 900, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rounds << " rounds over " << c.spread
                                    << (c.scribbles ? ", scribbled" : ""));
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);
    heap_ptr = HEAP_TOP_INIT;
    int64_t a = map_block_new(), b = map_block_new();
    drive(a, b, c.rounds, c.spread, c.scribbles);
  }
}

// Keys stored in order, 0 first, are indexed by key; far and negative keys that come later
// move the index to a hash. The index must find every key in the cell where the walk over
// the same cells finds it, before and after the move: at the table's edges, where it widens,
// and on a stride through the rest.
TEST_F(MapIndexTest, KeysInOrderThenScatteredAgreeWithTheWalk) {
  constexpr int64_t N = 8192;  // widens the table by key past its free size, to its last slot
  int64_t m = map_block_new();
  std::vector<int64_t> keys = {MAP_ZERO_KEY};
  for (int64_t k = 0; k <= 16; ++k) keys.push_back(k);
  for (int64_t p = 32; p <= N; p *= 2)
    for (int64_t d : {-1, 0, 1}) keys.push_back(p + d);
  for (int64_t k = 0; k < N; k += 37) keys.push_back(k);
  auto expect_as_walk = [&](const char* where) {
    for (int64_t k : keys) {
      const Cube* found = map_lookup(m, int_to_cube(k));
      ASSERT_EQ(found, map_ref::map_lookup(m, int_to_cube(k))) << where << ": key " << k;
      if (found && k >= 0 && k < N) {
        ASSERT_EQ(cube_to_int(*found), 3 * k) << where << ": key " << k;
      }
    }
  };
  for (int64_t k = 0; k < N; ++k) ASSERT_TRUE(map_store(m, int_to_cube(k), int_to_cube(3 * k)));
  look_up_until_indexed(m, 100);
  ASSERT_TRUE(map_indexed(m));
  expect_as_walk("in order");
  for (int64_t k : {int64_t{0}, int64_t{1023}, int64_t{1024}, N - 1}) {  // stored again: same cell
    const Cube* before = map_lookup(m, int_to_cube(k));
    ASSERT_TRUE(map_store(m, int_to_cube(k), int_to_cube(3 * k)));
    ASSERT_EQ(map_lookup(m, int_to_cube(k)), before) << k;
  }
  expect_as_walk("stored again");
  for (int64_t k : {int64_t{-5}, int64_t{1} << 33, -(int64_t{1} << 20), 3 * N, CUBE_INT_MAX - 1}) {
    ASSERT_TRUE(map_store(m, int_to_cube(k), int_to_cube(k)));
    keys.push_back(k);
  }
  ASSERT_TRUE(map_indexed(m));
  expect_as_walk("scattered");
}

// Keys that differ only in their last digits share few home slots, so every walk of a map of
// a few hundred of them probes a few dozen slots, none a long way: the many such walks earn
// the map its views all the same, and they answer as the walk does.
TEST_F(MapIndexTest, ManyWalksOfAFewDozenProbesEarnAnIndex) {
  const int64_t m = map_block_new();
  std::vector<int64_t> keys;
  for (int k = 0; k < 400; ++k) keys.push_back(str_new_cstr(("acct" + std::to_string(k)).c_str()));
  for (int k = 0; k < 400; ++k) ASSERT_TRUE(map_store(m, int_to_cube(keys[k]), int_to_cube(k)));
  for (int round = 0; round < 4; ++round)
    for (int64_t key : keys) map_lookup(m, int_to_cube(key));
  EXPECT_TRUE(map_text_indexed(m));
  for (int k = 0; k < 400; k += 7) {
    const Cube key = int_to_cube(str_new_cstr(("acct" + std::to_string(k)).c_str()));
    const Cube* found = map_lookup(m, key);
    ASSERT_EQ(found, map_ref::map_lookup(m, key)) << k;
    ASSERT_NE(found, nullptr) << k;
    EXPECT_EQ(cube_to_int(*found), k);
  }
}

// A map filled to thousands of keys answers from its index; a STORE into a key cell or a
// link is seen by the next lookup.
TEST_F(MapIndexTest, WritesIntoKeyAndLinkCellsAreSeen) {
  int64_t m = map_block_new();
  for (int k = 1; k <= 2000; ++k) map_store(m, int_to_cube(k), int_to_cube(10 * k));
  for (int k = 1; k <= 2000; ++k) ASSERT_NE(map_lookup(m, int_to_cube(k)), nullptr) << k;
  ASSERT_TRUE(map_indexed(m));

  // A value cell written directly leaves the index in place.
  const Cube* seven = map_lookup(m, int_to_cube(7));
  *mem_at(static_cast<int32_t>(seven - memory)) = int_to_cube(-7);
  EXPECT_TRUE(map_indexed(m));
  EXPECT_EQ(cube_to_int(*map_lookup(m, int_to_cube(7))), -7);

  const Cube* five = map_lookup(m, int_to_cube(5));
  int64_t five_cell = five - memory + 1;
  *mem_at(static_cast<int32_t>(five_cell)) = int_to_cube(0);  // the key cell of 5 emptied
  EXPECT_EQ(map_lookup(m, int_to_cube(5)), map_ref::map_lookup(m, int_to_cube(5)));
  EXPECT_EQ(map_lookup(m, int_to_cube(5)), nullptr);

  look_up_until_indexed(m, 2000);
  ASSERT_TRUE(map_indexed(m));
  cell_write(m - MAP_LINK_OFFSET, int_to_cube(0));  // the chain cut after the first block
  EXPECT_EQ(map_lookup(m, int_to_cube(1500)), nullptr);
  EXPECT_EQ(map_lookup(m, int_to_cube(1500)), map_ref::map_lookup(m, int_to_cube(1500)));
}

// A key cell past an empty slot of its probe sequence (written behind the map's back) is out
// of the walk's sight until a new key fills that slot; the index must then see it as well.
TEST_F(MapIndexTest, AKeyPastAFilledGapComesIntoView) {
  int64_t m = map_block_new();
  for (int k = 1; k <= 2000; ++k) map_store(m, int_to_cube(k), int_to_cube(k));
  const int64_t open = chain(m).back();
  auto empty = [&](int s) { return cube_to_int(memory[open - 2 * s]) == 0; };
  // A new key of the table by key whose home slot in the open block is empty.
  int64_t j = 2001;
  while (j < 2048 && !empty(trit_hash_cube(int_to_cube(j)))) ++j;
  ASSERT_LT(j, 2048);
  const int h = trit_hash_cube(int_to_cube(j));
  int s = (h + 1) % MAP_SLOTS;
  while (!empty(s)) s = (s + 1) % MAP_SLOTS;
  int64_t hidden = 10000000;
  while (trit_hash_cube(int_to_cube(hidden)) != h) ++hidden;
  cell_write(open - 2 * s, int_to_cube(hidden));
  cell_write(open - 2 * s - 1, int_to_cube(77));
  ASSERT_EQ(map_ref::map_lookup(m, int_to_cube(hidden)), nullptr);

  look_up_until_indexed(m, 2000);
  ASSERT_TRUE(map_indexed(m));
  EXPECT_TRUE(map_store_indexed(m, j, 5, memory, memory));
  const Cube* seen = map_ref::map_lookup(m, int_to_cube(hidden));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(map_lookup(m, int_to_cube(hidden)), seen);
}

// A new block laid over an indexed map's cells (a heap reused after a program moved its
// top) empties its key cells: the next lookup must see that.
TEST_F(MapIndexTest, ANewBlockOverTheKeyCellsIsSeen) {
  int64_t m = map_block_new();
  for (int k = 1; k <= 2000; ++k) map_store(m, int_to_cube(k), int_to_cube(10 * k));
  look_up_until_indexed(m, 2000);
  ASSERT_TRUE(map_indexed(m));
  heap_ptr = HEAP_TOP_INIT;
  ASSERT_EQ(map_block_new(), m);
  for (int k : {1, 700, 2000}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(map_lookup(m, int_to_cube(k)), map_ref::map_lookup(m, int_to_cube(k)));
  }
  for (int64_t a = m - MAP_LINK_OFFSET; a <= m; ++a) ASSERT_EQ(cube_to_int(memory[a]), 0) << a;
}

// The index answers alone only away from the caller's cells, and leaves growing to the walk.
TEST_F(MapIndexTest, AnswersAloneAwayFromTheCallersCells) {
  int64_t m = map_block_new();
  for (int k = 1; k <= 2000; ++k) map_store(m, int_to_cube(k), int_to_cube(10 * k));
  look_up_until_indexed(m, 2000);
  ASSERT_TRUE(map_indexed(m));
  const Cube* seven = map_lookup(m, int_to_cube(7));
  const Cube* found = nullptr;
  EXPECT_TRUE(map_lookup_indexed(m, 7, found, memory, memory + 5000));
  EXPECT_EQ(found, seven);
  EXPECT_FALSE(map_lookup_indexed(m, 7, found, seven, seven));
  EXPECT_TRUE(map_lookup_indexed(m, 123456, found, seven, seven));  // absent: no cell read
  EXPECT_EQ(found, nullptr);

  EXPECT_FALSE(map_store_indexed(m, 7, 1, seven + 1, seven + 1));  // the key cell
  EXPECT_EQ(cube_to_int(*seven), 70);
  EXPECT_TRUE(map_store_indexed(m, 7, 1, seven + 2, seven + 9));
  EXPECT_EQ(cube_to_int(*seven), 1);
  // So is a new key: refused while its cells lie among the caller's, memory left as it was.
  EXPECT_FALSE(map_store_indexed(m, 2001, 5, memory, memory + MEM_MAX - 1));
  EXPECT_EQ(map_ref::map_lookup(m, int_to_cube(2001)), nullptr);
  EXPECT_TRUE(map_store_indexed(m, 2001, 5, memory, memory));
  const Cube* put = map_ref::map_lookup(m, int_to_cube(2001));
  ASSERT_NE(put, nullptr);
  EXPECT_EQ(cube_to_int(*put), 5);

  // New keys until the last block is full: the next one needs a block and is refused.
  int64_t key = 3000;
  while (map_store_indexed(m, key, key, memory, memory)) ++key;
  EXPECT_EQ(map_lookup(m, int_to_cube(key)), nullptr);
  EXPECT_EQ((2001 + key - 3000) % MAP_SLOTS, 0) << "refused before the blocks were full";
  ASSERT_TRUE(map_store(m, int_to_cube(key), int_to_cube(key)));
  for (int64_t k : {int64_t{1}, int64_t{2999}, key - 1, key}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(map_lookup(m, int_to_cube(k)), map_ref::map_lookup(m, int_to_cube(k)));
  }
  // A string handle compares by text: the index does not answer for it.
  EXPECT_FALSE(map_lookup_indexed(m, strings[0], found, memory, memory));
}

// New keys the index puts alone land where the walk looks for them: in the first empty
// slot from their hash, for keys on both sides of sixteen trits' edges and negative ones.
TEST_F(MapIndexTest, KeysTheIndexPutsAreFoundByTheWalk) {
  int64_t m = map_block_new();
  for (int k = 1; k <= 2000; ++k) map_store(m, int_to_cube(k), int_to_cube(k));
  look_up_until_indexed(m, 2000);
  ASSERT_TRUE(map_indexed(m));
  std::vector<int64_t> keys = {0,
                               -1,
                               -2000,
                               6560,
                               6561,
                               -6561,
                               SIXTEEN_TRITS_MAX,
                               -SIXTEEN_TRITS_MAX,
                               SIXTEEN_TRITS_MAX + 1,
                               -SIXTEEN_TRITS_MAX - 1,
                               CUBE_INT_MAX / 5};
  for (int64_t k = 2001; k < 2400; ++k) keys.push_back(k * 7919 % 43046721 - 21523360);
  size_t alone = 0;
  for (int64_t key : keys) {
    SCOPED_TRACE(key);
    // A key that needs a new block goes through the walk, which hangs it.
    if (map_store_indexed(m, key, key / 3 + 1, memory, memory))
      ++alone;
    else
      ASSERT_TRUE(map_store(m, int_to_cube(key), int_to_cube(key / 3 + 1)));
    ASSERT_TRUE(map_indexed(m));
    const Cube* found = map_ref::map_lookup(m, int_to_cube(key));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(cube_to_int(*found), key / 3 + 1);
  }
  EXPECT_GT(alone, keys.size() - 3);
}

// The collector renumbers a string key's handle in its key cell: the old number is then a
// plain integer that the map no longer holds.
TEST_F(MapIndexTest, CollectorRewritesAreSeen) {
  int64_t m = map_block_new();
  for (int k = 1; k <= 2000; ++k) map_store(m, int_to_cube(k), int_to_cube(k));
  for (int n = 0; n < 50; ++n) str_new_cstr("garbage");
  int64_t text = str_new_cstr("key text");
  map_store(m, int_to_cube(text), int_to_cube(42));
  look_up_until_indexed(m, 2000);
  ASSERT_TRUE(map_indexed(m));
  str_gc();
  ASSERT_FALSE(str_is_handle(text)) << "the collector kept the old handle valid";
  EXPECT_EQ(map_lookup(m, int_to_cube(text)), nullptr);
  EXPECT_EQ(map_ref::map_lookup(m, int_to_cube(text)), nullptr);
}

// Words of two to four syllables, as a word count makes them: those of one length share
// few six-trit hashes, so their walks probe long runs of one another.
std::vector<std::string> syllable_words(size_t n) {
  static const char* syllables[] = {"ka", "no", "ri", "su", "te", "mo", "ha", "ze"};
  std::vector<std::string> words;
  for (int len = 2; len <= 4 && words.size() < n; ++len) {
    int total = 1;
    for (int k = 0; k < len; ++k) total *= 8;
    for (int w = 0; w < total && words.size() < n; ++w) {
      std::string word;
      for (int k = 0, d = w; k < len; ++k, d /= 8) word += syllables[d % 8];
      words.push_back(word);
    }
  }
  return words;
}

// Keys made afresh from words at every access (each a new handle of an old text), stored,
// replaced and looked up in a map through the public functions and in its twin through the
// reference walk; between them key cells written behind the maps' backs, collections that
// renumber the handles in the key cells, and a rewound pool whose indices come back with
// other texts.
TEST_F(MapIndexTest, StringKeysAgreeWithTheWalk) {
  struct Case {
    size_t words;
    int rounds;
    bool scribbles, collections, rewinds;
  } cases[] = {
      {576, 8000, false, false, false},   // one block, long probe runs
      {1500, 9000, false, false, false},  // a chain of blocks
      {576, 8000, true, false, false},   {576, 8000, false, true, false},
      {576, 8000, false, false, true},   {1500, 9000, true, true, true},
  };
  const int32_t mark = str_count;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.words << " words, " << c.rounds << " rounds"
                                    << (c.scribbles ? ", scribbled" : "")
                                    << (c.collections ? ", collected" : "")
                                    << (c.rewinds ? ", rewound" : ""));
    mem_note_write_range(0, MEM_CELL_LIMIT - 1);
    heap_ptr = HEAP_TOP_INIT;
    const std::vector<std::string> words = syllable_words(c.words);
    auto word_key = [&] {
      const std::string& w = words[rng() % words.size()];
      return int_to_cube(str_new(w.data(), static_cast<int64_t>(w.size())));
    };
    int64_t a = map_block_new(), b = map_block_new();
    bool texted = false;
    for (int i = 0; i < c.rounds; ++i) {
      // Now and then an integer key: one that looks like a handle and one past the handles.
      Cube key = i % 29 == 0 ? int_to_cube(STR_HANDLE_BASE + (i % 58 == 0 ? 1 : str_count + 3)) : word_key();
      const Cube* fa = map_lookup(a, key);
      const Cube* fb = map_ref::map_lookup(b, key);
      ASSERT_EQ(fa == nullptr, fb == nullptr) << "round " << i;
      if (fa) {
        ASSERT_EQ(memcmp(fa, fb, sizeof(Cube)), 0) << "round " << i;
      }
      if (rng() % 3 != 0) {
        ASSERT_EQ(map_store(a, key, int_to_cube(i)), map_ref::map_store(b, key, int_to_cube(i)));
      }
      texted |= map_text_indexed(a);
      if (c.scribbles && i % 211 == 210) {
        size_t blocks = chain(a).size();
        for (int n = 0; n < 4; ++n) {
          const Cube cells[] = {word_key(), int_to_cube(0), int_to_cube(STR_HANDLE_BASE + str_count + 2),
                                int_to_cube(static_cast<int64_t>(rng() % 1000))};
          scribble_both(a, b, rng() % blocks, 2 * static_cast<int64_t>(rng() % MAP_SLOTS), cells[rng() % 4]);
        }
      }
      if (c.collections && i % 1500 == 1499) str_gc();
      if (c.rewinds && i % 1700 == 1699) {  // as the pool's rewind does
        const int32_t to = mark + static_cast<int32_t>(rng() % static_cast<uint32_t>(str_count - mark + 1));
        str_count = to;
        str_pool_ptr = to == 0 ? 0 : str_offsets[to - 1] + str_lengths[to - 1] + 1;
      }
      if (i % 1000 == 999) expect_same_maps(a, b, "periodic");
    }
    expect_same_maps(a, b, "end");
    EXPECT_TRUE(texted) << "string keys never found by their text";
  }
}

// A view by text, built, then its key handles rewound out of the pool and their indices
// stored again with other texts: a lookup of the old texts and of the new ones finds what
// the walk finds.
TEST_F(MapIndexTest, RewoundHandlesInKeyCellsAreSeen) {
  int64_t m = map_block_new();
  const int32_t mark = str_count;
  const std::vector<std::string> words = syllable_words(576);
  for (size_t k = 0; k < words.size(); ++k)
    map_store(m, int_to_cube(str_new_cstr(words[k].c_str())), int_to_cube(k));
  for (int round = 0; round < 20 && !map_text_indexed(m); ++round)
    for (const std::string& w : words) map_lookup(m, int_to_cube(str_new_cstr(w.c_str())));
  ASSERT_TRUE(map_text_indexed(m));
  struct Case {
    const char* what;
    int32_t stored_again;  // strings stored after the rewind
  } cases[] = {{"rewound", 0}, {"rewound and stored again", 576}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    str_count = mark;
    str_pool_ptr = str_offsets[mark - 1] + str_lengths[mark - 1] + 1;
    for (int32_t n = 0; n < c.stored_again; ++n) str_new_cstr(words[words.size() - 1 - n].c_str());
    for (size_t k = 0; k < words.size(); ++k) {
      SCOPED_TRACE(words[k]);
      const Cube key = int_to_cube(str_new_cstr(words[k].c_str()));
      ASSERT_EQ(map_lookup(m, key), map_ref::map_lookup(m, key));
    }
  }
}

// A text in two key cells: the first block's cell shadows the second block's, until the pool
// is rewound below the first one's handle. The walk then finds the second; so must a lookup
// through the index, which learned the first.
TEST_F(MapIndexTest, ARewoundHandleUncoversTheSameTextFurtherOn) {
  const int64_t older = str_new_cstr("kano");
  const int32_t mark = str_count;
  const int64_t newer = str_new_cstr("kano");
  int64_t m = map_block_new();
  ASSERT_TRUE(map_store(m, int_to_cube(newer), int_to_cube(1)));
  for (int k = 1; k < MAP_SLOTS; ++k) ASSERT_TRUE(map_store(m, int_to_cube(k), int_to_cube(k)));
  ASSERT_TRUE(map_store(m, int_to_cube(MAP_SLOTS), int_to_cube(0)));  // hangs a second block
  const std::vector<int64_t> blocks = chain(m);
  ASSERT_EQ(blocks.size(), 2u);
  const int64_t shadowed = blocks[1] - 2 * trit_hash_str("kano", 4);
  ASSERT_EQ(cube_to_int(memory[shadowed]), 0);
  cell_write(shadowed, int_to_cube(older));
  cell_write(shadowed - 1, int_to_cube(2));
  look_up_until_indexed(m, 3 * MAP_SLOTS);
  for (int round = 0; round < 20 && !map_text_indexed(m); ++round)
    for (int k = 0; k < 200; ++k) map_lookup(m, int_to_cube(newer));
  ASSERT_TRUE(map_text_indexed(m));
  ASSERT_EQ(cube_to_int(*map_lookup(m, int_to_cube(older))), 1);
  str_count = mark;  // as the pool's rewind leaves it, nothing stored since
  str_pool_ptr = str_offsets[mark - 1] + str_lengths[mark - 1] + 1;
  const Cube* walked = map_ref::map_lookup(m, int_to_cube(older));
  ASSERT_EQ(walked, &memory[shadowed - 1]);
  EXPECT_EQ(map_lookup(m, int_to_cube(older)), walked);
}

}  // namespace
