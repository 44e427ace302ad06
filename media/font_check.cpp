// The structural test a font file passes before the font reader sees it. The reader
// follows offsets and counts from the file without bounds: every one that can reach past
// the file and its zero slack by more than a few u16 steps is checked here, and so are
// the nesting of composite glyphs (the reader recurses without limit) and the subtable
// formats whose lookup the reader does not handle.
#include "media/font_check.h"

namespace {

// A composite glyph nests at most this deep; real fonts use two or three levels.
constexpr int FONT_COMPOSITE_DEPTH_MAX = 8;
// Points one glyph may expand to through its components: bounds the reader's work and
// memory for one glyph shape.
constexpr uint64_t FONT_GLYPH_POINTS_MAX = 1u << 20;
// Positioning subtables walked for kerning; the reader walks them all for every pair.
constexpr uint64_t FONT_GPOS_SUBTABLES_MAX = 65536;

struct Span {
  uint64_t off = 0, len = 0;
  bool found = false;
};

struct Font {
  const uint8_t* p;
  uint64_t n;
  // Reads past the end give 0, as the zero slack after the data does for the reader.
  uint32_t u8(uint64_t o) const { return o < n ? p[o] : 0; }
  uint32_t u16(uint64_t o) const { return u8(o) << 8 | u8(o + 1); }
  uint32_t u32(uint64_t o) const { return u16(o) << 16 | u16(o + 2); }
  bool has(uint64_t off, uint64_t len) const { return off <= n && len <= n - off; }
  bool tag(uint64_t o, const char* t) const {
    return u8(o) == uint8_t(t[0]) && u8(o + 1) == uint8_t(t[1]) && u8(o + 2) == uint8_t(t[2]) &&
           u8(o + 3) == uint8_t(t[3]);
  }
};

bool is_font(const Font& f, uint64_t o) {
  if (!f.has(o, 4)) return false;
  return f.tag(o, "1\0\0\0") || f.tag(o, "typ1") || f.tag(o, "OTTO") || f.tag(o, "\0\1\0\0") ||
         f.tag(o, "true");
}

// The offset of font 0, as the reader finds it.
int64_t font_start(const Font& f) {
  if (is_font(f, 0)) return 0;
  if (!f.tag(0, "ttcf") || !f.has(0, 16)) return -1;
  uint32_t version = f.u32(4);
  if ((version != 0x00010000 && version != 0x00020000) || static_cast<int32_t>(f.u32(8)) < 1) return -1;
  uint64_t start = f.u32(12);
  return is_font(f, start) && start <= INT32_MAX ? static_cast<int64_t>(start) : -1;
}

// The table directory: its records inside the file, each table inside the file.
bool directory_ok(const Font& f, uint64_t start) {
  if (!f.has(start, 12)) return false;
  uint64_t count = f.u16(start + 4);
  if (!f.has(start + 12, 16 * count)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t rec = start + 12 + 16 * i;
    if (!f.has(f.u32(rec + 8), f.u32(rec + 12))) return false;
  }
  return true;
}

Span find(const Font& f, uint64_t start, const char* t) {
  uint64_t count = f.u16(start + 4);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t rec = start + 12 + 16 * i;
    if (f.tag(rec, t)) return Span{f.u32(rec + 8), f.u32(rec + 12), true};
  }
  return Span{};
}

bool inside(const Span& t, uint64_t off, uint64_t len) { return off <= t.len && len <= t.len - off; }

// Groups of characters mapped to consecutive glyphs (12) or to one glyph (13): the reader
// turns the 32-bit glyph number it computes into an int and indexes the metrics with it,
// so every glyph a group can give must be a 16-bit glyph id.
bool groups_ok(const Font& f, const Span& cmap, uint64_t rel) {
  uint64_t at = cmap.off + rel, count = f.u32(at + 12);
  if (!inside(cmap, rel, 16 + 12 * count)) return false;
  bool consecutive = f.u16(at) == 12;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t g = at + 16 + 12 * i, first = f.u32(g), last = f.u32(g + 4), glyph = f.u32(g + 8);
    if (consecutive && last > first) glyph += last - first;
    if (glyph > 0xFFFF) return false;
  }
  return true;
}

// One character map subtable of a kind the reader may choose.
bool cmap_subtable_ok(const Font& f, const Span& cmap, uint64_t rel) {
  if (!inside(cmap, rel, 8)) return false;
  uint64_t at = cmap.off + rel;
  switch (f.u16(at)) {
    case 0:
      return inside(cmap, rel, 262);
    case 4:
    case 6:
      return inside(cmap, rel, f.u16(at + 2));
    case 12:
    case 13:
      return groups_ok(f, cmap, rel);
    default:
      return false;  // formats the reader cannot look up
  }
}

bool cmap_ok(const Font& f, const Span& cmap) {
  if (!inside(cmap, 0, 4)) return false;
  uint64_t count = f.u16(cmap.off + 2);
  if (!inside(cmap, 4, 8 * count)) return false;
  bool any = false;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t rec = cmap.off + 4 + 8 * i;
    uint32_t platform = f.u16(rec), encoding = f.u16(rec + 2);
    bool chosen = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    if (!chosen) continue;
    if (!cmap_subtable_ok(f, cmap, f.u32(rec + 4))) return false;
    any = true;
  }
  return any;
}

struct Glyphs {
  const Font& f;
  Span glyf, loca;
  uint32_t count;
  bool long_loca;
  // Per glyph: 0 unseen, 1 being walked, 2 done; with the points it expands to and the
  // nesting below it (0 for a simple glyph).
  uint8_t* state;
  uint8_t* height;
  uint64_t* points;

  uint64_t loca_at(uint32_t g) const {
    return long_loca ? f.u32(loca.off + 4ull * g) : 2ull * f.u16(loca.off + 2ull * g);
  }
  // The points of glyph g with its components, or FONT_GLYPH_POINTS_MAX + 1 when the glyph
  // is malformed, nests too deep or reaches itself.
  uint64_t walk(uint32_t g, int depth);
  uint64_t simple(uint64_t at, uint64_t len, int32_t contours) const;
  uint64_t composite(uint64_t at, uint64_t len, int depth, uint8_t& h);
};

constexpr uint64_t BAD = FONT_GLYPH_POINTS_MAX + 1;

uint64_t Glyphs::simple(uint64_t at, uint64_t len, int32_t contours) const {
  uint64_t head = 10 + 2ull * static_cast<uint64_t>(contours);
  if (head + 2 > len) return BAD;
  int64_t last = -1, before_last = -1;
  for (int32_t c = 0; c < contours; ++c) {
    int64_t end = f.u16(at + 10 + 2ull * static_cast<uint64_t>(c));
    if (end <= last) return BAD;  // the reader sizes its vertex list by increasing ends
    before_last = last;
    last = end;
  }
  uint64_t flags = head + 2 + f.u16(at + head);
  if (flags > len) return BAD;
  // The flags, with their repeat counts, must lie inside the glyph. A last contour of one
  // point off the curve makes the reader look at the point after it, past its list.
  uint64_t n = static_cast<uint64_t>(last + 1), o = flags, i = 0;
  uint32_t flag = 1;
  while (i < n) {
    if (o >= len) return BAD;
    flag = f.u8(at + o++);
    uint64_t run = 1;
    if (flag & 8) {
      if (o >= len) return BAD;
      run += f.u8(at + o++);
    }
    i += run;
  }
  if (contours > 0 && last - before_last == 1 && !(flag & 1)) return BAD;
  return n;
}

uint64_t Glyphs::composite(uint64_t at, uint64_t len, int depth, uint8_t& h) {
  uint64_t o = 10, total = 0;
  h = 1;
  for (bool more = true; more;) {
    if (o + 4 > len) return BAD;
    uint32_t flags = f.u16(at + o), component = f.u16(at + o + 2);
    // The reader skips the arguments only when they are offsets; read as it reads.
    o += 4 + ((flags & 2) ? ((flags & 1) ? 4 : 2) : 0);
    o += (flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
    if (o > len || component >= count) return BAD;
    total += walk(component, depth + 1);
    if (total > FONT_GLYPH_POINTS_MAX || height[component] >= FONT_COMPOSITE_DEPTH_MAX) return BAD;
    if (height[component] + 1 > h) h = static_cast<uint8_t>(height[component] + 1);
    more = flags & 0x20;
  }
  return total;
}

uint64_t Glyphs::walk(uint32_t g, int depth) {
  if (state[g] == 2) return points[g];
  if (state[g] == 1 || depth > FONT_COMPOSITE_DEPTH_MAX) return BAD;
  state[g] = 1;
  uint64_t a = loca_at(g), b = loca_at(g + 1), n = 0;
  uint8_t h = 0;
  if (a > b || b > glyf.len) {
    n = BAD;
  } else if (b > a) {
    int32_t contours = static_cast<int16_t>(f.u16(glyf.off + a));
    if (b - a < 10)
      n = BAD;
    else
      n = contours >= 0 ? simple(glyf.off + a, b - a, contours) : composite(glyf.off + a, b - a, depth, h);
  }
  state[g] = 2;
  height[g] = h;
  points[g] = n;
  return n;
}

bool glyphs_ok(const Font& f, const Span& glyf, const Span& loca, uint32_t count, uint32_t loc_format) {
  if (loc_format > 1) return true;  // the reader finds no glyph data at all
  uint64_t entry = loc_format ? 4 : 2;
  if (!inside(loca, 0, entry * (count + 1ull))) return false;
  static uint8_t state[65536], height[65536];
  static uint64_t points[65536];
  for (uint32_t g = 0; g < count; ++g) state[g] = height[g] = 0;
  Glyphs gs{f, glyf, loca, count, loc_format == 1, state, height, points};
  for (uint32_t g = 0; g < count; ++g)
    if (gs.walk(g, 0) > FONT_GLYPH_POINTS_MAX) return false;
  return true;
}

// Class-pair kerning indexes a row of class2Count entries per first class: both counts
// come from the file, and their product must stay inside it.
bool positioning_ok(const Font& f, const Span& gpos) {
  if (!gpos.found || f.u16(gpos.off) != 1 || f.u16(gpos.off + 2) != 0) return true;
  uint64_t list = gpos.off + f.u16(gpos.off + 8), lookups = f.u16(list), walked = 0;
  for (uint64_t i = 0; i < lookups; ++i) {
    uint64_t lookup = list + f.u16(list + 2 + 2 * i);
    if (f.u16(lookup) != 2) continue;
    uint64_t subs = f.u16(lookup + 4);
    if ((walked += subs + 1) > FONT_GPOS_SUBTABLES_MAX) return false;
    for (uint64_t k = 0; k < subs; ++k) {
      uint64_t t = lookup + f.u16(lookup + 6 + 2 * k);
      if (f.u16(t) != 2 || f.u16(t + 4) != 4 || f.u16(t + 6) != 0) continue;
      uint64_t cells = static_cast<uint64_t>(f.u16(t + 12)) * f.u16(t + 14);
      if (!f.has(t, 16 + 2 * cells)) return false;
    }
  }
  return true;
}

}  // namespace

int64_t font_check(const uint8_t* data, uint64_t size) {
  Font f{data, size};
  int64_t start = font_start(f);
  if (start < 0 || !directory_ok(f, static_cast<uint64_t>(start))) return -1;
  uint64_t s = static_cast<uint64_t>(start);
  Span cmap = find(f, s, "cmap"), head = find(f, s, "head"), hhea = find(f, s, "hhea");
  Span hmtx = find(f, s, "hmtx"), glyf = find(f, s, "glyf"), loca = find(f, s, "loca");
  Span maxp = find(f, s, "maxp"), cff = find(f, s, "CFF ");
  if (!cmap.found || !head.found || !hhea.found || !hmtx.found) return -1;
  if (glyf.found ? !loca.found : !cff.found) return -1;
  if (head.len < 54 || hhea.len < 36 || (maxp.found && maxp.len < 6)) return -1;
  uint32_t glyphs = maxp.found ? f.u16(maxp.off + 4) : 0xffff;
  uint64_t long_metrics = f.u16(hhea.off + 34);
  // With no long metric the reader takes the one before the table.
  if (long_metrics == 0 || !inside(hmtx, 0, 4 * long_metrics)) return -1;
  if (!cmap_ok(f, cmap) || !positioning_ok(f, find(f, s, "GPOS"))) return -1;
  if (glyf.found && !glyphs_ok(f, glyf, loca, glyphs, f.u16(head.off + 50))) return -1;
  return start;
}
