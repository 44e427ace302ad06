// The first framebuffer: palette colours 0 to 26 of a ternary colour cube, every pixel held
// three times (an integer cube in the pixel cells from FB_CELL_BASE, its low byte in
// memory_trits, its RGB in fb_rgb), and the PPM dumps of the picture.
#include <cstdlib>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "media/framebuffer.h"
#include "platform/viewer.h"

namespace {

// FB_INIT leaves the picture size where compiled code reads it.
constexpr int32_t FB_WIDTH_CELL = 49990;
constexpr int32_t FB_HEIGHT_CELL = 49991;
constexpr int64_t FB_BACKGROUND = 1;  // colour 1 is FB_INIT_COLOUR
// The dumps' fixed files; ZORVIK_FB_PPM may name another raw dump.
constexpr char FB_DUMP_PATH[] = "/tmp/zorvikos_gui.ppm";
constexpr char FB_LIVE_PNG[] = "/tmp/zorvikos_live.png";
// Block of FB_TEXT: one solid block per byte, on a pitch of eight pixels.
constexpr int FB_TEXT_BLOCK_W = 4, FB_TEXT_BLOCK_H = 6, FB_TEXT_PITCH = 8;

// Entry 9r + 3g + b: each digit gives the level 0x00, 0x60 or 0xFF of its channel.
constexpr uint32_t TERNARY_PALETTE[27] = {
    0x000000, 0x000060, 0x0000FF, 0x006000, 0x006060, 0x0060FF, 0x00FF00, 0x00FF60, 0x00FFFF,
    0x600000, 0x600060, 0x6000FF, 0x606000, 0x606060, 0x6060FF, 0x60FF00, 0x60FF60, 0x60FFFF,
    0xFF0000, 0xFF0060, 0xFF00FF, 0xFF6000, 0xFF6060, 0xFF60FF, 0xFFFF00, 0xFFFF60, 0xFFFFFF,
};

// Colours outside the palette take the truncating base-3 digits of c (negative for a
// negative c) at 127 per digit, combined in 32-bit two's complement.
uint32_t colour_rgb(int32_t c) {
  if (c >= 0 && c <= 26) return TERNARY_PALETTE[c];
  uint32_t d0 = static_cast<uint32_t>(c % 3 * 127), d1 = static_cast<uint32_t>(c / 3 % 3 * 127);
  uint32_t d2 = static_cast<uint32_t>(c / 9 % 3 * 127);
  return d2 << 16 | d1 << 8 | d0;
}

// A colour as the three pixel stores write it, made once per opcode.
struct PixelColour {
  Cube cell;
  uint8_t trit;
  uint32_t rgb;
};

PixelColour pixel_colour(int64_t c) {
  return PixelColour{int_to_cube(c), static_cast<uint8_t>(c), colour_rgb(static_cast<int32_t>(c))};
}

// x + y * fb_width in wrapping 64-bit arithmetic: no clipping of x, so x past the right
// edge lands on the next row.
int64_t pixel_index(int64_t x, int64_t y) {
  return static_cast<int64_t>(static_cast<uint64_t>(x) +
                              static_cast<uint64_t>(y) *
                                  static_cast<uint64_t>(static_cast<int64_t>(fb_width)));
}

int64_t add_wrap(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Pixel cells that exist: those below MEM_MAX.
int64_t pixel_cells() {
  if (!memory) mem_init();
  return static_cast<int64_t>(MEM_MAX) - FB_CELL_BASE;
}

void pixel_store(int64_t i, const PixelColour& c) {
  if (i < 0 || i >= pixel_cells()) return;
  mem_note_write(FB_CELL_BASE + i);
  memory[FB_CELL_BASE + i] = c.cell;
  if (i >= FB_PIXEL_LIMIT) return;
  memory_trits[i] = c.trit;
  fb_rgb[i] = c.rgb;
}

// Stores c at start + k for k in 0 .. count - 1 (count >= 1), only where a pixel cell exists.
void pixel_run(int64_t start, int64_t count, const PixelColour& c) {
  int64_t cells = pixel_cells();
  if (start <= -count || start >= cells) return;
  int64_t lo = start < 0 ? -start : 0, hi = cells - start < count ? cells - start : count;
  for (int64_t k = lo; k < hi; ++k) pixel_store(start + k, c);
}

__int128 floor_div(__int128 a, __int128 b) {
  __int128 q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The rows r in 0 .. h - 1 of a rectangle whose row r starts at base + r * stride and is
// w wide that can reach a pixel cell; rows that reach none store nothing, so skipping
// them changes nothing. A zero stride repeats one row, which one pass stores.
struct RowSpan {
  int64_t first, last;
};
RowSpan rect_rows(int64_t base, int64_t stride, int64_t w, int64_t h) {
  if (stride == 0) return RowSpan{0, h >= 1 ? 0 : -1};
  // Row starts that reach a cell lie in lo .. hi.
  __int128 lo = static_cast<__int128>(1) - w - base, hi = static_cast<__int128>(pixel_cells()) - 1 - base;
  __int128 s = stride;
  if (s < 0) {
    __int128 t = lo;
    lo = -hi, hi = -t, s = -s;
  }
  __int128 first = -floor_div(-lo, s), last = floor_div(hi, s);
  if (first < 0) first = 0;
  if (last > h - 1) last = h - 1;
  if (first > last) return RowSpan{0, -1};
  return RowSpan{static_cast<int64_t>(first), static_cast<int64_t>(last)};
}

// Rows at least as wide as the stride overlap or touch, so together they cover one run of
// cells; storing that run once gives the same picture without storing a cell once per row
// (a wide, tall rectangle would otherwise take hours).
void overlapping_rows(int64_t base, RowSpan rows, int64_t w, const PixelColour& pc) {
  __int128 a = static_cast<__int128>(base) + static_cast<__int128>(rows.first) * fb_width;
  __int128 b = static_cast<__int128>(base) + static_cast<__int128>(rows.last) * fb_width;
  __int128 lo = a < b ? a : b, end = (a < b ? b : a) + w;
  if (lo < 0) lo = 0;
  if (end > pixel_cells()) end = pixel_cells();
  if (lo < end) pixel_run(static_cast<int64_t>(lo), static_cast<int64_t>(end - lo), pc);
}

void fb_init() {
  int64_t h = pop_int(), w = pop_int();
  *mem_at(FB_WIDTH_CELL) = int_to_cube(w);
  *mem_at(FB_HEIGHT_CELL) = int_to_cube(h);
  fb_width = static_cast<int32_t>(w);
  fb_height = static_cast<int32_t>(h);
  fb_stat_bg = FB_INIT_COLOUR;
  fb_stat_inited = 1;
  int64_t n = static_cast<int64_t>(static_cast<uint64_t>(w) * static_cast<uint64_t>(h));
  int64_t cells = n < pixel_cells() ? n : pixel_cells();
  const Cube background = int_to_cube(FB_BACKGROUND);
  mem_note_write_range(FB_CELL_BASE, FB_CELL_BASE + cells - 1);
  for (int64_t i = 0; i < cells; ++i) memory[FB_CELL_BASE + i] = background;
  for (int64_t i = 0; i < cells && i < FB_PIXEL_LIMIT; ++i) {
    memory_trits[i] = FB_BACKGROUND;
    fb_rgb[i] = FB_INIT_COLOUR;
  }
  for (int64_t i = 0; i < n && i < FB_PIXEL_LIMIT; ++i) fb_zbuf[i] = FB_ZBUF_EMPTY;
  push_int(1);
}

void fb_pixel() {
  int64_t c = pop_int(), y = pop_int(), x = pop_int();
  pixel_store(pixel_index(x, y), pixel_colour(c));
  fb_dirty = 1;
}

void fb_rect() {
  int64_t c = pop_int(), h = pop_int(), w = pop_int(), y = pop_int(), x = pop_int();
  fb_dirty = 1;
  if (h < 1 || w < 1) return;
  PixelColour pc = pixel_colour(c);
  int64_t base = pixel_index(x, y);
  RowSpan rows = rect_rows(base, fb_width, w, h);
  if (rows.first > rows.last) return;
  if (w >= (fb_width < 0 ? -static_cast<int64_t>(fb_width) : fb_width))
    return overlapping_rows(base, rows, w, pc);
  for (int64_t r = rows.first; r <= rows.last; ++r) pixel_run(add_wrap(base, r * fb_width), w, pc);
}

void fb_line() {
  int64_t c = pop_int(), y1 = pop_int(), x1 = pop_int(), y0 = pop_int(), x0 = pop_int();
  PixelColour pc = pixel_colour(c);
  int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
  int64_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1, err = dx - dy;
  for (int64_t x = x0, y = y0;;) {
    pixel_store(pixel_index(x, y), pc);
    if (x == x1 && y == y1) break;
    int64_t e2 = 2 * err;
    if (e2 > -dy) err -= dy, x += sx;
    if (e2 < dx) err += dx, y += sy;
  }
  fb_dirty = 1;
}

void fb_text() {
  int64_t c = pop_int(), s = pop_int(), y = pop_int(), x = pop_int();
  if (!str_is_handle(s) || str_len(s) < 1) return;
  PixelColour pc = pixel_colour(c);
  for (int64_t k = 0; k < str_len(s); ++k) {
    int64_t top_left = pixel_index(x + FB_TEXT_PITCH * k, y);
    for (int r = 0; r < FB_TEXT_BLOCK_H; ++r)
      pixel_run(add_wrap(top_left, r * fb_width), FB_TEXT_BLOCK_W, pc);
    fb_dirty = 1;
  }
}

void fb_read() {
  int64_t y = pop_int(), x = pop_int();
  int64_t i = pixel_index(x, y);
  if (i < 0 || i >= pixel_cells()) {
    push_int(0);
    return;
  }
  push(memory[FB_CELL_BASE + i]);
}

void fb_size() {
  push_int(fb_width);
  push_int(fb_height);
}

void fb_clear() {
  Cube c = int_to_cube(pop_int());
  int64_t n = static_cast<int64_t>(fb_width) * fb_height;
  if (n > pixel_cells()) n = pixel_cells();
  mem_note_write_range(FB_CELL_BASE, FB_CELL_BASE + n - 1);
  for (int64_t i = 0; i < n; ++i) memory[FB_CELL_BASE + i] = c;
}

void fb_circle() {
  int64_t c = pop_int(), r = pop_int(), cy = pop_int(), cx = pop_int();
  fb_dirty = 1;
  if (r < 0) return;
  PixelColour pc = pixel_colour(c);
  for (int64_t x = r, y = 0, d = 1 - r; x >= y;) {
    const int64_t pts[8][2] = {{cx + x, cy + y}, {cx - x, cy + y}, {cx + x, cy - y}, {cx - x, cy - y},
                               {cx + y, cy + x}, {cx - y, cy + x}, {cx + y, cy - x}, {cx - y, cy - x}};
    for (const auto& p : pts) pixel_store(pixel_index(p[0], p[1]), pc);
    ++y;
    if (d < 0) {
      d += 2 * y + 1;
    } else {
      --x;
      d += 2 * (y - x) + 1;
    }
  }
}

// Pixels per chunk of the dumps' output buffers.
constexpr int DUMP_CHUNK = 4096;

void write_raw_dump(FILE* f) {
  fprintf(f, "P6\n%ld %ld\n255\n", static_cast<long>(fb_width), static_cast<long>(fb_height));
  static uint8_t buf[3 * DUMP_CHUNK];
  uint64_t n = static_cast<uint64_t>(fb_width) * static_cast<uint64_t>(fb_height);
  for (uint64_t i = 0; i < n;) {
    int k = 0;
    for (; k < DUMP_CHUNK && i < n; ++k, ++i) {
      uint32_t p = i < FB_PIXEL_LIMIT ? fb_rgb[i] : 0;
      buf[3 * k] = static_cast<uint8_t>(p >> 16), buf[3 * k + 1] = static_cast<uint8_t>(p >> 8);
      buf[3 * k + 2] = static_cast<uint8_t>(p);
    }
    fwrite(buf, 3, static_cast<size_t>(k), f);
  }
}

void fb_save() {
  const char* env = getenv("ZORVIK_FB_PPM");
  bool fixed = !env || !*env;
  if (fb_width < 1 || fb_height < 1) {
    push_int(-1);
    return;
  }
  FILE* f = fixed ? fixed_tmp_open(FB_DUMP_PATH) : fopen(env, "wb");
  if (!f) {
    push_int(-1);
    return;
  }
  write_raw_dump(f);
  fclose(f);
  push_int(1);
}

// The plain dump shows the pixel cells: the three low base-3 digits of each cell's value,
// digit 2 at full level, 1 at half, anything else (negative digits too) dark.
constexpr uint8_t PLAIN_LEVEL[3] = {0, 127, 255};
const char* const PLAIN_TEXT[3] = {"0 ", "127 ", "255 "};
int plain_digit(int64_t digit) { return digit == 2 || digit == 1 ? static_cast<int>(digit) : 0; }

// Writes the plain dump and, when rgb is not null, the same channels into it.
void write_plain_dump(FILE* f, uint8_t* rgb) {
  fprintf(f, "P3\n%ld %ld\n255\n", static_cast<long>(fb_width), static_cast<long>(fb_height));
  int64_t cells = pixel_cells();
  uint64_t i = 0;
  for (int32_t y = 0; y < fb_height; ++y) {
    for (int32_t x = 0; x < fb_width; ++x, ++i) {
      int64_t v = static_cast<int64_t>(i) < cells ? cube_to_int(memory[FB_CELL_BASE + i]) : 0;
      int digits[3] = {plain_digit(v / 9 % 3), plain_digit(v / 3 % 3), plain_digit(v % 3)};
      for (int k = 0; k < 3; ++k) {
        fputs(PLAIN_TEXT[digits[k]], f);
        if (rgb) rgb[3 * i + k] = PLAIN_LEVEL[digits[k]];
      }
    }
    fputc('\n', f);
  }
}

// The picture is converted and shown only when small enough to hold in memory.
uint8_t* viewer_buffer() {
  int64_t n = static_cast<int64_t>(fb_width) * fb_height;
  return n <= VIEWER_MAX_PIXELS ? static_cast<uint8_t*>(malloc(static_cast<size_t>(n) * 3)) : nullptr;
}

void show_picture() {
  if (fb_width < 1 || fb_height < 1) {
    push_int(-1);
    return;
  }
  FILE* f = fixed_tmp_open(FB_DUMP_PATH);
  if (!f) {
    push_int(-1);
    return;
  }
  uint8_t* rgb = viewer_buffer();
  write_plain_dump(f, rgb);
  fclose(f);
  viewer_show(rgb, fb_width, fb_height, FB_LIVE_PNG);
  free(rgb);
  push_int(1);
}

void fb_show() { show_picture(); }

void fb_window() {
  if (fb_width >= 1 && fb_height >= 1) fprintf(stderr, "윈도우 모드: -DZORVIK_WINDOW로 빌드하세요\n");
  show_picture();
}

const OpReg ops[] = {
    {Op::FB_INIT, fb_init},
    {Op::FB_PIXEL, fb_pixel},
    {Op::FB_RECT, fb_rect},
    {Op::FB_LINE, fb_line},
    {Op::FB_TEXT, fb_text},
    {Op::FB_READ, fb_read},
    {Op::FB_SIZE, fb_size},
    {Op::FB_CLEAR, fb_clear},
    {Op::FB_CIRCLE, fb_circle},
    {Op::FB_SAVE, fb_save},
    {Op::FB_SHOW, fb_show},
    {Op::FB_WINDOW, fb_window},
};

}  // namespace

const OpFamily family_fb_cells = make_family("fb_cells", ops);
