#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/dispatch.h"
#include "media/framebuffer.h"
#include "tests/unit/fixed_tmp_lock.h"
#include "tests/unit/op_print.h"

namespace {

void run(Op op, std::initializer_list<int64_t> operands) {
  for (int64_t v : operands) push_int(v);
  exec_opcode(op);
}

int64_t pop_result() { return pop_int(); }

int64_t cell(int64_t i) { return cube_to_int(memory[FB_CELL_BASE + i]); }

class FbCells : public testing::Test {
 protected:
  void SetUp() override {
    mem_init();
    sp = 0;
    fb_dirty = 0;  // as a fresh process has it: an earlier test may have drawn
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  // A w x h picture on clean planes, fb_dirty cleared.
  void init(int64_t w, int64_t h) {
    run(Op::FB_INIT, {w, h});
    EXPECT_EQ(pop_result(), 1);
    fb_dirty = 0;
  }
};

TEST_F(FbCells, InitSetsUpTheBackground) {
  run(Op::FB_INIT, {640, 480});
  EXPECT_EQ(pop_result(), 1);
  run(Op::FB_SIZE, {});
  EXPECT_EQ(pop_result(), 480);
  EXPECT_EQ(pop_result(), 640);
  EXPECT_EQ(cube_to_int(memory[49990]), 640);
  EXPECT_EQ(cube_to_int(memory[49991]), 480);
  for (int64_t i : {int64_t{0}, int64_t{640 * 480 - 1}}) {
    EXPECT_EQ(cell(i), 1);
    EXPECT_EQ(memory[FB_CELL_BASE + i].t[HDR_KIND], KIND_DATA);
    EXPECT_EQ(fb_rgb[i], 0x000060u);
    EXPECT_EQ(memory_trits[i], 1);
    EXPECT_EQ(fb_zbuf[i], 2147483647);
  }
  EXPECT_EQ(fb_stat_bg, 0x000060u);
  EXPECT_EQ(fb_stat_inited, 1);
  EXPECT_EQ(fb_dirty, 0);
}

TEST_F(FbCells, PaletteAndDigitColours) {
  init(8, 8);
  struct Case {
    int64_t colour;
    uint32_t rgb;
    uint8_t trit;
  };
  const Case cases[] = {
      {0, 0x000000, 0},    {1, 0x000060, 1},   {12, 0x606000, 12},    {13, 0x606060, 13},
      {17, 0x60FFFF, 17},  {21, 0xFF6000, 21}, {26, 0xFFFFFF, 26},    {27, 0x000000, 27},
      {28, 0x00007F, 28},  {42, 0x7FFE00, 42}, {-1, 0xFFFFFF81, 255},  // digits -1, 0, 0
      {300, 0x007F00, 44},  // low digits 0, 1, 0; the plane byte keeps the low 8 bits
  };
  for (const Case& c : cases) {
    run(Op::FB_PIXEL, {3, 2, c.colour});
    EXPECT_EQ(fb_rgb[2 * 8 + 3], c.rgb) << c.colour;
    EXPECT_EQ(memory_trits[2 * 8 + 3], c.trit) << c.colour;
    EXPECT_EQ(cell(2 * 8 + 3), c.colour);
  }
  EXPECT_EQ(fb_dirty, 1);
}

TEST_F(FbCells, PixelIndexIsNotClipped) {
  init(8, 8);
  run(Op::FB_PIXEL, {8, 0, 26});  // past the right edge: first pixel of row 1
  EXPECT_EQ(fb_rgb[8], 0xFFFFFFu);
  run(Op::FB_PIXEL, {-1, 2, 26});  // before the left edge: last pixel of row 1
  EXPECT_EQ(fb_rgb[15], 0xFFFFFFu);
  run(Op::FB_PIXEL, {-1, 0, 26});  // index -1: nothing
  fb_dirty = 0;
  run(Op::FB_PIXEL, {0, 1000000000, 26});  // beyond every cell: nothing, but marked
  EXPECT_EQ(fb_dirty, 1);
}

TEST_F(FbCells, PixelsPastThePlanesLiveOnlyInCells) {
  init(1000, 1100);
  int64_t i = 1024000 + 5;
  run(Op::FB_PIXEL, {i % 1000, i / 1000, 20});
  EXPECT_EQ(cell(i), 20);
  EXPECT_EQ(fb_rgb[FB_PIXEL_LIMIT - 1], 0x000060u);
  run(Op::FB_PIXEL, {999, 1023, 20});  // the last pixel the planes hold
  EXPECT_EQ(fb_rgb[FB_PIXEL_LIMIT - 1], 0xFF00FFu);
}

TEST_F(FbCells, ClearTouchesOnlyTheCells) {
  init(4, 3);
  run(Op::FB_PIXEL, {1, 1, 26});
  memory[FB_CELL_BASE + 12] = int_to_cube(-7);  // just past the picture
  fb_dirty = 0;
  run(Op::FB_CLEAR, {5});
  for (int64_t i = 0; i < 12; ++i) EXPECT_EQ(cell(i), 5);
  EXPECT_EQ(cell(12), -7);
  EXPECT_EQ(fb_rgb[5], 0xFFFFFFu);
  EXPECT_EQ(memory_trits[5], 26);
  EXPECT_EQ(fb_dirty, 0);
  run(Op::FB_READ, {1, 1});
  EXPECT_EQ(pop_result(), 5);
}

TEST_F(FbCells, ReadCopiesTheWholeCell) {
  init(4, 4);
  Cube ch = int_to_cube(65);
  ch.t[HDR_TYPE] = VT_CHAR;  // a string literal byte assembled over the pixel cells
  memory[FB_CELL_BASE + 6] = ch;
  run(Op::FB_READ, {2, 1});
  ASSERT_EQ(sp, 1);
  EXPECT_EQ(memcmp(&stack[0], &ch, sizeof(Cube)), 0);
  sp = 0;
  for (auto [x, y] : {std::pair<int64_t, int64_t>{-1, 0}, {0, 200000000}}) {
    run(Op::FB_READ, {x, y});
    EXPECT_EQ(pop_result(), 0);
  }
}

std::set<std::pair<int, int>> painted(int w, int h, int64_t colour) {
  std::set<std::pair<int, int>> s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (cell(y * w + x) == colour) s.insert({x, y});
  return s;
}

TEST_F(FbCells, RectLineAndCircleShapes) {
  init(16, 16);
  run(Op::FB_RECT, {1, 2, 3, 2, 9});
  EXPECT_EQ(painted(16, 16, 9),
            (std::set<std::pair<int, int>>{{1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}));
  run(Op::FB_LINE, {10, 0, 14, 2, 7});
  EXPECT_EQ(painted(16, 16, 7), (std::set<std::pair<int, int>>{{10, 0}, {11, 0}, {12, 1}, {13, 1}, {14, 2}}));
  run(Op::FB_CIRCLE, {8, 9, 3, 5});
  std::set<std::pair<int, int>> ring;
  for (auto [a, b] : {std::pair{3, 0}, {3, 1}, {2, 2}})
    for (int sx : {-1, 1})
      for (int sy : {-1, 1}) ring.insert({8 + sx * a, 9 + sy * b}), ring.insert({8 + sx * b, 9 + sy * a});
  EXPECT_EQ(painted(16, 16, 5), ring);
  run(Op::FB_CIRCLE, {12, 12, 0, 4});
  EXPECT_EQ(painted(16, 16, 4), (std::set<std::pair<int, int>>{{12, 12}}));
  EXPECT_EQ(fb_rgb[12 * 16 + 12], 0x006060u);
}

TEST_F(FbCells, EmptyShapesStillMarkTheFrame) {
  init(8, 8);
  struct Case {
    Op op;
    std::vector<int64_t> operands;
  };
  const Case cases[] = {{Op::FB_RECT, {1, 1, 0, 3, 9}},
                        {Op::FB_RECT, {1, 1, 3, 0, 9}},
                        {Op::FB_CIRCLE, {4, 4, -1, 9}},
                        {Op::FB_PIXEL, {-5, 0, 9}}};
  for (const Case& c : cases) {
    fb_dirty = 0;
    for (int64_t v : c.operands) push_int(v);
    exec_opcode(c.op);
    EXPECT_EQ(fb_dirty, 1) << c.op;
    EXPECT_TRUE(painted(8, 8, 9).empty()) << c.op;
  }
}

// A rectangle far larger than memory stores only the picture's cells, and does so at once;
// the cells past the picture, and those past memory, keep what they held.
TEST_F(FbCells, HugeRectangleStopsAtThePicture) {
  ASSERT_TRUE(mem_replace(FB_CELL_BASE + 1000));
  init(10, 10);
  memory[FB_CELL_BASE + 100] = int_to_cube(-4);
  fb_rgb[100] = 0x123456;
  run(Op::FB_RECT, {0, -50, 100000000000, 100000000000, 3});
  for (int64_t i = 0; i < 100; ++i) ASSERT_EQ(cell(i), 3) << i;
  EXPECT_EQ(cell(100), -4);
  EXPECT_EQ(fb_rgb[99], 0x006000u);
  EXPECT_EQ(fb_rgb[100], 0x123456u);
  init(100, 100);  // more picture than memory: it ends at the last cell
  fb_rgb[1000] = 0x123456;
  run(Op::FB_RECT, {0, -50, 100000000000, 100000000000, 3});
  for (int64_t i = 0; i < 1000; ++i) ASSERT_EQ(cell(i), 3) << i;
  EXPECT_EQ(fb_rgb[1000], 0x123456u);
  run(Op::FB_RECT, {0, 200, 5, 100000000000, 3});  // every row beyond the cells
  ASSERT_TRUE(mem_replace(MEM_CELL_LIMIT));
}

// Rows wider than the picture overlap: each cell is stored once, not once per row, so a
// rectangle as tall and wide as memory on a narrow picture ends at once (row by row it
// took about 10^11 stores here), and the cells it covers are exactly those the rows cover
// inside the picture.
TEST_F(FbCells, OverlappingRowsCoverTheirUnionAtOnce) {
  constexpr int64_t CELLS = 400000;
  ASSERT_TRUE(mem_replace(FB_CELL_BASE + CELLS + 10));
  init(1, CELLS);
  memory[FB_CELL_BASE + CELLS] = int_to_cube(-4);
  run(Op::FB_RECT, {0, 0, 100000000000, 100000000000, 3});
  for (int64_t i = 0; i < CELLS; ++i) ASSERT_EQ(cell(i), 3) << i;
  EXPECT_EQ(cell(CELLS), -4);
  struct Case {
    int64_t width, height, x, y, w, h;
  };
  const Case cases[] = {{4, 10, 1, 1, 6, 3},
                        {4, 10, 2, 0, 4, 2},
                        {-3, -15, 0, -5, 5, 4},
                        {5, 9, -7, 1, 9, 3},
                        {4, 2, 1, 1, 9, 5}};
  for (const Case& c : cases) {
    init(c.width, c.height);
    const int64_t picture = c.width * c.height;
    for (int64_t i = 0; i < 64; ++i) memory[FB_CELL_BASE + i] = int_to_cube(0);
    run(Op::FB_RECT, {c.x, c.y, c.w, c.h, 7});
    std::set<int64_t> want;
    for (int64_t r = 0; r < c.h; ++r)
      for (int64_t k = 0; k < c.w; ++k) {
        int64_t i = c.x + c.y * c.width + r * c.width + k;
        if (i >= 0 && i < picture) want.insert(i);
      }
    std::set<int64_t> got;
    for (int64_t i = 0; i < 64; ++i)
      if (cell(i) == 7) got.insert(i);
    EXPECT_EQ(got, want) << "width " << c.width << " x " << c.x;
  }
  ASSERT_TRUE(mem_replace(MEM_CELL_LIMIT));
}

// The cells a plain walk of every step stores, inside the picture.
std::set<int64_t> walked_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t width, int64_t cells) {
  std::set<int64_t> out;
  int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
  int64_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1, err = dx - dy;
  for (int64_t x = x0, y = y0;;) {
    int64_t i = x + y * width;
    if (i >= 0 && i < cells) out.insert(i);
    if (x == x1 && y == y1) break;
    int64_t e2 = 2 * err;
    if (e2 > -dy) err -= dy, x += sx;
    if (e2 < dx) err += dx, y += sy;
  }
  return out;
}

std::set<int64_t> marked_cells(int64_t cells, int64_t colour) {
  std::set<int64_t> out;
  for (int64_t i = 0; i < cells; ++i)
    if (cell(i) == colour) out.insert(i);
  return out;
}

// A line starts its walk at the first step that can reach the picture and ends after the
// last: the cells stored are those of the whole walk, on pictures of every shape.
TEST_F(FbCells, LinesSkipTheStepsOutsideThePicture) {
  std::mt19937_64 rng(7);
  const int64_t shapes[][2] = {{16, 12}, {1, 50}, {7, 7}, {-5, -6}, {40, 1}};
  for (auto [w, h] : shapes) {
    const int64_t cells = w * h;
    for (int round = 0; round < 300; ++round) {
      auto coord = [&] { return static_cast<int64_t>(rng() % 801) - 400; };
      int64_t x0 = coord(), y0 = coord() / (round % 3 + 1), x1 = coord(), y1 = coord() / (round % 2 + 1);
      init(w, h);
      run(Op::FB_LINE, {x0, y0, x1, y1, 5});
      ASSERT_EQ(marked_cells(cells, 5), walked_line(x0, y0, x1, y1, w, cells))
          << w << "x" << h << ": " << x0 << "," << y0 << " -> " << x1 << "," << y1;
    }
  }
}

// Huge coordinates cost only the steps near the picture, and nothing lands outside it.
TEST_F(FbCells, HugeLinesEndAtOnce) {
  init(16, 12);
  memory[FB_CELL_BASE + 192] = int_to_cube(-4);
  auto start = std::chrono::steady_clock::now();
  run(Op::FB_LINE, {-100000000000, 5, 100000000000, 5, 8});  // every x with x + 80 in the picture
  EXPECT_EQ(marked_cells(192, 8).size(), 192u);
  EXPECT_EQ(cell(192), -4);
  init(16, 12);
  run(Op::FB_LINE, {-100000000000, -99999999000, 100000000000, 100000000900, 8});
  run(Op::FB_LINE, {3, 3, 140000000000, 7, 9});
  EXPECT_EQ(cell(3 * 16 + 3), 9);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A line whose index barely moves along its steps (a diagonal over a picture one cell wide,
// a slope of one row per width) is drawn cell by cell: the same cells as the whole walk.
TEST_F(FbCells, LinesThatStayOnFewCellsAreDrawnCellByCell) {
  struct Case {
    int64_t w, h, x0, y0, x1, y1;
  };
  const Case cases[] = {
      {1, 6, 0, 0, 300000, -300000},  {1, 6, 2, 0, 300000, -299999},  {1, 6, 0, 3, -300000, 300003},
      {2, 5, 0, 2, 400000, -199998},  {2, 5, 1, 0, 400003, -200000},  {3, 4, 0, 1, 600000, -199999},
      {3, 4, 5, 0, -600000, 200001},  {-1, -6, 0, 0, 300000, 300000}, {-2, -5, 0, 0, 400000, 200001},
      {5, 2, 0, 0, 1000000, -200000}, {5, 2, 0, 1, 999999, -199999},  {1, 40, 0, 20, 200000, -199980},
      {2, 3, -1, 1, 700001, -350000}, {1, 3, 0, 1, 250000, -250001},  {4, 4, 3, -1, -800000, 199999},
  };
  for (const Case& c : cases) {
    const int64_t cells = c.w * c.h;
    init(c.w, c.h);
    run(Op::FB_LINE, {c.x0, c.y0, c.x1, c.y1, 5});
    EXPECT_EQ(marked_cells(cells, 5), walked_line(c.x0, c.y0, c.x1, c.y1, c.w, cells))
        << c.w << "x" << c.h << ": " << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
  }
  // Such a line of 10^11 steps ends at once; so does any line before FB_INIT.
  auto start = std::chrono::steady_clock::now();
  init(1, 100);
  run(Op::FB_LINE, {0, 0, 100000000000, -100000000000, 5});
  EXPECT_EQ(marked_cells(100, 5), (std::set<int64_t>{0}));
  init(1, 100);
  run(Op::FB_LINE, {0, 0, 100000000000, -99999999999, 5});
  EXPECT_EQ(marked_cells(100, 5), (std::set<int64_t>{0, 1}));
  init(0, 0);
  run(Op::FB_LINE, {-1, 5, 0, 100000000000, 5});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

std::set<int64_t> walked_circle(int64_t cx, int64_t cy, int64_t r, int64_t width, int64_t cells) {
  std::set<int64_t> out;
  for (int64_t x = r, y = 0, d = 1 - r; x >= y;) {
    const int64_t pts[8][2] = {{cx + x, cy + y}, {cx - x, cy + y}, {cx + x, cy - y}, {cx - x, cy - y},
                               {cx + y, cy + x}, {cx - y, cy + x}, {cx + y, cy - x}, {cx - y, cy - x}};
    for (const auto& p : pts) {
      int64_t i = p[0] + p[1] * width;
      if (i >= 0 && i < cells) out.insert(i);
    }
    ++y;
    if (d < 0) {
      d += 2 * y + 1;
    } else {
      --x;
      d += 2 * (y - x) + 1;
    }
  }
  return out;
}

// A circle visits only the steps of each octant that can reach the picture: the same cells
// as the whole walk, for circles that wrap across rows or reach far past the picture.
TEST_F(FbCells, CirclesSkipTheStepsOutsideThePicture) {
  std::mt19937_64 rng(11);
  const int64_t shapes[][2] = {{16, 12}, {1, 50}, {9, 9}, {-4, -7}, {40, 1}};
  for (auto [w, h] : shapes) {
    const int64_t cells = w * h;
    for (int round = 0; round < 300; ++round) {
      int64_t cx = static_cast<int64_t>(rng() % 401) - 200, cy = static_cast<int64_t>(rng() % 401) - 200;
      int64_t r = static_cast<int64_t>(rng() % (round % 2 ? 30 : 600));
      init(w, h);
      run(Op::FB_CIRCLE, {cx, cy, r, 5});
      ASSERT_EQ(marked_cells(cells, 5), walked_circle(cx, cy, r, w, cells))
          << w << "x" << h << ": " << cx << "," << cy << " r " << r;
    }
  }
}

TEST_F(FbCells, HugeCirclesEndAtOnce) {
  init(16, 12);
  memory[FB_CELL_BASE + 192] = int_to_cube(-4);
  auto start = std::chrono::steady_clock::now();
  run(Op::FB_CIRCLE, {8, 100000000006, 100000000000, 8});  // its top passes through the picture
  EXPECT_EQ(cell(6 * 16 + 8), 8);
  EXPECT_EQ(cell(192), -4);
  run(Op::FB_CIRCLE, {-140000000000, 0, 140000000000, 9});  // its right end is the first pixel
  EXPECT_EQ(cell(0), 9);
  // Indexes past the 64-bit range are not wrapped round onto the picture: such a circle is
  // found by its spans too, and nothing at all is walked for a picture without cells.
  fb_width = 2147483647, fb_height = 1;  // set without FB_INIT, which would fill the cells
  memory[FB_CELL_BASE] = int_to_cube(0);
  run(Op::FB_CIRCLE, {0, 100000000000, 100000000000, 7});  // its top touches the first pixel
  EXPECT_EQ(cell(0), 7);
  init(2147483647, 0);
  run(Op::FB_CIRCLE, {0, 0, 100000000000, 7});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(FbCells, TextDrawsOneBlockPerByte) {
  init(24, 8);
  int64_t s = str_new_cstr("hi");
  run(Op::FB_TEXT, {1, 1, s, 26});
  std::set<std::pair<int, int>> want;
  for (int k = 0; k < 2; ++k)
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 4; ++c) want.insert({1 + 8 * k + c, 1 + r});
  EXPECT_EQ(painted(24, 8, 26), want);
  EXPECT_EQ(fb_dirty, 1);
  fb_dirty = 0;
  for (int64_t not_text : {str_new_cstr(""), int64_t{42}, STR_HANDLE_BASE + str_count + 5}) {
    run(Op::FB_TEXT, {1, 1, not_text, 13});
    EXPECT_EQ(fb_dirty, 0);
    EXPECT_TRUE(painted(24, 8, 13).empty());
  }
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string temp_dir() {
  char tmpl[] = "/tmp/fbcells.XXXXXX";
  return mkdtemp(tmpl);
}

TEST_F(FbCells, RawDumpWithAnEnvironmentPath) {
  std::string dir = temp_dir(), path = dir + "/pic.ppm";
  setenv("ZORVIK_FB_PPM", path.c_str(), 1);
  fb_width = fb_height = 0;
  run(Op::FB_SAVE, {});
  EXPECT_EQ(pop_result(), -1);
  init(2, 2);
  run(Op::FB_PIXEL, {1, 0, 18});
  run(Op::FB_PIXEL, {0, 1, -1});
  run(Op::FB_SAVE, {});
  EXPECT_EQ(pop_result(), 1);
  EXPECT_EQ(slurp(path), std::string("P6\n2 2\n255\n\x00\x00\x60\xFF\x00\x00\xFF\xFF\x81\x00\x00\x60", 23));
  setenv("ZORVIK_FB_PPM", (dir + "/missing/pic.ppm").c_str(), 1);
  run(Op::FB_SAVE, {});
  EXPECT_EQ(pop_result(), -1);
  unsetenv("ZORVIK_FB_PPM");
  unlink(path.c_str());
  rmdir(dir.c_str());
}

// Every use of the fixed files in /tmp lives in this one test, so that no two tests share
// them at once.
TEST_F(FbCells, FixedDumpFiles) {
  FixedTmpLock fixed_names;
  const std::string ppm = "/tmp/zorvikos_gui.ppm", png = "/tmp/zorvikos_live.png";
  unlink(ppm.c_str());
  init(2, 1);
  run(Op::FB_PIXEL, {1, 0, 25});
  // The plain dump shows the cells: FB_CLEAR changes it, the raw dump keeps the planes.
  run(Op::FB_SHOW, {});
  EXPECT_EQ(pop_result(), 1);
  EXPECT_EQ(slurp(ppm), "P3\n2 1\n255\n0 0 127 255 255 127 \n");
  struct stat st;
  ASSERT_EQ(stat(ppm.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(slurp(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  run(Op::FB_CLEAR, {5});
  run(Op::FB_SHOW, {});
  EXPECT_EQ(pop_result(), 1);
  EXPECT_EQ(slurp(ppm), "P3\n2 1\n255\n0 127 255 0 127 255 \n");
  setenv("ZORVIK_FB_PPM", "", 1);  // empty: the default path
  run(Op::FB_SAVE, {});
  EXPECT_EQ(pop_result(), 1);
  EXPECT_EQ(slurp(ppm), std::string("P6\n2 1\n255\n\x00\x00\x60\xFF\xFF\x60", 17));
  unsetenv("ZORVIK_FB_PPM");

  testing::internal::CaptureStderr();
  run(Op::FB_WINDOW, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "윈도우 모드: -DZORVIK_WINDOW로 빌드하세요\n");
  EXPECT_EQ(pop_result(), 1);

  // A symbolic link planted at the fixed path is not followed: the dumps fail.
  std::string dir = temp_dir(), target = dir + "/victim";
  { std::ofstream(target) << "keep"; }
  unlink(ppm.c_str());
  ASSERT_EQ(symlink(target.c_str(), ppm.c_str()), 0);
  for (Op op : {Op::FB_SHOW, Op::FB_SAVE, Op::FB_WINDOW}) {
    testing::internal::CaptureStderr();
    run(op, {});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(pop_result(), -1) << op;
  }
  EXPECT_EQ(slurp(target), "keep");
  unlink(ppm.c_str());
  unlink(target.c_str());
  rmdir(dir.c_str());

  fb_width = 0;
  testing::internal::CaptureStderr();
  run(Op::FB_WINDOW, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no picture: no message
  EXPECT_EQ(pop_result(), -1);
  run(Op::FB_SHOW, {});
  EXPECT_EQ(pop_result(), -1);
}

TEST_F(FbCells, CoverageLineAfterInit) {
  init(640, 480);
  setenv("ZORVIK_FB_STAT", "1", 1);
  testing::internal::CaptureStderr();
  zorvik_fb_stat();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[FB_STAT] 640x480  비배경픽셀=0 / 307200  (0.0%)  배경=0x000060\n");
  unsetenv("ZORVIK_FB_STAT");
}

}  // namespace
