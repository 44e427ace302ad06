#include <vector>

#include "op_harness.h"

namespace {

using namespace harness;


struct Case {
  Op op;
  std::vector<Cube> in;
  int64_t want;
};

TEST(Compare, StringsCompareByContent) {
  reset();
  Cube abc1 = S("abc"), abc2 = S("abc"), ab = S("ab"), b = S("b"), a = S("a"), high = S("\xc3\xa9");
  ASSERT_NE(cube_to_int(abc1), cube_to_int(abc2));
  const Case cases[] = {
      {Op::EQ, {abc1, abc2}, 1},  {Op::NEQ, {abc1, abc2}, -1}, {Op::EQ, {ab, abc1}, -1}, {Op::NEQ, {ab, abc1}, 1},
      {Op::LT, {ab, abc1}, 1},    {Op::GT, {ab, abc1}, -1},    {Op::GT, {b, abc1}, 1},   {Op::LTE, {b, a}, -1},
      {Op::GTE, {abc1, abc2}, 1}, {Op::LTE, {abc1, abc2}, 1},  {Op::GT, {high, a}, 1},  // bytes are unsigned
      {Op::LT, {S(""), a}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(cube_to_int(run(c.op, c.in)[0]), c.want) << c.op;
}

TEST(Compare, NumbersByModeOfOperands) {
  reset();
  Cube s = S("x");
  int64_t h = cube_to_int(s);
  const Case cases[] = {
      {Op::EQ, {s, I(h)}, 1},  // one string only: the handle is an integer
      {Op::LT, {s, I(h + 1)}, 1},
      {Op::LT, {F(0.5), I(1)}, 1},  // floats compare as doubles
      {Op::EQ, {F(2.0), I(2)}, 1},
      {Op::EQ, {literal(2.0), I(2)}, 1},
      {Op::GT, {F(-0.5), F(-1.0)}, 1},
      {Op::GTE, {I(3), F(2.9)}, 1},
      {Op::LT, {F(1.0), literal(1.0)}, -1},
      {Op::GT, {I(3), I(2)}, 1},  // integers
      {Op::LT, {I(-3), I(2)}, 1},
      {Op::LTE, {I(2), I(2)}, 1},
      {Op::NEQ, {I(2), I(2)}, -1},
      {Op::GTE, {I(1), I(2)}, -1},
      {Op::EQ, {I(CUBE_INT_MAX), I(-CUBE_INT_MAX)}, -1},
      {Op::EQ, {}, 1},  // an empty stack compares 0 with 0
      {Op::GT, {}, -1},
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
      {Op::CMP, {I(5), I(3)}, 1},  // CMP by the value trits
      {Op::CMP, {I(-5), I(3)}, -1},
      {Op::CMP, {float5, I(5)}, 0},  // headers take no part
      {Op::NOT, {I(5)}, -1},         // NOT
      {Op::NOT, {I(0)}, 0},
      {Op::NOT, {I(-2)}, 1},
      {Op::AND, {I(7), I(0)}, 0},  // AND: the smaller truth
      {Op::AND, {I(-1), I(1)}, -1},
      {Op::AND, {I(4), I(9)}, 1},
      {Op::OR, {I(-3), I(0)}, 0},  // OR: the larger truth
      {Op::OR, {I(-1), I(1)}, 1},
      {Op::OR, {I(-1), I(-8)}, -1},
      {Op::TRUE, {}, 1},   // TRUE
      {Op::FALSE, {}, -1},  // FALSE
      {Op::UNKNOWN, {}, 0},   // UNKNOWN
  };
  for (const Case& c : cases) {
    std::vector<Cube> out = run(c.op, c.in);
    ASSERT_EQ(out.size(), 1u) << c.op;
    EXPECT_EQ(cube_to_int(out[0]), c.want) << c.op;
  }
}

}  // namespace
