#include <string>
#include <vector>

#include "op_harness.h"

namespace {

using namespace harness;

constexpr int64_t MAX = CUBE_INT_MAX;

struct IntCase {
  int op;
  std::vector<int64_t> in, out;
};

TEST(Arith, IntegerResultsPerOpcode) {
  const int64_t p12 = pow3(12);
  const IntCase cases[] = {
      {81, {2, 3}, {5}},               // ADD
      {81, {MAX, 1}, {-MAX}},          //   wraps at 24 trits
      {82, {5, 7}, {-2}},              // SUB
      {82, {-MAX, 1}, {MAX}},          //
      {83, {6, -7}, {-42}},            // MUL
      {84, {7, 2}, {3}},               // DIV: a tie keeps the truncated quotient
      {84, {8, 3}, {3}},               //   remainder -1 is nearer than 2
      {84, {-7, 2}, {-3}},             //
      {84, {-8, 3}, {-3}},             //
      {84, {7, -2}, {-3}},             //
      {85, {8, 3}, {-1}},              // MOD: balanced remainder
      {85, {7, 2}, {1}},               //
      {85, {-8, 3}, {1}},              //
      {85, {-7, 2}, {-1}},             //
      {86, {5}, {-5}},                 // NEG
      {87, {2, 10}, {1024}},           // POW
      {87, {5, 0}, {1}},               //
      {87, {2, -1}, {1}},              //
      {87, {2, 100}, {-30206518148}},  //   at most 40 factors, wrapped
      {88, {3, -4}, {-4}},             // MIN
      {89, {3, -4}, {3}},              // MAX
      {99, {8, 3}, {3, -1}},           // DIVMOD: remainder on top
      {99, {7, 2}, {3, 1}},            //
      {100, {8, 3}, {3}},              // FLOOR_DIV is the balanced quotient
      {101, {7, 2}, {4}},              // CEIL_DIV
      {101, {-7, 2}, {-3}},            //
      {102, {12, 18}, {6}},            // GCD
      {102, {-12, 18}, {6}},           //
      {102, {7, 0}, {7}},              //
      {102, {0, -5}, {5}},             //
      {102, {0, 0}, {0}},              //
      {103, {4, 6}, {12}},             // LCM
      {103, {-4, 6}, {12}},            //
      {103, {0, 5}, {0}},              //
      {103, {0, 0}, {0}},              //
      {103, {p12, p12 + 1}, {p12}},    //   the product wraps
      {104, {-5}, {-1}},               // SIGN
      {104, {0}, {0}},                 //
      {104, {9}, {1}},                 //
      {105, {5}, {120}},               // FACT
      {105, {25}, {36887838129}},      //   = FACT 20, wrapped
      {105, {20}, {36887838129}},      //
      {105, {1}, {1}},                 //
      {105, {-3}, {1}},                //
      {106, {10}, {55}},               // FIB
      {106, {1}, {1}},                 //
      {106, {0}, {0}},                 //
      {106, {-4}, {0}},                //
      {106, {100}, {139760108013}},    //   wrapped
      {106, {1000}, {-12567970902}},   //
      {107, {1}, {-1}},                // IS_PRIME
      {107, {2}, {1}},                 //
      {107, {9}, {-1}},                //
      {107, {97}, {1}},                //
      {107, {-7}, {-1}},               //
      {107, {141214768181}, {1}},      //   the largest prime in range
      {107, {141214768179}, {-1}},     //   divisible by 3
      {117, {MAX, 1}, {-MAX}},         // SADD does not saturate
      {118, {-MAX, 1}, {MAX}},         // SSUB
      {119, {p12, p12}, {0}},          // SMUL
      {120, {MAX, 1}, {-MAX, 0}},      // ADDOV: result, then flag 0
      {121, {p12, p12}, {0, 0}},       // MULOV
      {122, {MAX, 2}, {-MAX + 1}},     // WRAP_ADD
      {123, {p12, p12 * 3}, {0}},      // WRAP_MUL
      {125, {7, 2}, {3}},              // EXACT_DIV: the quotient, no exactness test
      {125, {5, 0}, {0}},              //
      {504, {MAX, 1}, {-MAX}},         // LOCK runs SADD
      {505, {2, 5}, {-3}},             // UNLOCK runs SSUB
      {715, {-6, 7}, {-42}},           // TRIT_MUL runs SMUL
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
      std::vector<Cube> out = run(106, {I(n)});
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(cube_to_int(out[0]), cube_to_int(x)) << n;
    }
  }
}

// A missing deeper operand pops as 0 and is counted.
TEST(Arith, EmptyStackOperandsAreZero) {
  std::vector<Cube> out = run(82, {I(7)});
  EXPECT_EQ(ints(out), std::vector<int64_t>{-7});
  EXPECT_EQ(stack_underflow_count, 1);
  out = run(81, {});
  EXPECT_EQ(ints(out), std::vector<int64_t>{0});
  EXPECT_EQ(stack_underflow_count, 2);
}

struct ZeroCase {
  int op;
  Cube a;
  std::vector<int64_t> out;
  bool reported;
};

TEST(Arith, ZeroDivisorRule) {
  const ZeroCase cases[] = {
      {84, I(5), {0}, true},     // DIV reports and pushes 0
      {84, F(5.5), {0}, true},   //   also on the float path
      {85, I(5), {}, false},     // MOD on integers pushes nothing
      {85, F(5.5), {0}, false},  //   on floats pushes 0 silently
      {99, I(5), {}, false},     // DIVMOD
      {100, I(5), {}, false},    // FLOOR_DIV
      {101, I(5), {}, false},    // CEIL_DIV
      {125, I(5), {0}, false},   // EXACT_DIV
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
  int op;
  Cube a, b;
  double want;
};

TEST(Arith, FloatAndIntegerMixes) {
  const FloatCase cases[] = {
      {81, F(1.5), I(2), 3.5},           // ADD
      {81, I(2), literal(1.25), 3.25},   //   a compiler literal counts as a float
      {82, I(5), F(0.5), 4.5},           // SUB
      {82, F(0.25), F(1.0), -0.75},      //
      {83, F(1.5), F(-4.0), -6.0},       // MUL
      {83, literal(0.5), I(6), 3.0},     //
      {84, I(7), F(2.0), 3.5},           // DIV
      {84, F(-1.0), I(4), -0.25},        //
      {85, F(7.5), I(2), 1.5},           // MOD: fmod, sign of a
      {85, F(-7.5), I(2), -1.5},         //
      {87, F(2.0), I(3), 8.0},           // POW
      {87, I(2), F(0.5), 1.4142135623},  //
  };
  for (const FloatCase& c : cases) {
    std::vector<Cube> out = run(c.op, {c.a, c.b});
    ASSERT_EQ(out.size(), 1u) << c.op;
    EXPECT_TRUE(has_float_header(out[0])) << c.op;
    EXPECT_NEAR(tfloat_to_double(out[0]), c.want, 1e-7) << "op " << c.op;
  }
  // An integer meeting a float keeps only its 18 lowest balanced trits.
  std::vector<Cube> out = run(81, {I(pow3(18) + 4), F(0.5)});
  EXPECT_NEAR(tfloat_to_double(out[0]), 4.5, 1e-7);
  // A negative base with a fractional power has no real result: the zero float.
  out = run(87, {F(-2.0), F(0.5)});
  EXPECT_TRUE(mant_is_zero(out[0]));
}

TEST(Arith, NegationKeepsHeaders) {
  std::vector<Cube> out = run(86, {F(2.5)});
  EXPECT_EQ(tfloat_to_double(out[0]), -tfloat_to_double(F(2.5)));
  EXPECT_TRUE(has_float_header(out[0]));
  Cube lit = literal(2.5);
  out = run(86, {lit});
  mant_neg(lit);
  EXPECT_TRUE(same(out[0], lit));
  Cube typed = with_header(I(5), 0, VT_CHAR, KIND_DATA);
  out = run(86, {typed});
  EXPECT_EQ(cube_to_int(out[0]), -5);
  EXPECT_EQ(out[0].t[HDR_TYPE], VT_CHAR);
}

TEST(Arith, MinMaxPushWholeCubes) {
  Cube lit = literal(2.0);
  Cube plain = lit;
  plain.t[HDR_LAYER] = 0;
  plain.t[HDR_TYPE] = VT_NUMBER;  // equal trits, different header
  for (int op : {88, 89}) {
    std::vector<Cube> out = run(op, {lit, plain});
    EXPECT_TRUE(same(out[0], lit)) << op;  // ties give the deeper operand
  }
  Cube small = with_header(I(-3), 0, VT_CELL, KIND_DATA);
  EXPECT_TRUE(same(run(88, {I(4), small})[0], small));
  EXPECT_TRUE(same(run(89, {small, I(4)})[0], I(4)));
}

TEST(Arith, WideMulWorksInPlace) {
  Cube a = with_header(I(pow3(12)), 0, VT_CELL, KIND_DATA);
  std::vector<Cube> out = run(124, {I(99), a, I(pow3(12))});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(ints(out), (std::vector<int64_t>{99, 0, 1}));
  EXPECT_EQ(out[1].t[HDR_TYPE], VT_CELL);  // both halves carry a's header
  EXPECT_EQ(out[2].t[HDR_TYPE], VT_CELL);
  out = run(124, {I(-MAX), I(MAX)});
  __int128 p = static_cast<__int128>(cube_to_int(out[1])) * CUBE_MOD + cube_to_int(out[0]);
  EXPECT_TRUE(p == static_cast<__int128>(-MAX) * MAX);
  out = run(124, {I(5)});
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
    std::vector<Cube> out = run(81, c.in);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(text(out[0]), c.want);
  }
}

TEST(Arith, JoinKeepsFirst65535Bytes) {
  reset();
  std::string a(40000, 'a'), b(40000, 'b');
  std::vector<Cube> out = run(81, {S(a), S(b)});
  std::string got = text(out[0]);
  ASSERT_EQ(got.size(), 65535u);
  EXPECT_EQ(got, a + std::string(25535, 'b'));
  std::string full(70000, 'z');
  out = run(81, {S(full), I(123)});
  EXPECT_EQ(text(out[0]), std::string(65535, 'z'));
  out = run(81, {I(123), S(full)});
  EXPECT_EQ(text(out[0]), "123" + std::string(65532, 'z'));
}

TEST(Arith, TypeAndOverflowWarnings) {
  reset();
  Cube s = S("ab");
  s.t[HDR_TYPE] = VT_CHAR;
  testing::internal::CaptureStderr();
  std::vector<Cube> out = run(82, {s, I(1)});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cube_to_int(out[0]), cube_to_int(s) - 1);
  EXPECT_EQ(err,
            "타입 경고 (type warning): SUB 좌항 (left operand) — 기대(expected) '수/number', 실제(actual) "
            "'문자'\n");

  testing::internal::CaptureStderr();
  out = run(83, {I(pow3(12)), I(pow3(12))});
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
    out = run(83, {I(c.a), I(c.b)});
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cube_to_int(out[0]), cube_wrap(c.a * c.b));
    EXPECT_EQ(err.rfind("[경고] 정수 곱셈 오버플로: ", 0) == 0, c.warns) << c.a << " * " << c.b;
  }
  // ADD never warns, even for a cell-typed operand; DIV does.
  Cube cell = with_header(I(4), 0, VT_CELL, KIND_DATA);
  testing::internal::CaptureStderr();
  run(81, {cell, I(1)});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  run(84, {I(8), cell});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("DIV 우항 (right operand)"), std::string::npos);
}

}  // namespace
