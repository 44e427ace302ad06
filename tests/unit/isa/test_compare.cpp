#include <cmath>
#include <random>
#include <string>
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
      {Op::EQ, {abc1, abc2}, 1},  {Op::NEQ, {abc1, abc2}, -1}, {Op::EQ, {ab, abc1}, -1},
      {Op::NEQ, {ab, abc1}, 1},   {Op::LT, {ab, abc1}, 1},     {Op::GT, {ab, abc1}, -1},
      {Op::GT, {b, abc1}, 1},     {Op::LTE, {b, a}, -1},       {Op::GTE, {abc1, abc2}, 1},
      {Op::LTE, {abc1, abc2}, 1}, {Op::GT, {high, a}, 1},  // bytes are unsigned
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
      {Op::GT, {F(-0.5)}, 1},  // a float alone meets the missing 0
      {Op::LTE, {F(0.0)}, 1},
  };
  for (const Case& c : cases) {
    std::vector<Cube> out = run(c.op, c.in);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(cube_to_int(out[0]), c.want) << c.op;
    EXPECT_TRUE(has_int_header(out[0]));
  }
}

// What a relation answered when it converted: strings by content when both are strings
// (not met here), else the doubles of tfloat_to_double and of the integers.
bool double_relation(Op op, const Cube& a, const Cube& b) {
  double x = tfloat_is_float(a) ? tfloat_to_double(a) : static_cast<double>(cube_to_int(a));
  double y = tfloat_is_float(b) ? tfloat_to_double(b) : static_cast<double>(cube_to_int(b));
  switch (op) {
    case Op::EQ:
      return x == y;
    case Op::NEQ:
      return x != y;
    case Op::GT:
      return x > y;
    case Op::LT:
      return x < y;
    case Op::GTE:
      return x >= y;
    default:
      return x <= y;
  }
}

std::string shown(const Cube& c) {
  return tfloat_is_float(c) ? std::to_string(tfloat_to_double(c)) + "f" : std::to_string(cube_to_int(c));
}

constexpr Op RELATIONS[] = {Op::EQ, Op::NEQ, Op::GT, Op::LT, Op::GTE, Op::LTE};

void expect_double_relations(const Cube& a, const Cube& b) {
  for (Op op : RELATIONS)
    for (bool swap : {false, true}) {
      const Cube& x = swap ? b : a;
      const Cube& y = swap ? a : b;
      std::vector<Cube> out = run(op, {x, y});
      ASSERT_EQ(out.size(), 1u) << op;
      EXPECT_EQ(cube_to_int(out[0]), double_relation(op, x, y) ? 1 : -1)
          << op << " " << shown(x) << " " << shown(y);
      EXPECT_TRUE(has_int_header(out[0]));
    }
}

// Floats, literals and integers in every pairing, equal values written differently, bytes
// outside one trit (which take the conversion as they are), and random operands: each
// relation answers as the doubles did.
TEST(Compare, FloatRelationsAnswerAsDoubles) {
  reset();
  Cube odd = F(1.5);
  odd.t[3] = 2;
  Cube odd_exp = F(-0.25);
  odd_exp.t[TF_EXP_BASE + 2] = -4;
  const Cube operands[] = {
      F(0.0),
      F(1.0),
      F(-1.0),
      F(0.5),
      F(2.0),
      F(1.0 - 1e-9),
      F(1e-170),
      F(-1e170),
      F(3.0e11),
      literal(2.0),
      literal(-0.5),
      tfloat_new(1, 0),
      tfloat_new(3, -1),
      tfloat_new(TF_MANT_MAX, TF_EXP_MAX),
      tfloat_new(-1, -TF_EXP_MAX),
      odd,
      odd_exp,
      I(0),
      I(1),
      I(-1),
      I(2),
      I(TF_MANT_MAX + 1),
      I(CUBE_INT_MAX),
      I(-CUBE_INT_MAX),
  };
  for (const Cube& a : operands)
    for (const Cube& b : operands)
      if (tfloat_is_float(a) || tfloat_is_float(b)) expect_double_relations(a, b);
  std::mt19937_64 rng(1224);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-40, 40);
  std::uniform_int_distribution<int64_t> small(-50, 50);
  for (int i = 0; i < 20000; ++i) {
    double x = unit(rng) * std::pow(3.0, scale(rng));
    Cube a = F(x);
    expect_double_relations(a, F(x * (1 + unit(rng) * 1e-8)));
    expect_double_relations(a, rng() % 2 ? literal(unit(rng) * 4) : I(small(rng)));
    expect_double_relations(a, I(std::llround(std::fmax(std::fmin(x, 1e11), -1e11))));
  }
}

// A float cube whose value is a string handle meets a string: both are strings, so they
// compare by content.
TEST(Compare, FloatTypedHandlesCompareAsStrings) {
  reset();
  Cube ab = S("ab"), abc = S("abc");
  Cube typed_abc = with_header(abc, LAYER_PLAIN, VT_TFLOAT, TF_KIND);
  EXPECT_EQ(cube_to_int(run(Op::LT, {ab, typed_abc})[0]), 1);
  EXPECT_EQ(cube_to_int(run(Op::GT, {typed_abc, ab})[0]), 1);
  EXPECT_EQ(cube_to_int(run(Op::EQ, {typed_abc, S("abc")})[0]), 1);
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
      {Op::TRUE, {}, 1},     // TRUE
      {Op::FALSE, {}, -1},   // FALSE
      {Op::UNKNOWN, {}, 0},  // UNKNOWN
      {Op::AND, {I(5)}, 0},  // a short stack joins with 0
      {Op::OR, {I(-5)}, 0},
      {Op::AND, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<Cube> out = run(c.op, c.in);
    ASSERT_EQ(out.size(), 1u) << c.op;
    EXPECT_EQ(cube_to_int(out[0]), c.want) << c.op;
  }
}

}  // namespace
