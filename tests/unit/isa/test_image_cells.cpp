// Image processing on pixel cells: small images with known results.
#include <gtest/gtest.h>

#include <vector>

#include "op_fixture.h"

namespace {

using op_fixture::int_at;
using op_fixture::push_all;
using op_fixture::run_on;
using V = std::vector<int64_t>;

int op(Op o) { return op_num(o); }

constexpr int64_t IMG = 20000;

// A fresh machine with the pixels at IMG.
void image(const V& pixels) {
  op_fixture::reset_machine();
  for (size_t i = 0; i < pixels.size(); ++i) memory[IMG + i] = int_to_cube(pixels[i]);
}

V cells(int64_t at, int64_t n) {
  V out;
  for (int64_t i = 0; i < n; ++i) out.push_back(int_at(at + i));
  return out;
}

TEST(ImageCells, PointOperationsInPlace) {
  struct Case {
    Op o;
    V operands;  // after img w h
    V before, after;
  };
  const Case cases[] = {
      {Op::IMG_GRAYSCALE, {}, {0xFF0000, 0x00FF00, 0xFFFFFF}, {0x4C4C4C, 0x959595, 0xFFFFFF}},
      {Op::IMG_THRESHOLD, {128}, {0x808080, 0x7F7F7F, 0xFFFFFF}, {0xFFFFFF, 0, 0xFFFFFF}},
      {Op::IMG_INVERT, {}, {0x123456, 0x7F123456, 0}, {0xEDCBA9, 0xEDCBA9, 0xFFFFFF}},
  };
  for (const Case& c : cases) {
    image(c.before);
    sp = 0;
    push_all({IMG, 3, 1});
    for (int64_t v : c.operands) push_int(v);
    exec_opcode(op(c.o));
    EXPECT_EQ(op_fixture::stack_ints(), (V{1})) << op(c.o);
    EXPECT_EQ(cells(IMG, 3), c.after) << op(c.o);
  }
  // w and h only multiply: 1 x 3 is the same run; sizes below 1 change nothing.
  image({0x123456, 0x123456, 0x123456});
  run_on(Op::IMG_INVERT, {IMG, 1, 3});
  run_on(Op::IMG_INVERT, {IMG, 0, 3});
  run_on(Op::IMG_INVERT, {IMG, -1, -1});  // 1 pixel
  EXPECT_EQ(cells(IMG, 3), (V{0x123456, 0xEDCBA9, 0xEDCBA9}));
}

// Runs reaching past memory stop at its end; the cells beyond read as out of range.
TEST(ImageCells, InPlaceRunsEndAtMemory) {
  image({});
  int32_t oob = mem_oob_count;
  memory[MEM_CELL_LIMIT - 1] = int_to_cube(0x123456);
  EXPECT_EQ(run_on(Op::IMG_INVERT, {MEM_CELL_LIMIT - 1, 100000000000, 1000}), (V{1}));
  EXPECT_EQ(int_at(MEM_CELL_LIMIT - 1), 0xEDCBA9);
  EXPECT_GT(mem_oob_count, oob);
}

TEST(ImageCells, BlendModes) {
  struct Case {
    int64_t a, b, mode, want;
  };
  const Case cases[] = {
      {0xFF0000, 0x00FF00, 0, 0},        {0xFF0000, 0x00FF00, 1, 0xFFFF00}, {0xFF0000, 0x00FF00, 9, 0xFF0000},
      {0x804020, 0x408080, 2, 0x414020}, {0x804020, 0x408080, 3, 0x404060}, {0x804020, 0x408080, 4, 0x404020},
      {0x804020, 0x408080, 5, 0x808080},
  };
  for (const Case& c : cases) EXPECT_EQ(run_on(Op::IMG_BLEND, {c.a, c.b, c.mode}), (V{c.want})) << c.mode;
}

TEST(ImageCells, CompositeModesAndOpacity) {
  struct Case {
    int64_t mode, opacity;
    V want;
  };
  // base 0x808080 and 0x102030, blend 0x404040 and 0xF0E0D0.
  const Case cases[] = {
      {1, 0, {0x808080, 0x102030}},   {0, 255, {0x404040, 0xF0E0D0}}, {1, 255, {0x202020, 0x0F1C27}},
      {2, 255, {0xA0A0A0, 0xF1E4D9}}, {4, 255, {0x404040, 0x102030}}, {5, 255, {0x808080, 0xF0E0D0}},
      {6, 255, {0x404040, 0xE0C0A0}}, {0, 128, {0x606060, 0x808080}}, {3, 255, {0x414141, 0x1E384E}},
      {1, -40, {0x808080, 0x102030}},
  };
  for (const Case& c : cases) {
    image({0x808080, 0x102030, 0x404040, 0xF0E0D0});
    int64_t old = mem_count;
    EXPECT_EQ(run_on(Op::IMG_COMPOSITE, {IMG, IMG + 2, 2, 1, c.mode, c.opacity}), (V{old}));
    EXPECT_EQ(cells(old, 2), c.want) << c.mode << " " << c.opacity;
    EXPECT_EQ(mem_count, old + 2);
  }
}

TEST(ImageCells, RotateByQuarterTurns) {
  struct Case {
    int64_t turns, nw, nh;
    V want;
  };
  const Case cases[] = {{1, 2, 3, {4, 1, 5, 2, 6, 3}},
                        {2, 3, 2, {6, 5, 4, 3, 2, 1}},
                        {3, 2, 3, {3, 6, 2, 5, 1, 4}},
                        {0, 3, 2, {1, 2, 3, 4, 5, 6}},
                        {7, 3, 2, {1, 2, 3, 4, 5, 6}}};
  for (const Case& c : cases) {
    image({1, 2, 3, 4, 5, 6});  // 3 x 2
    int64_t old = mem_count;
    EXPECT_EQ(run_on(Op::IMG_ROTATE, {IMG, 3, 2, c.turns}), (V{old, c.nw, c.nh})) << c.turns;
    EXPECT_EQ(cells(old, 6), c.want) << c.turns;
  }
}

TEST(ImageCells, ScaleBilinear) {
  image({0, 0xFFFFFF});
  int64_t old = mem_count;
  EXPECT_EQ(run_on(Op::IMG_SCALE, {IMG, 2, 1, 3, 1}), (V{old}));
  EXPECT_EQ(cells(old, 3), (V{0, 0x7F7F7F, 0xFFFFFF}));
  // 2 x 2 to 3 x 3: the centre averages all four corners.
  image({0x000000, 0x0000FF, 0x00FF00, 0xFF0000});
  old = mem_count;
  run_on(Op::IMG_SCALE, {IMG, 2, 2, 3, 3});
  EXPECT_EQ(cells(old, 9),
            (V{0x000000, 0x00007F, 0x0000FF, 0x007F00, 0x3F3F3F, 0x7F007F, 0x00FF00, 0x7F7F00, 0xFF0000}));
  // nh below 1: the address, nothing written.
  old = mem_count;
  EXPECT_EQ(run_on(Op::IMG_SCALE, {IMG, 2, 2, 3, 0}), (V{old}));
  EXPECT_EQ(mem_count, old);
}

TEST(ImageCells, BlurAveragesWithEdgeRepetition) {
  image({0, 0xFFFFFF, 0});
  int64_t old = mem_count;
  EXPECT_EQ(run_on(Op::IMG_BLUR, {IMG, 3, 1, 1}), (V{old}));
  EXPECT_EQ(cells(old, 3), (V{0x555555, 0x555555, 0x555555}));
  EXPECT_EQ(mem_count, old + 3);  // the scratch half is given back
  // 1 x 3 vertical, radius 0 is radius 1: the top repeats its own row, (0 + 0 + 0) / 3.
  image({0, 0, 90});
  old = mem_count;
  run_on(Op::IMG_BLUR, {IMG, 1, 3, 0});
  EXPECT_EQ(cells(old, 3), (V{0, 30, 60}));
}

TEST(ImageCells, FloodFill) {
  image(V(16, 0x202020));
  EXPECT_EQ(run_on(Op::IMG_FILL, {IMG, 4, 4, 1, 1, 7, 0}), (V{16}));
  EXPECT_EQ(cells(IMG, 16), V(16, 7));
  EXPECT_EQ(run_on(Op::IMG_FILL, {IMG, 4, 4, 4, 0, 9, 0}), (V{0}));
  EXPECT_EQ(run_on(Op::IMG_FILL, {IMG, 4, 4, 0, -1, 9, 0}), (V{0}));
  // A wall of distance 6 stops tol 5 but not tol 6; the wall itself is filled at tol 6.
  image({0, 0x000006, 0, 0, 0x000006, 0, 0, 0x000006, 0});  // 3 x 3, middle column differs
  EXPECT_EQ(run_on(Op::IMG_FILL, {IMG, 3, 3, 0, 0, 5, 5}), (V{3}));
  EXPECT_EQ(cells(IMG, 9), (V{5, 6, 0, 5, 6, 0, 5, 6, 0}));
  image({0, 0x000006, 0, 0, 0x000006, 0, 0, 0x000006, 0});
  EXPECT_EQ(run_on(Op::IMG_FILL, {IMG, 3, 3, 0, 0, 5, 6}), (V{9}));
}

TEST(ImageCells, Histogram) {
  image({0x010203});
  int64_t old = mem_count;
  memory[old + 5] = int_to_cube(99);  // reserved cells start at 0
  EXPECT_EQ(run_on(Op::IMG_HISTOGRAM, {IMG, 1, 1}), (V{old}));
  V want(768, 0);
  want[1] = want[258] = want[515] = 1;
  EXPECT_EQ(cells(old, 768), want);
  EXPECT_EQ(mem_count, old + 768);
}

TEST(ImageCells, AlphaOver) {
  struct Case {
    int64_t dst, src, want;
  };
  const int64_t opaque_red = static_cast<int32_t>(0xFFFF0000u);
  const Case cases[] = {
      {0x7F00FF00, opaque_red, opaque_red},  // an opaque source wins, stored negative
      {0, 0, 0},                             // both transparent
      {0x7F00FF00, 0x00FF0000, 0x7F00FF00},  // a transparent source keeps dst
      {static_cast<int32_t>(0xFF0000FFu), 0x80FF0000, static_cast<int32_t>(0xFF80007Fu)},
  };
  for (const Case& c : cases) {
    image({c.dst, c.src});
    int64_t old = mem_count;
    EXPECT_EQ(run_on(Op::IMG_ALPHA_OVER, {IMG, IMG + 1, 1, 1}), (V{old}));
    EXPECT_EQ(int_at(old), c.want) << std::hex << c.dst << " " << c.src;
  }
}

// Without room the address is -1 and memory is left alone; sizes past 64 bits never fit.
TEST(ImageCells, NoRoomGivesMinusOne) {
  struct Case {
    Op o;
    V operands;
  };
  const int64_t huge = 100000000000;
  const Case cases[] = {
      {Op::IMG_BLUR, {IMG, 4, 4, 1}},         {Op::IMG_COMPOSITE, {IMG, IMG, 4, 4, 1, 255}},
      {Op::IMG_SCALE, {IMG, 2, 2, 4, 4}},     {Op::IMG_HISTOGRAM, {IMG, 1, 1}},
      {Op::IMG_ALPHA_OVER, {IMG, IMG, 4, 4}}, {Op::IMG_COMPOSITE, {IMG, IMG, huge, huge, 1, 1}},
      {Op::IMG_BLUR, {IMG, huge, huge, 1}}};
  for (const Case& c : cases) {
    image({1, 2, 3, 4});
    const bool tight = c.operands[2] != huge;
    if (tight) heap_ptr = mem_count + 10;
    int64_t old = mem_count;
    sp = 0;
    for (int64_t v : c.operands) push_int(v);
    exec_opcode(op(c.o));
    EXPECT_EQ(op_fixture::stack_ints(), (V{-1})) << op(c.o);
    EXPECT_EQ(mem_count, old) << op(c.o);
  }
  image({1, 2, 3, 4, 5, 6});
  heap_ptr = mem_count + 3;
  EXPECT_EQ(run_on(Op::IMG_ROTATE, {IMG, 3, 2, 1}), (V{-1, 2, 3}));
  EXPECT_EQ(run_on(Op::IMG_FILL, {IMG, huge, huge, 0, 0, 1, 0}), (V{0}));
}

}  // namespace
