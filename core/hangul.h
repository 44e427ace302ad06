#pragma once
#include <cstdint>

// A precomposed Hangul syllable as twelve trits: four each for the initial consonant, the
// vowel and the final consonant, each letter first folded onto one slot of a 28-letter
// alphabet (doubled and compound letters onto their first letter) plus a slot for "no final".

constexpr int HANGUL_TRITS = 12;
constexpr int HANGUL_SLOT_TRITS = 4;
constexpr int64_t HANGUL_FIRST = 0xAC00;
constexpr int64_t HANGUL_LAST = 0xD7A3;
constexpr int HANGUL_SLOT_BIAS = 40;  // a slot is written as slot - 40, which four trits hold

// Writes the syllable's twelve trits into out and returns 12; 0 (out untouched) when c is
// not a precomposed syllable.
int hangul_to_trits(int64_t c, int8_t* out);
// The four balanced trits of s - 40, least significant first; outside -40..40 only the four
// lowest trits are kept (the value wraps modulo 81).
void slot_to_4trits(int64_t s, int8_t* out);
// The code point of twelve syllable trits, -1 when the initial or the vowel slot names no
// such letter. A final slot that names no consonant means no final.
int64_t trits_to_hangul(const int8_t* trits);
