#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/profile.h"
#include "core/tfloat.h"
#include "tests/unit/machine_fixture.h"

namespace {

int64_t pow3(int k) {
  int64_t p = 1;
  while (k-- > 0) p *= 3;
  return p;
}

bool is_normal(const Cube& f) {
  if (mant_is_zero(f)) return tfloat_exp(f) == 0;
  return f.t[17] != 0;
}

void expect_float_header(const Cube& f) {
  EXPECT_EQ(f.t[HDR_LAYER], 0);
  EXPECT_EQ(f.t[HDR_TYPE], VT_TFLOAT);
  EXPECT_EQ(f.t[HDR_KIND], 0);
}

TEST(TFloat, FromDoubleOneAndZero) {
  Cube one = tfloat_from_double(1.0);
  for (int k = 0; k < 17; ++k) EXPECT_EQ(one.t[k], 0) << k;
  EXPECT_EQ(one.t[17], 1);
  EXPECT_EQ(tfloat_exp(one), -17);
  EXPECT_EQ(tfloat_to_double(one), 1.0);
  expect_float_header(one);

  Cube zero = tfloat_from_double(0.0);
  for (int k = 0; k < VALUE_TRITS; ++k) EXPECT_EQ(zero.t[k], 0) << k;
  expect_float_header(zero);
}

TEST(TFloat, FromDoubleRoundTripsWithinMantissaPrecision) {
  const double values[] = {2.5, -2.5, 0.5, 3.0, -7.25, 1e10, -1e-10, 123456.789, 1e150, 3.14159265358979};
  for (double x : values) {
    Cube f = tfloat_from_double(x);
    EXPECT_TRUE(is_normal(f)) << x;
    int64_t m = tfloat_mant_to_long(f);
    EXPECT_GE(std::llabs(m), 64570081) << x;
    EXPECT_LE(std::llabs(m), TF_MANT_MAX) << x;
    EXPECT_NEAR(tfloat_to_double(f) / x, 1.0, 1e-8) << x;
  }
}

// Values a double holds but a float cannot must not reach an undefined integer conversion.
TEST(TFloat, FromDoubleMendsNanInfinityAndRange) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    int64_t mant;
    int32_t exp;
  } cases[] = {
      {std::nan(""), 0, 0},
      {inf, TF_MANT_MAX, TF_EXP_MAX},
      {-inf, -TF_MANT_MAX, TF_EXP_MAX},
      {1e300, TF_MANT_MAX, TF_EXP_MAX},
      {-1e300, -TF_MANT_MAX, TF_EXP_MAX},
      {std::numeric_limits<double>::max(), TF_MANT_MAX, TF_EXP_MAX},
      {1e-300, 0, 0},
      {std::numeric_limits<double>::denorm_min(), 0, 0},
  };
  for (const Case& c : cases) {
    Cube f = tfloat_from_double(c.x);
    EXPECT_EQ(tfloat_mant_to_long(f), c.mant) << c.x;
    EXPECT_EQ(tfloat_exp(f), c.exp) << c.x;
    expect_float_header(f);
  }
  // Just inside the range: still the nearest float, not the saturated one.
  double big = 1e180;
  EXPECT_NEAR(tfloat_to_double(tfloat_from_double(big)) / big, 1.0, 1e-8);
}

TEST(TFloat, HalfRoundsTowardZero) {
  // Already inside the mantissa range, so no scaling: a rest of exactly one half is dropped.
  double x = static_cast<double>(pow3(17)) + 0.5;
  EXPECT_EQ(tfloat_mant_to_long(tfloat_from_double(x)), pow3(17));
  EXPECT_EQ(tfloat_mant_to_long(tfloat_from_double(-x)), -pow3(17));
  EXPECT_EQ(tfloat_mant_to_long(tfloat_from_double(x + 0.25)), pow3(17) + 1);
}

TEST(TFloat, NewNormalisesAndWrapsFields) {
  struct Case {
    int64_t m;
    int32_t e;
    int64_t mant;
    int32_t exp;
  } cases[] = {
      {0, 5, 0, 0},
      {1, 0, pow3(17), -17},
      {-2, 3, -2 * pow3(16), 3 - 16},
      {pow3(17), 0, pow3(17), 0},
      {pow3(18) + 5, 0, 5 * pow3(15), -15},  // only the 18 lowest trits of m count
      {pow3(17), 365, pow3(17), -364},       // the exponent wraps modulo 729
      {pow3(17), -365, pow3(17), 364},
      {1, -360, pow3(17), 729 - 377},  // normalising past -364 wraps too
  };
  for (const Case& c : cases) {
    Cube f = tfloat_new(c.m, c.e);
    EXPECT_EQ(tfloat_mant_to_long(f), c.mant) << c.m << " " << c.e;
    EXPECT_EQ(tfloat_exp(f), c.exp) << c.m << " " << c.e;
    EXPECT_TRUE(is_normal(f));
    expect_float_header(f);
  }
  // The extreme 64-bit mantissas keep their lowest trits, congruent modulo 3^18.
  for (int64_t m : {INT64_MIN, INT64_MAX, INT64_MIN + 1}) {
    Cube f = tfloat_new(m, 0);
    int64_t kept = tfloat_mant_to_long(f) / pow3(-tfloat_exp(f));
    EXPECT_EQ((static_cast<__int128>(kept) - m) % pow3(18), 0) << m;
    EXPECT_LE(std::llabs(kept), TF_MANT_MAX);
  }
}

TEST(TFloat, ToDoubleScalesByRepeatedSteps) {
  Cube f = tfloat_new(pow3(17), 2);
  EXPECT_EQ(tfloat_to_double(f), static_cast<double>(pow3(17)) * 9);
  Cube g = tfloat_new(-pow3(17), -19);
  EXPECT_EQ(tfloat_to_double(g), -1.0 / 9);
}

TEST(TFloat, AddReturnsOperandUnchangedForZeroOrFarExponent) {
  Cube lit = tfloat_from_double(2.5);
  lit.t[HDR_LAYER] = LAYER_FLOAT_MARK;
  lit.t[HDR_TYPE] = VT_NUMBER;
  lit.t[HDR_KIND] = KIND_DATA;
  Cube zero = tfloat_new(0, 0);
  EXPECT_TRUE(same_cube(tfloat_add(lit, zero), lit));
  EXPECT_TRUE(same_cube(tfloat_add(zero, lit), lit));

  Cube big = tfloat_new(pow3(17), 20);
  Cube small = tfloat_new(pow3(17), 2);  // exponents 18 apart
  EXPECT_TRUE(same_cube(tfloat_add(big, small), big));
  EXPECT_TRUE(same_cube(tfloat_add(small, big), big));
  Cube near = tfloat_new(pow3(17), 3);  // 17 apart: contributes its top trit
  EXPECT_EQ(tfloat_mant_to_long(tfloat_add(big, near)), pow3(17) + 1);
}

TEST(TFloat, AddCarriesOutOfTopTrit) {
  Cube f = tfloat_new(pow3(17), 0);
  Cube s = tfloat_add(f, f);
  EXPECT_EQ(s.t[17], 1);
  EXPECT_EQ(s.t[16], -1);
  EXPECT_EQ(tfloat_mant_to_long(s), 2 * pow3(16));
  EXPECT_EQ(tfloat_exp(s), 1);
  expect_float_header(s);
}

TEST(TFloat, AddAndSubtractValues) {
  struct Case {
    double a, b;
  } cases[] = {{1.5, 2.25}, {-4.0, 1.0}, {1e6, 1e-3}, {0.1, -0.1}, {7.0, -7.5}};
  for (const Case& c : cases) {
    Cube a = tfloat_from_double(c.a), b = tfloat_from_double(c.b);
    Cube s = tfloat_add(a, b);
    EXPECT_TRUE(is_normal(s));
    EXPECT_NEAR(tfloat_to_double(s), c.a + c.b, 1e-7 * (std::fabs(c.a) + std::fabs(c.b)))
        << c.a << "+" << c.b;
  }
  Cube x = tfloat_from_double(3.0);
  Cube neg = x;
  mant_neg(neg);
  EXPECT_EQ(tfloat_exp(neg), tfloat_exp(x));
  expect_float_header(neg);
  Cube d = tfloat_add(x, neg);
  EXPECT_TRUE(mant_is_zero(d));
  EXPECT_EQ(tfloat_exp(d), 0);
}

TEST(TFloat, MulValuesAndExponentWrap) {
  Cube p = tfloat_mul(tfloat_from_double(1.5), tfloat_from_double(-4.0));
  EXPECT_NEAR(tfloat_to_double(p), -6.0, 1e-7);
  Cube q = tfloat_mul(tfloat_from_double(0.0), tfloat_from_double(5.0));
  EXPECT_TRUE(mant_is_zero(q));
  EXPECT_EQ(tfloat_exp(q), 0);

  Cube big = tfloat_new(pow3(17), 300);
  Cube r = tfloat_mul(big, big);
  // 3^34 has its top place at 34, so e = 600 + 17, which wraps modulo 729.
  EXPECT_EQ(tfloat_mant_to_long(r), pow3(17));
  EXPECT_EQ(tfloat_exp(r), 617 - 729);
  expect_float_header(r);
}

// The conversion scales by one step of 3.0 at a time, each step rounded; whatever shortcut
// it takes must give the same cube, most of all where those roundings decide the step count
// or the mantissa's last trit: magnitudes next to the bound where scaling stops and
// mantissas next to an integer or a half, a few ulps either way.
TEST(TFloat, FromDoubleMatchesTheStepwiseScaling) {
  std::vector<double> xs = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.5,
                            1.5,
                            1e-300,
                            5e-324,
                            -5e-324,
                            2.2250738585072014e-308,
                            1.7976931348623157e308,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            static_cast<double>(TF_MANT_MAX),
                            static_cast<double>(TF_MANT_MAX) / 3.0};
  std::mt19937_64 rng(20261226);
  std::uniform_real_distribution<double> log_mag(std::log(1e-40), std::log(1e40));
  for (int i = 0; i < 200000; ++i) xs.push_back((i % 2 ? -1 : 1) * std::exp(log_mag(rng)));
  // Quotients as programs make them.
  for (int k = 1; k <= 100000; ++k) xs.push_back(1.0 / k);
  std::uniform_int_distribution<int64_t> mant(static_cast<int64_t>(TF_MANT_MAX) / 3, TF_MANT_MAX);
  const auto near = [&](double v) {
    double lo = v, hi = v;
    for (int u = 0; u < 4; ++u) {
      xs.push_back(lo = std::nextafter(lo, 0.0));
      xs.push_back(hi = std::nextafter(hi, 1e300));
    }
    xs.push_back(v);
  };
  for (int k = 0; k <= 40; ++k) {
    const double p = std::pow(3.0, k);
    near(static_cast<double>(TF_MANT_MAX) / 3.0 / p);
    near(static_cast<double>(TF_MANT_MAX) / p);
    for (int i = 0; i < 200; ++i) {
      const double n = static_cast<double>(mant(rng));
      near((n + 0.5) / p);
      near(n / p);
    }
  }
  for (double x : xs) {
    const Cube got = tfloat_from_double(x), want = tfloat_ref::tfloat_from_double(x);
    ASSERT_TRUE(same_cube(got, want))
        << std::hexfloat << x << ": " << tfloat_mant_to_long(got) << "e" << tfloat_exp(got) << " against "
        << tfloat_mant_to_long(want) << "e" << tfloat_exp(want);
  }
}

// DIV of floats, and of a float and an integer, is the conversion of the quotient of the
// operands' doubles, each made by steps of 3.0: the quotient computed without those steps
// must give the same float, or say it cannot.
TEST(TFloat, QuotientsMatchTheStepwiseConversions) {
  std::mt19937_64 rng(20261227);
  std::uniform_int_distribution<int64_t> mant(tfloat_quick::TOP_TRIT_FLOOR + 1, TF_MANT_MAX);
  std::uniform_int_distribution<int32_t> wide(-TF_EXP_MAX, TF_EXP_MAX), narrow(-25, 25);
  std::uniform_int_distribution<int64_t> ints(-5000, 5000), big(-141214768240, 141214768240);
  const auto as_double = [](int64_t v, bool fl) {
    return fl ? tfloat_parts_to_double(v) : static_cast<double>(v);
  };
  int quick = 0, cases = 0;
  const auto check = [&](int64_t x, bool xf, int64_t y, bool yf) {
    if (as_double(y, yf) == 0.0) return;
    int64_t got;
    ++cases;
    if (!tfloat_parts_quotient(x, xf, y, yf, got)) return;
    ++quick;
    const Cube want = tfloat_ref::tfloat_from_double(as_double(x, xf) / as_double(y, yf));
    const auto text = [](int64_t v, bool fl) {
      return fl ? std::to_string(tf_parts_mant(v)) + "e" + std::to_string(tf_parts_exp(v))
                : std::to_string(v);
    };
    ASSERT_EQ(got, tfloat_parts_of_value(cube_to_int(want))) << text(x, xf) << " / " << text(y, yf);
  };
  const auto flt = [&](std::uniform_int_distribution<int32_t>& ex) {
    return tf_parts(rng() % 2 ? mant(rng) : -mant(rng), ex(rng));
  };
  for (int i = 0; i < 100000; ++i) {
    check(flt(narrow), true, flt(narrow), true);
    check(flt(wide), true, flt(wide), true);
    check(flt(narrow), true, ints(rng), false);
    check(ints(rng), false, flt(narrow), true);
    check(big(rng), false, flt(wide), true);
  }
  // A mantissa one trit short, which the float takes shifted up.
  check(645700814, false, 10, false);
  check(-645700814, false, 10, false);
  // Quotients that come out whole or a half, which the steps may round either way.
  const int64_t one = tf_parts(129140163, -17);  // 1.0
  for (int64_t d = 1; d <= 3000; ++d) {
    check(one, true, d, false);
    check(d, false, one, true);
    check(tf_parts(3 * 43046721 + d, -16), true, tf_parts(d % 2 ? 86093442 : 129140163, -16), true);
  }
  EXPECT_GT(quick, cases / 2);  // the quick form answers most of them
}

TEST(TFloat, MulMatchesTritReference) {
  std::mt19937_64 rng(20240601);
  std::uniform_int_distribution<int64_t> mant(-TF_MANT_MAX, TF_MANT_MAX);
  std::uniform_int_distribution<int32_t> ex(-TF_EXP_MAX, TF_EXP_MAX);
  const int64_t edges[] = {0, 1, -1, 2, TF_MANT_MAX, -TF_MANT_MAX, pow3(17), -pow3(17), pow3(9) + 1};
  auto check = [](const Cube& a, const Cube& b) {
    Cube fast = tfloat_mul(a, b), ref = tfloat_ref::tfloat_mul(a, b);
    EXPECT_TRUE(same_cube(fast, ref)) << tfloat_mant_to_long(a) << "e" << tfloat_exp(a) << " * "
                                      << tfloat_mant_to_long(b) << "e" << tfloat_exp(b);
  };
  for (int64_t x : edges)
    for (int64_t y : edges) check(tfloat_new(x, 7), tfloat_new(y, -300));
  for (int i = 0; i < 100000; ++i) {
    // Raw (not normalised) operands reach the product as well.
    Cube a{}, b{};
    int_to_trits(mant(rng), a.t, TF_MANT_TRITS);
    int_to_trits(mant(rng), b.t, TF_MANT_TRITS);
    int_to_trits(ex(rng), a.t + TF_EXP_BASE, TF_EXP_TRITS);
    int_to_trits(ex(rng), b.t + TF_EXP_BASE, TF_EXP_TRITS);
    check(a, b);
  }
}

TEST(TFloat, CheckArithWarnings) {
  const std::string left =
      "타입 경고 (type warning): SUB 좌항 (left operand) — 기대(expected) '수/number', 실제(actual) ";
  const std::string right =
      "타입 경고 (type warning): SUB 우항 (right operand) — 기대(expected) '수/number', 실제(actual) ";
  const std::string u_left = "U상 경고: SUB 좌항 — 구분자(U)는 연산 불가\n";
  const std::string u_right = "U상 경고: SUB 우항 — 구분자(U)는 연산 불가\n";
  struct Case {
    int8_t a_type, a_kind, b_type, b_kind;
    int trace;
    std::string want;
  } cases[] = {
      {VT_NUMBER, KIND_DATA, VT_NUMBER, KIND_DATA, 0, ""},
      {VT_CHAR, KIND_DATA, VT_NUMBER, KIND_DATA, 0, left + "'문자'\n"},
      {VT_NUMBER, KIND_DATA, VT_CELL, KIND_DATA, 0, right + "'셀'\n"},
      {VT_NUMBER, KIND_DATA, VT_TFLOAT, KIND_DATA, 0, right + "'?'\n"},
      {VT_CHAR, KIND_U, VT_NUMBER, KIND_DATA, 0, left + "'문자'\n"},
      {VT_CHAR, KIND_U, VT_NUMBER, KIND_U, 1, u_left + u_right + left + "'문자'\n"},
      {VT_NUMBER, KIND_DATA, VT_NUMBER, KIND_U, 1, u_right},
  };
  for (const Case& c : cases) {
    Cube a = int_to_cube(3), b = int_to_cube(4);
    a.t[HDR_TYPE] = c.a_type;
    a.t[HDR_KIND] = c.a_kind;
    b.t[HDR_TYPE] = c.b_type;
    b.t[HDR_KIND] = c.b_kind;
    trace_mode = c.trace;
    testing::internal::CaptureStderr();
    check_arith(a, b, "SUB");
    std::string err = testing::internal::GetCapturedStderr();
    trace_mode = 0;
    EXPECT_EQ(err, c.want);
  }
}

}  // namespace

namespace {

// A float with raw field values, not normalised; a header of zeros as a literal cell may have.
Cube raw_float(int64_t m, int32_t e) {
  Cube f{};
  int_to_trits(m, f.t, TF_MANT_TRITS);
  int_to_trits(e, f.t + TF_EXP_BASE, TF_EXP_TRITS);
  return f;
}

std::string describe(const Cube& f) {
  return std::to_string(tfloat_mant_to_long(f)) + "e" + std::to_string(tfloat_exp(f));
}

// Mantissas and exponents where the integer forms could part from the trit forms: dropped
// digits just above and below a half, carries out of the top place, sign changes and
// cancellation, the field limits and their wrap.
const int64_t EDGE_MANTS[] = {0,
                              1,
                              -1,
                              2,
                              4,
                              -5,
                              pow3(9) + 1,
                              (pow3(17) - 1) / 2,
                              (pow3(17) + 1) / 2,
                              -(pow3(17) + 1) / 2,
                              pow3(17),
                              -pow3(17),
                              TF_MANT_MAX - 1,
                              TF_MANT_MAX,
                              -TF_MANT_MAX};
const int32_t EDGE_EXPS[] = {0, 1, -1, 17, 18, 19, -18, TF_EXP_MAX, -TF_EXP_MAX, TF_EXP_MAX - 1};

}  // namespace

TEST(TFloat, AddMatchesTritReference) {
  auto check = [](const Cube& a, const Cube& b) {
    EXPECT_TRUE(same_cube(tfloat_add(a, b), tfloat_ref::tfloat_add(a, b)))
        << describe(a) << " + " << describe(b);
  };
  for (int64_t x : EDGE_MANTS)
    for (int64_t y : EDGE_MANTS)
      for (int32_t ex : {0, 5, TF_EXP_MAX})
        for (int32_t d : {0, 1, 2, 16, 17, 18}) {
          check(tfloat_new(x, ex), tfloat_new(y, ex - d));
          check(raw_float(x, ex), raw_float(y, ex - d));
        }
  std::mt19937_64 rng(20261224);
  std::uniform_int_distribution<int64_t> mant(-TF_MANT_MAX, TF_MANT_MAX);
  std::uniform_int_distribution<int32_t> ex(-TF_EXP_MAX, TF_EXP_MAX), near(-20, 20);
  for (int i = 0; i < 100000; ++i) {
    int32_t e = ex(rng);
    check(raw_float(mant(rng), e), raw_float(mant(rng), e + near(rng)));
  }
  // Bytes outside one trit take the trit form as they are.
  Cube odd = tfloat_new(12345, 3);
  odd.t[4] = 2;
  check(odd, tfloat_new(7, 3));
  odd.t[TF_EXP_BASE + 1] = -3;
  check(tfloat_new(7, 3), odd);
}

TEST(TFloat, MulAndNewMatchTritReference) {
  for (int64_t x : EDGE_MANTS)
    for (int64_t y : EDGE_MANTS)
      for (int32_t ea : EDGE_EXPS)
        for (int32_t eb : {0, -1, TF_EXP_MAX, -TF_EXP_MAX}) {
          Cube a = raw_float(x, ea), b = raw_float(y, eb);
          EXPECT_TRUE(same_cube(tfloat_mul(a, b), tfloat_ref::tfloat_mul(a, b)))
              << describe(a) << " * " << describe(b);
        }
  // Integers of any size meet floats through tfloat_new: only the 18 lowest trits count.
  const int64_t ints[] = {0,
                          1,
                          -1,
                          3,
                          TF_MANT_MAX,
                          TF_MANT_MAX + 1,
                          -TF_MANT_MAX - 1,
                          pow3(18),
                          CUBE_INT_MAX,
                          -CUBE_INT_MAX,
                          INT64_MAX,
                          INT64_MIN};
  const int32_t exps[] = {0,    1,     -17,       TF_EXP_MAX, -TF_EXP_MAX, TF_EXP_MAX + 1,
                          1000, -1000, INT32_MAX, INT32_MIN};
  for (int64_t m : ints)
    for (int32_t e : exps)
      EXPECT_TRUE(same_cube(tfloat_new(m, e), tfloat_ref::tfloat_new(m, e))) << m << "e" << e;
}

namespace {

// The largest magnitude of k balanced digits.
int64_t digits_max(int k) { return (pow3(k) - 1) / 2; }

// Random floats with raw fields whose mantissas have any number of digits, so that sums
// cancel and products leave any count of digits to drop, some of them carrying the literal
// header (layer -1, value type 1, kind 1).
struct RandomFloats {
  std::mt19937_64 rng{20261225};
  int64_t mant() {
    int k = std::uniform_int_distribution<int>(0, TF_MANT_TRITS)(rng);
    return std::uniform_int_distribution<int64_t>(-digits_max(k), digits_max(k))(rng);
  }
  int32_t exp() { return std::uniform_int_distribution<int32_t>(-TF_EXP_MAX, TF_EXP_MAX)(rng); }
  int32_t near(int32_t e) {
    int32_t n = e + std::uniform_int_distribution<int32_t>(-20, 20)(rng);
    return n < -TF_EXP_MAX ? -TF_EXP_MAX : (n > TF_EXP_MAX ? TF_EXP_MAX : n);
  }
  Cube typed(Cube f) {
    if (rng() % 4 == 0) {
      f.t[HDR_LAYER] = LAYER_FLOAT_MARK;
      f.t[HDR_TYPE] = VT_NUMBER;
      f.t[HDR_KIND] = KIND_DATA;
    } else {
      f.t[HDR_TYPE] = VT_TFLOAT;
    }
    return f;
  }
  // A cube integer: small ones often, since those meet floats in programs.
  int64_t integer() {
    if (rng() % 2) return std::uniform_int_distribution<int64_t>(-1000, 1000)(rng);
    return std::uniform_int_distribution<int64_t>(-CUBE_INT_MAX, CUBE_INT_MAX)(rng);
  }
};

// The float of integer value v with the header of like (the one floats are made with when
// like is null).
Cube float_with_value(int64_t v, const Cube* like) {
  Cube f = int_to_cube(v);
  const Cube made = tfloat_new(1, 0);
  for (int k : {HDR_LAYER, HDR_TYPE, HDR_KIND}) f.t[k] = (like ? *like : made).t[k];
  return f;
}

// The integer forms of the sum, the product and the double of two float operands with
// valid trits as the trit forms give them: the value of the float each makes, or the
// operand the sum gives back with its own header.
void expect_value_forms_match(const Cube& a, const Cube& b) {
  const int64_t va = cube_to_int(a), vb = cube_to_int(b);
  for (bool negate : {false, true}) {
    Cube nb = tfloat_typed(b);
    if (negate) mant_neg(nb);
    const Cube ta = tfloat_typed(a);
    int64_t out;
    const int which = tfloat_add_value(va, vb, negate, out);
    const Cube got = float_with_value(out, which == TF_SUM_A ? &ta : which == TF_SUM_B ? &nb : nullptr);
    EXPECT_TRUE(same_cube(got, tfloat_ref::tfloat_add(ta, nb)))
        << describe(a) << (negate ? " - " : " + ") << describe(b) << " by values";
  }
  EXPECT_TRUE(same_cube(float_with_value(tfloat_mul_value(va, vb), nullptr), tfloat_ref::tfloat_mul(a, b)))
      << describe(a) << " * " << describe(b) << " by values";
  EXPECT_EQ(tfloat_value_to_double(va), tfloat_to_double(a)) << describe(a);
}

// The sum and product of two float operands with valid trits as the trit forms give them.
void expect_valid_forms_match(const Cube& a, const Cube& b) {
  const int64_t va = cube_to_int(a), vb = cube_to_int(b);
  for (bool negate : {false, true}) {
    Cube nb = tfloat_typed(b);
    if (negate) mant_neg(nb);
    const Cube want = tfloat_ref::tfloat_add(tfloat_typed(a), nb);
    Cube r;
    tfloat_add_valid(r, a, va, b, vb, negate);
    EXPECT_TRUE(same_cube(r, want)) << describe(a) << (negate ? " - " : " + ") << describe(b);
    Cube in_place = a;  // the result written over its own left operand, as the opcodes do
    tfloat_add_valid(in_place, in_place, va, b, vb, negate);
    EXPECT_TRUE(same_cube(in_place, want)) << describe(a) << " in place " << describe(b);
  }
  Cube p;
  tfloat_mul_valid(p, va, vb);
  EXPECT_TRUE(same_cube(p, tfloat_ref::tfloat_mul(a, b))) << describe(a) << " * " << describe(b);
  expect_value_forms_match(a, b);
}

// What the relations compared before: a float's tfloat_to_double, an integer's double.
int double_order(const Cube& c_a, bool fa, const Cube& c_b, bool fb) {
  double x = fa ? tfloat_to_double(c_a) : static_cast<double>(cube_to_int(c_a));
  double y = fb ? tfloat_to_double(c_b) : static_cast<double>(cube_to_int(c_b));
  return x < y ? -1 : (x > y ? 1 : 0);
}

void expect_order_matches(const Cube& a, bool fa, const Cube& b, bool fb) {
  const int64_t va = cube_to_int(a), vb = cube_to_int(b);
  EXPECT_EQ(tfloat_order_valid(va, fa, vb, fb), double_order(a, fa, b, fb))
      << (fa ? describe(a) : std::to_string(va)) << " vs " << (fb ? describe(b) : std::to_string(vb));
  EXPECT_EQ(tfloat_order_valid(vb, fb, va, fa), double_order(b, fb, a, fa));
}

}  // namespace

TEST(TFloat, ValidFormsMatchTritReference) {
  for (int64_t x : EDGE_MANTS)
    for (int64_t y : EDGE_MANTS)
      for (int32_t ea : EDGE_EXPS)
        for (int32_t d : {0, 1, 17, 18, 40}) {
          expect_valid_forms_match(raw_float(x, ea), raw_float(y, ea - d));
          expect_valid_forms_match(tfloat_new(x, ea), tfloat_new(y, ea - d));
        }
  RandomFloats g;
  for (int i = 0; i < 100000; ++i) {
    int32_t e = g.exp();
    expect_valid_forms_match(g.typed(raw_float(g.mant(), e)), g.typed(raw_float(g.mant(), g.near(e))));
  }
}

// Equal values written differently, neighbours one unit of the last place apart, the limits
// of both fields and integers beyond the mantissa's reach: the exact order must be the order
// the doubles had.
TEST(TFloat, OrderMatchesDoubleOrder) {
  std::vector<Cube> floats;
  for (int64_t m : EDGE_MANTS)
    for (int32_t e : EDGE_EXPS) {
      floats.push_back(raw_float(m, e));
      floats.push_back(tfloat_new(m, e));
    }
  const Cube written_apart[] = {raw_float(1, 0),
                                raw_float(3, -1),
                                raw_float(pow3(17), -17),
                                raw_float(2, 1),
                                raw_float(6, 0),
                                raw_float(2 * pow3(16), -15),
                                raw_float(-5, -3),
                                raw_float(-15, -4),
                                raw_float(-5 * pow3(16), -19),
                                raw_float(1, -TF_EXP_MAX),
                                raw_float(3, -TF_EXP_MAX),
                                raw_float(pow3(17), 20),
                                raw_float(pow3(17) + 1, -17),
                                raw_float(pow3(17) - 1, -17),
                                tfloat_from_double(1.0 - 1e-9),
                                tfloat_from_double(0.5),
                                tfloat_from_double(-0.5)};
  floats.insert(floats.end(), std::begin(written_apart), std::end(written_apart));
  std::vector<Cube> ints;
  for (int64_t v :
       {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{2}, int64_t{6}, pow3(17), -pow3(17), TF_MANT_MAX,
        TF_MANT_MAX + 1, pow3(20) * 2, CUBE_INT_MAX, -CUBE_INT_MAX, CUBE_INT_MAX - 1})
    ints.push_back(int_to_cube(v));
  for (const Cube& a : floats) {
    for (const Cube& b : floats) expect_order_matches(a, true, b, true);
    for (const Cube& n : ints) expect_order_matches(a, true, n, false);
  }
  RandomFloats g;
  for (int i = 0; i < 100000; ++i) {
    int32_t e = g.exp();
    int64_t m = g.mant();
    Cube a = raw_float(m, e);
    expect_order_matches(a, true, raw_float(g.mant(), g.near(e)), true);
    expect_order_matches(a, true, int_to_cube(g.integer()), false);
    // The same value one place lower, and its neighbours there.
    if (std::llabs(m) <= digits_max(TF_MANT_TRITS - 1) && e > -TF_EXP_MAX)
      for (int64_t step : {-1, 0, 1}) expect_order_matches(a, true, raw_float(3 * m + step, e - 1), true);
    // Integers next to a float's value.
    double x = tfloat_to_double(a);
    if (std::fabs(x) < static_cast<double>(CUBE_INT_MAX) - 2)
      for (int64_t step : {-1, 0, 1})
        expect_order_matches(a, true, int_to_cube(static_cast<int64_t>(std::llround(x)) + step), false);
  }
}

// An integer operand of a float operation is the float tfloat_new makes of it: its value
// from the integer alone, for integers of every size and both signs.
TEST(TFloat, IntegerViewValueMatchesTritReference) {
  std::vector<int64_t> ints = {0,
                               1,
                               -1,
                               3,
                               -3,
                               7,
                               TF_MANT_MAX,
                               -TF_MANT_MAX,
                               TF_MANT_MAX + 1,
                               -TF_MANT_MAX - 1,
                               pow3(17),
                               pow3(18),
                               pow3(18) - 1,
                               CUBE_INT_MAX,
                               -CUBE_INT_MAX};
  RandomFloats g;
  for (int i = 0; i < 20000; ++i) ints.push_back(g.integer());
  for (int64_t x : ints) EXPECT_EQ(tfloat_int_view_value(x), cube_to_int(tfloat_ref::tfloat_new(x, 0))) << x;
}

namespace {

bool normal_mant(int64_t m) { return std::llabs(m) > digits_max(TF_MANT_TRITS - 1); }

// The quick forms on fields a and b: where one answers, the full operation on the same fields
// must give the same (a new float for a sum); where must is set, the case is a common one that
// the quick form has to answer.
void expect_quick_forms_match(int64_t ma, int32_t ea, int64_t mb, int32_t eb) {
  const int64_t a = tf_parts(ma, ea), b = tf_parts(mb, eb);
  const std::string what =
      std::to_string(ma) + "e" + std::to_string(ea) + " and " + std::to_string(mb) + "e" + std::to_string(eb);
  const bool away_from_limits = std::abs(ea) < 300 && std::abs(eb) < 300;
  for (bool negate : {false, true}) {
    const int64_t quick = tfloat_quick::sum(a, b, negate);
    int64_t out;
    const int which = tfloat_parts_add(a, b, negate, out);
    if (quick != tfloat_quick::NOT_QUICK) {
      EXPECT_EQ(which, TF_SUM_NEW) << what << (negate ? " minus" : " plus");
      EXPECT_EQ(quick, out) << what << (negate ? " minus" : " plus");
    } else {
      EXPECT_FALSE(ma != 0 && mb != 0 && std::abs(ea - eb) < TF_MANT_TRITS && away_from_limits)
          << what << (negate ? " minus" : " plus") << " not taken";
    }
  }
  const int64_t product = tfloat_quick::mul(a, b);
  if (product != tfloat_quick::NOT_QUICK)
    EXPECT_EQ(product, tfloat_parts_mul(a, b)) << what << " times";
  else
    EXPECT_FALSE(normal_mant(ma) && normal_mant(mb) && std::abs(ea + eb) < 300) << what << " times not taken";
  const int order = tfloat_quick::order(a, b);
  if (order != tfloat_quick::NO_ORDER)
    EXPECT_EQ(order, tfloat_order_of(ma, ea, mb, eb)) << what << " order";
  else
    EXPECT_FALSE((ma == 0 || normal_mant(ma)) && (mb == 0 || normal_mant(mb))) << what << " order not taken";
}

}  // namespace

// The inline forms the register code takes first, against the full operations: carries,
// cancellation down to one digit, operands 17 and 18 places apart, the exponent's limits
// (where they give way), zeros and mantissas that are not normal.
TEST(TFloat, QuickFormsMatchFullOperations) {
  for (int64_t x : EDGE_MANTS)
    for (int64_t y : EDGE_MANTS)
      for (int32_t ea : EDGE_EXPS)
        for (int32_t d : {0, 1, 2, 16, 17, 18, 40}) {
          const int32_t eb = std::clamp(ea - d, -TF_EXP_MAX, TF_EXP_MAX);
          expect_quick_forms_match(x, ea, y, eb);
          expect_quick_forms_match(y, eb, x, ea);
        }
  RandomFloats g;
  std::uniform_int_distribution<int64_t> normal(digits_max(TF_MANT_TRITS - 1) + 1, TF_MANT_MAX);
  for (int i = 0; i < 200000; ++i) {
    const int32_t e = g.exp();
    const int64_t m = i % 2 ? g.mant() : (g.rng() % 2 ? normal(g.rng) : -normal(g.rng));
    expect_quick_forms_match(m, e, i % 3 ? g.mant() : normal(g.rng), g.near(e));
  }
  // Sums that cancel to every count of digits, and carries at the top exponent.
  for (int k = 0; k < TF_MANT_TRITS; ++k) {
    expect_quick_forms_match(TF_MANT_MAX, 7, TF_MANT_MAX - digits_max(k), 7);
    expect_quick_forms_match(-TF_MANT_MAX, -TF_EXP_MAX + k, -TF_MANT_MAX + digits_max(k) + 1,
                             -TF_EXP_MAX + k);
  }
  expect_quick_forms_match(TF_MANT_MAX, TF_EXP_MAX, TF_MANT_MAX, TF_EXP_MAX);
}
