/*
 * Checks the opcodes that turn values into integers, floats, decimal text, trit letters and type
 * words. Each test pushes prepared cubes, runs one opcode and inspects the top result. Numeric
 * results are checked for header as well as value, since some conversions change just the label
 * and leave the trits alone. Tests that create strings reset the machine first, because a string
 * is a handle into shared storage.
 */
#include <string>
#include <vector>

#include "op_harness.h"

namespace {

using namespace harness;

TEST(Convert, ToIntParsesStrings) {
  reset();
  struct Case {
    std::string text;
    int64_t want;
  } ints_cases[] = {{"42", 42}, {"abc", 0}, {"  -17xyz", -17},
                    {"+8", 8},  {"", 0},    {"141214768241", -CUBE_INT_MAX}};
  // Leading blanks and trailing letters are skipped, and text without digits gives 0. 141214768241
  // is one more than CUBE_INT_MAX, so it wraps round to -CUBE_INT_MAX.
  for (const auto& c : ints_cases) {
    std::vector<Cube> out = run(Op::TOINT, {S(c.text)});
    EXPECT_EQ(cube_to_int(out[0]), c.want) << c.text;
    EXPECT_TRUE(has_int_header(out[0])) << c.text;
  }
  struct FloatCase {
    std::string text;
    double want;
  } float_cases[] = {{"4.5", 4.5}, {"-0.25", -0.25}, {"1.", 1.0}, {".5e3", 500.0}};
  // The decimal point makes the result a float, even in "1."; the comparison allows a small error
  // because decimal fractions need not be exact in base 3.
  for (const auto& c : float_cases) {
    std::vector<Cube> out = run(Op::TOINT, {S(c.text)});
    EXPECT_TRUE(has_float_header(out[0])) << c.text;
    EXPECT_NEAR(tfloat_to_double(out[0]), c.want, 1e-7) << c.text;
  }
  // A float beyond the float range saturates instead of wrapping.
  Cube big = run(Op::TOINT, {S("1e999.")})[0];
  EXPECT_EQ(tfloat_mant_to_long(big), TF_MANT_MAX);
  EXPECT_EQ(tfloat_exp(big), TF_EXP_MAX);
}

TEST(Convert, ToIntRelabelsOtherCubes) {
  Cube typed = with_header(I(-9), 0, VT_CHAR, KIND_DATA);
  Cube want = typed;
  want.t[HDR_TYPE] = VT_NUMBER;
  EXPECT_TRUE(same(run(Op::TOINT, {typed})[0], want));
  Cube f = F(2.5);  // a float's trits are not converted
  Cube fw = f;
  fw.t[HDR_TYPE] = VT_NUMBER;
  EXPECT_TRUE(same(run(Op::TOINT, {f})[0], fw));
}

TEST(Convert, ToFloatInPlace) {
  struct Case {
    int64_t in;
    double want;
  } cases[] = {
      {5, 5.0}, {-7, -7.0}, {0, 0.0}, {pow3(20) + 1, static_cast<double>(pow3(20))}, {CUBE_INT_MAX, 0}};
  for (const Case& c : cases) {
    // The 1 underneath shows that just the top value is converted and the depth stays the same.
    std::vector<Cube> out = run(Op::TOFLT, {I(1), I(c.in)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(has_float_header(out[1]));
    if (c.in == CUBE_INT_MAX) {  // the lowest 6 trits are dropped without rounding
      // All six dropped trits are 1, worth (729 - 1) / 2 = 364 together.
      EXPECT_EQ(tfloat_to_double(out[1]), static_cast<double>(CUBE_INT_MAX - (pow3(6) - 1) / 2));
    } else {
      EXPECT_EQ(tfloat_to_double(out[1]), c.want) << c.in;
    }
  }
  Cube f = F(0.75);
  EXPECT_TRUE(same(run(Op::TOFLT, {f})[0], f));
  Cube lit = literal(2.0);  // a literal's value type is 1: its trits are read as an integer
  EXPECT_EQ(tfloat_to_double(run(Op::TOFLT, {lit})[0]), static_cast<double>(cube_to_int(lit)));
  // An empty stack stays empty, and this does not count as an underflow.
  EXPECT_TRUE(run(Op::TOFLT, {}).empty());
  EXPECT_EQ(stack_underflow_count, 0);
}

TEST(Convert, ToStrWritesNumbers) {
  reset();
  struct Case {
    Cube in;
    std::string want;
  } cases[] = {
      {I(-12), "-12"},           {I(CUBE_INT_MAX), "141214768240"},
      {F(0.5), "0.5"},           {F(2.0), "2"},
      {literal(-3.0), "-3"},     {F(1e20), "1e+20"},
      {F(123456.789), "123457"},
  };
  // Floats keep six significant digits, so 123456.789 becomes 123457.
  for (const Case& c : cases) EXPECT_EQ(text(run(Op::TOSTR, {c.in})[0]), c.want);
  Cube s = S("keep");
  std::vector<Cube> out = run(Op::TOSTR, {s});
  EXPECT_TRUE(same(out[0], s));
  EXPECT_EQ(str_len(cube_to_int(s)), 4);
}

TEST(Convert, ToTritLetters) {
  reset();
  struct Case {
    int64_t in;
    std::string want;
  } cases[] = {
      {5, "TAA"},
      {-5, "ATT"},
      {0, "O"},
      {1, "T"},
      {-1, "A"},
      {3, "TO"},
      {CUBE_INT_MAX, std::string(24, 'T')},
      {-CUBE_INT_MAX, std::string(24, 'A')},
  };
  // The highest trit comes first and leading zeros are dropped: 5 = 9 - 3 - 1 gives TAA. Zero
  // itself keeps a single O.
  for (const Case& c : cases) EXPECT_EQ(text(run(Op::TOTRIT, {I(c.in)})[0]), c.want) << c.in;
}

TEST(Convert, TypeWords) {
  reset();
  Cube live = S("s");
  struct Case {
    Cube in;
    std::string want;
  } cases[] = {
      {I(5), "number"},
      {I(-5), "number"},
      {I(9999), "number"},
      {I(10000), "array"},
      {I(12000), "array"},
      {live, "string"},
      {I(STR_HANDLE_BASE + 480000), "array"},
      {I(STR_HANDLE_BASE - 1), "array"},
  };
  // The word follows from the value alone: below 10000, negatives included, is a number; from
  // there on it is an array unless it is the handle of a live string.
  for (const Case& c : cases) EXPECT_EQ(text(run(Op::TYPE, {c.in})[0]), c.want) << cube_to_int(c.in);
  // The handle one past the live ones is not a string.
  EXPECT_EQ(text(run(Op::TYPE, {I(STR_HANDLE_BASE + str_count)})[0]), "array");
}

}  // namespace
