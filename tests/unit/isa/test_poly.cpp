/*
 * Checks polynomial products modulo x^n + 1 and q, and the reading of packed coefficient fields,
 * on the machine's own memory. Operands go in at A and B, an opcode runs, and the n centred
 * coefficients are read back from DST, with n itself expected in cell DST + 4096. The schoolbook
 * and transform opcodes must agree, first on products small enough to work by hand, then on random
 * ones up to n = 1024. Both push 0 whether they accept or refuse their operands, so a refusal
 * shows only in the marks that SetUp leaves at DST.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kernels/ntt.h"
#include "op_fixture.h"

namespace {

using namespace op_fixture;

constexpr int64_t A = 20000, B = 30000, DST = 40000, MARK = -77;

class PolyOps : public testing::Test {
 protected:
  void SetUp() override {
    reset_machine();
    // 4097 cells, so that the marks also cover DST + 4096, where the opcodes store n.
    for (int64_t i = 0; i < 4097; ++i) memory[DST + i] = int_to_cube(MARK);
  }
  // Runs the schoolbook product (psi 0) or the transform, returns the n result cells.
  std::vector<int64_t> product(int64_t n, int64_t q, int64_t psi = 0) {
    std::vector<int64_t> r = psi ? run_on(Op::POLY_MUL_NTT, {A, B, DST, n, q, psi})
                                 : run_on(Op::POLY_MUL_NEGACYCLIC, {A, B, DST, n, q});
    EXPECT_EQ(std::vector<int64_t>{0}, r);
    return ints_at(DST, n);
  }
};

TEST_F(PolyOps, WorkedProducts) {
  struct Case {
    std::vector<int64_t> a, b;
    int64_t q, psi;
    std::vector<int64_t> want;
  };
  // In the second case the constant term is 1*5 - (2*8 + 3*7 + 4*6) = -56, because x^4 counts as
  // -1. Modulo 17 the same sum is -56 + 51 = -5, as the third case expects.
  const Case cases[] = {
      {{0, 1}, {0, 1}, 17, 4, {-1, 0}},
      {{1, 2, 3, 4}, {5, 6, 7, 8}, 7681, 1213, {-56, -36, 2, 60}},
      {{1, 2, 3, 4}, {5, 6, 7, 8}, 17, 2, {-5, -2, 2, -8}},
      {{0, 0, 0, 0}, {5, 6, 7, 8}, 17, 2, {0, 0, 0, 0}},
      {{-3, 20}, {18, -1}, 17, 4, {0, 6}},  // coefficients outside 0..q-1 are reduced
  };
  for (const Case& c : cases) {
    int64_t n = static_cast<int64_t>(c.a.size());
    put_ints(A, c.a);
    put_ints(B, c.b);
    EXPECT_EQ(c.want, product(n, c.q)) << "schoolbook q=" << c.q;
    EXPECT_EQ(n, int_at(DST + 4096));
    EXPECT_EQ(c.want, product(n, c.q, c.psi)) << "transform q=" << c.q;
    EXPECT_EQ(n, int_at(DST + 4096));
  }
}

TEST_F(PolyOps, SingleCoefficientAndEvenModulusCentring) {
  struct Case {
    int64_t a, b, want;
  };
  // With q = 4 the centred range is -1 to 2: a product of 2 stays 2, 3 becomes -1 and 9 becomes 1.
  // The psi given, 3, is -1 modulo 4, as n = 1 needs.
  for (Case c : {Case{1, 2, 2}, Case{1, 3, -1}, Case{3, 3, 1}}) {
    put_ints(A, {c.a});
    put_ints(B, {c.b});
    EXPECT_EQ(std::vector<int64_t>{c.want}, product(1, 4)) << c.a << "*" << c.b;
    EXPECT_EQ(std::vector<int64_t>{c.want}, product(1, 4, 3)) << c.a << "*" << c.b;
  }
}

TEST_F(PolyOps, RejectedOperandsWriteNothing) {
  put_ints(A, {1, 2, 3});
  put_ints(B, {1, 2, 3});
  struct Case {
    Op o;
    std::initializer_list<int64_t> operands;
  };
  const Case cases[] = {
      {Op::POLY_MUL_NEGACYCLIC, {A, B, DST, 2048, 17}}, {Op::POLY_MUL_NEGACYCLIC, {A, B, DST, 0, 17}},
      {Op::POLY_MUL_NEGACYCLIC, {A, B, DST, 2, 1}},     {Op::POLY_MUL_NEGACYCLIC, {0, B, DST, 2, 17}},
      {Op::POLY_MUL_NEGACYCLIC, {A, B, 0, 2, 17}},      {Op::POLY_MUL_NTT, {A, B, DST, 3, 17, 2}},
      {Op::POLY_MUL_NTT, {A, B, DST, 8192, 17, 2}},     {Op::POLY_MUL_NTT, {A, -1, DST, 2, 17, 4}},
      {Op::POLY_MUL_NTT, {A, B, DST, 2, 1, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::vector<int64_t>{0}, run_on(c.o, c.operands));
    EXPECT_EQ(MARK, int_at(DST));
    EXPECT_EQ(MARK, int_at(DST + 4096));
  }
}

// A primitive 2n-th root of unity modulo the prime q (2n divides q - 1): psi^n = -1.
int64_t root_of_unity(int64_t n, int64_t q) {
  // Tries g = 2, 3 and so on until the power has the right order. For n = 2 and q = 17, 2 gives
  // 16, whose square is 1, then 3 gives 13, whose square is 16, so 13 is returned. The loop has no
  // limit and relies on the caller's q.
  for (int64_t g = 2;; ++g) {
    int64_t psi = ntt_modpow(g, (q - 1) / (2 * n), q);
    if (ntt_modpow(psi, n, q) == q - 1) return psi;
  }
}

TEST_F(PolyOps, TransformAgreesWithSchoolbookOnRandomPolynomials) {
  struct Case {
    int64_t n, q, range;
  };
  // 7681 - 1 = 15 * 2^9 and 12289 - 1 = 3 * 2^12.
  const Case cases[] = {{8, 7681, 10000}, {256, 7681, 10000}, {512, 12289, 3}, {1024, 12289, 5000}};
  // The fixed seed gives the same polynomials on every run.
  std::mt19937_64 rng(7);
  for (const Case& c : cases) {
    std::vector<int64_t> a(c.n), b(c.n);
    for (int64_t i = 0; i < c.n; ++i) {
      // Maps the random number to -range..range. A range above q also feeds in coefficients that
      // must first be reduced.
      a[i] = static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * c.range + 1)) - c.range;
      b[i] = i % 3 ? static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * c.range + 1)) - c.range : 0;
    }
    put_ints(A, a);
    put_ints(B, b);
    std::vector<int64_t> school = product(c.n, c.q);
    EXPECT_EQ(school, product(c.n, c.q, root_of_unity(c.n, c.q))) << "n=" << c.n;
  }
}

TEST_F(PolyOps, TransformWithTheLargestPrime) {
  // (a0 + a1 x)(b0 + b1 x) = a0 b0 - a1 b1 + (a0 b1 + a1 b0) x, worked in 128 bits here.
  const int64_t q = 141214768181;
  // a0 is q + 59, so it needs reducing, and products of this size, about 10^22, do not fit in 64
  // bits.
  const int64_t a0 = 141214768240, a1 = -99999999999, b0 = 123456789012, b1 = 7;
  put_ints(A, {a0, a1});
  put_ints(B, {b0, b1});
  auto centre = [q](__int128 v) {
    // The remainder of a negative number is negative in C++, so q is added before the second
    // reduction.
    int64_t r = static_cast<int64_t>(((v % q) + q) % q);
    return r > q / 2 ? r - q : r;
  };
  std::vector<int64_t> want = {centre(static_cast<__int128>(a0) * b0 - static_cast<__int128>(a1) * b1),
                               centre(static_cast<__int128>(a0) * b1 + static_cast<__int128>(a1) * b0)};
  EXPECT_EQ(want, product(2, q, root_of_unity(2, q)));
}

TEST_F(PolyOps, CoefficientFields) {
  constexpr int64_t T = 50000;
  Cube first = int_to_cube(0);
  // field 0: trits 0..11 = 5 (+1 -1 -1 ... as 9 - 3 - 1), field 1: trits 12..20 = -4,
  // field 2: trit 21.
  first.t[0] = -1, first.t[1] = -1, first.t[2] = 1;
  first.t[12] = -1, first.t[13] = -1;
  first.t[21] = -1;
  memory[T + 2] = first;
  memory[T + 3] = int_to_cube(1000);
  memory[T + 4] = int_to_cube(1);  // trit 21 is 0
  memory[T + 5] = int_to_cube(1000);
  struct Case {
    int64_t base, idx, field, want;
  };
  // Entry idx takes cells base + 2 * idx and the one after it. Field 3 is the second cell times
  // trit 21: -1 * 1000 for entry 1 and 0 * 1000 for entry 2. Unknown fields, a negative idx or
  // base, and a pair running past the end give 0.
  const Case cases[] = {
      {T, 1, 0, 5},
      {T, 1, 1, -4},
      {T, 1, 2, -1},
      {T, 1, 3, -1000},
      {T, 2, 3, 0},
      {T, 1, 4, 0},
      {T, 1, -1, 0},
      {T + 4, -1, 0, 0},
      {MEM_MAX - 1, 0, 0, 0},  // the second cell would be
                               // MEM_MAX
      {-2, 1, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::vector<int64_t>{c.want}, run_on(Op::COEF_FIELD, {c.base, c.idx, c.field}))
        << c.base << " " << c.idx << " " << c.field;
}

}  // namespace
