/*
 * Drives the MPS opcodes, which share one global state, and checks their pushed results and the
 * cells they write. MPS_INIT or MPS_LOAD builds the state, MPS_GATE changes it, and MPS_CANON has
 * to run before MPS_SAMPLE writes any bits once a load or a two-site gate has ended the canonical
 * form. MPS_SAMPLE pushes 0 whether or not it wrote, so the tests fill the output cells with -5
 * first and look for what remains.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "kernels/mps.h"
#include "kernels/qrand.h"
#include "tests/unit/isa/op_fixture.h"
#include "tests/unit/kernels/test_statevec_limits.h"

namespace {

using op_fixture::int_at;
using op_fixture::run_on;
using V = std::vector<int64_t>;

constexpr int64_t LIST = 20000, OUT = 30000;

int64_t run1(Op op, std::initializer_list<int64_t> operands) { return run_on(op, operands).at(0); }

void write_cells(int64_t at, std::initializer_list<int64_t> values) {
  for (int64_t v : values) cell_write(at++, int_to_cube(v));
}
std::vector<int64_t> cells(int64_t at, int64_t n) {
  std::vector<int64_t> out;
  for (int64_t i = 0; i < n; ++i) out.push_back(int_at(at + i));
  return out;
}

class MpsOps : public ::testing::Test {
 protected:
  void SetUp() override {
    op_fixture::reset_machine();
    // A fixed seed and a zeroed generator state give every test the same start.
    setenv("ZORVIK_QSEED", "31", 1);
    sv_rng_s = 0;
  }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  static void gate(int64_t g, int64_t q) { ASSERT_EQ(run1(Op::MPS_GATE, {g, q}), 0); }
  // Samples into OUT (cleared to -5 first) and returns the cells.
  static V sample(int64_t n) {
    for (int64_t i = 0; i < n; ++i) cell_write(OUT + i, int_to_cube(-5));
    EXPECT_EQ(run1(Op::MPS_SAMPLE, {OUT}), 0);
    return cells(OUT, n);
  }
};

TEST_F(MpsOps, InitClampsAndGivesTheProductState) {
  // Sites are held to 1 to 1024 and the bond cap to 2 to 128: {-4, 500} becomes 1 site with cap
  // 128.
  struct Case {
    int64_t n, chi, sites, cap;
  } cases[] = {{3, 2, 3, 2}, {0, 1, 1, 2}, {-4, 500, 1, 128}, {2000, 64, 1024, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(run_on(Op::MPS_INIT, {c.n, c.chi}), V{0});
    EXPECT_EQ(mps_n, c.sites);
    EXPECT_EQ(mps_cmax, c.cap);
    EXPECT_EQ(run1(Op::MPS_BOND, {0}), 1);
    EXPECT_EQ(run1(Op::MPS_CANON, {0}), 0);
    EXPECT_EQ(sample(c.sites < 4 ? c.sites : 4), V(c.sites < 4 ? c.sites : 4, 0));
  }
}

TEST_F(MpsOps, BellPairNeedsTheCanonicalSweepToSample) {
  run_on(Op::MPS_INIT, {2, 8});
  gate(0, 0);
  gate(8, 0);
  EXPECT_EQ(run1(Op::MPS_BOND, {0}), 2);
  EXPECT_EQ(sample(2), V(2, -5));  // not canonical: nothing written
  EXPECT_EQ(run1(Op::MPS_CANON, {0}), 0);
  // Both outcomes must turn up. A fair pair would give 20 equal shots about once in 500,000 runs.
  int ones = 0;
  for (int shot = 0; shot < 20; ++shot) {
    const V bits = sample(2);
    ASSERT_TRUE(bits == V({0, 0}) || bits == V({1, 1}));
    ones += static_cast<int>(bits[0]);
  }
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, 20);
  gate(10, 0);  // a two-site gate ends the canonical form
  EXPECT_EQ(sample(2), V(2, -5));
}

TEST_F(MpsOps, InvalidGatesAndSitesDoNothing) {
  run_on(Op::MPS_INIT, {3, 8});
  gate(1, 2);  // X on the last site: |001> read as sites 0, 1, 2
  run1(Op::MPS_CANON, {0});
  const V want = {0, 0, 1};
  for (auto [g, q] : {std::pair<int64_t, int64_t>{9, 2}, {8, -1}, {0, 3}, {12, 0}, {-1, 0}}) {
    gate(g, q);
    // Bits instead of -5 also show that a rejected gate keeps the canonical form. Gate 9 fails on
    // site 2 because no site follows it.
    EXPECT_EQ(sample(3), want) << "gate " << g << " on " << q;
    EXPECT_EQ(run1(Op::MPS_BOND, {0}), 1);
  }
}

TEST_F(MpsOps, WithoutAStateEveryOpcodeReportsNothing) {
  double* saved = mps_re;
  // Hides the state instead of freeing it. The checks below are EXPECTs, so a failed one still
  // reaches the line that puts the pointer back.
  mps_re = nullptr;
  EXPECT_EQ(run1(Op::MPS_GATE, {8, 0}), 0);
  EXPECT_EQ(run1(Op::MPS_BOND, {0}), 0);
  EXPECT_EQ(run1(Op::MPS_CANON, {0}), 0);
  write_cells(OUT, {-5});
  EXPECT_EQ(run1(Op::MPS_SAMPLE, {OUT}), 0);
  EXPECT_EQ(int_at(OUT), -5);
  mps_re = saved;
}

TEST_F(MpsOps, LoadBuildsTheListedStates) {
  // The result is the number of entries loaded. One site gives 0 although index 0 would fit, so
  // that site count is refused as a whole, as 25 is.
  struct Case {
    std::vector<int64_t> list;
    int64_t n, chi, want;
  } cases[] = {
      {{0, 7}, 3, 8, 2},
      {{0, 7}, 25, 8, 0},
      {{0, 7}, 1, 8, 0},
      {{5}, 3, 8, 1},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.list.size(); ++i) write_cells(LIST + static_cast<int64_t>(i), {c.list[i]});
    EXPECT_EQ(run1(Op::MPS_LOAD, {LIST, static_cast<int64_t>(c.list.size()), c.n, c.chi}), c.want) << c.n;
  }
  EXPECT_EQ(run1(Op::MPS_LOAD, {0, 2, 3, 8}), 0);     // no address
  EXPECT_EQ(run1(Op::MPS_LOAD, {LIST, 0, 3, 8}), 0);  // no count
  write_cells(LIST, {0, 7});
  ASSERT_EQ(run1(Op::MPS_LOAD, {LIST, 2, 3, 8}), 2);
  EXPECT_EQ(sample(3), V(3, -5));
  run1(Op::MPS_CANON, {0});
  for (int shot = 0; shot < 10; ++shot) {
    const V bits = sample(3);
    ASSERT_TRUE(bits == V(3, 0) || bits == V(3, 1));
  }
  // Three sites allow indices 0 to 7, and all of these lie outside.
  write_cells(LIST, {-3, 8, 1000});  // nothing in range: the GHZ state stays
  EXPECT_EQ(run1(Op::MPS_LOAD, {LIST, 3, 3, 8}), 0);
  EXPECT_EQ(run1(Op::MPS_BOND, {0}), 2);
  EXPECT_EQ(mps_canon_flag, 1);
}

TEST_F(MpsOps, TruncationAtTheCapIsReported) {
  // Six sites need a bond of at most 2^3 = 8, at the middle cut, so a cap of 16 never truncates
  // while 2 must.
  struct Case {
    int64_t chi;
    bool truncated;
  } cases[] = {{2, true}, {16, false}};
  for (const Case& c : cases) {
    run_on(Op::MPS_INIT, {6, c.chi});
    for (int64_t q = 0; q < 6; ++q) gate(0, q);
    for (int layer = 0; layer < 3; ++layer)
      for (int64_t q = 0; q < 5; ++q) {
        gate(6, q);
        // Alternates gates 8 and 9 along the chain and swaps them from layer to layer; q stops at
        // 4 so that a right neighbour exists.
        gate(8 + (q + layer) % 2, q);
        gate(0, q + 1);
      }
    EXPECT_EQ(run1(Op::MPS_BOND, {0}) <= c.chi, true);
    EXPECT_EQ(run1(Op::MPS_BOND, {1}) > 0, c.truncated) << "cap " << c.chi;
    EXPECT_EQ(run1(Op::MPS_CANON, {0}) > 0, c.truncated) << "cap " << c.chi;
  }
}

// Run in a child: with 64 MiB of address space to spare, 1,024 sites (512 MiB) cannot be had.
int init_beyond_address_space() {
  limit_address_space(rlim_t{64} << 20);
  // MPS_INIT pushes 0 on refusal too, so only mps_present() tells the two apart.
  bool ok = run1(Op::MPS_INIT, {1024, 8}) == 0 && !mps_present();
  return ok && run1(Op::MPS_GATE, {0, 0}) == 0 && run1(Op::MPS_BOND, {0}) == 0 ? 0 : 1;
}

TEST(MpsOpsDeathTest, RefusedAllocationReportsAndLeavesNoState) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator aborts instead of failing";
#else
  // This style starts the test binary afresh for the child, and the address-space limit ends with
  // that process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(init_beyond_address_space()), testing::ExitedWithCode(0),
              "MPS allocation refused\\): 1024 ");
#endif
}

}  // namespace
