// TrueType text: eight font slots, UTF-8 decoding, the pen and its rounding, coverage
// bitmaps and blending into the frame. The font reader is stb_truetype, compiled here with
// its functions private to this file.
#include "media/font.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/reports.h"
#include "media/font_check.h"
#include "media/framebuffer.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
// Its checks are debugging aids whose failing cases it handles anyway; a debug build must
// not abort on a font a release build reads.
#define STBTT_assert(x) ((void)0)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace {

struct FontSlot {
  stbtt_fontinfo info;
  uint8_t* data;
  uint32_t data_size;
  uint32_t loaded;
};

FontSlot zorvik_fonts[FONT_SLOTS];

// Scales above this would take the reader's integer glyph boxes past 32 bits.
constexpr float FONT_SCALE_MAX = 16384.0f;

// Truncation toward zero that saturates; NaN gives 0.
int64_t trunc64(float v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18f) return INT64_MAX;
  if (v <= -9.2e18f) return INT64_MIN;
  return static_cast<int64_t>(v);
}

int32_t clamp32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

int64_t add_sat(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}

const FontSlot* font_of(int32_t id) {
  if (id < 0 || id >= zorvik_font_count || id >= FONT_SLOTS || !zorvik_fonts[id].loaded) return nullptr;
  return &zorvik_fonts[id];
}

struct VMetrics {
  int ascent, descent, gap;
  float scale;
};

VMetrics metrics_of(const FontSlot& f, float px) {
  VMetrics m;
  stbtt_GetFontVMetrics(&f.info, &m.ascent, &m.descent, &m.gap);
  float h = static_cast<float>(m.ascent - m.descent);
  m.scale = h != 0 ? px / h : 0.0f;
  return m;
}

// One UTF-8 step at p; false at the end of the text. A sequence cut short by the
// terminating NUL ends the text there, so nothing past the NUL is read.
bool next_code_point(const uint8_t*& p, int32_t& cp) {
  uint32_t b = p[0];
  if (b == 0) return false;
  int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0) {
    cp = 0xFFFD;
    ++p;
    return true;
  }
  static constexpr uint32_t lead_mask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t v = b & lead_mask[len];
  for (int i = 1; i < len; ++i) {
    if (p[i] == 0) return false;
    v = v << 6 | (p[i] & 0x3F);
  }
  cp = static_cast<int32_t>(v);
  p += len;
  return true;
}

// One glyph of the pen walk: its index, the kerning before it (when it applies) and its
// advance, in font units.
struct PenStep {
  int glyph;
  bool kerned;
  int kern, advance;
};

template <typename Fn>
void each_glyph(const FontSlot& f, const char* text, Fn&& fn) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  int prev = 0;
  int32_t cp;
  while (next_code_point(p, cp)) {
    int g = stbtt_FindGlyphIndex(&f.info, cp);
    PenStep st{g, prev != 0, 0, 0};
    if (st.kerned) st.kern = stbtt_GetGlyphKernAdvance(&f.info, prev, g);
    int lsb;
    stbtt_GetGlyphHMetrics(&f.info, g, &st.advance, &lsb);
    fn(st);
    prev = g;
  }
}

struct GlyphBitmap {
  uint8_t* pixels;
  int w, h, xoff, yoff;
};

// The glyph's coverage at scale s, or no pixels when the scale or the glyph's box is
// outside what is rasterised.
GlyphBitmap glyph_bitmap(const FontSlot& f, int glyph, float s) {
  GlyphBitmap b{nullptr, 0, 0, 0, 0};
  if (!(s > 0 && s <= FONT_SCALE_MAX)) return b;
  int x0, y0, x1, y1;
  stbtt_GetGlyphBitmapBoxSubpixel(&f.info, glyph, s, s, 0, 0, &x0, &y0, &x1, &y1);
  // A damaged glyph header may give its corners in the wrong order.
  int64_t w = static_cast<int64_t>(x1) - x0, h = static_cast<int64_t>(y1) - y0;
  if (w < 0 || h < 0 || w > FONT_GLYPH_SIDE_MAX || h > FONT_GLYPH_SIDE_MAX) return b;
  b.pixels = stbtt_GetGlyphBitmapSubpixel(&f.info, s, s, 0, 0, glyph, &b.w, &b.h, &b.xoff, &b.yoff);
  return b;
}

// Walks the text from pen position pen0, handing every glyph's bitmap with the integer
// column of its pen to put(bitmap, pen_column); returns the final pen.
template <typename Put>
float place_glyphs(const FontSlot& f, const char* text, float s, float pen0, Put&& put) {
  float pen = pen0;
  each_glyph(f, text, [&](const PenStep& st) {
    if (st.kerned) pen = std::fmaf(static_cast<float>(st.kern), s, pen);
    GlyphBitmap b = glyph_bitmap(f, st.glyph, s);
    if (b.pixels && b.h >= 1 && b.w >= 1) put(b, trunc64(pen));
    if (b.pixels) stbtt_FreeBitmap(b.pixels, nullptr);
    pen = std::fmaf(static_cast<float>(st.advance), s, pen);
  });
  return pen;
}

bool text_empty(const char* text) { return !text || !text[0]; }

// A program may ask for a font that fails in a loop: its messages are one kind of report.
ReportKind font_failed{"[zorvik_media] 폰트"};

// Reads the whole file into memory followed by FONT_READ_SLACK zero bytes; the mapping
// reserves address space only. Null after the load's own message, or silently when no
// memory is left.
uint8_t* read_font_file(const char* path, long& size) {
  FILE* fp = path ? fopen(path, "rb") : nullptr;
  if (!path) path = "(null)";
  if (!fp) {
    if (report_may_print(font_failed)) fprintf(stderr, "[zorvik_media] 폰트 파일 열기 실패: %s\n", path);
    return nullptr;
  }
  size = fseek(fp, 0, SEEK_END) == 0 ? ftell(fp) : -1;
  if (size < 1 || size > FONT_FILE_MAX || fseek(fp, 0, SEEK_SET) != 0) {
    if (report_may_print(font_failed)) fprintf(stderr, "[zorvik_media] 폰트 크기 이상: %ld bytes\n", size);
    fclose(fp);
    return nullptr;
  }
  size_t span = static_cast<size_t>(size) + FONT_READ_SLACK;
  // The slack stays read-only, so it is never charged as committed memory.
  void* m = mmap(nullptr, span, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m != MAP_FAILED && mprotect(m, static_cast<size_t>(size), PROT_READ | PROT_WRITE) != 0) {
    munmap(m, span);
    m = MAP_FAILED;
  }
  if (m == MAP_FAILED) {
    fclose(fp);
    return nullptr;
  }
  uint8_t* data = static_cast<uint8_t*>(m);
  bool whole = fread(data, 1, static_cast<size_t>(size), fp) == static_cast<size_t>(size);
  fclose(fp);
  if (!whole) {
    if (report_may_print(font_failed)) fprintf(stderr, "[zorvik_media] 폰트 읽기 실패\n");
    munmap(m, span);
    return nullptr;
  }
  return data;
}

}  // namespace

extern "C" {

int32_t zorvik_font_count = 0;

int32_t zorvik_font_load(const char* path) {
  if (zorvik_font_count >= FONT_SLOTS) {
    if (report_may_print(font_failed)) fprintf(stderr, "[zorvik_media] 폰트 슬롯 한계 (%d)\n", FONT_SLOTS);
    return -1;
  }
  long size = 0;
  uint8_t* data = read_font_file(path, size);
  if (!data) return -1;
  FontSlot& slot = zorvik_fonts[zorvik_font_count];
  int64_t start = font_check(data, static_cast<uint64_t>(size));
  if (start < 0 || !stbtt_InitFont(&slot.info, data, static_cast<int>(start))) {
    if (report_may_print(font_failed))
      fprintf(stderr, "[zorvik_media] stbtt_InitFont 실패 (WOFF2는 지원 안 됨, TTF/OTF 필요): %s\n", path);
    munmap(data, static_cast<size_t>(size) + FONT_READ_SLACK);
    memset(&slot, 0, sizeof slot);
    return -1;
  }
  slot.data = data;
  slot.data_size = static_cast<uint32_t>(size);
  slot.loaded = 1;
  return zorvik_font_count++;
}

int32_t zorvik_text_width(int32_t font, const char* text, float px) {
  const FontSlot* f = font_of(font);
  if (!f || text_empty(text)) return 0;
  float s = metrics_of(*f, px).scale;
  int64_t w = 0;
  each_glyph(*f, text, [&](const PenStep& st) {
    if (st.kerned) w = add_sat(w, trunc64(s * static_cast<float>(st.kern)));
    w = add_sat(w, trunc64(s * static_cast<float>(st.advance)));
  });
  return clamp32(w);
}

float zorvik_font_metrics(int32_t font, int32_t* ascent, int32_t* descent, int32_t* gap, float px) {
  const FontSlot* f = font_of(font);
  VMetrics m{0, 0, 0, 0.0f};
  if (f) m = metrics_of(*f, px);
  if (ascent) *ascent = clamp32(trunc64(m.scale * static_cast<float>(m.ascent)));
  if (descent) *descent = clamp32(trunc64(m.scale * static_cast<float>(m.descent)));
  if (gap) *gap = clamp32(trunc64(m.scale * static_cast<float>(m.gap)));
  return m.scale;
}

uint8_t* zorvik_text_render(int32_t font, const char* text, int32_t* width, int32_t* height, float px) {
  const FontSlot* f = font_of(font);
  if (!f || text_empty(text)) return nullptr;
  VMetrics m = metrics_of(*f, px);
  int64_t h = add_sat(trunc64(m.scale * static_cast<float>(m.ascent - m.descent)), 2);
  int64_t measured = zorvik_text_width(font, text, px);
  int64_t w = (measured > -3 ? measured : -3) + 4;
  if (h < 0 || h > FONT_TEXT_BITMAP_MAX || w * h > FONT_TEXT_BITMAP_MAX) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(calloc(static_cast<size_t>(w * h > 0 ? w * h : 1), 1));
  if (!out) return nullptr;
  int64_t baseline = trunc64(m.scale * static_cast<float>(m.ascent));
  place_glyphs(*f, text, m.scale, 0.0f, [&](const GlyphBitmap& b, int64_t pen) {
    for (int r = 0; r < b.h; ++r) {
      int64_t row = baseline + b.yoff + r;
      if (row < 0 || row >= h) continue;
      for (int c = 0; c < b.w; ++c) {
        int64_t col = pen + b.xoff + c;
        if (col < 0 || col >= w) continue;
        uint8_t v = b.pixels[r * b.w + c];
        uint8_t& dst = out[row * w + col];
        if (v > dst) dst = v;
      }
    }
  });
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return out;
}

void zorvik_text_free(uint8_t* bitmap) { free(bitmap); }

int32_t zorvik_text_draw_fb(int32_t font, int32_t x, int32_t y, const char* text, uint32_t colour, float px) {
  const FontSlot* f = font_of(font);
  if (!f || text_empty(text)) return 0;
  VMetrics m = metrics_of(*f, px);
  int64_t baseline = add_sat(trunc64(m.scale * static_cast<float>(m.ascent)), y);
  float x0 = static_cast<float>(x);
  float pen = place_glyphs(*f, text, m.scale, x0, [&](const GlyphBitmap& b, int64_t pen_col) {
    for (int r = 0; r < b.h; ++r)
      for (int c = 0; c < b.w; ++c) {
        int64_t px_x = add_sat(pen_col, b.xoff + c), px_y = add_sat(baseline, b.yoff + r);
        uint8_t a = b.pixels[r * b.w + c];
        if (a && fb_drawable(px_x, px_y))
          fb_blend_pixel(static_cast<int32_t>(px_x), static_cast<int32_t>(px_y), colour, a);
      }
  });
  return clamp32(trunc64(pen - x0));
}

}  // extern "C"
