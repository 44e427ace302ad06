#include <vector>

#include "op_harness.h"

namespace {

using namespace harness;

constexpr int EQ = 162, NEQ = 163, GT = 164, LT = 165, GTE = 173, LTE = 174;

struct Case {
  int op;
  std::vector<Cube> in;
  int64_t want;
};

TEST(Compare, StringsCompareByContent) {
  reset();
  Cube abc1 = S("abc"), abc2 = S("abc"), ab = S("ab"), b = S("b"), a = S("a"), high = S("\xc3\xa9");
  ASSERT_NE(cube_to_int(abc1), cube_to_int(abc2));
  const Case cases[] = {
      {EQ, {abc1, abc2}, 1},  {NEQ, {abc1, abc2}, -1}, {EQ, {ab, abc1}, -1}, {NEQ, {ab, abc1}, 1},
      {LT, {ab, abc1}, 1},    {GT, {ab, abc1}, -1},    {GT, {b, abc1}, 1},   {LTE, {b, a}, -1},
      {GTE, {abc1, abc2}, 1}, {LTE, {abc1, abc2}, 1},  {GT, {high, a}, 1},  // bytes are unsigned
      {LT, {S(""), a}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(cube_to_int(run(c.op, c.in)[0]), c.want) << c.op;
}

TEST(Compare, NumbersByModeOfOperands) {
  reset();
  Cube s = S("x");
  int64_t h = cube_to_int(s);
  const Case cases[] = {
      {EQ, {s, I(h)}, 1},  // one string only: the handle is an integer
      {LT, {s, I(h + 1)}, 1},
      {LT, {F(0.5), I(1)}, 1},  // floats compare as doubles
      {EQ, {F(2.0), I(2)}, 1},
      {EQ, {literal(2.0), I(2)}, 1},
      {GT, {F(-0.5), F(-1.0)}, 1},
      {GTE, {I(3), F(2.9)}, 1},
      {LT, {F(1.0), literal(1.0)}, -1},
      {GT, {I(3), I(2)}, 1},  // integers
      {LT, {I(-3), I(2)}, 1},
      {LTE, {I(2), I(2)}, 1},
      {NEQ, {I(2), I(2)}, -1},
      {GTE, {I(1), I(2)}, -1},
      {EQ, {I(CUBE_INT_MAX), I(-CUBE_INT_MAX)}, -1},
      {EQ, {}, 1},  // an empty stack compares 0 with 0
      {GT, {}, -1},
  };
  for (const Case& c : cases) {
    std::vector<Cube> out = run(c.op, c.in);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(cube_to_int(out[0]), c.want) << c.op;
    EXPECT_TRUE(has_int_header(out[0]));
  }
}

TEST(Compare, CmpAndTernaryLogic) {
  Cube float5 = with_header(I(5), -1, VT_TFLOAT, KIND_CHAIN);
  const Case cases[] = {
      {168, {I(5), I(3)}, 1},  // CMP by the value trits
      {168, {I(-5), I(3)}, -1},
      {168, {float5, I(5)}, 0},  // headers take no part
      {166, {I(5)}, -1},         // NOT
      {166, {I(0)}, 0},
      {166, {I(-2)}, 1},
      {167, {I(7), I(0)}, 0},  // AND: the smaller truth
      {167, {I(-1), I(1)}, -1},
      {167, {I(4), I(9)}, 1},
      {172, {I(-3), I(0)}, 0},  // OR: the larger truth
      {172, {I(-1), I(1)}, 1},
      {172, {I(-1), I(-8)}, -1},
      {169, {}, 1},   // TRUE
      {170, {}, -1},  // FALSE
      {171, {}, 0},   // UNKNOWN
  };
  for (const Case& c : cases) {
    std::vector<Cube> out = run(c.op, c.in);
    ASSERT_EQ(out.size(), 1u) << c.op;
    EXPECT_EQ(cube_to_int(out[0]), c.want) << c.op;
  }
}

}  // namespace
