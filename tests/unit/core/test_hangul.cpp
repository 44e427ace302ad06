/*
 * Checks the packing of one Hangul syllable into 12 trits, four each for the initial, vowel and
 * final letter. Encoding merges some letters, so decoding need not return the syllable that went
 * in, and the tests state which one comes back. Slot numbers, range limits and invalid slots are
 * checked separately.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/hangul.h"

namespace {

std::vector<int8_t> encode(int64_t c) {
  std::vector<int8_t> t(HANGUL_TRITS, 7);  // 7: untouched
  // A refused code point gives an empty vector, which cannot equal any encoded syllable. A trit
  // that the encoder failed to write would stay 7 and show up in the comparison.
  if (hangul_to_trits(c, t.data()) != HANGUL_TRITS) t.clear();
  return t;
}

// Reads four trits, lowest first, and adds the bias that makes slot numbers start at 0. The vowel
// trits 1, 0, 0, -1 of 가 give 1 - 27 = -26, which is slot 14.
int slot_value(const int8_t* t) { return t[0] + 3 * t[1] + 9 * t[2] + 27 * t[3] + HANGUL_SLOT_BIAS; }

TEST(Hangul, FirstSyllableTrits) {
  EXPECT_EQ(encode(0xAC00), (std::vector<int8_t>{-1, -1, -1, -1, 1, 0, 0, -1, 1, -1, -1, 0}));
}

TEST(Hangul, SlotsOfSyllables) {
  struct Case {
    int64_t c;
    int initial, vowel, final;
  } cases[] = {
      {0xAC00, 0, 14, 29},   // 가: no final
      {0xD7A3, 13, 27, 13},  // 힣
      {0xD55C, 13, 14, 1},   // 한
      {0xAE00, 0, 26, 3},    // 글
  };
  for (const Case& k : cases) {
    std::vector<int8_t> t = encode(k.c);
    ASSERT_EQ(t.size(), 12u) << k.c;
    EXPECT_EQ(slot_value(&t[0]), k.initial) << k.c;
    EXPECT_EQ(slot_value(&t[4]), k.vowel) << k.c;
    EXPECT_EQ(slot_value(&t[8]), k.final) << k.c;
  }
}

// Doubled letters, compound vowels and final clusters share the slot of a simpler letter, so both
// spellings encode alike and decode to the simpler one.
TEST(Hangul, FoldedLettersAndTheirDecoding) {
  struct Case {
    int64_t c, folded;
  } cases[] = {
      {0xAE4C, 0xAC00},  // 까 -> 가
      {0xC640, 0xC624},  // 와 -> 오
      {0xB2ED, 0xB2EC},  // 닭 -> 달
      {0xC788, 0xC787},  // 있 -> 잇
  };
  for (const Case& k : cases) {
    EXPECT_EQ(encode(k.c), encode(k.folded)) << k.c;
    EXPECT_EQ(trits_to_hangul(encode(k.c).data()), k.folded) << k.c;
  }
}

TEST(Hangul, EverySyllableDecodesToOneThatEncodesAlike) {
  for (int64_t c = HANGUL_FIRST; c <= HANGUL_LAST; ++c) {
    std::vector<int8_t> t = encode(c);
    int64_t back = trits_to_hangul(t.data());
    ASSERT_GE(back, HANGUL_FIRST) << c;
    // Decoding cannot be compared with c itself because of merged letters, so the result is
    // encoded again. This also catches a result past the last syllable, whose encoding would be
    // empty.
    ASSERT_EQ(encode(back), t) << c;
  }
}

TEST(Hangul, NonSyllablesWriteNothing) {
  // The first two values lie directly outside either end of the syllable block, and 0x1100 is a
  // single letter, not a syllable.
  for (int64_t c : {0xABFFLL, 0xD7A4LL, 65LL, -1LL, 0x1100LL}) {
    int8_t t[HANGUL_TRITS] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_EQ(hangul_to_trits(c, t), 0) << c;
    for (int8_t x : t) EXPECT_EQ(x, 5) << c;
  }
}

// The slot minus 40 is brought into -40 to 40 by steps of 81, the number of values four trits
// hold. Slot 38 becomes -2, which is 1 - 3, and 122 becomes 82 and then 1.
TEST(Hangul, SlotTrits) {
  struct Case {
    int64_t s;
    std::vector<int8_t> want;
  } cases[] = {
      {40, {0, 0, 0, 0}},  {0, {-1, -1, -1, -1}}, {80, {1, 1, 1, 1}},
      {121, {0, 0, 0, 0}},                                              // 81 above 40 wraps to 0
      {41, {1, 0, 0, 0}},  {38, {1, -1, 0, 0}},   {-41, {0, 0, 0, 0}},  // 81 below 40
      {122, {1, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    std::vector<int8_t> t(4, 7);
    slot_to_4trits(k.s, t.data());
    EXPECT_EQ(t, k.want) << k.s;
  }
}

TEST(Hangul, InvalidSlotsOnDecoding) {
  // Builds the trits from raw slot numbers, which allows combinations that encoding a syllable
  // never produces.
  auto cube_of = [](int initial, int vowel, int final) {
    std::vector<int8_t> t(HANGUL_TRITS);
    slot_to_4trits(initial, &t[0]);
    slot_to_4trits(vowel, &t[4]);
    slot_to_4trits(final, &t[8]);
    return trits_to_hangul(t.data());
  };
  EXPECT_EQ(cube_of(20, 14, 29), -1);     // an initial slot that is a vowel
  EXPECT_EQ(cube_of(0, 5, 29), -1);       // a vowel slot that is a consonant
  EXPECT_EQ(cube_of(0, 28, 29), -1);      // past the last vowel
  EXPECT_EQ(cube_of(0, 14, 50), 0xAC00);  // any other final slot means none
  EXPECT_EQ(cube_of(13, 27, 13), 0xD7A3);
  // Initial and final letters share one numbering, so 0 means the same consonant in either place;
  // a missing final therefore needs a number of its own, 29.
  EXPECT_EQ(cube_of(1, 14, 0), 0xB099);  // 낙: ㄴ initial, ㄱ final
}

}  // namespace
