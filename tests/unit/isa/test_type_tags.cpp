/*
 * Checks the opcodes that read or change the type tag in a cube's header, and a few that work on
 * its integer value. Cubes are built with a chosen tag, run through one opcode, and compared by
 * tag, by value or as a whole.
 */
#include "op_harness.h"

namespace {

using namespace harness;

Cube tagged(int64_t v, int8_t type) { return with_header(I(v), LAYER_PLAIN, type, KIND_DATA); }

// The tag is the low eight bits of the operand read as signed: 255 becomes -1 and 257 becomes 1.
TEST(TypeTags, RetagKeepsTheValue) {
  struct Case {
    int64_t t;
    int8_t tag;
  } cases[] = {{0, 0}, {2, 2}, {-1, -1}, {255, -1}, {257, 1}, {-128, -128}};
  for (Op op : {Op::GENERIC, Op::COERCE})
    for (const Case& c : cases) {
      std::vector<Cube> out = run(op, {I(7), I(c.t)});
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].t[HDR_TYPE], c.tag) << c.t;
      EXPECT_EQ(cube_to_int(out[0]), 7);
      EXPECT_EQ(out[0].t[HDR_KIND], KIND_DATA);
    }
}

// INSTANCE_OF answers 1 or -1. CAST_CHECK has a third answer, 0, as for a TFLOAT cube asked about
// 1; a CHAR cube asked the same gets -1.
TEST(TypeTags, TestsOfTheTag) {
  struct Case {
    Op op;
    int8_t tag;
    int64_t t, want;
  } cases[] = {
      {Op::INSTANCE_OF, VT_CHAR, 0, 1},  {Op::INSTANCE_OF, VT_CHAR, 1, -1},
      {Op::INSTANCE_OF, VT_CELL, -1, 1}, {Op::INSTANCE_OF, VT_NUMBER, 1, 1},
      {Op::CAST_CHECK, VT_NUMBER, 1, 1}, {Op::CAST_CHECK, VT_NUMBER, 0, 1},  // a string from a number
      {Op::CAST_CHECK, VT_CHAR, 1, -1},  {Op::CAST_CHECK, VT_TFLOAT, 1, 0},
      {Op::CAST_CHECK, VT_CELL, 0, 0},   {Op::CAST_CHECK, VT_TFLOAT, 2, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ints(run(c.op, {tagged(7, c.tag), I(c.t)})), std::vector<int64_t>{c.want})
        << opcode_info(c.op).en << " tag " << int{c.tag} << " t " << c.t;
}

// The value -12 and the type stay; only the layer changes, from plain to the tag's number.
TEST(TypeTags, NewtypeCopiesTheTagIntoTheLayer) {
  std::vector<Cube> out = run(Op::NEWTYPE, {tagged(-12, VT_CELL)});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(same(out[0], with_header(I(-12), VT_CELL, VT_CELL, KIND_DATA)));
}

// CONSTRAINT clamps: 15 in 0..10 gives 10, and -3 gives 0. TYPE_EQ compares values alone, so a
// CHAR 5 equals a NUMBER 5.
TEST(TypeTags, IntegerViews) {
  struct Case {
    Op op;
    std::vector<Cube> in;
    int64_t want;
  } cases[] = {
      {Op::CONSTRAINT, {I(15), I(0), I(10)}, 10},
      {Op::CONSTRAINT, {I(-3), I(0), I(10)}, 0},
      {Op::CONSTRAINT, {I(4), I(0), I(10)}, 4},
      {Op::CONSTRAINT, {I(4), I(9), I(2)}, 2},  // lo > hi: hi
      {Op::TYPE_EQ, {tagged(5, VT_CHAR), I(5)}, 1},
      {Op::TYPE_EQ, {I(5), I(6)}, -1},
      {Op::TYPEVAR, {}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ints(run(c.op, c.in)), std::vector<int64_t>{c.want}) << opcode_info(c.op).en;
}

}  // namespace
