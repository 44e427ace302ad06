#include <vector>

#include "op_harness.h"

namespace {

using namespace harness;

// Every pair of trits, one pair per place: a holds - - - 0 0 0 + + +, b holds - 0 + - 0 + - 0 +.
Cube trits(std::vector<int8_t> ts) {
  Cube c = int_to_cube(0);
  for (size_t k = 0; k < ts.size(); ++k) c.t[k] = ts[k];
  return c;
}
const std::vector<int8_t> A = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
const std::vector<int8_t> B = {-1, 0, 1, -1, 0, 1, -1, 0, 1};

TEST(Logic, TruthTables) {
  struct Table {
    Op op, op_v2;
    std::vector<int8_t> want;
  } tables[] = {
      {Op::TRIT_AND, Op::TRIT_AND_V2, {-1, -1, -1, -1, 0, 0, -1, 0, 1}},  // TRIT_AND: minimum
      {Op::TRIT_OR, Op::TRIT_OR_V2, {-1, 0, 1, 0, 0, 1, 1, 1, 1}},        // TRIT_OR: maximum
      {Op::TRIT_XOR, Op::TRIT_XOR_V2, {1, 0, -1, 0, 0, 0, -1, 0, 1}},     // TRIT_XOR: product
      {Op::TRIT_CONS, Op::NOP, {-1, 0, 0, 0, 0, 0, 0, 0, 1}},             // TRIT_CONS: equal trits stay
      {Op::TRIT_AND2, Op::NOP, {-1, -1, -1, -1, 0, 0, -1, 0, 1}},         // TRIT_AND2 over all bytes
      {Op::TRIT_OR2, Op::NOP, {-1, 0, 1, 0, 0, 1, 1, 1, 1}},              // TRIT_OR2
  };
  for (const Table& t : tables)
    for (Op op : {t.op, t.op_v2}) {
      if (op == Op::NOP) continue;  // no second number
      std::vector<Cube> out = run(op, {trits(A), trits(B)});
      ASSERT_EQ(out.size(), 1u);
      EXPECT_TRUE(same(out[0], trits(t.want))) << op;
    }
  for (Op op : {Op::TRIT_NOT, Op::TRIT_NOT_V2})
    EXPECT_TRUE(same(run(op, {trits(A)})[0], trits({1, 1, 1, 0, 0, 0, -1, -1, -1}))) << op;
}

TEST(Logic, HeadersOfTheTritWordOpcodes) {
  Cube f = with_header(I(5), 0, VT_TFLOAT, KIND_OPCODE);
  Cube i = I(5);
  struct HeaderCase {
    Op op;
    Cube a, b;
    int8_t layer, type, kind;
  } cases[] = {
      {Op::TRIT_AND, f, f, 0, 1, 1},  // the value-trit forms always give an integer header
      {Op::TRIT_XOR, f, f, 0, 1, 1},
      {Op::TRIT_AND2, i, f, 0, 1, 0},  // the byte forms treat the header like trits
      {Op::TRIT_OR2, i, f, 0, 2, 1},
      {Op::TRIT_CONS, i, f, 0, 0, 0},  // differing header bytes become 0: an opcode-kind header
      {Op::TRIT_CONS, f, f, 0, 2, 0},
  };
  for (const HeaderCase& c : cases) {
    Cube r = run(c.op, {c.a, c.b})[0];
    EXPECT_EQ(r.t[HDR_LAYER], c.layer) << c.op;
    EXPECT_EQ(r.t[HDR_TYPE], c.type) << c.op;
    EXPECT_EQ(r.t[HDR_KIND], c.kind) << c.op;
  }
  EXPECT_TRUE(has_int_header(run(Op::TRIT_NOT, {f})[0]));
  Cube neg = run(Op::TRIT_NEG, {f})[0];  // TRIT_NEG keeps the header
  EXPECT_EQ(cube_to_int(neg), -5);
  EXPECT_EQ(neg.t[HDR_TYPE], VT_TFLOAT);
  EXPECT_EQ(neg.t[HDR_KIND], KIND_OPCODE);
}

TEST(Logic, ShiftsRotationAndCounts) {
  const int64_t p23 = pow3(23);
  struct Case {
    Op op;
    int64_t a, n, want;
  } cases[] = {
      {Op::TSHL, 1, 2, 9},   // TSHL
      {Op::TSHL, 1, 24, 1},  // out-of-range counts do not shift
      {Op::TSHL, 1, 0, 1},        {Op::TSHL, 1, -3, 1},      {Op::TSHL, 1, 23, p23},
      {Op::TSHL, p23, 1, 0},                               // trits pushed past 23 are lost
      {Op::TSHL, -4, 1, -12},     {Op::TSHL_V2, 1, 2, 9},  // TSHL_V2
      {Op::TSHR, 4, 1, 1},                                 // TSHR: 4 is + +
      {Op::TSHR, 5, 1, 2},                                 // 5 is - - +, 2 is - +
      {Op::TSHR, p23, 23, 1},     {Op::TSHR, 5, 99, 5},      {Op::TSHR_V2, 5, 1, 2},  // TSHR_V2
      {Op::USHR, -7, 1, -2},  // USHR truncates toward zero
      {Op::USHR, 100, 30, 0},     {Op::USHR, 100, 2, 11},    {Op::USHR, 100, 0, 100},
      {Op::USHR, 100, -2, 100},   {Op::ROT_BITS, 1, 25, 3},  // ROT_BITS
      {Op::ROT_BITS, 1, -1, p23}, {Op::ROT_BITS, p23, 1, 1}, {Op::ROT_BITS, 5, 24, 5},
      {Op::POPCOUNT, 7, 0, 3},  // POPCOUNT of the two's-complement word
      {Op::POPCOUNT, -1, 0, 64},  {Op::POPCOUNT, 0, 0, 0},   {Op::POPCOUNT, CUBE_INT_MAX, 0, 15},
  };
  for (const Case& c : cases) {
    std::vector<Cube> in =
        c.op == Op::POPCOUNT ? std::vector<Cube>{I(c.a)} : std::vector<Cube>{I(c.a), I(c.n)};
    std::vector<Cube> out = run(c.op, in);
    ASSERT_EQ(out.size(), 1u) << c.op;
    EXPECT_EQ(cube_to_int(out[0]), c.want) << "op " << c.op << " a " << c.a << " n " << c.n;
  }
  Cube cell = with_header(I(1), 0, VT_CELL, KIND_CHAIN);
  Cube rot = run(Op::ROT_BITS, {cell, I(2)})[0];  // rotation keeps a's header
  EXPECT_EQ(cube_to_int(rot), 9);
  EXPECT_EQ(rot.t[HDR_TYPE], VT_CELL);
  EXPECT_EQ(rot.t[HDR_KIND], KIND_CHAIN);
  EXPECT_TRUE(has_int_header(run(Op::TSHL, {cell, I(2)})[0]));
}

TEST(Logic, TritArithmeticNames) {
  EXPECT_EQ(cube_to_int(run(Op::TRIT_ADD, {I(CUBE_INT_MAX), I(1)})[0]), -CUBE_INT_MAX);  // TRIT_ADD
  EXPECT_EQ(cube_to_int(run(Op::TRIT_MUL, {I(pow3(12)), I(pow3(12))})[0]), 0);           // TRIT_MUL
  EXPECT_EQ(op_body(op_num(Op::TRIT_MUL)), op_body(op_num(Op::SMUL)));                   // one body with SMUL
}

}  // namespace
