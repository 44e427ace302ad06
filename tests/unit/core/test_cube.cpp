/*
 * Checks cube arithmetic, where a value is held as 24 balanced trits, lowest first, followed by 3
 * header trits. Small tables pin wrapping, division, truth values and opcode encoding. The larger
 * tests then run the fast 64-bit paths and the inline views against the plain trit algorithms in
 * cube_ref, on edge values and on random ones. The generators have constant seeds, so a failure
 * comes back with the same inputs on the next run.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/cube.h"
#include "tests/unit/machine_fixture.h"
#include "tests/unit/op_print.h"

namespace {

int64_t pow3(int k) {
  int64_t p = 1;
  while (k-- > 0) p *= 3;
  return p;
}

// Values wrap within a range symmetric around zero, so one past the largest becomes the smallest,
// and CUBE_MOD itself becomes 0. The expected results for the 64-bit limits come from cube_wrap.
TEST(Cube, IntRoundTripAndWrap) {
  struct Case {
    int64_t in, out;
  } cases[] = {
      {0, 0},
      {1, 1},
      {-1, -1},
      {CUBE_INT_MAX, CUBE_INT_MAX},
      {-CUBE_INT_MAX, -CUBE_INT_MAX},
      {CUBE_INT_MAX + 1, -CUBE_INT_MAX},
      {-CUBE_INT_MAX - 1, CUBE_INT_MAX},
      {CUBE_MOD, 0},
      {INT64_MAX, cube_wrap(INT64_MAX)},
      {INT64_MIN, cube_wrap(INT64_MIN)},
  };
  for (auto& c : cases) {
    Cube x = int_to_cube(c.in);
    EXPECT_EQ(cube_to_int(x), c.out) << c.in;
    EXPECT_TRUE(same_cube(x, cube_ref::int_to_cube(c.in))) << c.in;
    EXPECT_EQ(x.t[24], 0);
    EXPECT_EQ(x.t[25], 1);
    EXPECT_EQ(x.t[26], 1);
  }
  // Lowest trit first, -5 is 1 + 3 - 9, hence the trits 1, 1, -1.
  Cube m5 = int_to_cube(-5);
  EXPECT_EQ(m5.t[0], 1);
  EXPECT_EQ(m5.t[1], 1);
  EXPECT_EQ(m5.t[2], -1);
}

TEST(Cube, AddMulWrap) {
  EXPECT_EQ(cube_to_int(cube_add(int_to_cube(CUBE_INT_MAX), int_to_cube(1))), -CUBE_INT_MAX);
  EXPECT_EQ(cube_to_int(cube_sub(int_to_cube(-CUBE_INT_MAX), int_to_cube(1))), CUBE_INT_MAX);
  // 3^12 squared is 3^24, one step beyond the 24 value trits: the plain product wraps to 0, and
  // the wide product carries a 1 into its high cube.
  Cube p12 = int_to_cube(pow3(12));
  EXPECT_EQ(cube_to_int(cube_mul(p12, p12)), 0);
  CubePair w = wide_mul(p12, p12);
  EXPECT_EQ(cube_to_int(w.high), 1);
  EXPECT_EQ(cube_to_int(w.low), 0);
}

// The quotient goes to the nearest integer, so the remainder is at most half the divisor in size
// and may be negative: 8 / 3 gives 3 with remainder -1. A tie goes toward zero, as in 7 / 2 = 3
// with remainder 1.
TEST(Cube, DivmodBalanced) {
  struct Case {
    int64_t a, b, q, r;
  } cases[] = {
      {7, 2, 3, 1}, {8, 3, 3, -1}, {-8, 3, -3, 1}, {7, -2, -3, 1}, {-7, 2, -3, -1},
      {6, 3, 2, 0}, {5, 3, 2, -1}, {-5, 3, -2, 1}, {1, 2, 0, 1},
  };
  for (auto& c : cases) {
    CubeDivmod d = cube_divmod(int_to_cube(c.a), int_to_cube(c.b));
    EXPECT_EQ(cube_to_int(d.quot), c.q) << c.a << "/" << c.b;
    EXPECT_EQ(cube_to_int(d.rem), c.r) << c.a << "%" << c.b;
  }
  Cube five = int_to_cube(5);
  five.t[25] = 0;  // string-typed dividend keeps its header in the remainder
  // Dividing by zero raises no error: the quotient is 0 and the dividend comes back as the
  // remainder.
  CubeDivmod z = cube_divmod(five, int_to_cube(0));
  EXPECT_EQ(cube_to_int(z.quot), 0);
  EXPECT_TRUE(same_cube(z.rem, five));
}

TEST(Cube, TruthNegAndLogic) {
  EXPECT_EQ(cube_to_trit(int_to_cube(-1)), -1);
  EXPECT_EQ(cube_to_trit(int_to_cube(1)), 1);
  EXPECT_EQ(cube_to_trit(int_to_cube(0)), 0);
  // The lowest trit of -8 is +1, so this shows that the result is the sign of the whole value and
  // not a single trit.
  EXPECT_EQ(cube_to_trit(int_to_cube(-8)), -1);  // -9 + 1
  Cube f = int_to_cube(42);
  f.t[24] = -1;
  Cube n = cube_neg(f);
  EXPECT_EQ(cube_to_int(n), -42);
  // Arithmetic negation keeps the header of its operand, while trit_not gives the same number
  // under a plain integer header.
  EXPECT_EQ(n.t[24], -1);
  Cube nt = trit_not(f);
  EXPECT_EQ(cube_to_int(nt), -42);
  EXPECT_EQ(nt.t[24], 0);
  // min and max per trit: 1 = (+1), -1 = (-1) -> and = -1, or = 1
  EXPECT_EQ(cube_to_int(trit_and(int_to_cube(1), int_to_cube(-1))), -1);
  EXPECT_EQ(cube_to_int(trit_or(int_to_cube(1), int_to_cube(-1))), 1);
  EXPECT_EQ(cube_is_zero(int_to_cube(0)), 1);
  EXPECT_EQ(cube_is_zero(int_to_cube(3)), 0);
}

// An opcode is stored as its number minus 364 in the six lowest trits, so 0 is all -1, 364 is all
// 0 and 728 is all 1. Opcode 100 splits into the pairs -3, -2 and -3, which is -3 - 2 * 9 - 3 * 81
// = -264.
TEST(Cube, OpcodeCubes) {
  struct Case {
    Op op;
    int8_t trit;
  } ends[] = {{Op::STR_PROTECT, 0}, {Op::NOP, -1}, {Op::ANNOTATION, 1}};
  for (auto& c : ends) {
    Cube x = opcode_to_cube(c.op);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(x.t[k], c.trit) << c.op;
    for (int k = 6; k < 27; ++k) EXPECT_EQ(x.t[k], 0) << c.op;
  }
  for (int op = 0; op <= 728; ++op) {
    Cube x = opcode_to_cube(op);
    ASSERT_EQ(cube_opcode(x), op);
    // pair form: (op mod 9) - 4 in trits 0,1
    EXPECT_EQ(x.t[0] + 3 * x.t[1], op % 9 - 4);
    EXPECT_EQ(x.t[2] + 3 * x.t[3], (op % 81) / 9 - 4);
    EXPECT_EQ(x.t[4] + 3 * x.t[5], op / 81 - 4);
  }
}

// Only the requested number of trits is written. The 9s mark places that must stay untouched, and
// a count of 0 writes nothing.
TEST(Cube, IntToTrits) {
  int8_t out[5] = {9, 9, 9, 9, 9};
  int_to_trits(-5, out, 3);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], -1);
  EXPECT_EQ(out[3], 9);
  int_to_trits(7, out, 0);
  EXPECT_EQ(out[0], 1);
}

// The 64-bit paths must agree with the trit algorithms.
TEST(Cube, FastPathsMatchReference) {
  std::mt19937_64 rng(12345);
  std::vector<int64_t> edges = {0,
                                1,
                                -1,
                                2,
                                -2,
                                3,
                                CUBE_INT_MAX,
                                -CUBE_INT_MAX,
                                CUBE_INT_MAX - 1,
                                pow3(12),
                                -pow3(12),
                                pow3(23),
                                -pow3(23),
                                1234567890123LL % CUBE_MOD};
  // The first 14 indexes give the edge values and higher ones give random values. Every third
  // random value is cut to below 1000 in size, since small numbers would hardly ever turn up in a
  // range this wide.
  auto sample = [&](int i) -> int64_t {
    if (i < static_cast<int>(edges.size())) return edges[i];
    int64_t r = static_cast<int64_t>(rng() % (2 * static_cast<uint64_t>(CUBE_INT_MAX) + 1)) - CUBE_INT_MAX;
    return (i % 3 == 0) ? r % 1000 : r;
  };
  for (int i = 0; i < 20000; ++i) {
    // The two operands take edge values on different cycles, so edges meet other edges as well as
    // random values.
    Cube a = int_to_cube(sample(i % 64 < 14 ? i % 14 : 100 + i));
    Cube b = int_to_cube(sample(i % 50 < 14 ? (i / 3) % 14 : 200 + i));
    ASSERT_EQ(cube_to_int(a), cube_ref::cube_to_int(a));
    ASSERT_TRUE(same_cube(cube_add(a, b), cube_ref::cube_add(a, b)));
    ASSERT_TRUE(same_cube(cube_mul(a, b), cube_ref::cube_mul(a, b)));
    CubePair w = wide_mul(a, b), wr = cube_ref::wide_mul(a, b);
    ASSERT_TRUE(same_cube(w.high, wr.high) && same_cube(w.low, wr.low));
  }
  for (int i = 0; i < 20000; ++i) {
    // These are full 64-bit values, mostly far outside the cube range, so the wrap on conversion
    // is compared too.
    int64_t v = static_cast<int64_t>(rng());
    ASSERT_TRUE(same_cube(int_to_cube(v), cube_ref::int_to_cube(v))) << v;
  }
}

// The quotient by reciprocal against the divide, at every multiple of 729 (and its
// neighbours) near the ends of the range and at random points in it.
// Integer cubes are written from base-3^8 digits: each side of every digit's edges, in
// every position, against the trit algorithm, and read back.
TEST(Cube, OctetEdgesMatchReference) {
  std::vector<int64_t> values;
  for (int k : {8, 16}) {
    // A balanced digit of 8 trits reaches 3280, so 3281 must carry and become 6561 - 3280. The
    // offsets from -2 to 2 put values on both sides of such a carry.
    const int64_t half = (pow3(k) - 1) / 2;  // the largest value of k trits
    for (int64_t base : {half, pow3(k), 2 * pow3(k), pow3(k) + half})
      for (int64_t d = -2; d <= 2; ++d) values.push_back(base + d);
  }
  for (int64_t m = 1; m < 40; ++m) values.push_back(m * OCTET_VALUES * OCTET_VALUES - 1);
  const size_t n = values.size();
  // The bound n was taken before the loop because the loop appends to the same vector; testing
  // values.size() here would never end.
  for (size_t i = 0; i < n; ++i) values.push_back(-values[i]);
  values.push_back(CUBE_INT_MAX);
  values.push_back(-CUBE_INT_MAX);
  for (int64_t v : values) {
    ASSERT_TRUE(same_cube(int_to_cube(v), cube_ref::int_to_cube(v))) << v;
    ASSERT_EQ(cube_to_int(int_to_cube(v)), cube_wrap(v)) << v;
    int64_t read = 0;
    ASSERT_TRUE(cube_valid_int_near(int_to_cube(v), read) && read == cube_wrap(v)) << v;
    Cube near{};
    // The values in this list all lie within the cube range, so v goes in without cube_wrap.
    cube_store_int_near(near, v);
    ASSERT_TRUE(same_cube(near, cube_ref::int_to_cube(v))) << v;
  }
}

TEST(Cube, Div6561MatchesDivide) {
  std::mt19937_64 rng(6561);
  const uint64_t top = static_cast<uint64_t>(CUBE_MOD) - 1;
  std::vector<uint64_t> points;
  for (uint64_t q = 0; q < 4000; ++q) {
    points.push_back(q * OCTET_VALUES);
    // CUBE_MOD is a multiple of 6561, so these points lie just below multiples, and the neighbour
    // above lands on the multiple itself.
    points.push_back(top - q * OCTET_VALUES);
  }
  for (int i = 0; i < 100000; ++i) points.push_back(rng() % (top + 1));
  for (uint64_t p : points)
    for (uint64_t u : {p, p == 0 ? 0 : p - 1, p == top ? top : p + 1})
      ASSERT_EQ(cube_div6561(u), u / OCTET_VALUES) << u;
}

TEST(Cube, InvalidTritBytesUseTritAlgorithm) {
  Cube a = int_to_cube(10);
  // 2 is not a trit, so the 64-bit shortcut does not apply and the result must equal that of the
  // trit algorithm, bad byte included.
  a.t[3] = 2;
  Cube b = int_to_cube(5);
  EXPECT_TRUE(same_cube(cube_add(a, b), cube_ref::cube_add(a, b)));
  EXPECT_TRUE(same_cube(cube_mul(a, b), cube_ref::cube_mul(a, b)));
}

// The inline views against the trit algorithms, on valid cubes with random headers and on
// cubes with bytes beyond one trit.
TEST(Cube, InlineViewsMatchReference) {
  std::mt19937_64 rng(2024);
  std::vector<Cube> cubes;
  for (int64_t v : std::vector<int64_t>{0, 1, -1, CUBE_INT_MAX, -CUBE_INT_MAX, pow3(19) / 2, pow3(19) / 2 + 1,
                                        -(pow3(19) / 2) - 1, pow3(23), 2147000000LL, SIXTEEN_TRITS_MAX,
                                        -SIXTEEN_TRITS_MAX, SIXTEEN_TRITS_MAX + 1, -SIXTEEN_TRITS_MAX - 1})
    cubes.push_back(int_to_cube(v));
  const int8_t odd[] = {2, -2, 3, 127, -128};
  for (int i = 0; i < 20000; ++i) {
    int64_t v = static_cast<int64_t>(rng() % (2 * static_cast<uint64_t>(CUBE_INT_MAX) + 1)) - CUBE_INT_MAX;
    Cube c = int_to_cube(i % 4 == 0 ? v % 100 : v);
    for (int k = HDR_LAYER; k < CUBE_TRITS; ++k) c.t[k] = static_cast<int8_t>(rng() % 5) - 2;
    // About one cube in five gets a value byte that is no trit, so both outcomes of the validity
    // checks occur often.
    if (i % 5 == 0) c.t[rng() % VALUE_TRITS] = odd[rng() % 5];
    cubes.push_back(c);
  }
  for (size_t i = 0; i < cubes.size(); ++i) {
    const Cube& a = cubes[i];
    // The step of 13 shares no factor with the 20014 cubes, so each cube serves as the second
    // operand exactly once.
    const Cube& b = cubes[(i * 13 + 5) % cubes.size()];
    bool valid = cube_ref::cube_trits_valid(a);
    ASSERT_EQ(cube_trits_valid(a), valid);
    // The 7 shows whether the output was written: for a cube that is not valid the function must
    // return false and leave it alone. The variable order below is used the same way.
    int64_t near = 7;
    ASSERT_EQ(cube_valid_int_near(a, near), valid);
    ASSERT_EQ(near, valid ? cube_ref::cube_to_int(a) : 7);
    ASSERT_EQ(cube_to_int(a), cube_ref::cube_to_int(a));
    ASSERT_EQ(cube_to_trit(a), cube_ref::cube_to_trit(a));
    ASSERT_EQ(cube_is_zero(a), cube_ref::cube_to_trit(a) == 0);
    ASSERT_EQ(cube_int_compare(a, b), cube_ref::cube_compare(a, b));
    ASSERT_TRUE(same_cube(cube_sub(a, b), cube_ref::cube_add(a, cube_neg(b))));
    bool both_valid = valid && cube_ref::cube_trits_valid(b);
    // cube_valid_compare has no way to report a bad byte, so it is called only when both operands
    // are valid.
    if (both_valid) {
      ASSERT_EQ(cube_valid_compare(a, b), cube_ref::cube_compare(a, b));
    }
    int order = 7;
    ASSERT_EQ(cube_valid_order(a, b, order), both_valid);
    ASSERT_EQ(order, both_valid ? cube_ref::cube_compare(a, b) : 7);
    // The checked step leaves a cube that is not valid as it was.
    for (int d : {1, -1}) {
      Cube stepped = a;
      // A step past either end of the range wraps, as the reference conversion does; the list
      // contains both ends.
      ASSERT_EQ(cube_step_valid(stepped, d), valid);
      ASSERT_TRUE(same_cube(stepped, valid ? cube_ref::int_to_cube(cube_ref::cube_to_int(a) + d) : a));
    }
    // With trits 19..23 clear the value stays below every string handle.
    int64_t v = cube_ref::cube_to_int(a);
    if (valid && !cube_high_trits_set(a)) {
      // Nineteen balanced trits reach at most (3^19 - 1) / 2 = 581130733.
      ASSERT_LT(v < 0 ? -v : v, pow3(19) / 2 + 1);
    }
    Cube stored;
    // A cube with bad bytes can read as a number outside the range, so it is wrapped before being
    // stored. The cube starts without a value, so the store has to write all of its trits.
    cube_store_int(stored, cube_wrap(v));
    ASSERT_TRUE(same_cube(stored, cube_ref::int_to_cube(v)));
  }
}

}  // namespace
