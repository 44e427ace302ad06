// Vector glyph files: one glyph's outline per text file, a header (em, advance, bounds),
// a line of three dashes, then one path command per line (M, L, Q, C with their numbers).
#include "media/glyph_vector.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/framebuffer.h"

namespace {

constexpr int32_t GV_CACHE_ENTRIES = 512;
constexpr int32_t GV_PATH_SIZE = 256;
constexpr int32_t GV_POINTS_MAX = 8192;
constexpr int32_t GV_CONTOURS_MAX = 128;
constexpr int32_t GV_LINE_SIZE = 512;
constexpr int32_t GV_CROSSINGS_MAX = 512;
constexpr int64_t GV_BOX_AREA_MAX = 360000;  // bounds the coverage buffer and one call's work
constexpr int32_t GV_QUAD_STEPS = 10;
constexpr int32_t GV_CUBIC_STEPS = 14;
constexpr int32_t GV_DEFAULT_EM = 1000;
constexpr int32_t GV_SUBSAMPLES = 4;  // per pixel side
constexpr int32_t GV_FULL_COVER = GV_SUBSAMPLES * GV_SUBSAMPLES;
// Box corners are kept within this, so their sums and the box sides stay far from overflow.
constexpr int64_t GV_COORD_LIMIT = 1ll << 40;

struct GlyphCacheEntry {
  char path[GV_PATH_SIZE];
  int32_t em;
  int32_t advance;
  int32_t x_min, y_min, x_max, y_max;
  float points[GV_POINTS_MAX][2];
  int32_t point_count;
  int32_t contour_start[GV_CONTOURS_MAX];
  int32_t contour_len[GV_CONTOURS_MAX];
  int32_t contour_count;
  int32_t valid;
};

GlyphCacheEntry* gv_cache = nullptr;
int32_t gv_ncache = 0;
uint8_t* gv_cov = nullptr;
float xs[GV_CROSSINGS_MAX];
int32_t ds[GV_CROSSINGS_MAX];
// The outline's points in pixels for the call being drawn.
float tx[GV_POINTS_MAX], ty[GV_POINTS_MAX];

int32_t parse_int(const char* s, const char** end) {
  char* e;
  long long v = strtoll(s, &e, 10);
  if (end) *end = e;
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// Reads up to n numbers; returns how many were read. Out-of-range numbers saturate to the
// largest finite float and NaN reads as 0, so the outline's arithmetic stays finite.
int read_floats(const char* s, float* out, int n) {
  for (int i = 0; i < n; ++i) {
    char* e;
    float v = strtof(s, &e);
    if (e == s) return i;
    out[i] = v != v ? 0.0f : v > FLT_MAX ? FLT_MAX : v < -FLT_MAX ? -FLT_MAX : v;
    s = e;
  }
  return n;
}

int64_t trunc_coord(float v) {
  if (v != v) return 0;
  if (v >= static_cast<float>(GV_COORD_LIMIT)) return GV_COORD_LIMIT;
  if (v <= -static_cast<float>(GV_COORD_LIMIT)) return -GV_COORD_LIMIT;
  return static_cast<int64_t>(v);
}

void header_line(GlyphCacheEntry& e, const char* line, bool& in_path) {
  const char* colon = strchr(line, ':');
  if (strncmp(line, "EM:", 3) == 0) {
    e.em = parse_int(line + 3, nullptr);
  } else if (strstr(line, "어드밴스")) {
    if (colon) e.advance = parse_int(colon + 1, nullptr);
  } else if (strstr(line, "경계")) {
    if (!colon) return;
    int32_t* bounds[4] = {&e.x_min, &e.y_min, &e.x_max, &e.y_max};
    const char* s = colon + 1;
    for (int32_t* b : bounds) {
      const char* end;
      int32_t v = parse_int(s, &end);
      if (end == s) return;
      *b = v;
      s = end;
    }
  } else if (strncmp(line, "---", 3) == 0) {
    in_path = true;
  }
}

void add_point(GlyphCacheEntry& e, float x, float y) {
  if (e.point_count >= GV_POINTS_MAX) return;
  e.points[e.point_count][0] = x;
  e.points[e.point_count][1] = y;
  ++e.point_count;
}

void close_contour(GlyphCacheEntry& e) {
  if (e.contour_count >= 1) {
    int32_t last = e.contour_count - 1;
    e.contour_len[last] = e.point_count - e.contour_start[last];
  }
}

void start_contour(GlyphCacheEntry& e) {
  if (e.contour_count >= GV_CONTOURS_MAX) return;  // the point joins the last contour
  close_contour(e);
  e.contour_start[e.contour_count++] = e.point_count;
}

// One path command; false when the line lacks numbers its command needs.
bool path_line(GlyphCacheEntry& e, const char* line, float cur[2]) {
  static constexpr char commands[] = "MLQC";
  static constexpr int needs[] = {2, 2, 4, 6};
  const char* c = line[0] ? strchr(commands, line[0]) : nullptr;
  if (!c) return true;
  int kind = static_cast<int>(c - commands);
  float v[6];
  if (read_floats(line + 1, v, needs[kind]) < needs[kind]) return false;
  float* end = v + needs[kind] - 2;
  if (kind == 0) start_contour(e);
  if (kind == 2) {
    for (int k = 1; k < GV_QUAD_STEPS; ++k) {
      float t = static_cast<float>(k) / GV_QUAD_STEPS, u = 1.0f - t;
      float a = u * u, b = 2.0f * u * t, d = t * t;
      add_point(e, a * cur[0] + b * v[0] + d * end[0], a * cur[1] + b * v[1] + d * end[1]);
    }
  } else if (kind == 3) {
    for (int k = 1; k < GV_CUBIC_STEPS; ++k) {
      float t = static_cast<float>(k) / GV_CUBIC_STEPS, u = 1.0f - t;
      float a = u * u * u, b = 3.0f * u * u * t, d = 3.0f * u * t * t, g = t * t * t;
      add_point(e, a * cur[0] + b * v[0] + d * v[2] + g * end[0],
                a * cur[1] + b * v[1] + d * v[3] + g * end[1]);
    }
  }
  add_point(e, end[0], end[1]);  // the last step of a curve is its end point itself
  cur[0] = end[0];
  cur[1] = end[1];
  return true;
}

// Fills entry e from the file; a file that cannot be opened, has a path line short of
// numbers, or an em of 0 or below is kept as invalid.
void load_entry(GlyphCacheEntry& e, const char* path) {
  memset(&e, 0, sizeof e);
  snprintf(e.path, sizeof e.path, "%s", path);
  e.em = e.advance = GV_DEFAULT_EM;
  FILE* f = fopen(path, "r");
  if (!f) return;
  char line[GV_LINE_SIZE];
  bool in_path = false, whole = true;
  float cur[2] = {0.0f, 0.0f};
  while (whole && fgets(line, sizeof line, f)) {
    if (in_path)
      whole = path_line(e, line, cur);
    else
      header_line(e, line, in_path);
  }
  fclose(f);
  close_contour(e);
  e.valid = whole && e.em > 0;
}

GlyphCacheEntry* entry_for(const char* path) {
  if (!gv_cache) gv_cache = static_cast<GlyphCacheEntry*>(calloc(GV_CACHE_ENTRIES, sizeof(GlyphCacheEntry)));
  if (!gv_cache) return nullptr;
  for (int32_t i = 0; i < gv_ncache; ++i)
    if (strcmp(gv_cache[i].path, path) == 0) return &gv_cache[i];
  if (gv_ncache == GV_CACHE_ENTRIES) gv_ncache = 0;
  GlyphCacheEntry& e = gv_cache[gv_ncache++];
  load_entry(e, path);
  return &e;
}

struct Box {
  int64_t left, top, w, h;
};

// The crossings of sample line sy with every closed contour, sorted by x (stable).
int32_t crossings(const GlyphCacheEntry& e, float sy) {
  int32_t n = 0;
  for (int32_t c = 0; c < e.contour_count; ++c) {
    int32_t start = e.contour_start[c], len = e.contour_len[c];
    if (len < 2) continue;
    for (int32_t k = 0; k < len; ++k) {
      int32_t a = start + k, b = start + (k + 1 < len ? k + 1 : 0);
      float x0 = tx[a], y0 = ty[a], x1 = tx[b], y1 = ty[b];
      int32_t dir = (y0 <= sy && sy < y1) ? 1 : (y1 <= sy && sy < y0) ? -1 : 0;
      if (!dir || n >= GV_CROSSINGS_MAX) continue;
      float t = (sy - y0) / (y1 - y0);
      xs[n] = x0 + t * (x1 - x0);
      ds[n++] = dir;
    }
  }
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i; j > 0 && xs[j - 1] > xs[j]; --j) {
      float fx = xs[j];
      xs[j] = xs[j - 1], xs[j - 1] = fx;
      int32_t fd = ds[j];
      ds[j] = ds[j - 1], ds[j - 1] = fd;
    }
  return n;
}

// Adds the inside spans of one sample row to the coverage of pixel row py.
void cover_row(const Box& box, int64_t py, int32_t n) {
  uint8_t* row = gv_cov + (py - box.top) * box.w;
  int64_t right = box.left + box.w, lo = GV_SUBSAMPLES * box.left - 3, hi = GV_SUBSAMPLES * right + 3;
  int32_t winding = 0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    winding += ds[i];
    if (winding == 0) continue;
    int64_t a = trunc_coord(std::fmaf(4.0f, xs[i], 0.5f)), b = trunc_coord(std::fmaf(4.0f, xs[i + 1], 0.5f));
    if (a < lo) a = lo;
    if (b > hi) b = hi;
    for (int64_t sc = a; sc < b; ++sc) {
      int64_t px = sc / GV_SUBSAMPLES;
      if (px < box.left || px >= right) continue;
      uint8_t& cov = row[px - box.left];
      if (cov < GV_FULL_COVER) ++cov;
    }
  }
}

void compose(const Box& box, uint32_t colour) {
  for (int64_t j = 0; j < box.h; ++j)
    for (int64_t i = 0; i < box.w; ++i) {
      int32_t c = gv_cov[j * box.w + i];
      int64_t x = box.left + i, y = box.top + j;
      if (c < 1 || !fb_drawable(x, y)) continue;
      int32_t a = 255 * c / GV_FULL_COVER;
      fb_blend_pixel(static_cast<int32_t>(x), static_cast<int32_t>(y), colour, a < 255 ? a : 255);
    }
}

void draw_entry(const GlyphCacheEntry& e, int32_t x, int32_t y, int32_t size, uint32_t colour) {
  if (size < 1 || e.contour_count == 0) return;
  float s = static_cast<float>(size) / static_cast<float>(e.em), fx = static_cast<float>(x);
  float b = std::fmaf(0.8f, static_cast<float>(size), static_cast<float>(y));
  int64_t left = trunc_coord(std::fmaf(static_cast<float>(e.x_min), s, fx)) - 1;
  int64_t right = trunc_coord(std::fmaf(static_cast<float>(e.x_max), s, fx)) + 2;
  int64_t top = trunc_coord(std::fmaf(-static_cast<float>(e.y_max), s, b)) - 1;
  int64_t bottom = trunc_coord(std::fmaf(-static_cast<float>(e.y_min), s, b)) + 2;
  Box box{left, top, right - left, bottom - top};
  if (box.w < 1 || box.h < 1 || box.w > GV_BOX_AREA_MAX || box.h > GV_BOX_AREA_MAX) return;
  if (box.w * box.h > GV_BOX_AREA_MAX) return;
  if (!gv_cov) gv_cov = static_cast<uint8_t*>(malloc(GV_BOX_AREA_MAX));
  if (!gv_cov) return;
  memset(gv_cov, 0, static_cast<size_t>(box.w * box.h));
  for (int32_t i = 0; i < e.point_count; ++i) {
    tx[i] = std::fmaf(e.points[i][0], s, fx);
    ty[i] = std::fmaf(-e.points[i][1], s, b);
  }
  for (int64_t r = GV_SUBSAMPLES * top; r < GV_SUBSAMPLES * bottom; ++r) {
    float sy = (static_cast<float>(r) + 0.5f) * 0.25f;
    int64_t py = r / GV_SUBSAMPLES;
    if (py < top || py >= bottom) continue;
    int32_t n = crossings(e, sy);
    if (n >= 2) cover_row(box, py, n);
  }
  compose(box, colour);
}

}  // namespace

void fb_fill_glyph_v4(const char* path, int32_t x, int32_t y, int32_t size, uint32_t colour) {
  const GlyphCacheEntry* e = entry_for(path);
  if (e && e->valid) draw_entry(*e, x, y, size, colour);
}
