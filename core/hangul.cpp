/*
 * Converts a precomposed Hangul syllable to twelve balanced trits and back through small lookup
 * tables. Encoding splits the code point into initial, vowel and final indexes, folds each onto a
 * slot and writes that slot as four trits; decoding reads three slots and rebuilds a syllable from
 * plain letters. Folding loses information, so U+AE4C comes back as U+AC00.
 */
#include "core/hangul.h"

namespace {

constexpr int VOWELS_PER_INITIAL = 588;  // 21 vowels x 28 finals
constexpr int FINALS_PER_VOWEL = 28;
constexpr int CONSONANT_SLOTS = 14;  // slots 0..13; the vowels follow at 14..27
constexpr int NO_FINAL_SLOT = 29;

// Slot of each Unicode initial, vowel and final index.
constexpr int8_t initial_slot[19] = {0, 0, 1, 2, 2, 3, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13};
constexpr int8_t vowel_slot[21] = {14, 15, 16, 17, 18, 19, 20, 21, 22, 22, 22,
                                   22, 23, 24, 24, 24, 24, 25, 26, 26, 27};
constexpr int8_t final_slot[28] = {
    NO_FINAL_SLOT, 0, 0, 0, 1, 1, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 12, 13};

// The plain letter of each slot, back as a Unicode index.
constexpr int8_t slot_initial[CONSONANT_SLOTS] = {0, 2, 3, 5, 6, 7, 9, 11, 12, 14, 15, 16, 17, 18};
constexpr int8_t slot_vowel[CONSONANT_SLOTS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 17, 18, 20};
constexpr int8_t slot_final[CONSONANT_SLOTS] = {1, 4, 7, 8, 16, 17, 19, 21, 22, 23, 24, 25, 26, 27};

int slot_of(const int8_t* trits) {
  int v = 0;
  for (int k = HANGUL_SLOT_TRITS - 1; k >= 0; --k) v = v * 3 + trits[k];
  return v + HANGUL_SLOT_BIAS;
}

}  // namespace

void slot_to_4trits(int64_t s, int8_t* out) {
  int64_t d = s - HANGUL_SLOT_BIAS;
  bool negative = d < 0;
  if (negative) d = -d;
  for (int k = 0; k < HANGUL_SLOT_TRITS; ++k) {
    int64_t r = d % 3;
    d /= 3;
    // A digit 2 becomes -1 with a carry: slot 29 gives d = 11, digits -1, 1, 1, 0, each negated on
    // writing to make -11.
    if (r == 2) {
      r = -1;
      ++d;
    }
    out[k] = static_cast<int8_t>(negative ? -r : r);
  }
}

int hangul_to_trits(int64_t c, int8_t* out) {
  if (c < HANGUL_FIRST || c > HANGUL_LAST) return 0;
  int64_t n = c - HANGUL_FIRST;
  // U+D55C gives n = 10588: initial 18, vowel 0, final 4, hence slots 13, 14 and 1.
  slot_to_4trits(initial_slot[n / VOWELS_PER_INITIAL], out);
  slot_to_4trits(vowel_slot[n % VOWELS_PER_INITIAL / FINALS_PER_VOWEL], out + HANGUL_SLOT_TRITS);
  slot_to_4trits(final_slot[n % FINALS_PER_VOWEL], out + 2 * HANGUL_SLOT_TRITS);
  return HANGUL_TRITS;
}

int64_t trits_to_hangul(const int8_t* trits) {
  int initial = slot_of(trits);
  int vowel = slot_of(trits + HANGUL_SLOT_TRITS) - CONSONANT_SLOTS;
  int final = slot_of(trits + 2 * HANGUL_SLOT_TRITS);
  // Arbitrary trits can give slots from 0 to 80, so this also bounds the table lookups below.
  if (initial < 0 || initial >= CONSONANT_SLOTS || vowel < 0 || vowel >= CONSONANT_SLOTS) return -1;
  // slot_final holds no 0, which leaves index 0 to mean no final, as slot 29 yields.
  int final_index = final >= 0 && final < CONSONANT_SLOTS ? slot_final[final] : 0;
  return HANGUL_FIRST + slot_initial[initial] * VOWELS_PER_INITIAL + slot_vowel[vowel] * FINALS_PER_VOWEL +
         final_index;
}
