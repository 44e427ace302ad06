/*
 * Checks the codec that turns 16-bit samples into a stream of ternary cubes in machine memory and
 * back. A stream is a five-cell head (600, rate, count, first two samples), then blocks of a
 * header cube and payload cubes that hold second-order residuals, then a trailer with the total
 * number of cells. Tests load samples into an audio slot, encode them at BASE, inspect cells or
 * trits, and decode into another slot. Slots, memory and MEM_MAX are globals, so the fixture
 * resets them around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "core/machine.h"
#include "media/audio.h"
#include "media/zaf.h"

namespace {

constexpr int32_t BASE = 20000;  // where the tests put their streams

class Zaf : public testing::Test {
 protected:
  void SetUp() override {
    mem_init();
    MEM_MAX = MEM_CELL_LIMIT;
    for (int i = 0; i < AUD_SLOTS; ++i) aud_release(i);
    aud_sys_init();
    // A decode given a length past the trailer reads cells the encoder never wrote, so the area
    // has to start blank.
    for (int32_t c = BASE; c < BASE + 4000; ++c) memory[c] = Cube{};
  }
  void TearDown() override {
    for (int i = 0; i < AUD_SLOTS; ++i) aud_release(i);
    // Some tests lower MEM_MAX to move the end of memory, which would otherwise carry over into
    // the next test.
    MEM_MAX = MEM_CELL_LIMIT;
  }
  // A slot holding exactly these samples.
  static int sound(const std::vector<int16_t>& s, int32_t rate = 8000) {
    // The caller holds the slot. Tests that loop release it each round, since there are only
    // AUD_SLOTS of them; TearDown frees the rest.
    int slot = aud_alloc(rate, 1, static_cast<int32_t>(s.size()));
    for (size_t i = 0; i < s.size(); ++i) aud_data[slot][i] = s[i];
    return slot;
  }
  static std::vector<int16_t> samples(int slot) { return {aud_data[slot], aud_data[slot] + aud_len[slot]}; }
  // Decodes the stream at BASE into a fresh slot of the given capacity.
  static std::vector<int16_t> decode(int32_t n, int32_t cap) {
    int slot = aud_alloc(8000, 1, cap);
    // The slot's length goes in as the capacity and comes out as the number of samples decoded, so
    // samples() must copy them before the release.
    aud_decode_zaf(BASE, n, slot);
    std::vector<int16_t> out = samples(slot);
    aud_release(slot);
    return out;
  }
  static int64_t cell(int32_t i) { return cube_to_int(memory[BASE + i]); }
  static std::vector<int> trits(int32_t i, int from, int to) {
    // Both ends are inclusive, hence the + 1 for the end pointer.
    return {memory[BASE + i].t + from, memory[BASE + i].t + to + 1};
  }
};

// Blocks carry only what follows the first two samples, so shorter sounds are five head cells and
// the trailer 6. A single sample fills both sample cells (-7, -7) and an empty sound leaves them
// 0; the count cell tells these cases apart.
TEST_F(Zaf, ShortSoundsHaveOnlyTheHead) {
  struct Case {
    std::vector<int16_t> s;
    std::vector<int64_t> cells;
  } cases[] = {
      {{}, {600, 8000, 0, 0, 0, 6}},
      {{-7}, {600, 8000, 1, -7, -7, 6}},
      {{5, -32768}, {600, 8000, 2, 5, -32768, 6}},
  };
  for (const Case& c : cases) {
    int slot = sound(c.s);
    ASSERT_EQ(aud_encode_zaf(slot, BASE), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cell(i), c.cells[i]) << c.s.size() << " cell " << i;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(memory[BASE + i].t[HDR_KIND], 1);
    aud_release(slot);
  }
}

// A residual is s[i] - 2*s[i-1] + s[i-2]: here 4 - 2 + 0 = 2 and 9 - 8 + 1 = 2. Trits are balanced
// with the least significant first, so 2 is written -1, 1 (that is, 3 - 1).
TEST_F(Zaf, SquaresStreamCubeByCube) {
  int slot = sound({0, 1, 4, 9});
  ASSERT_EQ(aud_encode_zaf(slot, BASE), 8u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cell(i), (std::vector<int64_t>{600, 8000, 4, 0, 1})[i]);
  EXPECT_EQ(trits(0, 0, 6), (std::vector<int>{0, -1, 1, 1, 1, -1, 1}));
  // Trits 0 to 3 give the width 2 and trits 4 to 7 the residual count 2, both as -1, 1, 0, 0.
  EXPECT_EQ(trits(5, 0, 26), (std::vector<int>{-1, 1, 0, 0, -1, 1, 0, 0, 1, 0, 0, 0, 0, 0,
                                               0,  0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 1, 0}));
  // A short final cube sets trit 24 and keeps its data length minus 13 in trits 21 to 23: 4 data
  // trits give -9, written 0, 0, -1.
  EXPECT_EQ(trits(6, 0, 26), (std::vector<int>{-1, 1, -1, 1, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,
                                               0,  0, 0,  0, 0, 0, 0, 0, 0, -1, 1, 1, 1}));
  EXPECT_EQ(cell(7), 8);
  EXPECT_EQ(decode(8, 10), (std::vector<int16_t>{0, 1, 4, 9}));
  EXPECT_EQ(decode(8, 3), (std::vector<int16_t>{0, 1, 4}));
}

// The largest residual sets the width. Constant and evenly rising sounds have residuals of 0 and
// still take one trit each; 12 needs three, as two reach only 4. With width 3, 24 residuals make
// 72 trits, or three cubes of 24.
TEST_F(Zaf, BlockLayouts) {
  struct Case {
    const char* what;
    std::vector<int16_t> s;
    int width, residuals;
    size_t payload_cubes;
    std::vector<int> short_tail;  // trits 21..24 of a final cube below 24 trits
  } cases[] = {
      {"constant, one full cube", std::vector<int16_t>(26, 300), 1, 24, 1, {}},
      {"rising, final 17 trits",
       [] {
         std::vector<int16_t> s;
         for (int i = 0; i < 19; ++i) s.push_back(static_cast<int16_t>(10 * i));
         return s;
       }(),
       1,
       17,
       1,
       {1, 1, 0, 1}},
      {"width 3, three full cubes",
       [] {
         std::vector<int16_t> s(26, 0);
         for (int i = 2; i < 26; i += 2) s[i] = 6;  // residuals alternate 6, -12 and +12
         return s;
       }(),
       3,
       24,
       3,
       {}},
  };
  for (const Case& c : cases) {
    int slot = sound(c.s);
    uint32_t n = aud_encode_zaf(slot, BASE);
    ASSERT_EQ(n, 5 + 1 + c.payload_cubes + 1) << c.what;
    EXPECT_EQ(memory[BASE + 5].t[HDR_KIND], 0) << c.what;
    int w = 0, k = 0;
    // Both fields are read from their most significant trit down; 24 is 27 - 3, so its trits are
    // 0, -1, 0, 1 from the lowest.
    for (int q = 3; q >= 0; --q) w = w * 3 + memory[BASE + 5].t[q];
    for (int q = 7; q >= 4; --q) k = k * 3 + memory[BASE + 5].t[q];
    EXPECT_EQ(w, c.width) << c.what;
    EXPECT_EQ(k, c.residuals) << c.what;
    size_t full = c.short_tail.empty() ? c.payload_cubes : c.payload_cubes - 1;
    for (size_t q = 0; q < full; ++q) EXPECT_EQ(memory[BASE + 6 + q].t[HDR_LAYER], 0) << c.what;
    if (!c.short_tail.empty()) {
      EXPECT_EQ(trits(6 + full, 21, 24), c.short_tail) << c.what;
    }
    EXPECT_EQ(decode(n, 100), c.s) << c.what;
    aud_release(slot);
  }
}

// Eleven residuals of width 2 end the stream with 22 trits: they go out as 21 and 1, so
// the last square survives.
TEST_F(Zaf, SquaresUpTo144AreLossless) {
  std::vector<int16_t> s;
  for (int i = 0; i <= 12; ++i) s.push_back(static_cast<int16_t>(i * i));
  int slot = sound(s);
  uint32_t n = aud_encode_zaf(slot, BASE);
  ASSERT_EQ(n, 9u);
  EXPECT_EQ(trits(6, 21, 24), (std::vector<int>{-1, 0, 1, 1}));   // 21 trits
  EXPECT_EQ(trits(7, 21, 24), (std::vector<int>{0, -1, -1, 1}));  // 1 trit
  EXPECT_EQ(decode(n, 100), s);
}

// A stream whose last cube carries 22 trits with the length field over trit 21 is read
// as the field says: the field's first trit stands in for the data trit.
TEST_F(Zaf, UnsplitTailIsReadThroughItsLengthField) {
  std::vector<int16_t> s;
  for (int i = 0; i <= 12; ++i) s.push_back(static_cast<int16_t>(i * i));
  int slot = sound(s);
  aud_encode_zaf(slot, BASE);
  Cube tail = memory[BASE + 6];
  for (int q = 0; q < 22; ++q) tail.t[q] = q % 2 ? 1 : -1;  // eleven residuals of 2
  tail.t[21] = 0;
  tail.t[22] = 0;
  tail.t[23] = 1;  // L = 22
  memory[BASE + 6] = tail;
  // With the split undone the stream is one cube shorter, so the trailer moves to cell 7 and
  // counts 8 cells.
  memory[BASE + 7] = int_to_cube(8);
  std::vector<int16_t> got = decode(8, 100);
  ASSERT_EQ(got.size(), 13u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], s[i]);
  // The prediction is 2*121 - 100 = 142. The residual 2 is -1, 1, but with the field's 0 in place
  // of the 1 it reads as -1, which gives 141.
  EXPECT_EQ(got[12], 141);  // the last residual lost its top trit
}

TEST_F(Zaf, RandomSignalsRoundTripExactly) {
  std::mt19937 rng(20240607);
  // The values 4, 13, 40 and so on up to 9841 are (3^n - 1) / 2, the most that n balanced trits
  // can hold.
  const int amplitudes[] = {0, 1, 2, 4, 13, 40, 121, 364, 1093, 3280, 9841, 32767};
  for (int amp : amplitudes)
    for (int len = 1; len <= 75; ++len) {
      std::uniform_int_distribution<int> d(-amp, amp > 32767 ? 32767 : amp);
      std::vector<int16_t> s(len);
      // The distribution stops at -32767, so -32768 is mixed in here. Swings between the extremes
      // give residuals far beyond 16 bits, such as 32767 + 2*32768 + 32767 = 131070.
      for (auto& x : s) x = static_cast<int16_t>(amp == 32767 && rng() % 5 == 0 ? -32768 : d(rng));
      int slot = sound(s);
      uint32_t n = aud_encode_zaf(slot, BASE);
      ASSERT_EQ(cell(static_cast<int32_t>(n) - 1), n);
      ASSERT_EQ(decode(n, len + 10), s) << "amp " << amp << " len " << len;
      aud_release(slot);
    }
}

TEST_F(Zaf, DecodingLimits) {
  int slot = sound({0, 1, 4, 9});
  aud_encode_zaf(slot, BASE);
  EXPECT_EQ(decode(9, 10), (std::vector<int16_t>{0, 1, 4, 9})) << "trailer scanned as a plain cell";
  memory[BASE + 2] = int_to_cube(3);
  EXPECT_EQ(decode(8, 10).size(), 3u) << "the count limits";
  memory[BASE + 2] = int_to_cube(0);
  EXPECT_EQ(decode(8, 10).size(), 4u) << "count 0 decodes what the stream holds";
  EXPECT_EQ(decode(8, 3).size(), 3u) << "up to the capacity";
  EXPECT_EQ(decode(6, 100), (std::vector<int16_t>{0, 1})) << "a head alone gives two samples";
  memory[BASE + 2] = int_to_cube(4 + (int64_t{1} << 32));
  EXPECT_EQ(decode(8, 10).size(), 4u) << "count taken modulo 2^32";
}

TEST_F(Zaf, DecoderStaysInsideMemory) {
  int slot = aud_alloc(8000, 1, 50);
  for (int32_t a : {-30, MEM_MAX - 3, MEM_MAX + 5}) {
    // Each decode replaces the length that also serves as its capacity, so it is set again every
    // round.
    aud_len[slot] = 50;
    aud_decode_zaf(a, 1000000, slot);
    EXPECT_LE(aud_len[slot], 50);
  }
  // A block header on the last cell with its payload beyond memory.
  MEM_MAX = BASE + 6;
  // A count of 30 is above the 26 samples expected, so the count is not what ends this decode.
  memory[BASE + 2] = int_to_cube(30);
  memory[BASE + 5] = Cube{};
  memory[BASE + 5].t[0] = 1;
  memory[BASE + 5].t[8] = 1;
  aud_len[slot] = 50;
  aud_decode_zaf(BASE, 100, slot);
  EXPECT_EQ(aud_len[slot], 26);
}

// The end cell is exclusive and the result counts the cells written. The whole stream takes 8, so
// BASE + 7 drops just the trailer and BASE + 3 cuts into the head; MEM_MAX bounds the plain
// encoder in the same way.
TEST_F(Zaf, EncoderStopsAtTheEndCell) {
  int slot = sound({0, 1, 4, 9});
  memory[BASE + 7] = int_to_cube(-99);
  EXPECT_EQ(aud_encode_zaf_until(slot, BASE, BASE + 7), 7u) << "no room for the trailer";
  EXPECT_EQ(cell(7), -99);
  EXPECT_EQ(aud_encode_zaf_until(slot, BASE, BASE + 3), 3u);
  MEM_MAX = BASE + 6;
  EXPECT_EQ(aud_encode_zaf(slot, BASE), 6u);
  EXPECT_EQ(aud_encode_zaf(slot, -1), 0u);
}

TEST_F(Zaf, FreeOrBadSlotsDoNothing) {
  // A head starts with 600, so this -5 would be lost if either encode wrote anything.
  memory[BASE] = int_to_cube(-5);
  EXPECT_EQ(aud_encode_zaf(3, BASE), 0u);
  EXPECT_EQ(aud_encode_zaf(8, BASE), 0u);
  EXPECT_EQ(cell(0), -5);
  aud_decode_zaf(BASE, 8, 3);
  aud_decode_zaf(BASE, 8, -1);
  aud_decode_zaf(BASE, 8, 8);
  EXPECT_EQ(aud_len[3], 0);
}

}  // namespace
