#include <random>
#include <string>
#include <vector>

#include "op_harness.h"

namespace {

using namespace harness;

constexpr int64_t MAX = CUBE_INT_MAX;

struct IntCase {
  Op op;
  std::vector<int64_t> in, out;
};

TEST(Arith, IntegerResultsPerOpcode) {
  const int64_t p12 = pow3(12);
  const IntCase cases[] = {
      {Op::ADD, {2, 3}, {5}},                // ADD
      {Op::ADD, {MAX, 1}, {-MAX}},           //   wraps at 24 trits
      {Op::SUB, {5, 7}, {-2}},               // SUB
      {Op::SUB, {-MAX, 1}, {MAX}},           //
      {Op::MUL, {6, -7}, {-42}},             // MUL
      {Op::DIV, {7, 2}, {3}},                // DIV: a tie keeps the truncated quotient
      {Op::DIV, {8, 3}, {3}},                //   remainder -1 is nearer than 2
      {Op::DIV, {-7, 2}, {-3}},              //
      {Op::DIV, {-8, 3}, {-3}},              //
      {Op::DIV, {7, -2}, {-3}},              //
      {Op::MOD, {8, 3}, {-1}},               // MOD: balanced remainder
      {Op::MOD, {7, 2}, {1}},                //
      {Op::MOD, {-8, 3}, {1}},               //
      {Op::MOD, {-7, 2}, {-1}},              //
      {Op::NEG, {5}, {-5}},                  // NEG
      {Op::POW, {2, 10}, {1024}},            // POW
      {Op::POW, {5, 0}, {1}},                //
      {Op::POW, {2, -1}, {1}},               //
      {Op::POW, {2, 100}, {-30206518148}},   //   at most 40 factors, wrapped
      {Op::MIN, {3, -4}, {-4}},              // MIN
      {Op::MAX, {3, -4}, {3}},               // MAX
      {Op::DIVMOD, {8, 3}, {3, -1}},         // DIVMOD: remainder on top
      {Op::DIVMOD, {7, 2}, {3, 1}},          //
      {Op::FLOOR_DIV, {8, 3}, {3}},          // FLOOR_DIV is the balanced quotient
      {Op::CEIL_DIV, {7, 2}, {4}},           // CEIL_DIV
      {Op::CEIL_DIV, {-7, 2}, {-3}},         //
      {Op::GCD, {12, 18}, {6}},              // GCD
      {Op::GCD, {-12, 18}, {6}},             //
      {Op::GCD, {7, 0}, {7}},                //
      {Op::GCD, {0, -5}, {5}},               //
      {Op::GCD, {0, 0}, {0}},                //
      {Op::LCM, {4, 6}, {12}},               // LCM
      {Op::LCM, {-4, 6}, {12}},              //
      {Op::LCM, {0, 5}, {0}},                //
      {Op::LCM, {0, 0}, {0}},                //
      {Op::LCM, {p12, p12 + 1}, {p12}},      //   the product wraps
      {Op::SIGN, {-5}, {-1}},                // SIGN
      {Op::SIGN, {0}, {0}},                  //
      {Op::SIGN, {9}, {1}},                  //
      {Op::FACT, {5}, {120}},                // FACT
      {Op::FACT, {25}, {36887838129}},       //   = FACT 20, wrapped
      {Op::FACT, {20}, {36887838129}},       //
      {Op::FACT, {1}, {1}},                  //
      {Op::FACT, {-3}, {1}},                 //
      {Op::FIB, {10}, {55}},                 // FIB
      {Op::FIB, {1}, {1}},                   //
      {Op::FIB, {0}, {0}},                   //
      {Op::FIB, {-4}, {0}},                  //
      {Op::FIB, {100}, {139760108013}},      //   wrapped
      {Op::FIB, {1000}, {-12567970902}},     //
      {Op::IS_PRIME, {1}, {-1}},             // IS_PRIME
      {Op::IS_PRIME, {2}, {1}},              //
      {Op::IS_PRIME, {9}, {-1}},             //
      {Op::IS_PRIME, {97}, {1}},             //
      {Op::IS_PRIME, {-7}, {-1}},            //
      {Op::IS_PRIME, {141214768181}, {1}},   //   the largest prime in range
      {Op::IS_PRIME, {141214768179}, {-1}},  //   divisible by 3
      {Op::SADD, {MAX, 1}, {-MAX}},          // SADD does not saturate
      {Op::SSUB, {-MAX, 1}, {MAX}},          // SSUB
      {Op::SMUL, {p12, p12}, {0}},           // SMUL
      {Op::ADDOV, {MAX, 1}, {-MAX, 0}},      // ADDOV: result, then flag 0
      {Op::MULOV, {p12, p12}, {0, 0}},       // MULOV
      {Op::WRAP_ADD, {MAX, 2}, {-MAX + 1}},  // WRAP_ADD
      {Op::WRAP_MUL, {p12, p12 * 3}, {0}},   // WRAP_MUL
      {Op::EXACT_DIV, {7, 2}, {3}},          // EXACT_DIV: the quotient, no exactness test
      {Op::EXACT_DIV, {5, 0}, {0}},          //
      {Op::LOCK, {MAX, 1}, {-MAX}},          // LOCK runs SADD
      {Op::UNLOCK, {2, 5}, {-3}},            // UNLOCK runs SSUB
      {Op::TRIT_MUL, {-6, 7}, {-42}},        // TRIT_MUL runs SMUL
  };
  for (const IntCase& c : cases) {
    std::vector<Cube> in;
    for (int64_t v : c.in) in.push_back(I(v));
    testing::internal::CaptureStderr();
    std::vector<Cube> out = run(c.op, in);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ints(out), c.out) << "op " << c.op << " on " << ::testing::PrintToString(c.in);
    for (const Cube& r : out) EXPECT_TRUE(has_int_header(r)) << "op " << c.op;
  }
}

TEST(Arith, FibonacciAgreesWithRepeatedAdditions) {
  Cube x = I(0), y = I(1);
  for (int n = 1; n <= 3000; ++n) {
    Cube next = cube_add(x, y);
    x = y;
    y = next;
    if (n % 7 == 0 || n < 40) {
      std::vector<Cube> out = run(Op::FIB, {I(n)});
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(cube_to_int(out[0]), cube_to_int(x)) << n;
    }
  }
}

// A missing deeper operand pops as 0 and is counted.
TEST(Arith, EmptyStackOperandsAreZero) {
  std::vector<Cube> out = run(Op::SUB, {I(7)});
  EXPECT_EQ(ints(out), std::vector<int64_t>{-7});
  EXPECT_EQ(stack_underflow_count, 1);
  out = run(Op::ADD, {});
  EXPECT_EQ(ints(out), std::vector<int64_t>{0});
  EXPECT_EQ(stack_underflow_count, 2);
}

struct ZeroCase {
  Op op;
  Cube a;
  std::vector<int64_t> out;
  bool reported;
};

TEST(Arith, ZeroDivisorRule) {
  const ZeroCase cases[] = {
      {Op::DIV, I(5), {0}, true},         // DIV reports and pushes 0
      {Op::DIV, F(5.5), {0}, true},       //   also on the float path
      {Op::MOD, I(5), {}, false},         // MOD on integers pushes nothing
      {Op::MOD, F(5.5), {0}, false},      //   on floats pushes 0 silently
      {Op::DIVMOD, I(5), {}, false},      // DIVMOD
      {Op::FLOOR_DIV, I(5), {}, false},   // FLOOR_DIV
      {Op::CEIL_DIV, I(5), {}, false},    // CEIL_DIV
      {Op::EXACT_DIV, I(5), {0}, false},  // EXACT_DIV
  };
  for (const ZeroCase& c : cases) {
    testing::internal::CaptureStderr();
    std::vector<Cube> out = run(c.op, {I(9), c.a, I(0)});
    std::string err = testing::internal::GetCapturedStderr();
    std::vector<int64_t> want{9};
    want.insert(want.end(), c.out.begin(), c.out.end());
    EXPECT_EQ(ints(out), want) << "op " << c.op;
    EXPECT_EQ(err.find("원인: 0으로 나누기") != std::string::npos, c.reported) << "op " << c.op << err;
  }
}

struct FloatCase {
  Op op;
  Cube a, b;
  double want;
};

TEST(Arith, FloatAndIntegerMixes) {
  const FloatCase cases[] = {
      {Op::ADD, F(1.5), I(2), 3.5},           // ADD
      {Op::ADD, I(2), literal(1.25), 3.25},   //   a compiler literal counts as a float
      {Op::SUB, I(5), F(0.5), 4.5},           // SUB
      {Op::SUB, F(0.25), F(1.0), -0.75},      //
      {Op::MUL, F(1.5), F(-4.0), -6.0},       // MUL
      {Op::MUL, literal(0.5), I(6), 3.0},     //
      {Op::DIV, I(7), F(2.0), 3.5},           // DIV
      {Op::DIV, F(-1.0), I(4), -0.25},        //
      {Op::MOD, F(7.5), I(2), 1.5},           // MOD: fmod, sign of a
      {Op::MOD, F(-7.5), I(2), -1.5},         //
      {Op::POW, F(2.0), I(3), 8.0},           // POW
      {Op::POW, I(2), F(0.5), 1.4142135623},  //
  };
  for (const FloatCase& c : cases) {
    std::vector<Cube> out = run(c.op, {c.a, c.b});
    ASSERT_EQ(out.size(), 1u) << c.op;
    EXPECT_TRUE(has_float_header(out[0])) << c.op;
    EXPECT_NEAR(tfloat_to_double(out[0]), c.want, 1e-7) << "op " << c.op;
  }
  // An integer meeting a float keeps only its 18 lowest balanced trits.
  std::vector<Cube> out = run(Op::ADD, {I(pow3(18) + 4), F(0.5)});
  EXPECT_NEAR(tfloat_to_double(out[0]), 4.5, 1e-7);
  // A negative base with a fractional power has no real result: the zero float.
  out = run(Op::POW, {F(-2.0), F(0.5)});
  EXPECT_TRUE(mant_is_zero(out[0]));
}

// The float path of ADD, SUB and MUL as the trit forms give it, for every pairing of
// integers, floats and compiler literals: the operations' integer forms must leave every
// byte of the result as it was.
Cube trit_view(const Cube& c) {
  if (!tfloat_is_float(c)) return tfloat_ref::tfloat_new(cube_to_int(c), 0);
  Cube f = c;
  if (c.t[HDR_LAYER] == LAYER_FLOAT_MARK) f.t[HDR_TYPE] = VT_TFLOAT;
  return f;
}

Cube trit_result(Op op, const Cube& a, const Cube& b) {
  Cube x = trit_view(a), y = trit_view(b);
  if (op == Op::MUL) return tfloat_ref::tfloat_mul(x, y);
  if (op == Op::SUB) mant_neg(y);
  return tfloat_ref::tfloat_add(x, y);
}

TEST(Arith, FloatResultsMatchTritForms) {
  const Cube operands[] = {
      F(0.0),   F(1.5),    F(-2.25),           F(0.1),        F(-1e-30),    F(1e30),
      F(1e300), F(-1e300), literal(1.25),      literal(-7.0), literal(0.0), I(0),
      I(1),     I(-3),     I(TF_MANT_MAX + 1), I(MAX),        I(-MAX),      I(pow3(18) + 4),
  };
  for (Op op : {Op::ADD, Op::SUB, Op::MUL})
    for (const Cube& a : operands)
      for (const Cube& b : operands) {
        if (!tfloat_is_float(a) && !tfloat_is_float(b)) continue;
        std::vector<Cube> out = run(op, {a, b});
        ASSERT_EQ(out.size(), 1u) << op;
        EXPECT_TRUE(same(out[0], trit_result(op, a, b)))
            << op << " " << tfloat_to_double(trit_view(a)) << " " << tfloat_to_double(trit_view(b));
      }
}

// A float alone on the stack meets the missing deeper operand, the integer 0, on the float path.
TEST(Arith, FloatAloneMeetsMissingZero) {
  for (Op op : {Op::ADD, Op::SUB, Op::MUL}) {
    std::vector<Cube> out = run(op, {F(1.5)});
    ASSERT_EQ(out.size(), 1u) << op;
    EXPECT_TRUE(same(out[0], trit_result(op, I(0), F(1.5)))) << op;
    EXPECT_EQ(stack_underflow_count, 1) << op;
  }
}

// Random floats, literals and integers, both orders: operands of near exponents whose sums
// cancel or carry, products of every size, and integers that meet floats.
TEST(Arith, RandomFloatResultsMatchTritForms) {
  std::mt19937_64 rng(122501);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-60, 60);
  std::uniform_int_distribution<int64_t> small(-1000, 1000);
  auto operand = [&](double x) {
    switch (rng() % 4) {
      case 0:
        return literal(x);
      case 1:
        return I(small(rng));
      default:
        return F(x);
    }
  };
  for (int i = 0; i < 30000; ++i) {
    double x = unit(rng) * std::pow(3.0, scale(rng));
    Cube a = F(x),
         b = operand(rng() % 2 ? -x * (1 + unit(rng) * 1e-6) : unit(rng) * std::pow(3.0, scale(rng)));
    for (Op op : {Op::ADD, Op::SUB, Op::MUL})
      for (bool swap : {false, true}) {
        const Cube& p = swap ? b : a;
        const Cube& q = swap ? a : b;
        std::vector<Cube> out = run(op, {p, q});
        ASSERT_EQ(out.size(), 1u) << op;
        EXPECT_TRUE(same(out[0], trit_result(op, p, q)))
            << op << " " << tfloat_to_double(trit_view(p)) << " " << tfloat_to_double(trit_view(q));
      }
  }
}

// A float cube whose value is a string handle is a string to ADD, which joins; SUB and MUL
// take it as the float it is typed.
TEST(Arith, FloatTypedHandleJoins) {
  reset();
  Cube typed = with_header(S("ab"), LAYER_PLAIN, VT_TFLOAT, TF_KIND);
  std::vector<Cube> out = run(Op::ADD, {typed, F(1.5)});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(std::string(str_ptr(cube_to_int(out[0]))), "ab1.5");
  for (Op op : {Op::SUB, Op::MUL}) {
    out = run(op, {typed, F(1.5)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(same(out[0], trit_result(op, typed, F(1.5)))) << op;
  }
}

TEST(Arith, NegationKeepsHeaders) {
  std::vector<Cube> out = run(Op::NEG, {F(2.5)});
  EXPECT_EQ(tfloat_to_double(out[0]), -tfloat_to_double(F(2.5)));
  EXPECT_TRUE(has_float_header(out[0]));
  Cube lit = literal(2.5);
  out = run(Op::NEG, {lit});
  mant_neg(lit);
  EXPECT_TRUE(same(out[0], lit));
  Cube typed = with_header(I(5), 0, VT_CHAR, KIND_DATA);
  out = run(Op::NEG, {typed});
  EXPECT_EQ(cube_to_int(out[0]), -5);
  EXPECT_EQ(out[0].t[HDR_TYPE], VT_CHAR);
}

TEST(Arith, MinMaxPushWholeCubes) {
  Cube lit = literal(2.0);
  Cube plain = lit;
  plain.t[HDR_LAYER] = 0;
  plain.t[HDR_TYPE] = VT_NUMBER;  // equal trits, different header
  for (Op op : {Op::MIN, Op::MAX}) {
    std::vector<Cube> out = run(op, {lit, plain});
    EXPECT_TRUE(same(out[0], lit)) << op;  // ties give the deeper operand
  }
  Cube small = with_header(I(-3), 0, VT_CELL, KIND_DATA);
  EXPECT_TRUE(same(run(Op::MIN, {I(4), small})[0], small));
  EXPECT_TRUE(same(run(Op::MAX, {small, I(4)})[0], I(4)));
}

TEST(Arith, WideMulWorksInPlace) {
  Cube a = with_header(I(pow3(12)), 0, VT_CELL, KIND_DATA);
  std::vector<Cube> out = run(Op::WIDE_MUL, {I(99), a, I(pow3(12))});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(ints(out), (std::vector<int64_t>{99, 0, 1}));
  EXPECT_EQ(out[1].t[HDR_TYPE], VT_CELL);  // both halves carry a's header
  EXPECT_EQ(out[2].t[HDR_TYPE], VT_CELL);
  out = run(Op::WIDE_MUL, {I(-MAX), I(MAX)});
  __int128 p = static_cast<__int128>(cube_to_int(out[1])) * CUBE_MOD + cube_to_int(out[0]);
  EXPECT_TRUE(p == static_cast<__int128>(-MAX) * MAX);
  out = run(Op::WIDE_MUL, {I(5)});
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(stack_underflow_count, 0);
}

struct JoinCase {
  std::vector<Cube> in;
  std::string want;
};

TEST(Arith, AddJoinsStrings) {
  reset();
  const JoinCase cases[] = {
      {{S("ab"), I(12)}, "ab12"},   {{I(12), S("ab")}, "12ab"}, {{I(-5), S("x")}, "-5x"},
      {{F(1.5), S("x")}, "1.5x"},   {{F(3.0), S("x")}, "3x"},   {{F(1e20), S("x")}, "1e+20x"},
      {{S("ab"), S("cd")}, "abcd"}, {{S(""), S("")}, ""},       {{S("x"), literal(-0.25)}, "x-0.25"},
  };
  for (const JoinCase& c : cases) {
    std::vector<Cube> out = run(Op::ADD, c.in);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(text(out[0]), c.want);
  }
}

TEST(Arith, JoinKeepsFirst65535Bytes) {
  reset();
  std::string a(40000, 'a'), b(40000, 'b');
  std::vector<Cube> out = run(Op::ADD, {S(a), S(b)});
  std::string got = text(out[0]);
  ASSERT_EQ(got.size(), 65535u);
  EXPECT_EQ(got, a + std::string(25535, 'b'));
  std::string full(70000, 'z');
  out = run(Op::ADD, {S(full), I(123)});
  EXPECT_EQ(text(out[0]), std::string(65535, 'z'));
  out = run(Op::ADD, {I(123), S(full)});
  EXPECT_EQ(text(out[0]), "123" + std::string(65532, 'z'));
}

TEST(Arith, TypeAndOverflowWarnings) {
  reset();
  Cube s = S("ab");
  s.t[HDR_TYPE] = VT_CHAR;
  testing::internal::CaptureStderr();
  std::vector<Cube> out = run(Op::SUB, {s, I(1)});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cube_to_int(out[0]), cube_to_int(s) - 1);
  EXPECT_EQ(err,
            "타입 경고 (type warning): SUB 좌항 (left operand) — 기대(expected) '수/number', 실제(actual) "
            "'문자'\n");

  testing::internal::CaptureStderr();
  out = run(Op::MUL, {I(pow3(12)), I(pow3(12))});
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cube_to_int(out[0]), 0);
  EXPECT_EQ(err,
            "[경고] 정수 곱셈 오버플로: 531441 * 531441 가 ±141214768240 범위를 넘어 결과가 "
            "손상됩니다(자연 래핑)\n");

  // The warning tests |b| > MAX div |a|; the product wraps either way.
  struct Bound {
    int64_t a, b;
    bool warns;
  } bounds[] = {{376770, 374803, false}, {376770, 374804, true}, {-376770, 374804, true},
                {0, MAX, false},         {-MAX, 1, false},       {2, -MAX, true}};
  for (const Bound& c : bounds) {
    testing::internal::CaptureStderr();
    out = run(Op::MUL, {I(c.a), I(c.b)});
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cube_to_int(out[0]), cube_wrap(c.a * c.b));
    EXPECT_EQ(err.rfind("[경고] 정수 곱셈 오버플로: ", 0) == 0, c.warns) << c.a << " * " << c.b;
  }
  // ADD never warns, even for a cell-typed operand; DIV does.
  Cube cell = with_header(I(4), 0, VT_CELL, KIND_DATA);
  testing::internal::CaptureStderr();
  run(Op::ADD, {cell, I(1)});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  run(Op::DIV, {I(8), cell});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("DIV 우항 (right operand)"), std::string::npos);
}

}  // namespace
