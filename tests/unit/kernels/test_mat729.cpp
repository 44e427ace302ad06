/*
 * Lays operands into the shrunken memory as cells, calls a kernel with cell indices, and reads the
 * result cells back. The products and most determinants are compared with slow reference code
 * written here, the rest with values worked out by hand. The fixture refills the cells from 20000
 * up before each test, so a cell that still reads FILL was not written, and one that changed past
 * SMALL_MAX was hit by a stray write. The suite names are aliases of that one fixture and differ
 * only in how the tests are grouped.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kernels/mat729.h"
#include "tests/unit/kernels/cube729_fixture.h"

namespace {

// Writes the values to consecutive cells from base; the by-value parameter serves as the cursor.
void put_ints(int32_t base, std::initializer_list<int64_t> vs) {
  for (int64_t v : vs) memory[base++] = int_to_cube(v);
}

void put_matrix(int32_t base, const std::vector<int64_t>& e) {
  for (size_t i = 0; i < e.size(); ++i) memory[base + i] = int_to_cube(e[i]);
}

// ---- Products ----

using Mat729Multiply = SmallMemory;

// The four independent integer products, each lane saturated once at the end.
std::vector<Lanes> plain_product(const std::vector<Lanes>& a, const std::vector<Lanes>& b, int m, int p,
                                 int k) {
  std::vector<Lanes> r(m * p);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < p; ++j)
      for (int d = 0; d < 4; ++d) {
        // The sum is kept in 64 bits and clamped once after the inner loop, so a partial sum may
        // leave the lane range -364..364 and come back.
        int64_t s = 0;
        for (int l = 0; l < k; ++l) s += int64_t{a[i * k + l].d[d]} * b[l * p + j].d[d];
        r[i * p + j].d[d] = static_cast<int32_t>(s > 364 ? 364 : (s < -364 ? -364 : s));
      }
  return r;
}

TEST_F(Mat729Multiply, SaturatesOnlyAtTheEnd) {
  // The partial sums are 300, 600 and 300. Clamping after each step would cut 600 to 364 and end
  // at 64, so the result 300 proves a single clamp at the end.
  put_ints(20000, {300, 300, -300});
  put_ints(20010, {1, 1, 1});
  mat729_multiply(20020, 20000, 20010, 1, 1, 3);
  EXPECT_EQ(cube_to_int(memory[20020]), 300);
}

TEST_F(Mat729Multiply, LanesMultiplyIndependently) {
  memory[20000] = lanes_cube({{1, 2, 3, 4}});
  memory[20001] = lanes_cube({{5, 6, 7, 8}});
  // Each lane forms its own product, 1*5, 2*6, 3*7 and 4*8, with no carry into the next lane as
  // ordinary integer multiplication would have.
  mat729_multiply(20002, 20000, 20001, 1, 1, 1);
  EXPECT_TRUE(same_lanes(memory[20002], {{5, 12, 21, 32}})) << show(memory[20002]);
}

TEST_F(Mat729Multiply, EmptyInnerDimensionGivesZeroCubes) {
  // Clearing the type byte first makes the header check meaningful: the kernel has to write whole
  // integer cubes even when there is nothing to sum.
  for (int32_t x = 20100; x < 20106; ++x) memory[x].t[25] = 0;
  mat729_multiply(20100, 20000, 20010, 2, 3, 0);
  for (int32_t x = 20100; x < 20106; ++x) {
    EXPECT_TRUE(same_lanes(memory[x], {{0, 0, 0, 0}})) << x;
    EXPECT_TRUE(int_header(memory[x])) << x;
  }
  // The 2 x 3 result covers cells 20100 to 20105, so this is the first cell behind it.
  EXPECT_EQ(cube_to_int(memory[20106]), FILL);
}

TEST_F(Mat729Multiply, AgreesWithPlainProductOnRandomMatrices) {
  std::mt19937 rng(827);
  std::uniform_int_distribution<int32_t> small(-30, 30), full(-364, 364);
  for (int round = 0; round < 60; ++round) {
    // The result is m x p and k is the inner dimension. With sizes up to 6 a matrix takes at most
    // 36 cells, so the blocks at 20000, 21000 and 22000 can't overlap.
    int m = 1 + rng() % 6, p = 1 + rng() % 6, k = 1 + rng() % 6;
    auto& dist = round % 2 ? full : small;  // small lanes mostly stay in range, full ones saturate
    std::vector<Lanes> a(m * k), b(k * p);
    for (auto& x : a)
      for (int32_t& d : x.d) d = dist(rng);
    for (auto& x : b)
      for (int32_t& d : x.d) d = dist(rng);
    for (int i = 0; i < m * k; ++i) memory[20000 + i] = lanes_cube(a[i]);
    for (int i = 0; i < k * p; ++i) memory[21000 + i] = lanes_cube(b[i]);
    mat729_multiply(22000, 20000, 21000, m, p, k);
    std::vector<Lanes> want = plain_product(a, b, m, p, k);
    for (int i = 0; i < m * p; ++i)
      ASSERT_TRUE(same_lanes(memory[22000 + i], want[i])) << round << " element " << i;
  }
}

TEST_F(Mat729Multiply, OverlapReadsEarlierResults) {
  // dst = a: element (0, 0) overwrites a(0, 0) before element (0, 1) reads it.
  put_ints(20000, {2});     // a is 1 x 1
  put_ints(20010, {5, 7});  // b is 1 x 2
  mat729_multiply(20000, 20000, 20010, 1, 2, 1);
  EXPECT_EQ(cube_to_int(memory[20000]), 10);
  EXPECT_EQ(cube_to_int(memory[20001]), 70);  // a(0, 0) is now 10
}

TEST_F(Mat729Multiply, StopsAtTheEndOfMemory) {
  put_ints(20001, {1, 1, 1});
  // 4 x 3 result of ones; rows start at MAX-5, MAX-2, MAX+1: the second row is cut short and
  // the third is never written.
  for (int i = 0; i < 4; ++i) memory[20010 + i] = int_to_cube(1);
  mat729_multiply(SMALL_MAX - 5, 20010, 20001, 4, 3, 1);
  for (int32_t x = SMALL_MAX - 5; x < SMALL_MAX; ++x) EXPECT_EQ(cube_to_int(memory[x]), 1) << x;
  // The fourth row would span MAX+4 to MAX+6, so eight cells cover everything an unchecked write
  // could reach.
  for (int32_t x = SMALL_MAX; x < SMALL_MAX + 8; ++x) EXPECT_EQ(cube_to_int(memory[x]), FILL) << x;
}

TEST_F(Mat729Multiply, NegativeDestinationCellsAreSkipped) {
  put_ints(20000, {2, 3});
  put_ints(20010, {1});
  // 2 x 1 result from cell -1: only cell 0's element is written.
  Cube slot0 = memory[0];
  // Element 0, 2*1, belongs to cell -1 and is dropped; element 1, 3*1, lands in cell 0. A negative
  // start therefore skips single elements and doesn't cancel the call.
  mat729_multiply(-1, 20000, 20010, 2, 1, 1);
  EXPECT_EQ(cube_to_int(memory[0]), 3);
  // Cell 0 lies below the range the fixture fills, so the test puts it back itself.
  memory[0] = slot0;
}

// ---- Transposition ----

using Mat729Transpose = SmallMemory;

TEST_F(Mat729Transpose, CopiesWholeCells) {
  put_ints(20000, {1, 2, 3, 4, 5, 6});
  memory[20001].t[25] = 0;  // a character cell stays one
  mat729_transpose(20010, 20000, 2, 3);
  int64_t want[] = {1, 4, 2, 5, 3, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cube_to_int(memory[20010 + i]), want[i]) << i;
  // The source cell at row 0, column 1 goes to row 1, column 0 of the 3 x 2 result, which is
  // offset 2; its cleared type byte must travel with it.
  EXPECT_EQ(memory[20012].t[25], 0);
  EXPECT_EQ(memory[20010].t[25], 1);
}

TEST_F(Mat729Transpose, InPlaceCopiesTheUpperTriangleDown) {
  put_ints(20000, {1, 2, 3, 4});
  // The source is walked row by row: the 2 at offset 1 is copied to offset 2 before offset 2 is
  // read, so the 3 is lost and 2 comes back to offset 1. Walking by columns would give 1, 3, 3, 4
  // instead.
  mat729_transpose(20000, 20000, 2, 2);
  int64_t want[] = {1, 2, 2, 4};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cube_to_int(memory[20000 + i]), want[i]) << i;
}

TEST_F(Mat729Transpose, SkipsDestinationsPastTheEnd) {
  put_ints(20000, {1, 2, 3, 4, 5, 6});  // 3 x 2 source; destination 2 x 3 from MAX - 4
  // The full result is 1, 3, 5, 2, 4, 6; only the first four elements fit below SMALL_MAX, and the
  // 4 and 6 are dropped.
  mat729_transpose(SMALL_MAX - 4, 20000, 3, 2);
  int64_t want[] = {1, 3, 5, 2};  // dst + 4 and dst + 5 lie past the end
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cube_to_int(memory[SMALL_MAX - 4 + i]), want[i]) << i;
  EXPECT_EQ(cube_to_int(memory[SMALL_MAX]), FILL);
  EXPECT_EQ(cube_to_int(memory[SMALL_MAX + 1]), FILL);
}

TEST_F(Mat729Transpose, EmptyShapesDoNothing) {
  put_ints(20000, {1, 2});
  for (auto rc : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-1, 2}}) {
    mat729_transpose(20010, 20000, rc.first, rc.second);
    EXPECT_EQ(cube_to_int(memory[20010]), FILL);
  }
}

// ---- Determinant ----

// The reference: the expansion along the first row, in wrapping 64-bit arithmetic.
uint64_t cofactor_det(const std::vector<uint64_t>& e, int n) {
  // The recursion ends here, so n must be at least 1; callers don't pass 0.
  if (n == 1) return e[0];
  uint64_t sum = 0;
  for (int c = 0; c < n; ++c) {
    // The minor drops row 0 and column c and stays row-major, so the recursive call can index it
    // with n - 1.
    std::vector<uint64_t> minor;
    for (int r = 1; r < n; ++r)
      for (int k = 0; k < n; ++k)
        if (k != c) minor.push_back(e[r * n + k]);
    uint64_t term = e[c] * cofactor_det(minor, n - 1);
    // Unsigned arithmetic makes the alternating sum wrap modulo 2^64, where signed overflow would
    // be undefined.
    sum = c % 2 ? sum - term : sum + term;
  }
  return sum;
}

using Mat729Determinant = SmallMemory;

// Orders of zero or less give 0 even though the first cell holds 5. The 2 x 2 cases can be checked
// by hand: 2*5 - 3*4 = -2 and 3*5 - 1*2 = 13.
TEST_F(Mat729Determinant, KnownMatrices) {
  struct Case {
    int n;
    std::vector<int64_t> e;
    int64_t want;
  } cases[] = {
      {0, {5}, 0},
      {-2, {5}, 0},
      {1, {-9}, -9},
      {2, {2, 3, 4, 5}, -2},
      {2, {3, 1, 2, 5}, 13},
      {3, {2, 0, 1, 1, 3, 2, 1, 1, 2}, 6},
      {4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1},
      {5, {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, 1},
      {4, {1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2}, 72},
      {4, {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 5, 5, 5}, 0},  // two proportional rows
      {5, {2, -1, 0, 3, 1, 1, 4, 2, -2, 0, 0, 3, -1, 1, 5, 2, 2, 1, 0, -3, -1, 0, 4, 2, 2}, -560},
  };
  for (auto& c : cases) {
    put_matrix(20000, c.e);
    EXPECT_EQ(mat729_determinant(20000, c.n), c.want) << c.n;
  }
}

TEST_F(Mat729Determinant, AgreesWithCofactorExpansion) {
  std::mt19937_64 rng(829);
  std::uniform_int_distribution<int64_t> small(-9, 9), full(-CUBE_INT_MAX, CUBE_INT_MAX);
  for (int n = 1; n <= 7; ++n)
    for (int round = 0; round < 12; ++round) {
      auto& dist = round % 2 ? full : small;  // full-range entries wrap 64 bits at once
      std::vector<int64_t> e(n * n);
      std::vector<uint64_t> u(n * n);
      // Each entry is stored twice, signed for the cells and unsigned for the reference.
      // Converting the wrapped reference back to signed makes the two results comparable bit for
      // bit.
      for (int i = 0; i < n * n; ++i) u[i] = static_cast<uint64_t>(e[i] = dist(rng));
      put_matrix(20000, e);
      ASSERT_EQ(mat729_determinant(20000, n), static_cast<int64_t>(cofactor_det(u, n))) << n << " " << round;
    }
}

TEST_F(Mat729Determinant, LargeOrdersStayFastAndExact) {
  // L U with L unit lower triangular and U upper triangular has det = the product of U's
  // diagonal; large diagonal entries make that product wrap.
  std::mt19937_64 rng(13);
  for (int n : {13, 40, 120}) {
    std::vector<int64_t> l(n * n, 0), u(n * n, 0), e(n * n, 0);
    uint64_t want = 1;
    for (int i = 0; i < n; ++i) {
      l[i * n + i] = 1;
      for (int j = 0; j < i; ++j) l[i * n + j] = static_cast<int64_t>(rng() % 5) - 2;
      u[i * n + i] = static_cast<int64_t>(rng() % 2000) - 1000;
      // One zero on the diagonal would make the whole determinant 0 and hide errors in the other
      // factors.
      if (u[i * n + i] == 0) u[i * n + i] = 1;
      for (int j = i + 1; j < n; ++j) u[i * n + j] = static_cast<int64_t>(rng() % 5) - 2;
      want *= static_cast<uint64_t>(u[i * n + i]);
    }
    // Off-diagonal factors are at most 2 and diagonal ones at most 1000 in size, so the entries of
    // the product stay in the low thousands. Only the determinant wraps.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) e[i * n + j] += l[i * n + k] * u[k * n + j];
    // Order 120 takes 14400 cells, 1000 to 15399, which leaves the upper part of the shrunken
    // memory free.
    put_matrix(1000, e);  // clear of the scratch cells below SMALL_MAX
    EXPECT_EQ(mat729_determinant(1000, n), static_cast<int64_t>(want)) << n;
  }
}

TEST_F(Mat729Determinant, LeavesTheLastMinorInScratchAndTheMatrixAlone) {
  std::vector<int64_t> e(16);
  for (int i = 0; i < 16; ++i) e[i] = 100 + i;
  put_matrix(20000, e);
  memory[20004].t[25] = 0;  // whole cells are copied, header included
  mat729_determinant(20000, 4);
  // For order 4 the scratch area starts 16 cells below the end. The last minor, without row 0 and
  // column 3, is packed there as 3 x 3, so it fills nine cells and the tenth keeps FILL.
  int32_t s = SMALL_MAX - 16;
  for (int r = 1; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_TRUE(same_cube(memory[s + (r - 1) * 3 + c], memory[20000 + r * 4 + c])) << r << "," << c;
  EXPECT_EQ(memory[s].t[25], 0);
  EXPECT_EQ(cube_to_int(memory[s + 9]), FILL);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(cube_to_int(memory[20000 + i]), 100 + i);
}

TEST_F(Mat729Determinant, MatrixInsideTheScratchCellsStillGivesItsDeterminant) {
  std::vector<int64_t> e = {1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2};
  // The matrix occupies exactly the 16 cells that order 4 uses as scratch, so its entries must be
  // read before the minor is written over them.
  put_matrix(SMALL_MAX - 16, e);
  EXPECT_EQ(mat729_determinant(SMALL_MAX - 16, 4), 72);
}

TEST_F(Mat729Determinant, OrderAboveTheLimitGivesZero) { EXPECT_EQ(mat729_determinant(0, DET_N_MAX + 1), 0); }

// ---- Batch operations ----

using Vec729Batch = SmallMemory;

TEST_F(Vec729Batch, OperationTable) {
  Cube hdr001 = lanes_cube({{5, -6, 7, 0}});
  hdr001.t[25] = 0;
  // Op 0 scales, 1 negates, 2 shifts lanes upward, 3 takes absolute values, and the other codes
  // tried copy. Negating and copying keep a cleared type byte, while scaling and shifting set it
  // to 1, even for a shift by 0. Scaling by 100 clamps each lane: 5 gives 500, stored as 364.
  struct Case {
    const char* what;
    Cube src;
    int32_t op, k;
    Lanes want;
    int8_t type;  // byte 25 of the result
  } cases[] = {
      {"shift 1", lanes_cube({{5, 6, 7, 8}}), 2, 1, {{0, 5, 6, 7}}, 1},
      {"shift 3", lanes_cube({{5, 6, 7, 8}}), 2, 3, {{0, 0, 0, 5}}, 1},
      {"shift 4", lanes_cube({{5, 6, 7, 8}}), 2, 4, {{0, 0, 0, 0}}, 1},
      {"shift 0 resets the header", hdr001, 2, 0, {{5, -6, 7, 0}}, 1},
      {"shift below zero", lanes_cube({{5, 6, 7, 8}}), 2, -1, {{0, 0, 0, 0}}, 1},
      {"shift lowest", lanes_cube({{5, 6, 7, 8}}), 2, INT32_MIN, {{0, 0, 0, 0}}, 1},
      {"negate keeps the header", hdr001, 1, 0, {{-5, 6, -7, 0}}, 0},
      {"abs", lanes_cube({{-5, 6, -364, 0}}), 3, 0, {{5, 6, 364, 0}}, 1},
      {"scale", hdr001, 0, 100, {{364, -364, 364, 0}}, 1},
      {"op 7 copies", hdr001, 7, 2, {{5, -6, 7, 0}}, 0},
      {"op -1 copies", hdr001, -1, 2, {{5, -6, 7, 0}}, 0},
  };
  for (auto& c : cases) {
    memory[20000] = c.src;
    vec729_batch_op(20001, 20000, 1, c.op, c.k);
    EXPECT_TRUE(same_lanes(memory[20001], c.want)) << c.what << ": " << show(memory[20001]);
    EXPECT_EQ(memory[20001].t[25], c.type) << c.what;
    EXPECT_EQ(memory[20001].t[24], 0) << c.what;
    EXPECT_EQ(memory[20001].t[26], 1) << c.what;
  }
}

TEST_F(Vec729Batch, ShiftIsMultiplicationByPowersOf729) {
  // The lanes act as base-729 digits with the lowest first: -123456 is -255 - 169*729. The upper
  // lanes are empty, so the shift drops nothing and the value is multiplied exactly.
  Cube src = int_to_cube(-123456);
  memory[20000] = src;
  vec729_batch_op(20001, 20000, 1, 2, 1);
  EXPECT_EQ(cube_to_int(memory[20001]), -123456LL * 729);
}

TEST_F(Vec729Batch, InPlaceOverlapAndEnd) {
  put_ints(20000, {1, 2, 3});
  vec729_batch_op(20001, 20000, 3, 0, 2);  // each element reads the one just written
  EXPECT_EQ(cube_to_int(memory[20001]), 2);
  EXPECT_EQ(cube_to_int(memory[20002]), 4);
  EXPECT_EQ(cube_to_int(memory[20003]), 8);
  put_ints(20010, {1, 2, 3, 4});
  // Only two of the four copied cells fit below SMALL_MAX, so the second source value is the last
  // one written.
  vec729_batch_op(SMALL_MAX - 2, 20010, 4, 8, 0);
  EXPECT_EQ(cube_to_int(memory[SMALL_MAX - 1]), 2);
  EXPECT_EQ(cube_to_int(memory[SMALL_MAX]), FILL);
  vec729_batch_op(20020, 20010, 0, 8, 0);
  EXPECT_EQ(cube_to_int(memory[20020]), FILL);
}

}  // namespace
