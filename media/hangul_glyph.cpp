/*
 * Draws a syllable by splitting its code point arithmetically into initial, medial and final, and
 * looking each up in a table of stroke lists. The layout gives each part its own box in the glyph
 * cell, depending on whether there is a final and whether the vowel stands beside or below the
 * initial. Stroke coordinates are percentages of that box, with y growing downwards, so one
 * consonant shape serves as both initial and final.
 */
#include "media/hangul_glyph.h"

#include "media/draw.h"
#include "media/framebuffer.h"
#include "media/text.h"

namespace {

// Consonants: drawn as initials and, through jong_to_cho, as finals.
const Stroke cho_g[] = {{0, 0, 80, 0}, {80, 0, 80, 100}};
const Stroke cho_n[] = {{0, 0, 0, 70}, {0, 70, 0, 100}, {0, 100, 80, 100}};
const Stroke cho_d[] = {{0, 0, 80, 0}, {0, 0, 0, 100}, {0, 100, 80, 100}};
const Stroke cho_r[] = {{0, 0, 80, 0}, {80, 0, 80, 50}, {80, 50, 0, 50}, {0, 50, 0, 100}, {0, 100, 80, 100}};
const Stroke cho_m[] = {{0, 0, 80, 0}, {80, 0, 80, 100}, {80, 100, 0, 100}, {0, 100, 0, 0}};
const Stroke cho_b[] = {{0, 0, 0, 100}, {0, 0, 80, 0}, {80, 0, 80, 100}, {0, 100, 80, 100}, {0, 50, 80, 50}};
const Stroke cho_s[] = {{40, 0, 0, 100}, {40, 0, 80, 100}};
// A closed ring of eight strokes, each starting where the one before ends. It spans x 20 to 80, so
// it is centred in its box, unlike the consonants that start at x 0.
const Stroke cho_o[] = {{40, 0, 60, 0},     {60, 0, 80, 25},   {80, 25, 80, 75}, {80, 75, 60, 100},
                        {60, 100, 40, 100}, {40, 100, 20, 75}, {20, 75, 20, 25}, {20, 25, 40, 0}};
const Stroke cho_j[] = {{40, 0, 0, 100}, {40, 0, 80, 100}, {0, 0, 80, 0}};
const Stroke cho_ch[] = {{40, 0, 0, 100}, {40, 0, 80, 100}, {0, 0, 80, 0}, {20, 0, 60, 0}};
const Stroke cho_k[] = {{0, 0, 80, 0}, {80, 0, 80, 100}, {0, 40, 80, 40}};
const Stroke cho_t[] = {{0, 0, 80, 0}, {0, 0, 0, 100}, {0, 100, 80, 100}, {0, 50, 60, 50}};
const Stroke cho_p[] = {{0, 0, 0, 100},  {0, 0, 80, 0},   {80, 0, 80, 100}, {0, 100, 80, 100},
                        {0, 50, 80, 50}, {20, 0, 20, 50}, {60, 0, 60, 50}};
const Stroke cho_h[] = {{0, 20, 80, 20},   {20, 40, 60, 40},   {20, 40, 20, 100},
                        {60, 40, 60, 100}, {20, 100, 60, 100}, {30, 0, 50, 0}};

// Vowels.
const Stroke jung_a[] = {{0, 0, 0, 100}, {0, 50, 40, 50}};
const Stroke jung_ae[] = {{0, 0, 0, 100}, {0, 50, 40, 50}, {30, 0, 30, 100}};
const Stroke jung_ya[] = {{0, 0, 0, 100}, {0, 35, 40, 35}, {0, 65, 40, 65}};
const Stroke jung_eo[] = {{40, 0, 40, 100}, {0, 50, 40, 50}};
const Stroke jung_e[] = {{40, 0, 40, 100}, {0, 50, 40, 50}, {30, 0, 30, 100}};
const Stroke jung_yeo[] = {{40, 0, 40, 100}, {0, 35, 40, 35}, {0, 65, 40, 65}};
// The flat vowels run the full 0 to 100 across, because their box below the initial is as wide as
// the cell.
const Stroke jung_o[] = {{0, 80, 100, 80}, {50, 0, 50, 80}};
const Stroke jung_i[] = {{50, 0, 50, 100}};
const Stroke jung_u[] = {{0, 20, 100, 20}, {50, 20, 50, 100}};
const Stroke jung_eu[] = {{0, 50, 100, 50}};

// Deduces the count from the array, so adding or removing a stroke needs no second edit. The
// result only points at the strokes, so the array must outlive it, as the constants above do.
template <int N>
constexpr StrokeGlyph glyph(const Stroke (&s)[N]) {
  return StrokeGlyph{s, N};
}

// Initials in Unicode order; a double consonant looks like its single letter.
const StrokeGlyph cho_table[19] = {
    glyph(cho_g),  glyph(cho_g), glyph(cho_n), glyph(cho_d), glyph(cho_d), glyph(cho_r), glyph(cho_m),
    glyph(cho_b),  glyph(cho_b), glyph(cho_s), glyph(cho_s), glyph(cho_o), glyph(cho_j), glyph(cho_j),
    glyph(cho_ch), glyph(cho_k), glyph(cho_t), glyph(cho_p), glyph(cho_h),
};

// Medials in Unicode order; compound vowels borrow one simple shape.
const StrokeGlyph jung_table[21] = {
    glyph(jung_a),   glyph(jung_ae), glyph(jung_ya), glyph(jung_ae), glyph(jung_eo), glyph(jung_e),
    glyph(jung_yeo), glyph(jung_e),  glyph(jung_o),  glyph(jung_a),  glyph(jung_ae), glyph(jung_i),
    glyph(jung_o),   glyph(jung_u),  glyph(jung_eo), glyph(jung_e),  glyph(jung_i),  glyph(jung_u),
    glyph(jung_eu),  glyph(jung_i),  glyph(jung_i),
};

// The initial drawn for final T (index T - 1): the same letter, or a cluster's first.
const int32_t jong_to_cho[27] = {0, 1, 0, 2, 2, 2,  3,  5,  5,  5,  5,  5,  5, 5,
                                 5, 6, 7, 7, 9, 10, 11, 12, 14, 15, 16, 17, 18};

constexpr int32_t SYLLABLES_PER_INITIAL = 588;  // 21 medials x 28 finals
constexpr int32_t FINALS = 28;
constexpr int32_t MEDIALS = 21;

// A part's area in pixels. The fields are 64-bit because they come from sums of an int32 position
// and size, which may pass the int32 range; draw_in_box pins the end points when it passes them
// on.
struct Box {
  int64_t left, top, width, height;
};

void draw_in_box(const StrokeGlyph& g, const Box& b, int32_t thick, uint32_t colour) {
  for (int32_t k = 0; k < g.count; ++k) {
    const Stroke& s = g.strokes[k];
    // Multiplying before dividing keeps the precision of small boxes. With left 10 and width 32, x
    // 80 lands at 10 + 2560 / 100 = 35.
    fb_line_thick(fb_coord32(b.left + (b.width * s.x0) / 100), fb_coord32(b.top + (b.height * s.y0) / 100),
                  fb_coord32(b.left + (b.width * s.x1) / 100), fb_coord32(b.top + (b.height * s.y1) / 100),
                  thick, colour);
  }
}

// The vowels standing right of the initial: ㅏ ㅐ ㅑ ㅒ ㅓ ㅔ ㅕ ㅖ and ㅣ.
bool vowel_beside(int32_t v) { return v <= 7 || v == 20; }

}  // namespace

void fb_draw_hangul(int32_t x, int32_t y, uint32_t cp, int32_t size, int32_t thick, uint32_t colour) {
  // U+D55C gives s = 10588: initial 18, medial 0, final 4. Final 4 then takes jong_to_cho[3] = 2,
  // the shape cho_n. A code point outside the range would index past the tables.
  int32_t s = static_cast<int32_t>(cp - HANGUL_FIRST);
  int32_t initial = s / SYLLABLES_PER_INITIAL, medial = (s / FINALS) % MEDIALS, final = s % FINALS;
  int64_t z = size, tall = (65 * z) / 100;
  // Without a final the initial is 65% of the cell high; with one it shrinks to half, leaving room
  // below. For size 64 that is 41 or 32 pixels.
  int64_t hc = final == 0 ? tall : z / 2;
  draw_in_box(cho_table[initial], Box{x, y, z / 2, hc}, thick, colour);
  // Both forms leave a gap of 2 pixels after the initial. At size 64 a vowel beside it starts at x
  // + 34 and is 30 wide, ending at the cell's right edge. Without a final, a vowel below starts at
  // y + 43 and is 21 high, ending at the cell's bottom edge.
  Box vowel = vowel_beside(medial) ? Box{x + z / 2 + 2, y, z - 2 - z / 2, final == 0 ? z : z / 2}
                                   : Box{x, y + hc + 2, z, final == 0 ? z - 2 - tall : z / 4};
  draw_in_box(jung_table[medial], vowel, thick, colour);
  // Final 0 means the syllable has none, so the table starts at final 1 and the index is one less.
  // The box takes the bottom quarter of the cell at full width: for size 64, from y + 48, 16 high.
  if (final >= 1)
    draw_in_box(cho_table[jong_to_cho[final - 1]], Box{x, y + (75 * z) / 100, z, z / 4}, thick, colour);
}
