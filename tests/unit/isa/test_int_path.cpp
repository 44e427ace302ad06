// The plain integer path shared by the arithmetic and comparison bodies and the fused runs,
// against the trit algorithms: it must give their result, and it must decline every operand
// pair for which the opcode's full body does something else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/machine.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "isa/dispatch.h"
#include "tests/unit/op_print.h"

namespace {

using namespace int_path;

// Both table tests below walk this list, so an op added here also needs a case in reference, whose
// default branch stands for LTE, and a decision in each declined list.
const Op ALL_OPS[] = {Op::ADD, Op::SUB, Op::MUL, Op::EQ, Op::NEQ, Op::GT, Op::LT, Op::GTE, Op::LTE};

// The integer result by the trit algorithms, as the bodies compute it on integers.
int64_t reference(Op op, const Cube& a, const Cube& b) {
  // Both operands are decoded through cube_ref, so the expected value does not depend on the
  // cube_to_int used elsewhere in the tests. Comparisons answer 1 or -1, never 0.
  int64_t x = cube_ref::cube_to_int(a), y = cube_ref::cube_to_int(b);
  switch (op) {
    case Op::ADD:
      return cube_ref::cube_to_int(cube_ref::cube_add(a, b));
    case Op::SUB:
      // Subtraction is the sum with b negated, so it wraps at the ends of the range just as ADD
      // does.
      return cube_ref::cube_to_int(cube_ref::cube_add(a, cube_neg(b)));
    case Op::MUL:
      return cube_ref::cube_to_int(cube_ref::cube_mul(a, b));
    case Op::EQ:
      return x == y ? 1 : -1;
    case Op::NEQ:
      return x != y ? 1 : -1;
    case Op::GT:
      return x > y ? 1 : -1;
    case Op::LT:
      return x < y ? 1 : -1;
    case Op::GTE:
      return x >= y ? 1 : -1;
    default:
      return x <= y ? 1 : -1;
  }
}

TEST(IntPath, IntegersGiveTheTritResults) {
  std::mt19937_64 rng(99);
  std::vector<int64_t> values = {
      0,      1,       -1,        2,         19999,      20000,      CUBE_INT_MAX, -CUBE_INT_MAX,
      376000, -376000, 581130733, 581130734, 2146999999, -2147000000};
  // There are 2 * CUBE_INT_MAX + 1 representable integers, so the remainder, shifted down, covers
  // the whole range from -CUBE_INT_MAX to CUBE_INT_MAX. The fixed seed repeats the same values on
  // every run.
  for (int i = 0; i < 3000; ++i)
    values.push_back(static_cast<int64_t>(rng() % (2 * static_cast<uint64_t>(CUBE_INT_MAX) + 1)) -
                     CUBE_INT_MAX);
  for (size_t i = 0; i < values.size(); ++i) {
    // The 14 fixed and 3000 random values make a size of 3014, which shares no factor with 7, so
    // each entry serves exactly once as b: i = 0 takes index 3, i = 1 takes index 10.
    Cube a = int_to_cube(values[i]), b = int_to_cube(values[(i * 7 + 3) % values.size()]);
    for (Op op : ALL_OPS) {
      int64_t r;
      bool fast = binop(op_num(op), a, b, r);
      // Two values near the ends multiply to about 2e22, past 64 bits, so the overflow check needs
      // the 128-bit product.
      __int128 p = static_cast<__int128>(values[i]) * cube_to_int(b);
      bool warns = op == Op::MUL && (p > CUBE_INT_MAX || p < -CUBE_INT_MAX);
      bool strings = str_is_handle_strict(values[i]) || str_is_handle_strict(cube_to_int(b));
      // For an overflowing MUL, or an ADD that touches a string handle, refusing is the correct
      // answer. r holds no result then, so the case ends before r is compared.
      if (warns || (op == Op::ADD && strings)) {
        EXPECT_FALSE(fast) << op << " " << values[i];
        continue;
      }
      ASSERT_TRUE(fast) << op << " " << values[i];
      ASSERT_EQ(r, reference(op, a, b)) << op << " " << values[i] << " " << cube_to_int(b);
      // A small operand b as a precompiled immediate gives the same.
      int64_t k, rk;
      // Only some b qualify as immediates. For those, binop_imm must accept whatever binop
      // accepted and give the same number.
      if (plain_immediate(b, k)) {
        ASSERT_TRUE(binop_imm(op_num(op), a, k, rk));
        ASSERT_EQ(rk, r) << op << " " << values[i] << " " << k;
      }
    }
  }
}

// The cube comes in by value, so the caller's copy stays as it was. The byte may be a header field
// or, as with 2 at place 3, a value that is not a trit.
Cube with_byte(Cube c, int k, int8_t v) {
  c.t[k] = v;
  return c;
}

TEST(IntPath, DeclinesWhatTheBodiesTreatOtherwise) {
  mem_init();
  int64_t hx = str_new("b", 1), hy = str_new("a", 1);
  struct Case {
    const char* name;
    Cube a, b;
    // The list is exact in both directions: an op missing from it must be accepted. SUB is absent
    // for two strings because it works on the handle numbers, and 1000000 squared is 10^12, beyond
    // CUBE_INT_MAX, so only MUL appears there.
    std::vector<Op> declined;  // the ops that must leave the work to the body
  };
  const Cube f = tfloat_from_double(1.5);
  // This cube still has the value trits of 3. The layer byte alone makes it a float literal, so a
  // check of the value or the type byte would miss it.
  Cube marked = int_to_cube(3);
  marked.t[HDR_LAYER] = LAYER_FLOAT_MARK;
  const std::vector<Case> cases = {
      {"two strings (their product overflows)",
       int_to_cube(hx),
       int_to_cube(hy),
       {Op::ADD, Op::MUL, Op::EQ, Op::NEQ, Op::GT, Op::LT, Op::GTE, Op::LTE}},
      {"a string and a number", int_to_cube(hx), int_to_cube(4), {Op::ADD}},
      {"a run-time float",
       f,
       int_to_cube(1),
       {Op::ADD, Op::SUB, Op::MUL, Op::EQ, Op::NEQ, Op::GT, Op::LT, Op::GTE, Op::LTE}},
      {"a float literal",
       int_to_cube(1),
       marked,
       {Op::ADD, Op::SUB, Op::MUL, Op::EQ, Op::NEQ, Op::GT, Op::LT, Op::GTE, Op::LTE}},
      {"a character operand",
       with_byte(int_to_cube(65), HDR_TYPE, VT_CHAR),
       int_to_cube(1),
       {Op::SUB, Op::MUL}},
      {"a cell operand", int_to_cube(1), with_byte(int_to_cube(65), HDR_TYPE, VT_CELL), {Op::SUB, Op::MUL}},
      {"a byte outside one trit",
       with_byte(int_to_cube(5), 3, 2),
       int_to_cube(1),
       {Op::ADD, Op::SUB, Op::MUL, Op::EQ, Op::NEQ, Op::GT, Op::LT, Op::GTE, Op::LTE}},
      {"an overflowing product", int_to_cube(1000000), int_to_cube(1000000), {Op::MUL}},
  };
  for (const Case& c : cases) {
    for (Op op : ALL_OPS) {
      int64_t r, k;
      bool declined = std::find(c.declined.begin(), c.declined.end(), op) != c.declined.end();
      EXPECT_EQ(binop(op_num(op), c.a, c.b, r), !declined) << c.name << " op " << op;
      // The immediate form has to decline the same ops as the cube form. When b itself is the odd
      // operand, plain_immediate refuses it and this half is skipped.
      if (plain_immediate(c.b, k)) {
        EXPECT_EQ(binop_imm(op_num(op), c.a, k, r), !declined)
            << c.name << " op " << op << " as an immediate";
      }
    }
  }
  // What cannot serve as an immediate: strings' range, floats, other types, odd bytes.
  int64_t k;
  // Immediates run from -19999 to 19999. Keeping 20000 and beyond out means a precompiled k can
  // never be a string handle, so binop_imm has only a left to check for one.
  EXPECT_FALSE(plain_immediate(int_to_cube(20000), k));
  EXPECT_FALSE(plain_immediate(int_to_cube(-20000), k));
  EXPECT_FALSE(plain_immediate(marked, k));
  EXPECT_FALSE(plain_immediate(with_byte(int_to_cube(3), HDR_TYPE, VT_CHAR), k));
  EXPECT_FALSE(plain_immediate(with_byte(int_to_cube(3), 2, 2), k));
  EXPECT_TRUE(plain_immediate(int_to_cube(-19999), k));
  EXPECT_EQ(k, -19999);
}

TEST(IntPath, UnitStepsMatchTheSum) {
  mem_init();
  int64_t h = str_new("s", 1);
  // unit_step changes the cube in place. At CUBE_INT_MAX a step up must wrap to -CUBE_INT_MAX, and
  // 40, which is + + + + in trits, carries through four places to reach 41. SUB with k = -1 counts
  // up as well.
  for (int64_t v : {int64_t{0}, int64_t{5}, int64_t{-1}, CUBE_INT_MAX, -CUBE_INT_MAX, int64_t{40}})
    for (Op op : {Op::ADD, Op::SUB})
      for (int64_t k : {int64_t{1}, int64_t{-1}}) {
        Cube c = int_to_cube(v);
        ASSERT_TRUE(unit_step(op_num(op), k, c));
        int64_t want = cube_wrap(op == Op::ADD ? v + k : v - k);
        EXPECT_EQ(cube_ref::cube_to_int(c), want) << v << " " << op << " " << k;
      }
  Cube s = int_to_cube(h), chr = with_byte(int_to_cube(7), HDR_TYPE, VT_CHAR),
       odd = with_byte(int_to_cube(7), 1, 3);
  EXPECT_FALSE(unit_step(op_num(Op::ADD), 1, s));
  EXPECT_TRUE(unit_step(op_num(Op::SUB), 1, s));  // SUB of a string handle subtracts its number
  EXPECT_FALSE(unit_step(op_num(Op::SUB), 1, chr));
  EXPECT_FALSE(unit_step(op_num(Op::ADD), 1, odd));
}

// The remainder, negation, shifts and truth operators the register code computes, against
// the bodies, which work on the trits: every operand pair of a table of edges (both ends of
// the range, 3^k and its neighbours, zero) and of random integers.
TEST(IntPath, RemaindersShiftsAndTruthsGiveTheBodiesResults) {
  mem_init();
  std::mt19937_64 rng(7);
  // 13 is the largest three-trit number and 14 the first that needs four. CUBE_INT_MAX / 3 is the
  // largest value that TSHL by 1 keeps whole; one more loses its top trit.
  std::vector<int64_t> values = {0,
                                 1,
                                 -1,
                                 2,
                                 -2,
                                 3,
                                 -3,
                                 4,
                                 5,
                                 -5,
                                 13,
                                 -13,
                                 14,
                                 CUBE_INT_MAX,
                                 -CUBE_INT_MAX,
                                 CUBE_INT_MAX - 1,
                                 CUBE_INT_MAX / 3,
                                 CUBE_INT_MAX / 3 + 1,
                                 -CUBE_INT_MAX / 3 - 1};
  for (int k : {1, 7, 15, 16, 19, 20, 23}) {
    // For p = 3^k, (p - 1) / 2 is the largest number that fits in k trits and (p + 1) / 2 the
    // first that needs another: for k = 1 these are 1 and 2. Every p is odd, so both halves are
    // exact.
    const int64_t p = int_path::POW3[k];
    for (int64_t v : {p, -p, p - 1, p + 1, (p - 1) / 2, (p + 1) / 2, -(p + 1) / 2}) values.push_back(v);
  }
  for (int i = 0; i < 60; ++i)
    values.push_back(static_cast<int64_t>(rng() % (2 * static_cast<uint64_t>(CUBE_INT_MAX) + 1)) -
                     CUBE_INT_MAX);
  // Runs the real opcode on a fresh stack. The lambda returns a value, so it cannot use ASSERT; on
  // a wrong depth it gives INT64_MIN, which no cube can hold, and the caller's comparison fails
  // too.
  auto body = [](Op op, std::initializer_list<int64_t> operands) {
    sp = 0;
    for (int64_t v : operands) push_int(v);
    exec_opcode(op);
    EXPECT_EQ(sp, 1) << op_num(op);
    return sp == 1 ? cube_ref::cube_to_int(stack[0]) : INT64_MIN;
  };
  // The counts straddle the limits of a shift: 1 to 23 move trits, while 0, negative counts and 24
  // upward leave the value alone.
  const int64_t counts[] = {-5, -1, 0, 1, 2, 3, 12, 15, 16, 19, 20, 22, 23, 24, 25, 1000};
  for (int64_t x : values) {
    ASSERT_EQ(neg_int(x), body(Op::NEG, {x})) << x;
    ASSERT_EQ(not_int(x), body(Op::NOT, {x})) << x;
    for (int64_t n : counts) {
      ASSERT_EQ(tshl_int(x, n), body(Op::TSHL, {x, n})) << x << " TSHL " << n;
      ASSERT_EQ(tshr_int(x, n), body(Op::TSHR, {x, n})) << x << " TSHR " << n;
    }
    for (int64_t y : values) {
      ASSERT_EQ(and_int(x, y), body(Op::AND, {x, y})) << x << " AND " << y;
      ASSERT_EQ(or_int(x, y), body(Op::OR, {x, y})) << x << " OR " << y;
      // A zero divisor is left out, so this test fixes nothing about mod_int when y is 0.
      if (y != 0) {
        ASSERT_EQ(mod_int(x, y), body(Op::MOD, {x, y})) << x << " MOD " << y;
      }
    }
  }
}

}  // namespace
