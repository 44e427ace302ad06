/*
 * Draws text into the RGB framebuffer on a grid of fixed cells. fb_draw_text derives all measures
 * and blends from size and colour once, then walks the bytes with a 64-bit cursor, wrapping at the
 * right edge and stopping at the bottom. A cell goes one of three ways: a Hangul syllable to
 * fb_draw_hangul, a character with strokes in vfont to scaled lines, and the remaining printable
 * ASCII to the bitmap font, as smoothed pixels or as blocks. The cursor advances even where
 * nothing is drawn. The glyph tables are constant, so the framebuffer is the only shared state
 * written here.
 */
#include "media/text.h"

#include "media/draw.h"
#include "media/framebuffer.h"
#include "media/hangul_glyph.h"

// Stroke glyphs. Capitals span y 0 .. 100; lower-case letters start at the x-height 28,
// ascenders at 0, descenders reach 125. Dots are small rectangle outlines.
namespace {

// An entry is x0, y0, x1, y1 in hundredths: x of the stroke width, which is 60% of the size, and y
// of the size itself. At size 20 the first entry runs from (5, 0) to (5, 14) within the cell,
// fractions dropped. Each entry is drawn as a line of its own, so strokes meet only where their
// end points are written alike.
const Stroke vs_exc[] = {
    {47, 0, 47, 72}, {42, 88, 52, 88}, {52, 88, 52, 100}, {52, 100, 42, 100}, {42, 100, 42, 88}};
const Stroke vs_amp[] = {{95, 100, 25, 35}, {25, 35, 20, 18},   {20, 18, 35, 0},  {35, 0, 55, 0},
                         {55, 0, 68, 15},   {68, 15, 62, 32},   {62, 32, 10, 65}, {10, 65, 10, 85},
                         {10, 85, 28, 100}, {28, 100, 55, 100}, {55, 100, 90, 60}};
// The closing parenthesis is this table mirrored by x to 100 - x, as are the second of the square
// brackets, of the braces and of the angle signs; a change to one of a pair needs the mirrored
// change in the other.
const Stroke vs_lpr[] = {{65, 0, 47, 15},  {47, 15, 37, 35}, {37, 35, 35, 50},
                         {35, 50, 37, 65}, {37, 65, 47, 85}, {47, 85, 65, 100}};
const Stroke vs_rpr[] = {{35, 0, 53, 15},  {53, 15, 63, 35}, {63, 35, 65, 50},
                         {65, 50, 63, 65}, {63, 65, 53, 85}, {53, 85, 35, 100}};
// Plus, minus, less, equals and greater are all centred on y 60, so they line up when written side
// by side; the bars of the equals sign sit 15 above and 15 below that line.
const Stroke vs_pls[] = {{50, 30, 50, 90}, {20, 60, 80, 60}};
const Stroke vs_mns[] = {{20, 60, 80, 60}};
// The same box of four strokes is repeated in the tables for the exclamation mark, colon,
// semicolon and question mark, so reshaping the dot means editing all five.
const Stroke vs_dot[] = {{42, 88, 52, 88}, {52, 88, 52, 100}, {52, 100, 42, 100}, {42, 100, 42, 88}};
const Stroke vs_slh[] = {{90, 0, 10, 100}};
// The last stroke is a diagonal inside the outline, which tells the zero from the capital O.
const Stroke vs_0[] = {{30, 0, 60, 0},    {60, 0, 85, 20},    {85, 20, 85, 80},
                       {85, 80, 60, 100}, {60, 100, 30, 100}, {30, 100, 5, 80},
                       {5, 80, 5, 20},    {5, 20, 30, 0},     {15, 80, 75, 20}};
const Stroke vs_1[] = {{25, 20, 50, 0}, {50, 0, 50, 100}, {25, 100, 75, 100}};
const Stroke vs_2[] = {{5, 20, 25, 0},   {25, 0, 70, 0},   {70, 0, 90, 20},  {90, 20, 90, 40},
                       {90, 40, 70, 58}, {70, 58, 5, 100}, {5, 100, 95, 100}};
const Stroke vs_3[] = {{5, 10, 25, 0},    {25, 0, 70, 0},     {70, 0, 90, 15},  {90, 15, 90, 35},
                       {90, 35, 70, 48},  {70, 48, 35, 48},   {70, 48, 92, 62}, {92, 62, 92, 85},
                       {92, 85, 70, 100}, {70, 100, 25, 100}, {25, 100, 5, 90}};
const Stroke vs_4[] = {{70, 100, 70, 0}, {70, 0, 0, 70}, {0, 70, 100, 70}};
const Stroke vs_5[] = {{90, 0, 10, 0},   {10, 0, 5, 45},    {5, 45, 65, 40},    {65, 40, 90, 58},
                       {90, 58, 90, 82}, {90, 82, 65, 100}, {65, 100, 25, 100}, {25, 100, 5, 90}};
const Stroke vs_6[] = {{85, 8, 65, 0},   {65, 0, 35, 0},   {35, 0, 10, 20},    {10, 20, 5, 55},
                       {5, 55, 5, 80},   {5, 80, 30, 100}, {30, 100, 70, 100}, {70, 100, 92, 80},
                       {92, 80, 92, 62}, {92, 62, 70, 45}, {70, 45, 30, 45},   {30, 45, 5, 60}};
const Stroke vs_7[] = {{5, 0, 95, 0}, {95, 0, 40, 100}};
// The fifth stroke, the waist at y 47, closes the upper loop and also serves as the top of the
// lower one, which starts at its left end and returns to its right end.
const Stroke vs_8[] = {{30, 0, 70, 0},    {70, 0, 88, 13},  {88, 13, 88, 33}, {88, 33, 70, 47},
                       {70, 47, 30, 47},  {30, 47, 12, 33}, {12, 33, 12, 13}, {12, 13, 30, 0},
                       {30, 47, 7, 63},   {7, 63, 7, 85},   {7, 85, 28, 100}, {28, 100, 72, 100},
                       {72, 100, 93, 85}, {93, 85, 93, 63}, {93, 63, 70, 47}};
const Stroke vs_9[] = {{90, 40, 70, 55}, {70, 55, 30, 55},  {30, 55, 8, 38},    {8, 38, 8, 18},
                       {8, 18, 30, 0},   {30, 0, 70, 0},    {70, 0, 92, 20},    {92, 20, 92, 50},
                       {92, 50, 85, 80}, {85, 80, 62, 100}, {62, 100, 30, 100}, {30, 100, 12, 92}};
const Stroke vs_col[] = {{42, 38, 52, 38}, {52, 38, 52, 50},  {52, 50, 42, 50},   {42, 50, 42, 38},
                         {42, 88, 52, 88}, {52, 88, 52, 100}, {52, 100, 42, 100}, {42, 100, 42, 88}};
const Stroke vs_sem[] = {{42, 38, 52, 38},   {52, 38, 52, 50},  {52, 50, 42, 50},
                         {42, 50, 42, 38},   {42, 88, 52, 88},  {52, 88, 52, 100},
                         {52, 100, 42, 100}, {42, 100, 42, 88}, {52, 100, 40, 115}};
const Stroke vs_lt[] = {{85, 25, 15, 60}, {15, 60, 85, 95}};
const Stroke vs_eql[] = {{15, 45, 85, 45}, {15, 75, 85, 75}};
const Stroke vs_gt[] = {{15, 25, 85, 60}, {85, 60, 15, 95}};
const Stroke vs_qst[] = {{10, 20, 30, 0},    {30, 0, 70, 0},   {70, 0, 90, 20},  {90, 20, 90, 35},
                         {90, 35, 50, 55},   {50, 55, 50, 72}, {42, 88, 52, 88}, {52, 88, 52, 100},
                         {52, 100, 42, 100}, {42, 100, 42, 88}};
const Stroke vs_at[] = {{65, 30, 65, 62}, {65, 62, 80, 65}, {80, 65, 92, 50}, {92, 50, 92, 30},
                        {92, 30, 75, 8},  {75, 8, 45, 5},   {45, 5, 15, 20},  {15, 20, 8, 50},
                        {8, 50, 18, 80},  {18, 80, 45, 95}, {45, 95, 75, 92}, {65, 38, 50, 30},
                        {50, 30, 35, 40}, {35, 40, 35, 55}, {35, 55, 50, 64}, {50, 64, 65, 55}};
// The crossbar ends exactly on the legs: at y 60 the left leg has gone 40 of its 100 units up and
// so 20 of its 50 to the right, giving x 20, and the right leg mirrors it at x 80. Moving the bar
// up or down needs new x values.
const Stroke vs_A[] = {{0, 100, 50, 0}, {50, 0, 100, 100}, {20, 60, 80, 60}};
const Stroke vs_B[] = {{0, 0, 0, 100},    {0, 0, 70, 0},    {70, 0, 85, 12},  {85, 12, 85, 38},
                       {85, 38, 70, 50},  {70, 50, 0, 50},  {70, 50, 90, 62}, {90, 62, 90, 88},
                       {90, 88, 75, 100}, {75, 100, 0, 100}};
const Stroke vs_C[] = {{95, 15, 80, 3},    {80, 3, 60, 0},    {60, 0, 35, 0},  {35, 0, 15, 12},
                       {15, 12, 3, 35},    {3, 35, 3, 65},    {3, 65, 15, 88}, {15, 88, 35, 100},
                       {35, 100, 60, 100}, {60, 100, 80, 97}, {80, 97, 95, 85}};
const Stroke vs_D[] = {{0, 0, 0, 100},   {0, 0, 55, 0},    {55, 0, 85, 15},   {85, 15, 97, 40},
                       {97, 40, 97, 60}, {97, 60, 85, 85}, {85, 85, 55, 100}, {55, 100, 0, 100}};
const Stroke vs_E[] = {{0, 0, 0, 100}, {0, 0, 95, 0}, {0, 50, 75, 50}, {0, 100, 95, 100}};
const Stroke vs_F[] = {{0, 0, 0, 100}, {0, 0, 95, 0}, {0, 50, 75, 50}};
// The first eleven strokes are those of C; the last two add the upright and the inner bar.
const Stroke vs_G[] = {{95, 15, 80, 3},    {80, 3, 60, 0},    {60, 0, 35, 0},   {35, 0, 15, 12},
                       {15, 12, 3, 35},    {3, 35, 3, 65},    {3, 65, 15, 88},  {15, 88, 35, 100},
                       {35, 100, 60, 100}, {60, 100, 80, 97}, {80, 97, 95, 85}, {95, 85, 95, 55},
                       {95, 55, 55, 55}};
const Stroke vs_H[] = {{0, 0, 0, 100}, {100, 0, 100, 100}, {0, 50, 100, 50}};
const Stroke vs_I[] = {{20, 0, 80, 0}, {50, 0, 50, 100}, {20, 100, 80, 100}};
const Stroke vs_J[] = {{30, 0, 90, 0},    {70, 0, 70, 78},    {70, 78, 62, 93},
                       {62, 93, 45, 100}, {45, 100, 25, 100}, {25, 100, 8, 88}};
const Stroke vs_K[] = {{0, 0, 0, 100}, {95, 0, 0, 60}, {30, 40, 95, 100}};
const Stroke vs_L[] = {{0, 0, 0, 100}, {0, 100, 95, 100}};
const Stroke vs_M[] = {{0, 100, 0, 0}, {0, 0, 50, 60}, {50, 60, 100, 0}, {100, 0, 100, 100}};
const Stroke vs_N[] = {{0, 100, 0, 0}, {0, 0, 100, 100}, {100, 100, 100, 0}};
const Stroke vs_O[] = {{30, 0, 70, 0},     {70, 0, 95, 20},  {95, 20, 95, 80}, {95, 80, 70, 100},
                       {70, 100, 30, 100}, {30, 100, 5, 80}, {5, 80, 5, 20},   {5, 20, 30, 0}};
const Stroke vs_P[] = {{0, 0, 0, 100},   {0, 0, 70, 0},    {70, 0, 95, 15},
                       {95, 15, 95, 40}, {95, 40, 70, 55}, {70, 55, 0, 55}};
// The outline is that of O, and the tail runs on to y 125, into the range of the descenders; no
// other capital goes below y 100.
const Stroke vs_Q[] = {{30, 0, 70, 0},    {70, 0, 95, 20},    {95, 20, 95, 80},
                       {95, 80, 70, 100}, {70, 100, 30, 100}, {30, 100, 5, 80},
                       {5, 80, 5, 20},    {5, 20, 30, 0},     {55, 75, 95, 125}};
// The first six strokes are those of P, and the leg starts on the lower edge of the bowl at y 55.
const Stroke vs_R[] = {{0, 0, 0, 100},   {0, 0, 70, 0},   {70, 0, 95, 15},  {95, 15, 95, 40},
                       {95, 40, 70, 55}, {70, 55, 0, 55}, {45, 55, 95, 100}};
const Stroke vs_S[] = {{95, 10, 75, 0},   {75, 0, 25, 0},     {25, 0, 5, 15},   {5, 15, 5, 35},
                       {5, 35, 25, 50},   {25, 50, 75, 50},   {75, 50, 95, 65}, {95, 65, 95, 85},
                       {95, 85, 75, 100}, {75, 100, 25, 100}, {25, 100, 5, 90}};
const Stroke vs_T[] = {{0, 0, 100, 0}, {50, 0, 50, 100}};
const Stroke vs_U[] = {{0, 0, 0, 75},     {0, 75, 10, 92},   {10, 92, 30, 100}, {30, 100, 70, 100},
                       {70, 100, 90, 92}, {90, 92, 100, 75}, {100, 75, 100, 0}};
const Stroke vs_V[] = {{0, 0, 50, 100}, {50, 100, 100, 0}};
const Stroke vs_W[] = {{0, 0, 20, 100}, {20, 100, 50, 40}, {50, 40, 80, 100}, {80, 100, 100, 0}};
const Stroke vs_X[] = {{0, 0, 100, 100}, {100, 0, 0, 100}};
const Stroke vs_Y[] = {{0, 0, 50, 50}, {100, 0, 50, 50}, {50, 50, 50, 100}};
const Stroke vs_Z[] = {{0, 0, 100, 0}, {100, 0, 0, 100}, {0, 100, 100, 100}};
const Stroke vs_lbr[] = {{60, 0, 35, 0}, {35, 0, 35, 100}, {35, 100, 60, 100}};
const Stroke vs_bsl[] = {{10, 0, 90, 100}};
const Stroke vs_rbr[] = {{40, 0, 65, 0}, {65, 0, 65, 100}, {65, 100, 40, 100}};
const Stroke vs_hat[] = {{20, 40, 50, 5}, {50, 5, 80, 40}};
const Stroke vs_usc[] = {{0, 100, 100, 100}};
// The bowl, every stroke after the first, is the same in a, d and q, which differ only in the
// stem: y 28 to 100 here, 0 to 100 in d and 28 to 125 in q. The pairs b and p, and h and n, share
// their curves in the same way.
const Stroke vs_a[] = {{80, 28, 80, 100}, {80, 45, 60, 28},  {60, 28, 30, 28},   {30, 28, 10, 45},
                       {10, 45, 10, 85},  {10, 85, 30, 100}, {30, 100, 60, 100}, {60, 100, 80, 85}};
const Stroke vs_b[] = {{10, 0, 10, 100}, {10, 45, 30, 28},  {30, 28, 65, 28},   {65, 28, 85, 45},
                       {85, 45, 85, 85}, {85, 85, 65, 100}, {65, 100, 30, 100}, {30, 100, 10, 85}};
const Stroke vs_c[] = {{85, 40, 65, 28},  {65, 28, 30, 28},   {30, 28, 10, 45}, {10, 45, 10, 85},
                       {10, 85, 30, 100}, {30, 100, 65, 100}, {65, 100, 85, 88}};
const Stroke vs_d[] = {{80, 0, 80, 100}, {80, 45, 60, 28},  {60, 28, 30, 28},   {30, 28, 10, 45},
                       {10, 45, 10, 85}, {10, 85, 30, 100}, {30, 100, 60, 100}, {60, 100, 80, 85}};
const Stroke vs_e[] = {{10, 65, 85, 65},  {85, 65, 85, 45},   {85, 45, 65, 28},
                       {65, 28, 30, 28},  {30, 28, 10, 45},   {10, 45, 10, 85},
                       {10, 85, 30, 100}, {30, 100, 65, 100}, {65, 100, 85, 90}};
const Stroke vs_f[] = {{75, 5, 60, 0}, {60, 0, 45, 0}, {45, 0, 30, 12}, {30, 12, 30, 100}, {10, 35, 65, 35}};
// The bowl ends at y 90 instead of the 100 of a, d and q, which keeps it apart from the hook that
// the stem runs into below y 108.
const Stroke vs_g[] = {{80, 28, 80, 108}, {80, 108, 62, 122}, {62, 122, 35, 125}, {35, 125, 15, 118},
                       {80, 55, 60, 35},  {60, 35, 35, 30},   {35, 30, 12, 42},   {12, 42, 8, 60},
                       {8, 60, 15, 80},   {15, 80, 35, 90},   {35, 90, 60, 85},   {60, 85, 80, 70}};
const Stroke vs_h[] = {
    {10, 0, 10, 100}, {10, 45, 30, 28}, {30, 28, 65, 28}, {65, 28, 85, 45}, {85, 45, 85, 100}};
// The dot of i and j is a short upright stroke from y 5 to 10, not the box that the punctuation
// uses.
const Stroke vs_i[] = {{45, 5, 45, 10}, {45, 28, 45, 100}};
const Stroke vs_j[] = {
    {60, 5, 60, 10}, {60, 28, 60, 108}, {60, 108, 45, 122}, {45, 122, 20, 125}, {20, 125, 5, 118}};
// The leg starts on the arm: the arm falls 42 units over 70 in x, so at x 35, 25 units from the
// stem, it is at y 70 - 15 = 55.
const Stroke vs_k[] = {{10, 0, 10, 100}, {80, 28, 10, 70}, {35, 55, 85, 100}};
const Stroke vs_l[] = {{40, 0, 40, 88}, {40, 88, 55, 100}, {55, 100, 70, 100}};
const Stroke vs_m[] = {{5, 28, 5, 100},  {5, 40, 20, 28},   {20, 28, 35, 28},
                       {35, 28, 50, 40}, {50, 40, 50, 100}, {50, 40, 65, 28},
                       {65, 28, 80, 28}, {80, 28, 95, 40},  {95, 40, 95, 100}};
const Stroke vs_n[] = {
    {10, 28, 10, 100}, {10, 45, 30, 28}, {30, 28, 65, 28}, {65, 28, 85, 45}, {85, 45, 85, 100}};
const Stroke vs_o[] = {{30, 28, 65, 28},   {65, 28, 85, 45},  {85, 45, 85, 83}, {85, 83, 65, 100},
                       {65, 100, 30, 100}, {30, 100, 10, 83}, {10, 83, 10, 45}, {10, 45, 30, 28}};
const Stroke vs_p[] = {{10, 28, 10, 125}, {10, 45, 30, 28},  {30, 28, 65, 28},   {65, 28, 85, 45},
                       {85, 45, 85, 85},  {85, 85, 65, 100}, {65, 100, 30, 100}, {30, 100, 10, 85}};
const Stroke vs_q[] = {{80, 28, 80, 125}, {80, 45, 60, 28},  {60, 28, 30, 28},   {30, 28, 10, 45},
                       {10, 45, 10, 85},  {10, 85, 30, 100}, {30, 100, 60, 100}, {60, 100, 80, 85}};
const Stroke vs_r[] = {{10, 28, 10, 100}, {10, 50, 30, 32}, {30, 32, 55, 28}, {55, 28, 80, 35}};
const Stroke vs_s[] = {{85, 35, 65, 28},  {65, 28, 25, 28},   {25, 28, 8, 40},  {8, 40, 8, 52},
                       {8, 52, 25, 62},   {25, 62, 70, 66},   {70, 66, 88, 76}, {88, 76, 88, 90},
                       {88, 90, 70, 100}, {70, 100, 25, 100}, {25, 100, 5, 92}};
const Stroke vs_t[] = {{40, 5, 40, 88}, {40, 88, 55, 100}, {55, 100, 75, 100}, {15, 30, 75, 30}};
const Stroke vs_u[] = {
    {10, 28, 10, 83}, {10, 83, 30, 100}, {30, 100, 65, 100}, {65, 100, 85, 83}, {85, 28, 85, 100}};
const Stroke vs_v[] = {{5, 28, 50, 100}, {50, 100, 95, 28}};
const Stroke vs_w[] = {{0, 28, 20, 100}, {20, 100, 50, 45}, {50, 45, 80, 100}, {80, 100, 100, 28}};
const Stroke vs_x[] = {{8, 28, 92, 100}, {92, 28, 8, 100}};
const Stroke vs_y[] = {{10, 28, 52, 98}, {90, 28, 40, 115}, {40, 115, 20, 125}};
const Stroke vs_z[] = {{10, 28, 90, 28}, {90, 28, 10, 100}, {10, 100, 90, 100}};
const Stroke vs_lcu[] = {{65, 0, 50, 5},   {50, 5, 45, 15},  {45, 15, 45, 40}, {45, 40, 30, 50},
                         {30, 50, 45, 60}, {45, 60, 45, 85}, {45, 85, 50, 95}, {50, 95, 65, 100}};
const Stroke vs_rcu[] = {{35, 0, 50, 5},   {50, 5, 55, 15},  {55, 15, 55, 40}, {55, 40, 70, 50},
                         {70, 50, 55, 60}, {55, 60, 55, 85}, {55, 85, 50, 95}, {50, 95, 35, 100}};
const Stroke vs_tld[] = {{10, 60, 30, 45}, {30, 45, 50, 55}, {50, 55, 70, 65}, {70, 65, 90, 50}};

// N is deduced from the array, so the stroke count follows the table by itself when a stroke is
// added or removed. The result refers to the table rather than holding the strokes, which works
// because the tables live for the whole program.
template <int N>
constexpr StrokeGlyph glyph(const Stroke (&s)[N]) {
  return StrokeGlyph{s, N};
}

}  // namespace

// Control bytes, space and DEL have no strokes, nor do the nine characters drawn from the
// bitmap font.
const StrokeGlyph vfont[128] = {
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},  // 0x00 .. 0x0F
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},             // 0x10 .. 0x1F
    {},             // space
    glyph(vs_exc),  // !
    {},             // ": bitmap glyph
    {},             // #: bitmap glyph
    {},             // $: bitmap glyph
    {},             // %: bitmap glyph
    glyph(vs_amp),  // &
    {},             // apostrophe: bitmap glyph
    glyph(vs_lpr),  // (
    glyph(vs_rpr),  // )
    {},             // *: bitmap glyph
    glyph(vs_pls),  // +
    {},             // ,: bitmap glyph
    glyph(vs_mns),  // -
    glyph(vs_dot),  // .
    glyph(vs_slh),  // /
    glyph(vs_0),    // 0
    glyph(vs_1),    // 1
    glyph(vs_2),    // 2
    glyph(vs_3),    // 3
    glyph(vs_4),    // 4
    glyph(vs_5),    // 5
    glyph(vs_6),    // 6
    glyph(vs_7),    // 7
    glyph(vs_8),    // 8
    glyph(vs_9),    // 9
    glyph(vs_col),  // :
    glyph(vs_sem),  // ;
    glyph(vs_lt),   // <
    glyph(vs_eql),  // =
    glyph(vs_gt),   // >
    glyph(vs_qst),  // ?
    glyph(vs_at),   // @
    glyph(vs_A),    // A
    glyph(vs_B),    // B
    glyph(vs_C),    // C
    glyph(vs_D),    // D
    glyph(vs_E),    // E
    glyph(vs_F),    // F
    glyph(vs_G),    // G
    glyph(vs_H),    // H
    glyph(vs_I),    // I
    glyph(vs_J),    // J
    glyph(vs_K),    // K
    glyph(vs_L),    // L
    glyph(vs_M),    // M
    glyph(vs_N),    // N
    glyph(vs_O),    // O
    glyph(vs_P),    // P
    glyph(vs_Q),    // Q
    glyph(vs_R),    // R
    glyph(vs_S),    // S
    glyph(vs_T),    // T
    glyph(vs_U),    // U
    glyph(vs_V),    // V
    glyph(vs_W),    // W
    glyph(vs_X),    // X
    glyph(vs_Y),    // Y
    glyph(vs_Z),    // Z
    glyph(vs_lbr),  // [
    glyph(vs_bsl),  // backslash
    glyph(vs_rbr),  // ]
    glyph(vs_hat),  // ^
    glyph(vs_usc),  // _
    {},             // `: bitmap glyph
    glyph(vs_a),    // a
    glyph(vs_b),    // b
    glyph(vs_c),    // c
    glyph(vs_d),    // d
    glyph(vs_e),    // e
    glyph(vs_f),    // f
    glyph(vs_g),    // g
    glyph(vs_h),    // h
    glyph(vs_i),    // i
    glyph(vs_j),    // j
    glyph(vs_k),    // k
    glyph(vs_l),    // l
    glyph(vs_m),    // m
    glyph(vs_n),    // n
    glyph(vs_o),    // o
    glyph(vs_p),    // p
    glyph(vs_q),    // q
    glyph(vs_r),    // r
    glyph(vs_s),    // s
    glyph(vs_t),    // t
    glyph(vs_u),    // u
    glyph(vs_v),    // v
    glyph(vs_w),    // w
    glyph(vs_x),    // x
    glyph(vs_y),    // y
    glyph(vs_z),    // z
    glyph(vs_lcu),  // {
    {},             // |: bitmap glyph
    glyph(vs_rcu),  // }
    glyph(vs_tld),  // ~
    {},             // DEL
};

// 5x7 shapes in columns 0 .. 4 and rows 0 .. 6, descenders and the dot of '!' in row 7;
// column 5 and rows 8 and 9 stay blank.
const uint8_t font6x10[FONT6X10_GLYPHS][FONT6X10_ROWS] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // space
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00, 0x08, 0x00, 0x00},  // !
    {0x14, 0x14, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // "
    {0x14, 0x14, 0x3E, 0x14, 0x3E, 0x14, 0x14, 0x00, 0x00, 0x00},  // #
    {0x08, 0x1E, 0x28, 0x1C, 0x0A, 0x3C, 0x08, 0x00, 0x00, 0x00},  // $
    {0x30, 0x32, 0x04, 0x08, 0x10, 0x26, 0x06, 0x00, 0x00, 0x00},  // %
    {0x18, 0x24, 0x28, 0x10, 0x2A, 0x24, 0x1A, 0x00, 0x00, 0x00},  // &
    {0x08, 0x08, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // apostrophe
    {0x04, 0x08, 0x10, 0x10, 0x10, 0x08, 0x04, 0x00, 0x00, 0x00},  // (
    {0x10, 0x08, 0x04, 0x04, 0x04, 0x08, 0x10, 0x00, 0x00, 0x00},  // )
    {0x00, 0x08, 0x2A, 0x1C, 0x2A, 0x08, 0x00, 0x00, 0x00, 0x00},  // *
    {0x00, 0x08, 0x08, 0x3E, 0x08, 0x08, 0x00, 0x00, 0x00, 0x00},  // +
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x08, 0x10, 0x00, 0x00},  // ,
    {0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00, 0x00},  // .
    {0x00, 0x02, 0x04, 0x08, 0x10, 0x20, 0x00, 0x00, 0x00, 0x00},  // /
    {0x1C, 0x22, 0x26, 0x2A, 0x32, 0x22, 0x1C, 0x00, 0x00, 0x00},  // 0
    {0x08, 0x18, 0x08, 0x08, 0x08, 0x08, 0x1C, 0x00, 0x00, 0x00},  // 1
    {0x1C, 0x22, 0x02, 0x04, 0x08, 0x10, 0x3E, 0x00, 0x00, 0x00},  // 2
    {0x3E, 0x04, 0x08, 0x04, 0x02, 0x22, 0x1C, 0x00, 0x00, 0x00},  // 3
    {0x04, 0x0C, 0x14, 0x24, 0x3E, 0x04, 0x04, 0x00, 0x00, 0x00},  // 4
    {0x3E, 0x20, 0x3C, 0x02, 0x02, 0x22, 0x1C, 0x00, 0x00, 0x00},  // 5
    {0x0C, 0x10, 0x20, 0x3C, 0x22, 0x22, 0x1C, 0x00, 0x00, 0x00},  // 6
    {0x3E, 0x02, 0x04, 0x08, 0x10, 0x10, 0x10, 0x00, 0x00, 0x00},  // 7
    {0x1C, 0x22, 0x22, 0x1C, 0x22, 0x22, 0x1C, 0x00, 0x00, 0x00},  // 8
    {0x1C, 0x22, 0x22, 0x1E, 0x02, 0x04, 0x18, 0x00, 0x00, 0x00},  // 9
    {0x00, 0x18, 0x18, 0x00, 0x18, 0x18, 0x00, 0x00, 0x00, 0x00},  // :
    {0x00, 0x18, 0x18, 0x00, 0x18, 0x18, 0x08, 0x10, 0x00, 0x00},  // ;
    {0x04, 0x08, 0x10, 0x20, 0x10, 0x08, 0x04, 0x00, 0x00, 0x00},  // <
    {0x00, 0x00, 0x3E, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00},  // =
    {0x10, 0x08, 0x04, 0x02, 0x04, 0x08, 0x10, 0x00, 0x00, 0x00},  // >
    {0x1C, 0x22, 0x02, 0x04, 0x08, 0x00, 0x08, 0x00, 0x00, 0x00},  // ?
    {0x1C, 0x22, 0x02, 0x1A, 0x2A, 0x2A, 0x1C, 0x00, 0x00, 0x00},  // @
    {0x1C, 0x22, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x00, 0x00, 0x00},  // A
    {0x3C, 0x22, 0x22, 0x3C, 0x22, 0x22, 0x3C, 0x00, 0x00, 0x00},  // B
    {0x1C, 0x22, 0x20, 0x20, 0x20, 0x22, 0x1C, 0x00, 0x00, 0x00},  // C
    {0x38, 0x24, 0x22, 0x22, 0x22, 0x24, 0x38, 0x00, 0x00, 0x00},  // D
    {0x3E, 0x20, 0x20, 0x3C, 0x20, 0x20, 0x3E, 0x00, 0x00, 0x00},  // E
    {0x3E, 0x20, 0x20, 0x3C, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00},  // F
    {0x1C, 0x22, 0x20, 0x2E, 0x22, 0x22, 0x1E, 0x00, 0x00, 0x00},  // G
    {0x22, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x22, 0x00, 0x00, 0x00},  // H
    {0x1C, 0x08, 0x08, 0x08, 0x08, 0x08, 0x1C, 0x00, 0x00, 0x00},  // I
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x24, 0x18, 0x00, 0x00, 0x00},  // J
    {0x22, 0x24, 0x28, 0x30, 0x28, 0x24, 0x22, 0x00, 0x00, 0x00},  // K
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x3E, 0x00, 0x00, 0x00},  // L
    {0x22, 0x36, 0x2A, 0x2A, 0x22, 0x22, 0x22, 0x00, 0x00, 0x00},  // M
    {0x22, 0x22, 0x32, 0x2A, 0x26, 0x22, 0x22, 0x00, 0x00, 0x00},  // N
    {0x1C, 0x22, 0x22, 0x22, 0x22, 0x22, 0x1C, 0x00, 0x00, 0x00},  // O
    {0x3C, 0x22, 0x22, 0x3C, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00},  // P
    {0x1C, 0x22, 0x22, 0x22, 0x2A, 0x24, 0x1A, 0x00, 0x00, 0x00},  // Q
    {0x3C, 0x22, 0x22, 0x3C, 0x28, 0x24, 0x22, 0x00, 0x00, 0x00},  // R
    {0x1E, 0x20, 0x20, 0x1C, 0x02, 0x02, 0x3C, 0x00, 0x00, 0x00},  // S
    {0x3E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00, 0x00, 0x00},  // T
    {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x1C, 0x00, 0x00, 0x00},  // U
    {0x22, 0x22, 0x22, 0x22, 0x22, 0x14, 0x08, 0x00, 0x00, 0x00},  // V
    {0x22, 0x22, 0x22, 0x2A, 0x2A, 0x2A, 0x14, 0x00, 0x00, 0x00},  // W
    {0x22, 0x22, 0x14, 0x08, 0x14, 0x22, 0x22, 0x00, 0x00, 0x00},  // X
    {0x22, 0x22, 0x22, 0x14, 0x08, 0x08, 0x08, 0x00, 0x00, 0x00},  // Y
    {0x3E, 0x02, 0x04, 0x08, 0x10, 0x20, 0x3E, 0x00, 0x00, 0x00},  // Z
    {0x1C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1C, 0x00, 0x00, 0x00},  // [
    {0x00, 0x20, 0x10, 0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00},  // backslash
    {0x1C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x1C, 0x00, 0x00, 0x00},  // ]
    {0x08, 0x14, 0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00},  // _
    {0x10, 0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // `
    {0x00, 0x00, 0x1C, 0x02, 0x1E, 0x22, 0x1E, 0x00, 0x00, 0x00},  // a
    {0x20, 0x20, 0x2C, 0x32, 0x22, 0x22, 0x3C, 0x00, 0x00, 0x00},  // b
    {0x00, 0x00, 0x1C, 0x20, 0x20, 0x22, 0x1C, 0x00, 0x00, 0x00},  // c
    {0x02, 0x02, 0x1A, 0x26, 0x22, 0x22, 0x1E, 0x00, 0x00, 0x00},  // d
    {0x00, 0x00, 0x1C, 0x22, 0x3E, 0x20, 0x1C, 0x00, 0x00, 0x00},  // e
    {0x0C, 0x12, 0x10, 0x38, 0x10, 0x10, 0x10, 0x00, 0x00, 0x00},  // f
    {0x00, 0x00, 0x1E, 0x22, 0x22, 0x1E, 0x02, 0x1C, 0x00, 0x00},  // g
    {0x20, 0x20, 0x2C, 0x32, 0x22, 0x22, 0x22, 0x00, 0x00, 0x00},  // h
    {0x08, 0x00, 0x18, 0x08, 0x08, 0x08, 0x1C, 0x00, 0x00, 0x00},  // i
    {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x24, 0x18, 0x00, 0x00},  // j
    {0x20, 0x20, 0x24, 0x28, 0x30, 0x28, 0x24, 0x00, 0x00, 0x00},  // k
    {0x18, 0x08, 0x08, 0x08, 0x08, 0x08, 0x1C, 0x00, 0x00, 0x00},  // l
    {0x00, 0x00, 0x34, 0x2A, 0x2A, 0x22, 0x22, 0x00, 0x00, 0x00},  // m
    {0x00, 0x00, 0x2C, 0x32, 0x22, 0x22, 0x22, 0x00, 0x00, 0x00},  // n
    {0x00, 0x00, 0x1C, 0x22, 0x22, 0x22, 0x1C, 0x00, 0x00, 0x00},  // o
    {0x00, 0x00, 0x3C, 0x22, 0x22, 0x3C, 0x20, 0x20, 0x00, 0x00},  // p
    {0x00, 0x00, 0x1E, 0x22, 0x22, 0x1E, 0x02, 0x02, 0x00, 0x00},  // q
    {0x00, 0x00, 0x2C, 0x32, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00},  // r
    {0x00, 0x00, 0x1E, 0x20, 0x1C, 0x02, 0x3C, 0x00, 0x00, 0x00},  // s
    {0x10, 0x10, 0x38, 0x10, 0x10, 0x12, 0x0C, 0x00, 0x00, 0x00},  // t
    {0x00, 0x00, 0x22, 0x22, 0x22, 0x26, 0x1A, 0x00, 0x00, 0x00},  // u
    {0x00, 0x00, 0x22, 0x22, 0x22, 0x14, 0x08, 0x00, 0x00, 0x00},  // v
    {0x00, 0x00, 0x22, 0x22, 0x2A, 0x2A, 0x14, 0x00, 0x00, 0x00},  // w
    {0x00, 0x00, 0x22, 0x14, 0x08, 0x14, 0x22, 0x00, 0x00, 0x00},  // x
    {0x00, 0x00, 0x22, 0x22, 0x22, 0x1E, 0x02, 0x1C, 0x00, 0x00},  // y
    {0x00, 0x00, 0x3E, 0x04, 0x08, 0x10, 0x3E, 0x00, 0x00, 0x00},  // z
    {0x04, 0x08, 0x08, 0x10, 0x08, 0x08, 0x04, 0x00, 0x00, 0x00},  // {
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00, 0x00, 0x00},  // |
    {0x10, 0x08, 0x08, 0x04, 0x08, 0x08, 0x10, 0x00, 0x00, 0x00},  // }
    {0x00, 0x00, 0x10, 0x2A, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},  // ~
};

namespace {

// Smoothing of the bitmap glyphs: a clear pixel beside a set one takes SIDE_WEIGHT, above
// or below one EDGE_WEIGHT; at block sizes the pixel column beside a block takes
// BLOCK_SIDE_WEIGHT.
constexpr int32_t SIDE_WEIGHT = 60;
constexpr int32_t EDGE_WEIGHT = 40;
constexpr int32_t BLOCK_SIDE_WEIGHT = 80;
// Up to this size bitmap glyphs are drawn pixel for pixel, above it as blocks.
constexpr int32_t BITMAP_PIXEL_SIZE_MAX = 19;

// Everything derived from size and colour, computed once per call.
struct TextLayout {
  // These are 64-bit because size may be any int32: at size 2,000,000,000 the tab alone is
  // 5,600,000,000 pixels. The cursor is 64-bit for the same reason, so adding an advance to an x
  // near the int32 limit cannot overflow.
  int64_t size, unit, advance, pitch, cell_height, tab, stroke_width, hangul_advance;
  int32_t thick;
  uint32_t colour;
  // side and edge serve the pixel-for-pixel drawing, block_side the drawing in blocks.
  FbBlend side, edge, block_side;
};

// At size 20 this gives unit 2, advance 14, pitch 24, cell height 20, tab 56, stroke width 12,
// Hangul advance 15 and thickness 2. Cell measures are multiples of the unit and so grow in steps
// of ten sizes, while the stroke and Hangul widths follow the size itself.
TextLayout text_layout(int32_t size, uint32_t colour) {
  TextLayout L;
  L.size = size;
  // The division drops the remainder, so sizes 20 to 29 share unit 2. Every size below 20, zero
  // and negative ones included, gets unit 1, which keeps advance and pitch positive; the loop in
  // fb_draw_text relies on that to move on.
  L.unit = size / 10 > 1 ? size / 10 : 1;
  L.advance = 7 * L.unit;
  L.pitch = 12 * L.unit;
  L.cell_height = 10 * L.unit;
  L.tab = 28 * L.unit;
  // The product uses L.size, not the size parameter, to be computed in 64 bits; in 32 bits it
  // would overflow from size 35,791,395 on.
  L.stroke_width = (60 * L.size) / 100;
  L.hangul_advance = (75 * L.size) / 100;
  // The thickness stops growing at 3, which it reaches at size 28.
  L.thick = size <= 13 ? 1 : size <= 27 ? 2 : 3;
  L.colour = colour;
  L.side = FbBlend::make(colour, SIDE_WEIGHT);
  L.edge = FbBlend::make(colour, EDGE_WEIGHT);
  L.block_side = FbBlend::make(colour, BLOCK_SIDE_WEIGHT);
  return L;
}

// Rows outside the glyph count as clear.
bool glyph_bit(const uint8_t* rows, int r, int c) {
  // Only r is checked, because the smoothing asks for rows -1 and FONT6X10_ROWS. The column must
  // lie in 0 .. FONT6X10_COLS - 1, which callers ensure before asking for a neighbour: c equal to
  // FONT6X10_COLS would shift by a negative count. Column 0 is the highest of the bits used.
  return r >= 0 && r < FONT6X10_ROWS && ((rows[r] >> (FONT6X10_COLS - 1 - c)) & 1);
}

void put_pixel(int64_t x, int64_t y, uint32_t colour) {
  // The index is formed only once fb_drawable has accepted the point, since a glyph may lie partly
  // outside the frame. With y as int64 the product is 64-bit too.
  if (fb_drawable(x, y)) fb_rgb[y * fb_width + x] = colour;
}

// Mixes b over what the framebuffer already holds, so the result depends on the background and a
// second call on the same pixel shifts it further towards the text colour. Text therefore has to
// be drawn after whatever lies beneath it.
void blend_pixel(int64_t x, int64_t y, const FbBlend& b) {
  if (!fb_drawable(x, y)) return;
  uint32_t& p = fb_rgb[y * fb_width + x];
  p = b.over(p);
}

// One pixel per bit; every set bit smooths its clear neighbours, once per set neighbour.
void draw_bitmap_pixels(const TextLayout& L, int64_t cx, int64_t cy, const uint8_t* rows) {
  // Only clear positions are blended and only set ones are written, so within a glyph no smoothing
  // ever softens a set pixel, whatever the scan order. A clear pixel between two set ones in a row
  // is blended twice, once from the left one and once from the right one; with set pixels above
  // and below as well it is blended four times.
  for (int r = 0; r < FONT6X10_ROWS; ++r)
    for (int c = 0; c < FONT6X10_COLS; ++c) {
      if (!glyph_bit(rows, r, c)) continue;
      put_pixel(cx + c, cy + r, L.colour);
      // The column guards keep the sideways smoothing inside the cell and keep glyph_bit within
      // its range of columns. A set bit in column 0 therefore leaves the pixel to its left
      // untouched.
      if (c > 0 && !glyph_bit(rows, r, c - 1)) blend_pixel(cx + c - 1, cy + r, L.side);
      if (c < FONT6X10_COLS - 1 && !glyph_bit(rows, r, c + 1)) blend_pixel(cx + c + 1, cy + r, L.side);
      // No guard is needed for rows, as glyph_bit reports those outside the glyph as clear. A set
      // bit in row 0 thus also tints the pixel at cy - 1, one row above the cell.
      if (!glyph_bit(rows, r - 1, c)) blend_pixel(cx + c, cy + r - 1, L.edge);
      if (!glyph_bit(rows, r + 1, c)) blend_pixel(cx + c, cy + r + 1, L.edge);
    }
}

// Each pixel is tested on its own, so a column that is partly outside the frame still gets its
// visible part.
void blend_column(int64_t x, int64_t top, int64_t rows, const FbBlend& b) {
  for (int64_t k = 0; k < rows; ++k) blend_pixel(x, top + k, b);
}

// One block of unit x unit pixels per bit, smoothed only sideways.
void draw_bitmap_blocks(const TextLayout& L, int64_t cx, int64_t cy, const uint8_t* rows) {
  // At size 30 the unit is 3, so the bit in row 2, column 4 becomes the 3 x 3 block at (12, 6)
  // within the cell, and the one-pixel columns at x 11 and x 15 are blended where the neighbouring
  // bits are clear.
  int64_t s = L.unit;
  for (int r = 0; r < FONT6X10_ROWS; ++r)
    for (int c = 0; c < FONT6X10_COLS; ++c) {
      if (!glyph_bit(rows, r, c)) continue;
      int64_t left = cx + c * s, top = cy + r * s;
      fb_fill_rect64(left, top, s, s, L.colour);
      // The blended column lies within the block of a clear neighbour, which is never filled, so a
      // later block cannot overwrite it. When the clear block has set blocks on both sides, its
      // left and right pixel columns are each blended.
      if (c > 0 && !glyph_bit(rows, r, c - 1)) blend_column(left - 1, top, s, L.block_side);
      if (c < FONT6X10_COLS - 1 && !glyph_bit(rows, r, c + 1)) blend_column(left + s, top, s, L.block_side);
    }
}

// Scales every stroke of g to the size and draws it with the cell's top left corner at (cx, cy).
// Values above 100 reach below the size: at size 20 a descender at y 125 ends 25 pixels down, 5
// past the nominal height.
void draw_strokes(const TextLayout& L, int64_t cx, int64_t cy, const StrokeGlyph& g) {
  for (int32_t k = 0; k < g.count; ++k) {
    const Stroke& st = g.strokes[k];
    // Multiplying before dividing keeps the precision: with stroke width 12, x 50 gives 600 / 100
    // = 6, whereas 12 / 100 would already be 0. The sums stay 64-bit until fb_coord32 turns them
    // into the 32-bit coordinates that the line drawing takes.
    fb_line_thick(fb_coord32(cx + (L.stroke_width * st.x0) / 100), fb_coord32(cy + (st.y0 * L.size) / 100),
                  fb_coord32(cx + (L.stroke_width * st.x1) / 100), fb_coord32(cy + (st.y1 * L.size) / 100),
                  L.thick, L.colour);
  }
}

// The code point of a Hangul syllable starting at t, or 0. Only the low six bits of the
// two following bytes count; they merely must not end the text.
uint32_t hangul_at(const unsigned char* t) {
  // The tests run left to right and stop at the first failure, so t[2] is read only when t[1] is
  // not the terminator; a text cut off within a syllable is never read past its end.
  if (t[0] < 0xEA || t[0] > 0xED || !t[1] || !t[2]) return 0;
  // This is the three-byte UTF-8 layout of 4, 6 and 6 payload bits. For the bytes EA B0 80 it
  // gives 0xA000 + 0xC00 + 0 = 0xAC00, the first Hangul syllable.
  uint32_t cp = (t[0] & 0x0Fu) << 12 | (t[1] & 0x3Fu) << 6 | (t[2] & 0x3Fu);
  // The four lead bytes also begin code points before and after the syllables, such as EA 80 80
  // for 0xA000, so the range still has to be checked. Zero can stand for none because no syllable
  // has that value.
  return cp >= HANGUL_FIRST && cp <= HANGUL_LAST ? cp : 0;
}

// Draws the glyph cell at t and advances the cursor; returns the bytes it consumed.
int draw_cell(const TextLayout& L, int64_t& cx, int64_t cy, const unsigned char* t) {
  // Hangul is tried first, as it is the only case that takes more than one byte. Whatever matches
  // no case, such as a space, a control byte or another byte from 0x80 up, draws nothing but still
  // takes a cell; a two-byte UTF-8 character therefore leaves a gap of two cells.
  if (uint32_t cp = hangul_at(t)) {
    // The cast loses nothing, since L.size was filled from an int32.
    fb_draw_hangul(fb_coord32(cx), fb_coord32(cy), cp, static_cast<int32_t>(L.size), L.thick, L.colour);
    cx += L.hangul_advance;
    // Skipping three bytes cannot jump over the terminator, because hangul_at has found both
    // following bytes to be non-zero.
    return 3;
  }
  unsigned char b = t[0];
  // The range test must come first: vfont has 128 entries, and b can be as high as 255.
  if (b < 0x80 && vfont[b].count >= 1) {
    draw_strokes(L, cx, cy, vfont[b]);
  } else if (b >= 0x21 && b <= 0x7E) {
    // Strokes take precedence, so of the bitmap font only the nine characters without strokes are
    // drawn here; changing the bitmap of a letter does not alter this text. The table starts at
    // the space, so the double quote, 0x22, is entry 2.
    const uint8_t* rows = font6x10[b - FONT6X10_FIRST];
    // Size 19 is the largest with unit 1, so the pixel version fits the same cell measures as the
    // text around it; from size 20 on a bit covers at least 2 x 2 pixels.
    if (L.size <= BITMAP_PIXEL_SIZE_MAX)
      draw_bitmap_pixels(L, cx, cy, rows);
    else
      draw_bitmap_blocks(L, cx, cy, rows);
  }
  cx += L.advance;
  return 1;
}

}  // namespace

// Draws zero-terminated text, which must not be null, with the first cell's top left corner at (x,
// y). Lines break between any two cells, without regard to words, and each new line starts again
// at x.
void fb_draw_text(int32_t x, int32_t y, const char* text, int32_t size, uint32_t colour) {
  // The bytes are read as unsigned because the tests compare them with values from 0x80 up; as a
  // signed char the lead byte 0xEA would be -22 and would never be taken for Hangul.
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  TextLayout L = text_layout(size, colour);
  int64_t cx = x, cy = y;
  while (*t) {
    // These three are handled before the checks for room, so they neither wrap nor end the text. A
    // carriage return is dropped, which makes a CR LF pair a single line break. A tab moves on by
    // a fixed four cells, 28 pixels at unit 1, rather than to the next tab stop.
    if (*t == '\t' || *t == '\r' || *t == '\n') {
      if (*t == '\t') cx += L.tab;
      if (*t == '\n') cx = x, cy += L.pitch;
      ++t;
      continue;
    }
    // With a frame 320 wide, x 0 and size 20, cells of 14 pixels start at 0, 14 and so on up to
    // 294; the next, at 308, would end at 322 and goes to a new line, giving 22 cells a line. The
    // check is made once per cell, so where not even one cell fits right of x, every character
    // moves down a line and is drawn at x.
    if (cx + L.advance > fb_width) cx = x, cy += L.pitch;
    // This has to follow the wrap, which may just have moved cy down. Returning drops the rest of
    // the text, and since cy never decreases, no later cell could fit either. In a frame 240 high,
    // size 20 draws its last line at y 220 or above. A negative y passes, leaving the part above
    // the frame to the checks made while drawing.
    if (cy + L.cell_height > fb_height) return;
    // draw_cell moves cx itself and returns the bytes used, 1 or 3, so text and cursor advance
    // together.
    t += draw_cell(L, cx, cy, t);
  }
}
