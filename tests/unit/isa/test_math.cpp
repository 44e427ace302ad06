#include <cstdlib>
#include <vector>

#include "op_harness.h"

namespace {

using namespace harness;

struct Case {
  Op op;
  std::vector<Cube> in;
  int64_t want;
};

TEST(Math, IntegerResultsPerOpcode) {
  const Case cases[] = {
      {Op::ROUND, {literal(107616803, -16)}, 3},  // ROUND of the literal 2.5
      {Op::ROUND, {literal(-107616803, -16)}, -3},
      {Op::ROUND, {F(2.5)}, 2},  // tfloat_from_double dropped the exact half: just below 2.5
      {Op::ROUND, {F(2.6)}, 3},
      {Op::ROUND, {F(2.4)}, 2},
      {Op::ROUND, {I(-7)}, -7},
      {Op::FLOOR, {literal(-107616803, -16)}, -3},  // FLOOR
      {Op::FLOOR, {F(2.9)}, 2},
      {Op::CEIL, {F(2.1)}, 3},  // CEIL
      {Op::CEIL, {F(-2.9)}, -2},
      {Op::SQRT, {I(10)}, 3},  // SQRT
      {Op::SQRT, {I(-4)}, -1},
      {Op::SQRT, {F(6.25)}, 3},  // 2.5 rounds away from zero
      {Op::SQRT, {I(0)}, 0},
      {Op::ABS, {F(-2.7)}, 2},  // ABS truncates
      {Op::ABS, {I(-5)}, 5},
      {Op::SIN, {I(1)}, 841},  // SIN of 1 radian, milli
      {Op::SIN, {I(-1)}, -841},
      {Op::COS, {I(0)}, 1000},  // COS
      {Op::TAN, {I(1)}, 1557},  // TAN
      {Op::LOG, {I(1)}, 0},     // LOG
      {Op::LOG, {I(10)}, 2302},
      {Op::LOG, {I(0)}, -1},
      {Op::LOG, {F(-0.5)}, -1},
      {Op::LERP, {I(0), I(100), I(500)}, 50},  // LERP
      {Op::LERP, {I(10), I(20), I(1000)}, 20},
      {Op::LERP, {I(100), I(0), I(250)}, 75},
      {Op::LERP, {I(0), I(7), I(-500)}, -3},
      {Op::HYPOT, {I(3), I(4)}, 5},  // HYPOT: nearest integer root
      {Op::HYPOT, {I(1), I(1)}, 1},
      {Op::HYPOT, {I(0), I(0)}, 0},
      {Op::HYPOT, {I(2), I(3)}, 4},  // s = 13: 4 is nearer than 3
      {Op::HYPOT, {I(-3), I(-4)}, 5},
      {Op::HYPOT, {I(4294967295), I(0)}, 4294967295},
      {Op::HYPOT, {I(3037000499), I(1)}, 3037000499},
      {Op::ATAN2, {I(1000), I(1000)}, 785},  // ATAN2 in milli units, y deeper
      {Op::ATAN2, {I(0), I(-1000)}, 3141},
      {Op::ATAN2, {I(-1000), I(0)}, -1570},
      {Op::COPYSIGN, {I(5), I(-1)}, -5},  // COPYSIGN
      {Op::COPYSIGN, {I(-5), I(0)}, 5},
      {Op::COPYSIGN, {I(-5), I(3)}, 5},
      {Op::FMOD, {I(-7), I(3)}, -1},  // FMOD: sign of a
      {Op::FMOD, {I(7), I(-3)}, 1},
      {Op::FMOD, {I(7), I(0)}, 0},
      {Op::RANDOM, {I(5), I(5)}, 5},  // RANDOM: lo when hi <= lo
      {Op::RANDOM, {I(9), I(3)}, 9},
      {Op::RANDOM, {I(0), I(1)}, 0},
  };
  for (const Case& c : cases) {
    std::vector<Cube> out = run(c.op, c.in);
    ASSERT_EQ(out.size(), 1u) << c.op;
    EXPECT_EQ(cube_to_int(out[0]), c.want) << "op " << c.op << " on " << tfloat_to_double(c.in.back());
    EXPECT_TRUE(has_int_header(out[0])) << c.op;
  }
}

TEST(Math, RandomStaysInRange) {
  srand(7);
  bool seen[3] = {};
  for (int i = 0; i < 300; ++i) {
    int64_t r = cube_to_int(run(Op::RANDOM, {I(-1), I(2)})[0]);
    ASSERT_GE(r, -1);
    ASSERT_LE(r, 1);
    seen[r + 1] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

// Results beyond the 64-bit range must not reach an undefined conversion.
TEST(Math, HugeRealsSaturate) {
  Cube huge = tfloat_new(TF_MANT_MAX, TF_EXP_MAX);
  for (Op op : {Op::ROUND, Op::FLOOR, Op::CEIL, Op::SQRT, Op::ABS}) {
    std::vector<Cube> out = run(op, {huge});
    EXPECT_EQ(cube_to_int(out[0]), cube_wrap(INT64_MAX)) << op;
  }
  Cube neg = huge;
  mant_neg(neg);
  EXPECT_EQ(cube_to_int(run(Op::ROUND, {neg})[0]), cube_wrap(INT64_MIN));
}

TEST(Math, FracReplacesTopWithFraction) {
  struct FracCase {
    Cube in;
    double want;
  } cases[] = {
      {F(2.7), 2.7 - 3},  // the integral part is the nearest integer
      {F(2.2), 2.2 - 2},
      {F(-2.7), -2.7 + 3},
      {F(5.0), 0.0},
  };
  for (const FracCase& c : cases) {
    std::vector<Cube> out = run(Op::FRAC, {I(1), c.in});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(tfloat_to_double(out[1]), c.want, 1e-7);
    EXPECT_TRUE(has_float_header(out[1]));
  }
  // Integers and floats with a non-negative exponent have no fraction: the float zero.
  Cube zero{};
  zero.t[HDR_TYPE] = VT_TFLOAT;
  zero.t[HDR_KIND] = TF_KIND;
  for (Cube in : {I(7), F(1e10), literal(2.5)}) EXPECT_TRUE(same(run(Op::FRAC, {in})[0], zero));
  // Below 3^-17 the whole value is a fraction and stays.
  Cube small = F(0.3);
  EXPECT_TRUE(same(run(Op::FRAC, {small})[0], small));
  EXPECT_TRUE(run(Op::FRAC, {}).empty());
  EXPECT_EQ(stack_underflow_count, 0);
}

TEST(Math, TruncGivesIntegralPart) {
  struct TruncCase {
    Cube in;
    int64_t want;
  } cases[] = {
      {F(2.7), 3},
      {F(2.2), 2},
      {F(-2.7), -3},
      {F(0.3), 0},
      {F(1e10), 9999999990},                   // 123456790 x 3^4
      {tfloat_new(pow3(17), 6), pow3(23)},     // the top place of the value trits
      {tfloat_new(pow3(17), 7), 0},            // wrapped modulo 3^24
      {tfloat_new(pow3(17) + 1, 7), pow3(7)},  //
      {tfloat_new(-5, 300), 0},                //
  };
  for (const TruncCase& c : cases) {
    std::vector<Cube> out = run(Op::TRUNC, {c.in});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(cube_to_int(out[0]), c.want) << tfloat_to_double(c.in);
    EXPECT_TRUE(has_int_header(out[0]));
  }
  Cube lit = literal(2.7);
  EXPECT_TRUE(same(run(Op::TRUNC, {lit})[0], lit));  // only value type 2 is truncated
  Cube i = with_header(I(5), 0, VT_CELL, KIND_DATA);
  EXPECT_TRUE(same(run(Op::TRUNC, {i})[0], i));
  EXPECT_TRUE(run(Op::TRUNC, {}).empty());
}

TEST(Math, FloatTests) {
  Cube odd_zero{};  // zero mantissa with an exponent: not in normal form
  odd_zero.t[HDR_TYPE] = VT_TFLOAT;
  odd_zero.t[TF_EXP_BASE] = 1;
  Cube lit_inf = tfloat_new(pow3(17), 361);
  lit_inf.t[HDR_LAYER] = LAYER_FLOAT_MARK;
  lit_inf.t[HDR_TYPE] = VT_NUMBER;
  struct TestCase {
    Op op;
    Cube in;
    int64_t want;
  } cases[] = {
      {Op::ISINF, tfloat_new(pow3(17), 361), 1},  // ISINF
      {Op::ISINF, tfloat_new(pow3(17), -361), 1},
      {Op::ISINF, tfloat_new(pow3(17), 360), -1},
      {Op::ISINF, lit_inf, -1},  // only value type 2 is tested
      {Op::ISINF, I(5), -1},
      {Op::ISNAN, odd_zero, 1},  // ISNAN
      {Op::ISNAN, F(0.0), -1},
      {Op::ISNAN, F(1.0), -1},
      {Op::ISNAN, I(0), -1},
  };
  for (const TestCase& c : cases) EXPECT_EQ(cube_to_int(run(c.op, {c.in})[0]), c.want) << c.op;
}

}  // namespace
