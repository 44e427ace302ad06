#pragma once
// Files for the font, image and glyph tests: a private scratch directory, the fonts Debian
// installs (scripts/deps.sh), and a tiny TrueType font built here whose every number is
// known, so widths and damaged variants can be stated exactly.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace font_fixture {

inline const char* const SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const HANGUL = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

// Made on first use, removed when the test process ends.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char t[] = "/tmp/zorvik_font_test_XXXXXX";
    path = mkdtemp(t) ? t : "/nonexistent";
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!getenv("ZORVIK_KEEP_TEXT")) std::filesystem::remove_all(path, ec);
  }
};

inline const std::string& scratch_dir() {
  static ScratchDir dir;
  return dir.path;
}

inline std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = scratch_dir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

inline std::string write_text(const std::string& name, const std::string& text) {
  return write_file(name, std::vector<uint8_t>(text.begin(), text.end()));
}

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& u16(uint32_t v) { return u8(v >> 8).u8(v); }
  Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v); }
  Bytes& tag(const char* t) { return u8(t[0]).u8(t[1]).u8(t[2]).u8(t[3]); }
  Bytes& add(const Bytes& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
};

// The tiny font: 1000 units per em, ascent 800, descent -200, so a pixel height of 1000
// gives the scale 1 exactly.
//   glyph 0 .notdef   advance 1     empty
//   glyph 1 'A'       advance 100   square 0..200 x 0..700 (wider than its advance)
//   glyph 2 'B'       advance 200   composite: glyph 1
//   glyph 3 U+FFFD    advance 1000  empty
//   glyph 4 U+00C1    advance 3000  empty
// Kerning pairs: (1, 1) -10, (1, 2) +5, (0, 1) -500 (never applies: glyph 0 is first).
struct TinyFont {
  // Fields a damaged variant changes.
  uint32_t num_long_metrics = 5;
  uint32_t cmap_format = 12;
  int32_t composite_target = 1;               // glyph 2's component
  uint32_t loca_last = 0;                     // when set, the last loca entry
  bool gpos = false;                          // a class-pair kerning table
  uint32_t gpos_class_counts = 1;             // class1Count = class2Count of that table
  std::map<std::string, std::string> rename;  // table tags to write differently
  uint32_t truncate = 0;                      // cut the file to this many bytes
  uint32_t first_group_glyph = 1;             // glyph of 'A' in the character map ('B' is the next)
  uint32_t square_end = 3;                    // the square's last point number
  int lone_point_flag = -1;  // when set, glyph 1 ends with a one-point contour of these flags

  Bytes glyf, loca;
  void glyphs() {
    std::vector<uint32_t> offs{0, 0};
    // Glyph 1: one contour, four on-curve points given as 16-bit deltas (and maybe a lone
    // fifth point as a contour of its own).
    bool lone = lone_point_flag >= 0;
    glyf.u16(lone ? 2 : 1).u16(0).u16(0).u16(200).u16(700).u16(square_end);
    if (lone) glyf.u16(4);
    glyf.u16(0);
    for (int i = 0; i < 4; ++i) glyf.u8(1);
    if (lone) glyf.u8(static_cast<uint32_t>(lone_point_flag));
    for (int32_t dx : {0, 200, 0, -200}) glyf.u16(static_cast<uint16_t>(dx));
    if (lone) glyf.u16(10);
    for (int32_t dy : {0, 0, 700, 0}) glyf.u16(static_cast<uint16_t>(dy));
    if (lone) glyf.u16(10);
    offs.push_back(static_cast<uint32_t>(glyf.b.size()));
    // Glyph 2: a composite of one component placed by byte offsets 0, 0.
    glyf.u16(0xFFFF)
        .u16(0)
        .u16(0)
        .u16(200)
        .u16(700)
        .u16(2)
        .u16(static_cast<uint32_t>(composite_target))
        .u8(0)
        .u8(0);
    offs.push_back(static_cast<uint32_t>(glyf.b.size()));
    offs.push_back(static_cast<uint32_t>(glyf.b.size()));
    offs.push_back(static_cast<uint32_t>(glyf.b.size()));
    if (loca_last) offs.back() = loca_last;
    for (uint32_t o : offs) loca.u32(o);
  }

  Bytes cmap() const {
    Bytes c;
    c.u16(0).u16(1).u16(3).u16(10).u32(12);
    struct Group {
      uint32_t first, last, glyph;
    };
    std::vector<Group> groups{{0x41, 0x42, first_group_glyph}, {0xC1, 0xC1, 4}, {0xFFFD, 0xFFFD, 3}};
    if (cmap_format == 12) {
      c.u16(12)
          .u16(0)
          .u32(16 + 12 * static_cast<uint32_t>(groups.size()))
          .u32(0)
          .u32(static_cast<uint32_t>(groups.size()));
      for (const Group& g : groups) c.u32(g.first).u32(g.last).u32(g.glyph);
    } else {
      c.u16(cmap_format).u16(6).u16(0);  // a subtable of a format the reader cannot look up
    }
    return c;
  }

  Bytes kern() const {
    Bytes k;
    k.u16(0).u16(1).u16(0).u16(14 + 6 * 3).u16(1).u16(3).u16(12).u16(1).u16(6);
    k.u16(0).u16(1).u16(static_cast<uint16_t>(-500));
    k.u16(1).u16(1).u16(static_cast<uint16_t>(-10));
    k.u16(1).u16(2).u16(5);
    return k;
  }

  // One lookup of type 2, one subtable of format 2 whose class counts are given; classes
  // default to 0 and the coverage holds glyph 1.
  Bytes positioning() const {
    Bytes g;
    g.u16(1).u16(0).u16(0).u16(0).u16(10);  // header, lookup list at 10
    g.u16(1).u16(4);                        // one lookup, at 4 from the list
    g.u16(2).u16(0).u16(1).u16(8);          // type 2, one subtable at 8
    uint32_t cells = gpos_class_counts * gpos_class_counts;
    uint32_t cov = 16 + 2 * (cells < 4 ? cells : 4);  // a huge count is not backed by rows
    g.u16(2).u16(cov).u16(4).u16(0).u16(cov + 6).u16(cov + 6).u16(gpos_class_counts).u16(gpos_class_counts);
    for (uint32_t i = 0; i < (cells < 4 ? cells : 4); ++i) g.u16(static_cast<uint16_t>(-7));
    g.u16(1).u16(1).u16(1);  // coverage: glyph 1
    g.u16(2).u16(0);         // class definition: no ranges
    return g;
  }

  std::vector<uint8_t> build() {
    glyphs();
    Bytes head, hhea, maxp, hmtx;
    head.u32(0x00010000).u32(0).u32(0).u32(0x5F0F3CF5).u16(0).u16(1000);
    while (head.b.size() < 50) head.u8(0);
    head.u16(1).u16(0);  // long offsets
    hhea.u32(0x00010000).u16(800).u16(static_cast<uint16_t>(-200)).u16(0);
    while (hhea.b.size() < 34) hhea.u8(0);
    hhea.u16(num_long_metrics);
    maxp.u32(0x00005000).u16(5);
    for (uint32_t adv : {1u, 100u, 200u, 1000u, 3000u}) hmtx.u16(adv).u16(0);
    std::vector<std::pair<std::string, Bytes>> tables{{"cmap", cmap()}, {"glyf", glyf}, {"head", head},
                                                      {"hhea", hhea},   {"hmtx", hmtx}, {"kern", kern()},
                                                      {"loca", loca},   {"maxp", maxp}};
    if (gpos) tables.push_back({"GPOS", positioning()});
    Bytes out;
    out.u32(0x00010000).u16(static_cast<uint32_t>(tables.size())).u16(0).u16(0).u16(0);
    uint32_t at = 12 + 16 * static_cast<uint32_t>(tables.size());
    Bytes body;
    for (auto& [t, data] : tables) {
      while (data.b.size() % 4) data.u8(0);
      std::string name = rename.count(t) ? rename.at(t) : t;
      out.tag(name.c_str())
          .u32(0)
          .u32(at + static_cast<uint32_t>(body.b.size()))
          .u32(static_cast<uint32_t>(data.b.size()));
      body.add(data);
    }
    out.add(body);
    if (truncate) out.b.resize(truncate);
    return out.b;
  }
};

}  // namespace font_fixture
