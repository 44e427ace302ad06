#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/maps.h"
#include "core/strpool.h"

namespace {

class Maps : public testing::Test {
 protected:
  void SetUp() override {
    mem_init();
    mem_count = BUMP_BASE;
    heap_ptr = HEAP_TOP_INIT;
  }
  void TearDown() override { heap_ptr = HEAP_TOP_INIT; }

  static int64_t text(const std::string& s) { return str_new(s.data(), static_cast<int64_t>(s.size())); }
  static Cube I(int64_t v) { return int_to_cube(v); }
  static int64_t get(int64_t m, int64_t key) {
    const Cube* v = map_lookup(m, I(key));
    return v ? cube_to_int(*v) : -999;
  }
  static int64_t key_cell(int64_t block, int slot) { return block - 2 * slot; }
};

TEST(TritHash, KnownValues) {
  struct Case {
    std::string bytes;
    int hash;
  } cases[] = {
      {"abc", 358},
      {"", 364},
      {"dbc", 358},                   // the same residues modulo 3 as abc
      {std::string("\xff", 1), 363},  // bytes count unsigned: 255 mod 3 = 0 gives trit -1
      {"bbbbbbb", 726},               // the seventh byte folds onto the first trit: 1 + 1 = -1
  };
  for (const Case& c : cases)
    EXPECT_EQ(trit_hash_str(c.bytes.data(), static_cast<int64_t>(c.bytes.size())), c.hash) << c.bytes;
}

TEST(TritHash, CubeIgnoresHeaderAndFoldsTritsBySix) {
  EXPECT_EQ(trit_hash_cube(int_to_cube(0)), 364);
  EXPECT_EQ(trit_hash_cube(int_to_cube(1)), 365);
  EXPECT_EQ(trit_hash_cube(int_to_cube(729)), 365);      // trit 6 lands on accumulator 0
  EXPECT_EQ(trit_hash_cube(int_to_cube(1 + 729)), 363);  // 1 + 1 is -1 balanced
  EXPECT_EQ(trit_hash_cube(int_to_cube(CUBE_INT_MAX)), 728);
  Cube f = int_to_cube(12345);
  f.t[HDR_TYPE] = VT_TFLOAT;
  f.t[HDR_LAYER] = LAYER_FLOAT_MARK;
  EXPECT_EQ(trit_hash_cube(f), trit_hash_cube(int_to_cube(12345)));
}

// Cells written byte by byte can hold any trit byte; the hash folds them modulo 3.
TEST(TritHash, CubeBytesOutsideTritRange) {
  struct Case {
    int8_t t0, t6;
    int hash;
  } cases[] = {{5, 0, 363}, {-4, 0, 363}, {3, 0, 364}, {2, 2, 365}, {127, -128, 363}, {1, 1, 363}};
  for (const Case& c : cases) {
    Cube k = int_to_cube(0);
    k.t[0] = c.t0;
    k.t[6] = c.t6;
    EXPECT_EQ(trit_hash_cube(k), c.hash) << int(c.t0) << " " << int(c.t6);
  }
}

// The hash as defined, one trit at a time, against the one in use over random cubes of
// valid trits and of any bytes.
TEST(TritHash, CubeAgreesWithTritByTritFolding) {
  std::mt19937_64 rng(729);
  for (int n = 0; n < 40000; ++n) {
    Cube c = int_to_cube(static_cast<int64_t>(rng() % (2 * CUBE_INT_MAX + 1)) - CUBE_INT_MAX);
    if (n % 2) c.t[rng() % VALUE_TRITS] = static_cast<int8_t>(rng());
    int a[6] = {};
    for (int i = 0; i < VALUE_TRITS; ++i) {
      int r = ((a[i % 6] + c.t[i]) % 3 + 3) % 3;
      a[i % 6] = r == 2 ? -1 : r;
    }
    int want = a[0] + 3 * a[1] + 9 * a[2] + 27 * a[3] + 81 * a[4] + 243 * a[5] + 364;
    ASSERT_EQ(trit_hash_cube(c), want) << n;
  }
}

// The machine code's home slot of a sixteen-trit key, from the tables of its two digits,
// against the hash of its cube: every low digit with a few high ones and the other way.
TEST(TritHash, DigitTablesGiveTheHashOfSixteenTritKeys) {
  auto check = [](int64_t u0, int64_t u1) {
    const int64_t key = u0 + OCTET_VALUES * u1 - SIXTEEN_TRITS_MAX;
    ASSERT_EQ(map_hash_digits.slot[map_hash_digits.low[u0] + map_hash_digits.high[u1]],
              trit_hash_cube(int_to_cube(key)))
        << key;
  };
  for (int64_t u = 0; u < OCTET_VALUES; ++u)
    for (int64_t other : {int64_t{0}, OCTET_MAX, OCTET_VALUES - 1, u * 7 % OCTET_VALUES}) {
      check(u, other);
      check(other, u);
    }
}

TEST_F(Maps, NewBlockIsZeroedBelowTheOldHeapPointer) {
  const int32_t old = heap_ptr;
  mem_note_write_range(old - MAP_BLOCK_CELLS, old);
  for (int64_t a = old - MAP_BLOCK_CELLS; a <= old; ++a) memory[a] = int_to_cube(77);
  int64_t b = map_block_new();
  EXPECT_EQ(b, old);
  EXPECT_EQ(heap_ptr, old - MAP_BLOCK_CELLS);
  for (int64_t a = old - MAP_LINK_OFFSET; a <= old; ++a) {
    ASSERT_EQ(cube_to_int(memory[a]), 0) << a;
    ASSERT_EQ(memory[a].t[HDR_TYPE], VT_NUMBER) << a;
    ASSERT_EQ(memory[a].t[HDR_KIND], KIND_DATA) << a;
  }
  EXPECT_EQ(cube_to_int(memory[heap_ptr]), 77);  // the cell at the new heap_ptr is not the block's
}

TEST_F(Maps, NewBlockRefusedWhenHeapMeetsBumpRegion) {
  heap_ptr = mem_count + MAP_BLOCK_CELLS - 1;
  const int32_t before = heap_ptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(map_block_new(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[MAP] 힙 부족! heap=" + std::to_string(before) + " mem=" + std::to_string(mem_count) + "\n");
  EXPECT_EQ(heap_ptr, before);
  testing::internal::CaptureStderr();
  EXPECT_EQ(map_block_new(), 0);  // reported once while the heap stays full
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  heap_ptr = mem_count + MAP_BLOCK_CELLS;
  EXPECT_EQ(map_block_new(), mem_count + MAP_BLOCK_CELLS);
  EXPECT_EQ(heap_ptr, mem_count);
  testing::internal::CaptureStderr();
  EXPECT_EQ(map_block_new(), 0);  // and again once a block could be taken
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[MAP] 힙 부족! heap=" + std::to_string(heap_ptr) + " mem=" + std::to_string(mem_count) + "\n");
}

TEST_F(Maps, ChainNextAcceptsOnlyLinksIntoMemory) {
  const int64_t b = 500000;
  struct Case {
    int64_t block;
    int64_t link;
    int64_t next;
  } cases[] = {
      {b, 123456, 123456},           {b, 0, 0},     {b, -5, 0}, {b, MEM_MAX, 0},
      {b, MEM_MAX - 1, MEM_MAX - 1}, {1457, 99, 0},  // no link cell below address 0
  };
  for (const Case& c : cases) {
    if (c.block >= MAP_LINK_OFFSET) cell_write(c.block - MAP_LINK_OFFSET, int_to_cube(c.link));
    EXPECT_EQ(map_chain_next(c.block), c.next) << c.block << " " << c.link;
  }
  EXPECT_EQ(map_chain_next(static_cast<int64_t>(MEM_MAX) + MAP_LINK_OFFSET), 0);
}

TEST_F(Maps, StoreReplacesAndKeepsWholeValueCube) {
  int64_t m = map_block_new();
  struct Case {
    int64_t key, value;
  } cases[] = {{5, 50}, {-5, -50}, {CUBE_INT_MAX - 1, 1}, {-CUBE_INT_MAX, 2}, {5, 51}};
  for (const Case& c : cases) ASSERT_TRUE(map_store(m, I(c.key), I(c.value)));
  EXPECT_EQ(get(m, 5), 51);
  EXPECT_EQ(get(m, -5), -50);
  EXPECT_EQ(get(m, CUBE_INT_MAX - 1), 1);
  EXPECT_EQ(get(m, -CUBE_INT_MAX), 2);
  EXPECT_EQ(get(m, 6), -999);
  Cube cell = I(42);
  cell.t[HDR_TYPE] = VT_CELL;
  cell.t[HDR_LAYER] = LAYER_T;
  map_store(m, I(7), cell);
  const Cube* v = map_lookup(m, I(7));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(memcmp(v, &cell, sizeof cell), 0);
}

TEST_F(Maps, ZeroAndLargestKeyAreOneKey) {
  for (int64_t stored : {int64_t{0}, CUBE_INT_MAX}) {
    int64_t m = map_block_new();
    map_store(m, I(stored), I(11));
    EXPECT_EQ(get(m, 0), 11) << stored;
    EXPECT_EQ(get(m, CUBE_INT_MAX), 11) << stored;
    map_store(m, I(stored == 0 ? CUBE_INT_MAX : 0), I(12));
    EXPECT_EQ(get(m, 0), 12) << stored;
    // Kept once, under the stand-in, in the home slot of the key 0.
    EXPECT_EQ(cube_to_int(memory[key_cell(m, 364)]), MAP_ZERO_KEY);
    EXPECT_EQ(cube_to_int(memory[key_cell(m, 728)]), 0);
  }
}

TEST_F(Maps, CollidingKeysTakeConsecutiveProbeSlots) {
  int64_t m = map_block_new();
  map_store(m, I(1), I(10));     // hash 365
  map_store(m, I(729), I(20));   // hash 365 too
  map_store(m, I(1458), I(30));  // and again
  EXPECT_EQ(cube_to_int(memory[key_cell(m, 365)]), 1);
  EXPECT_EQ(cube_to_int(memory[key_cell(m, 366)]), 729);
  EXPECT_EQ(cube_to_int(memory[key_cell(m, 367)]), 1458);
  EXPECT_EQ(cube_to_int(memory[key_cell(m, 366) - 1]), 20);
  EXPECT_EQ(get(m, 729), 20);
  EXPECT_EQ(get(m, 1458), 30);
  EXPECT_EQ(get(m, 2187), -999);  // same hash, probe ends at the empty slot 368
}

TEST_F(Maps, ProbeWrapsFromLastSlotToFirst) {
  int64_t keys[3];
  int n = 0;
  for (int64_t v = 1; n < 3; ++v)
    if (trit_hash_cube(I(v)) == 727) keys[n++] = v;
  int64_t m = map_block_new();
  for (int i = 0; i < 3; ++i) map_store(m, I(keys[i]), I(100 + i));
  EXPECT_EQ(cube_to_int(memory[key_cell(m, 727)]), keys[0]);
  EXPECT_EQ(cube_to_int(memory[key_cell(m, 728)]), keys[1]);
  EXPECT_EQ(cube_to_int(memory[key_cell(m, 0)]), keys[2]);
  EXPECT_EQ(get(m, keys[2]), 102);
}

TEST_F(Maps, FullBlockGrowsIntoLinkedSecondBlock) {
  int64_t m = map_block_new();
  for (int64_t k = 1; k <= MAP_SLOTS; ++k) ASSERT_TRUE(map_store(m, I(k), I(-k)));
  EXPECT_EQ(map_chain_next(m), 0);
  const int32_t before = heap_ptr;
  ASSERT_TRUE(map_store(m, I(100000), I(7)));
  EXPECT_EQ(map_chain_next(m), before);
  EXPECT_EQ(heap_ptr, before - MAP_BLOCK_CELLS);
  const int h = trit_hash_cube(I(100000));
  EXPECT_EQ(cube_to_int(memory[before - 2 * h]), 100000);  // the home slot of the new block
  for (int64_t k = 1; k <= MAP_SLOTS; ++k) ASSERT_EQ(get(m, k), -k) << k;
  EXPECT_EQ(get(m, 100000), 7);
  ASSERT_TRUE(map_store(m, I(100000), I(8)));  // replaced in the second block
  EXPECT_EQ(get(m, 100000), 8);
  EXPECT_EQ(heap_ptr, before - MAP_BLOCK_CELLS);
}

TEST_F(Maps, StringKeysCompareByText) {
  int64_t m = map_block_new();
  int64_t abc = text("abc"), abc2 = text("abc"), dbc = text("dbc"), abcd = text("abcd");
  ASSERT_NE(abc, abc2);
  map_store(m, I(abc), I(1));
  EXPECT_EQ(get(m, abc2), 1);
  EXPECT_EQ(get(m, dbc), -999);  // same hash, different text
  map_store(m, I(dbc), I(2));
  map_store(m, I(abcd), I(3));
  EXPECT_EQ(get(m, abc), 1);
  EXPECT_EQ(get(m, dbc), 2);
  EXPECT_EQ(get(m, abcd), 3);
  map_store(m, I(abc2), I(4));  // replaces through the other handle
  EXPECT_EQ(get(m, abc), 4);
  EXPECT_EQ(cube_to_int(memory[key_cell(m, 358)]), abc);  // the key cell keeps the first handle
}

TEST_F(Maps, InvalidHandlesFindAndStoreNothing) {
  for (int64_t m : {int64_t{0}, int64_t{-1}, static_cast<int64_t>(MEM_MAX)}) {
    EXPECT_FALSE(map_store(m, I(1), I(1))) << m;
    EXPECT_EQ(map_lookup(m, I(1)), nullptr) << m;
  }
}

TEST_F(Maps, LoopingChainEnds) {
  int64_t m = map_block_new();
  cell_write(m - MAP_LINK_OFFSET, int_to_cube(m));  // the block links to itself
  EXPECT_EQ(map_lookup(m, I(5)), nullptr);
  EXPECT_TRUE(map_store(m, I(5), I(6)));
  EXPECT_EQ(get(m, 5), 6);
}

TEST_F(Maps, GrowFailureDropsKeyAndWarnsTwentyTimes) {
  int64_t m = map_block_new();
  for (int64_t k = 1; k <= MAP_SLOTS; ++k) map_store(m, I(k), I(k));
  heap_ptr = mem_count + 100;
  const std::string heap_msg =
      "[MAP] 힙 부족! heap=" + std::to_string(heap_ptr) + " mem=" + std::to_string(mem_count) + "\n";
  const std::string grow_msg = "[MAP] grow 실패(힙부족) — 키 drop (맵핸들=" + std::to_string(m) + ")\n";
  // The full heap is reported at the first refusal only.
  for (int i = 1; i <= 21; ++i) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(map_store(m, I(5000 + i), I(1)));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, (i == 1 ? heap_msg : "") + (i <= 20 ? grow_msg : "")) << i;
  }
  EXPECT_EQ(get(m, 5001), -999);
  EXPECT_TRUE(map_store(m, I(7), I(70)));  // a present key is still replaced
  EXPECT_EQ(get(m, 7), 70);
}

}  // namespace

namespace {

class MapHomes : public Maps {
 protected:
  // The slot the first key stored into an empty map lands in.
  int home_of(const Cube& key) {
    int64_t m = map_block_new();
    EXPECT_TRUE(map_store(m, key, I(1)));
    for (int s = 0; s < MAP_SLOTS; ++s)
      if (cube_to_int(memory[key_cell(m, s)]) != 0) return s;
    return -1;
  }
};

}  // namespace

// Maps are observable (the keys list in slot order), so a key's first probe stays the slot of
// its trit hash whatever form the key takes: integers of every width and sign, cubes with bytes
// outside one trit, and strings looked up again through the same handle.
TEST_F(MapHomes, KeysLandInTheirHashSlot) {
  std::vector<Cube> keys;
  for (int64_t v : {int64_t{1}, int64_t{-1}, int64_t{364}, SIXTEEN_TRITS_MAX, SIXTEEN_TRITS_MAX + 1,
                    int64_t{2147483647}, -int64_t{2147483647}, CUBE_INT_MAX - 1, -CUBE_INT_MAX})
    keys.push_back(I(v));
  Cube odd = I(5000);
  odd.t[3] = 3;
  keys.push_back(odd);
  Cube typed = I(77);
  typed.t[HDR_TYPE] = VT_CHAR;
  keys.push_back(typed);
  for (const Cube& k : keys) EXPECT_EQ(home_of(k), trit_hash_cube(k)) << cube_to_int(k);
  EXPECT_EQ(home_of(I(0)), 364);
  EXPECT_EQ(home_of(I(CUBE_INT_MAX)), 364);
  for (const std::string& s : {std::string("x"), std::string("abc"), std::string("\xEA\xB0\x80")}) {
    int64_t h = text(s);
    for (int again = 0; again < 2; ++again) EXPECT_EQ(home_of(I(h)), trit_hash_str(s.data(), s.size())) << s;
  }
}

// A string index freed and stored again holds another text: the hash remembered for the old
// one must not place the new one.
TEST_F(MapHomes, ReusedStringIndexHashesItsNewText) {
  const int32_t mark = str_count;
  int64_t old = text("abc");
  ASSERT_EQ(home_of(I(old)), 358);
  // The pool rewound to before it, as the rewind opcode leaves it.
  str_count = mark;
  str_pool_ptr = mark == 0 ? 0 : str_offsets[mark - 1] + str_lengths[mark - 1] + 1;
  int64_t fresh = text("bbbbbbb");
  ASSERT_EQ(fresh, old);
  EXPECT_EQ(home_of(I(fresh)), 726);
}

// Words of one length crowd few hash slots, so probes pass many stored keys of that length:
// each lookup, through the stored handle or a new one with the same text, finds its own word,
// and a word never stored is absent.
TEST_F(Maps, SameLengthStringKeysFindTheirOwnWord) {
  const char* syllables[] = {"ka", "no", "ri", "su", "te", "mo"};
  std::vector<std::string> words;
  for (const char* a : syllables)
    for (const char* b : syllables) words.push_back(std::string(a) + b);
  int64_t m = map_block_new();
  std::vector<int64_t> handles;
  for (size_t i = 0; i + 1 < words.size(); ++i) {  // the last word stays out
    handles.push_back(text(words[i]));
    ASSERT_TRUE(map_store(m, I(handles.back()), I(static_cast<int64_t>(i) + 1)));
  }
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    EXPECT_EQ(get(m, handles[i]), static_cast<int64_t>(i) + 1) << words[i];
    EXPECT_EQ(get(m, text(words[i])), static_cast<int64_t>(i) + 1) << words[i];
  }
  EXPECT_EQ(get(m, text(words.back())), -999);
}

namespace {

// A few keys whose home slots a case fills behind the map's back, the key sought (K, an
// integer, or a string) in a slot around its home: a lookup and a store through the public
// functions find and write the cells the reference walk finds and writes in a twin map.
TEST_F(Maps, KeysAroundTheirHomeSlotAgreeWithTheWalk) {
  const int64_t word = text("field"), same_text = text("field"), other = text("other");
  enum Put { KEY, SAME_TEXT, OTHER_KEY, EMPTY, ALIAS, TYPED };
  struct Case {
    const char* what;
    int64_t key;
    Put home, next;  // what the home slot and the one after it hold
  } cases[] = {
      {"integer at home", 1348532163, KEY, EMPTY},
      {"integer past another key", 1348532163, OTHER_KEY, KEY},
      {"integer past an empty home", 1348532163, EMPTY, KEY},
      {"integer as other bytes at home", 1348532163, ALIAS, EMPTY},
      {"integer under a float header at home", 1348532163, TYPED, EMPTY},
      {"small integer past another key", 7, OTHER_KEY, KEY},
      {"the largest key, one with 0, in its own hash slot", MAP_ZERO_KEY, KEY, EMPTY},
      {"string at home", word, KEY, EMPTY},
      {"another handle of its text at home", word, SAME_TEXT, EMPTY},
      {"string past another string", word, OTHER_KEY, KEY},
      {"string past an empty home", word, EMPTY, KEY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool is_text = str_is_handle(c.key);
    const int home = is_text ? trit_hash_str("field", 5) : trit_hash_cube(I(c.key));
    auto cube_of = [&](Put p) {
      switch (p) {
        case KEY:
          return I(c.key);
        case SAME_TEXT:
          return I(same_text);
        case OTHER_KEY:
          return I(is_text ? other : c.key + 1);
        case EMPTY:
          return I(0);
        case ALIAS: {  // trit 0 as 4 and trit 1 one lower: the same integer
          Cube a = I(c.key);
          a.t[0] = static_cast<int8_t>(a.t[0] + 3);
          a.t[1] = static_cast<int8_t>(a.t[1] - 1);
          return a;
        }
        case TYPED: {
          Cube t = I(c.key);
          t.t[HDR_TYPE] = VT_TFLOAT;
          return t;
        }
      }
      return I(0);
    };
    int64_t maps[2];
    for (int64_t& m : maps) {
      m = map_block_new();
      for (int64_t k = 1; k <= 4; ++k) ASSERT_TRUE(map_store(m, I(k * 1000003), I(k)));
      cell_write(key_cell(m, home), cube_of(c.home));
      cell_write(key_cell(m, home) - 1, I(11));
      cell_write(key_cell(m, (home + 1) % MAP_SLOTS), cube_of(c.next));
      cell_write(key_cell(m, (home + 1) % MAP_SLOTS) - 1, I(12));
    }
    ASSERT_EQ(cube_to_int_any(cube_of(ALIAS)), c.key);
    const Cube* found = map_lookup(maps[0], I(c.key));
    const Cube* walked = map_ref::map_lookup(maps[1], I(c.key));
    ASSERT_EQ(found == nullptr, walked == nullptr);
    if (found) {
      EXPECT_EQ(maps[0] - (found - memory), maps[1] - (walked - memory));
    }
    ASSERT_TRUE(map_store(maps[0], I(c.key), I(99)));
    ASSERT_TRUE(map_ref::map_store(maps[1], I(c.key), I(99)));
    for (int64_t j = 0; j <= MAP_LINK_OFFSET; ++j)
      ASSERT_EQ(memcmp(&memory[maps[0] - j], &memory[maps[1] - j], sizeof(Cube)), 0) << "cell " << j;
  }
}

}  // namespace
