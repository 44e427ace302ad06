/*
 * Checks the state-vector kernels through the global arrays sv_re and sv_im, which sv_reset sizes
 * and sets to the zero state. Small cases compare amplitudes with worked values. Larger ones load
 * random amplitudes, run a gate, restore the start and repeat the work in a simpler way, expecting
 * identical bytes. That second run uses the same workers one index at a time, or inline over the
 * whole vector, so it checks how ranges are split rather than what a gate means. The last tests
 * cover the thread pool, including its behaviour when threads cannot be created.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/statevec.h"
#include "tests/unit/kernels/test_statevec_limits.h"

namespace {

// The double nearest 1/sqrt(2). Expected amplitudes are compared exactly, so this has to be the
// same double the kernels multiply by.
constexpr double C = 0.7071067811865476;

struct Amp {
  double re, im;
};

// ASSERT_TRUE returns from this helper only, so a failed reset is recorded but the calling test
// carries on.
void init(int n) { ASSERT_TRUE(sv_reset(n)); }

// Writes straight into the global arrays, so init must already have made room for a.size()
// amplitudes.
void set_amps(const std::vector<Amp>& a) {
  for (size_t k = 0; k < a.size(); ++k) {
    sv_re[k] = a[k].re;
    sv_im[k] = a[k].im;
  }
}

// Compares without tolerance, though 0.0 and -0.0 count as equal here, unlike in Snapshot. A wrong
// size stops the check before any amplitude is read.
void expect_amps(const std::vector<Amp>& want) {
  ASSERT_EQ(sv_dim, static_cast<int64_t>(want.size()));
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(sv_re[k], want[k].re) << "re of amplitude " << k;
    EXPECT_EQ(sv_im[k], want[k].im) << "im of amplitude " << k;
  }
}

// Turns qubit numbers into bit masks, with a missing second qubit becoming mask 0. The matrix
// pointer is null, so this helper is not for SV_MATRIX.
void gate(int32_t kind, int q, int q2 = -1) {
  SvGateJob jobs[SV_JOBS];
  sv_run_gjobs(jobs, kind, uint64_t{1} << q, q2 < 0 ? 0 : uint64_t{1} << q2, nullptr);
}

// The amplitudes are not normalised, which is fine because the gates are linear. The same seed and
// size reproduce the same contents.
void fill_random(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  for (int64_t k = 0; k < sv_dim; ++k) {
    sv_re[k] = d(rng);
    sv_im[k] = d(rng);
  }
}

struct Snapshot {
  std::vector<double> re, im;
  static Snapshot take() { return {{sv_re, sv_re + sv_dim}, {sv_im, sv_im + sv_dim}}; }
  // The vector must still have the size it had at take(), because the copy length comes from the
  // snapshot.
  void restore() const {
    memcpy(sv_re, re.data(), re.size() * sizeof(double));
    memcpy(sv_im, im.data(), im.size() * sizeof(double));
  }
  // Compares bytes, so a flipped sign on a zero or a last-bit rounding difference counts as a
  // mismatch.
  bool operator==(const Snapshot& o) const {
    return re.size() == o.re.size() && !memcmp(re.data(), o.re.data(), re.size() * sizeof(double)) &&
           !memcmp(im.data(), o.im.data(), im.size() * sizeof(double));
  }
};

// One gate on one pair of a one-qubit register, against the gate's definition.
struct PairCase {
  int32_t kind;
  Amp in0, in1, out0, out1;
};

TEST(StateVector, SingleQubitGatesOnOnePair) {
  // Y sends (a, b) to (-ib, ia): with a = 1 + 2i and b = 3 + 4i that is 4 - 3i and -2 + i. T
  // multiplies the second amplitude by C + Ci, so i becomes -C + Ci.
  const PairCase cases[] = {
      {SV_H, {1, 0}, {0, 0}, {C, 0}, {C, 0}},    {SV_H, {0, 0}, {1, 0}, {C, 0}, {-C, 0}},
      {SV_H, {0, 1}, {0, 0}, {0, C}, {0, C}},    {SV_X, {1, 2}, {3, 4}, {3, 4}, {1, 2}},
      {SV_Y, {1, 0}, {0, 0}, {0, 0}, {0, 1}},   // Y|0> = i|1>
      {SV_Y, {0, 0}, {1, 0}, {0, -1}, {0, 0}},  // Y|1> = -i|0>
      {SV_Y, {1, 2}, {3, 4}, {4, -3}, {-2, 1}},  {SV_Z, {1, 2}, {3, 4}, {1, 2}, {-3, -4}},
      {SV_S, {1, 2}, {3, 4}, {1, 2}, {-4, 3}},    // i(3 + 4i)
      {SV_SDG, {1, 2}, {3, 4}, {1, 2}, {4, -3}},  // -i(3 + 4i)
      {SV_T, {5, 6}, {1, 0}, {5, 6}, {C, C}},    {SV_T, {0, 0}, {0, 1}, {0, 0}, {-C, C}},
      {SV_TDG, {0, 0}, {1, 0}, {0, 0}, {C, -C}}, {SV_TDG, {0, 0}, {0, 1}, {0, 0}, {C, C}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "gate " << c.kind << " on (" << c.in0.re << "," << c.in0.im << "; "
                                    << c.in1.re << "," << c.in1.im << ")");
    init(1);
    set_amps({c.in0, c.in1});
    gate(c.kind, 0);
    expect_amps({c.out0, c.out1});
  }
}

TEST(StateVector, GateActsOnItsOwnQubit) {
  init(3);
  // Qubit q is bit q of the index. X on qubit 1 moves the amplitude from index 0 to 2, and H on
  // qubit 2 then spreads it over 2 and 2 + 4 = 6.
  gate(SV_X, 1);
  expect_amps({{0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
  gate(SV_H, 2);
  expect_amps({{0, 0}, {0, 0}, {C, 0}, {0, 0}, {0, 0}, {0, 0}, {C, 0}, {0, 0}});
}

TEST(StateVector, HadamardTwiceIsNotExactlyIdentity) {
  init(1);
  gate(SV_H, 0);
  gate(SV_H, 0);
  // C * C rounds to 0.5000000000000001, and two of those add up to the value below. Pinning it
  // shows that the kernel does not fuse or renormalise gates on its own.
  expect_amps({{1.0000000000000002, 0}, {0, 0}});
}

TEST(StateVector, TwoQubitGatesPermuteOrNegate) {
  // All eight numbers differ, so a wrong swap or a mix-up of real and imaginary parts is visible.
  const std::vector<Amp> start = {{1, 5}, {2, 6}, {3, 7}, {4, 8}};
  struct Case {
    int32_t kind;
    int q, q2;
    std::vector<Amp> out;
  } cases[] = {
      {SV_CNOT, 0, 1, {{1, 5}, {4, 8}, {3, 7}, {2, 6}}},  // control bit 0: 1 <-> 3
      {SV_CNOT, 1, 0, {{1, 5}, {2, 6}, {4, 8}, {3, 7}}},  // control bit 1: 2 <-> 3
      {SV_CZ, 0, 1, {{1, 5}, {2, 6}, {3, 7}, {-4, -8}}},
      {SV_CZ, 1, 0, {{1, 5}, {2, 6}, {3, 7}, {-4, -8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " on " << c.q << ", " << c.q2);
    init(2);
    set_amps(start);
    gate(c.kind, c.q, c.q2);
    expect_amps(c.out);
  }
}

TEST(StateVector, BellAndGhzStates) {
  init(2);
  gate(SV_H, 0);
  gate(SV_CNOT, 0, 1);
  expect_amps({{C, 0}, {0, 0}, {0, 0}, {C, 0}});

  init(3);
  gate(SV_H, 0);
  gate(SV_CNOT, 0, 1);
  // The second amplitude travels 1 -> 3 -> 7: each CNOT finds its control bit set and flips the
  // next bit.
  gate(SV_CNOT, 1, 2);
  expect_amps({{C, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {C, 0}});
}

TEST(StateVector, WorkerIgnoresCodesItDoesNotKnow) {
  init(3);
  fill_random(1);
  Snapshot before = Snapshot::take();
  for (int32_t kind : {8, 9, -2, 100}) {
    // The job is filled by hand and passed straight to the worker: index range, two qubit masks,
    // gate code and matrix.
    SvGateJob j{0, sv_dim, 2, 0, kind, {}};
    sv_worker(&j);
    EXPECT_TRUE(Snapshot::take() == before) << kind;
  }
}

TEST(StateVector, SecondWorkerTreatsEveryOtherCodeAsCz) {
  init(3);
  fill_random(2);
  Snapshot start = Snapshot::take();
  SvGateJob cz{0, sv_dim, 1, 4, SV_CZ, {}};
  sv_worker2(&cz);
  Snapshot want = Snapshot::take();
  for (int32_t kind : {-1, 0, 7, 42}) {
    // Every code starts from the same amplitudes, as the previous run has already negated some of
    // them.
    start.restore();
    SvGateJob j{0, sv_dim, 4, 1, kind, {}};  // CZ is symmetric in its qubits
    sv_worker2(&j);
    EXPECT_TRUE(Snapshot::take() == want) << kind;
  }
}

// The workers walk any range a block at a time; the reference applies the gate one index
// (one pair, for single-qubit gates) at a time through ranges of length 1.
TEST(StateVector, WorkersOnArbitraryRangesMatchOneIndexAtATime) {
  const int n = 5;
  init(n);
  // Covers the full vector, single indices, ranges that start or end off a block boundary, and an
  // empty one.
  const int64_t ranges[][2] = {{0, 32}, {0, 1}, {3, 11}, {5, 6}, {7, 29}, {16, 32}, {1, 31}, {9, 9}};
  for (int32_t kind = SV_MATRIX; kind <= SV_CZ; ++kind)
    for (int q = 0; q < n; ++q)
      for (int q2 = 0; q2 < n; ++q2) {
        bool two = kind >= SV_CNOT;
        // Two-qubit gates need distinct qubits. Single-qubit gates run once, at q2 = 0, instead of
        // repeating for every q2.
        if (two ? q2 == q : q2 != 0) continue;  // single-qubit gates ignore q2
        SvWorker w = two ? sv_worker2 : sv_worker;
        uint64_t ma = uint64_t{1} << q, mb = two ? uint64_t{1} << q2 : 0;
        for (const auto& r : ranges) {
          SCOPED_TRACE(testing::Message() << "kind " << kind << " q " << q << " q2 " << q2 << " [" << r[0]
                                          << ", " << r[1] << ")");
          fill_random(static_cast<uint64_t>(kind * 1000 + q * 100 + q2 * 10 + r[0]));
          Snapshot start = Snapshot::take();
          // The eight matrix values are distinct and not unitary, so swapping any two entries
          // would change the result.
          SvGateJob job{r[0], r[1], ma, mb, kind, {0.1, 0.2, -0.3, 0.4, 0.5, -0.6, 0.7, 0.8}};
          w(&job);
          Snapshot fast = Snapshot::take();
          start.restore();
          // Each step is a copy of the same job narrowed to [k, k + 1), run from the restored
          // start.
          for (int64_t k = r[0]; k < r[1]; ++k) {
            SvGateJob one = job;
            one.start = k;
            one.end = k + 1;
            w(&one);
          }
          EXPECT_TRUE(Snapshot::take() == fast);
        }
      }
}

// Pairs 2^25 amplitudes apart take the buffered path. A job over a short range touches only
// two windows of the 26-qubit vector, so the rest is never paged in.
TEST(StateVector, FarPartnersMatchOneIndexAtATime) {
  const int n = 26;
  // The windows are wider than the longest range of 1200, so a write that runs a little past the
  // end is caught as well.
  const int64_t far = int64_t{1} << 25, width = 2048;
  if (!sv_reset(n)) GTEST_SKIP() << "no room for 26 qubits";
  // Copies the amplitudes near index 0 and near their partners at 2^25. A full Snapshot would
  // touch the whole 1 GiB vector.
  auto window = [&] {
    std::vector<double> v;
    for (int64_t base : {int64_t{0}, far})
      for (int64_t k = base; k < base + width; ++k) v.insert(v.end(), {sv_re[k], sv_im[k]});
    return v;
  };
  auto fill = [&](uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int64_t base : {int64_t{0}, far})
      for (int64_t k = base; k < base + width; ++k) sv_re[k] = d(rng), sv_im[k] = d(rng);
  };
  struct Case {
    int32_t kind;
    uint64_t a, b;
  } cases[] = {{SV_H, uint64_t(far), 0},      {SV_X, uint64_t(far), 0},    {SV_T, uint64_t(far), 0},
               {SV_MATRIX, uint64_t(far), 0}, {SV_CNOT, 1, uint64_t(far)}, {SV_CNOT, 4, uint64_t(far)},
               {SV_CNOT, uint64_t(far), 1},   {SV_CZ, 1, uint64_t(far)}};
  // One range starts at 0, one begins and ends at odd indices, and one is aligned to 256.
  const int64_t ranges[][2] = {{0, 1200}, {7, 901}, {256, 512}};
  for (const Case& c : cases)
    for (const auto& r : ranges) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " masks " << c.a << ", " << c.b << " [" << r[0]
                                      << ", " << r[1] << ")");
      SvWorker w = c.kind >= SV_CNOT ? sv_worker2 : sv_worker;
      fill(static_cast<uint64_t>(c.kind * 7 + r[0]));
      std::vector<double> start = window();
      SvGateJob job{r[0], r[1], c.a, c.b, c.kind, {0.1, 0.2, -0.3, 0.4, 0.5, -0.6, 0.7, 0.8}};
      w(&job);
      std::vector<double> fast = window();
      // Refilling with the same seed puts the starting amplitudes back, and the check below
      // confirms it before the reference run.
      fill(static_cast<uint64_t>(c.kind * 7 + r[0]));
      ASSERT_EQ(window(), start);
      for (int64_t k = r[0]; k < r[1]; ++k) {
        SvGateJob one = job;
        one.start = k;
        one.end = k + 1;
        w(&one);
      }
      EXPECT_TRUE(window() == fast);
    }
  init(2);  // gives the 1 GiB back
}

TEST(StateVector, SumAndNormWorkersOnRanges) {
  init(3);
  set_amps({{-1, 0}, {0, 2}, {3, 0}, {0, 4}, {1, 1}, {2, 2}, {0, 0}, {1, 0}});
  struct Case {
    int64_t start, end;
    uint64_t a;
    double sum;
  } cases[] = {
      {0, 8, 1, 4 + 16 + 8 + 1},  // odd indices
      {0, 8, 4, 2 + 8 + 0 + 1},   // indices 4 to 7
      {2, 6, 2, 9 + 16},          // 2 and 3 only
      {5, 5, 1, 0},               // empty range
      {0, 8, 0, 0},               // no mask: nothing counted
  };
  for (const Case& c : cases) {
    // The result is preset to -1, so a worker that leaves it unwritten fails even on the empty
    // range, where 0 is expected.
    SvJob j{c.start, c.end, c.a, 0, 0.0, -1.0};
    sv_sumworker(&j);
    EXPECT_EQ(j.result, c.sum) << c.start << ".." << c.end << " mask " << c.a;
  }

  // Keeps the indices whose bit 1 is set (2, 3, 6 and 7) and scales them by 0.5, so 3 becomes 1.5.
  // The rest are cleared.
  SvJob keep_set{0, 8, 2, 1, 0.5, 0.0};
  sv_normworker(&keep_set);
  expect_amps({{0, 0}, {0, 0}, {1.5, 0}, {0, 2}, {0, 0}, {0, 0}, {0, 0}, {0.5, 0}});
  // Amplitude 0 started at -1, so multiplying it by zero would leave -0.0. The clear has to store
  // a zero instead.
  EXPECT_FALSE(std::signbit(sv_re[0])) << "cleared amplitudes are +0.0";

  // Keeping the opposite bit value clears the four amplitudes that survived the first call, and
  // the kept ones are already zero.
  SvJob wipe{0, 8, 2, 0, 0.0, 0.0};
  sv_normworker(&wipe);
  expect_amps(std::vector<Amp>(8, Amp{0, 0}));
}

TEST(StateVector, MatrixProductKeepsTheLaterGateOnTheLeft) {
  double p[8];
  memcpy(p, SV_G[SV_H], sizeof p);
  // The arguments are output, left and right. S on the left multiplies the second row of H by i,
  // while in the reverse order below it multiplies the second column. In both calls the output
  // overlaps an operand, so the product must not read entries it has already replaced.
  sv_mat_mul(p, SV_G[SV_S], p);  // H first, then S: S x H
  const double want[8] = {C, 0, C, 0, 0, C, 0, -C};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], want[i]) << i;

  double q[8];
  memcpy(q, SV_G[SV_H], sizeof q);
  sv_mat_mul(q, q, SV_G[SV_S]);  // out aliasing the left operand: H x S
  const double want_hs[8] = {C, 0, 0, C, C, 0, 0, -C};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], want_hs[i]) << i;
}

TEST(StateVector, FixedMatricesAgreeWithTheGateCodes) {
  // Entries 0, 1 and -1 multiply exactly, so these gates match the coded gates bit for bit.
  for (int32_t kind : {SV_X, SV_Y, SV_Z, SV_S, SV_SDG}) {
    init(2);
    fill_random(static_cast<uint64_t>(kind) + 7);
    Snapshot start = Snapshot::take();
    gate(kind, 1);
    Snapshot coded = Snapshot::take();
    start.restore();
    // Takes a qubit number, not the mask that the jobs carry.
    sv_apply_mat(1, SV_G[kind]);
    EXPECT_TRUE(Snapshot::take() == coded) << kind;
  }
}

TEST(StateVector, ApplyMatrixIgnoresQubitsOutOfRange) {
  init(2);
  fill_random(3);
  Snapshot before = Snapshot::take();
  // Tries a negative number, the first qubit past the end and one far beyond it.
  for (int64_t q : {int64_t{-1}, int64_t{2}, int64_t{40}}) sv_apply_mat(q, SV_G[SV_H]);
  EXPECT_TRUE(Snapshot::take() == before);
}

TEST(StateVector, ResetKeepsOrReplacesTheArrays) {
  init(4);
  fill_random(4);
  double* kept = sv_re;
  // Asking for the size already held must reuse the memory, yet still return the state to
  // amplitude 1 at index 0. A different size below must update sv_dim and sv_n too.
  init(4);
  EXPECT_EQ(sv_re, kept);
  EXPECT_EQ(sv_n, 4);
  std::vector<Amp> zero(16, Amp{0, 0});
  zero[0].re = 1;
  expect_amps(zero);
  init(2);
  EXPECT_EQ(sv_dim, 4);
  EXPECT_EQ(sv_n, 2);
  expect_amps({{1, 0}, {0, 0}, {0, 0}, {0, 0}});
}

// Run in a child: with less address space than 28 qubits need, the allocation fails.
int reset_beyond_address_space() {
  // Starts from a small vector, so the failing reset also has old arrays to drop. Exit code 2
  // means the setup failed, 1 a wrong end state and 0 the expected one.
  if (!sv_reset(3)) return 2;
  limit_address_space(rlim_t{1} << 30);  // 1 GiB to spare: 28 qubits need 4
  bool ok = sv_reset(28);
  // The requested qubit number stays in sv_n, while the zero dimension and null pointers show that
  // no vector exists.
  return !ok && sv_dim == 0 && sv_re == nullptr && sv_im == nullptr && sv_n == 28 ? 0 : 1;
}

TEST(StateVectorDeathTest, AllocationThatCannotBeHadLeavesNoVector) {
  // This style runs the test again in a fresh process, so the address-space limit never reaches
  // the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(reset_beyond_address_space()), testing::ExitedWithCode(0), "");
}

// The pool's split: eight equal ranges from 2^20 amplitudes, one inline range below.
TEST(StateVectorPool, RangesAndResults) {
  SvJob jobs[SV_JOBS];
  init(19);
  // The marker value shows that jobs which get no range have their result set to 0, so adding up
  // all the jobs stays correct.
  for (SvJob& j : jobs) j.result = 99;
  sv_run_rjobs(sv_sumworker, jobs, 1, 0, 0.0);
  EXPECT_EQ(jobs[0].start, 0);
  EXPECT_EQ(jobs[0].end, 524288);
  for (int j = 1; j < SV_JOBS; ++j) EXPECT_EQ(jobs[j].result, 0.0) << j;

  init(20);
  sv_run_rjobs(sv_zeroworker, jobs, 0, 0, 0.0);
  for (int j = 0; j < SV_JOBS; ++j) {
    EXPECT_EQ(jobs[j].start, j * 131072) << j;
    EXPECT_EQ(jobs[j].end, (j + 1) * 131072) << j;
  }
}

TEST(StateVectorPool, GateRangesShareTheWorkEvenly) {
  init(20);
  const int64_t dim = sv_dim;
  struct Case {
    int32_t kind;
    int q, q2;
  } cases[] = {{SV_H, 0, -1},    {SV_H, 16, -1},  {SV_H, 17, -1}, {SV_H, 19, -1},
               {SV_CNOT, 3, 19}, {SV_CZ, 18, 19}, {SV_CNOT, 0, 1}};
  for (const Case& c : cases) {
    SvGateJob jobs[SV_JOBS];
    uint64_t bits = (uint64_t{1} << c.q) | (c.q2 < 0 ? 0 : uint64_t{1} << c.q2);
    // Equal index ranges would be lopsided for high qubits: with qubit 19 of 20, the upper four
    // hold no index with that bit clear and so no pair to work on. The ranges have to move so that
    // each job gets an equal share of those indices.
    sv_run_gjobs(jobs, c.kind, uint64_t{1} << c.q, c.q2 < 0 ? 0 : uint64_t{1} << c.q2, nullptr);
    EXPECT_EQ(jobs[0].start, 0);
    EXPECT_EQ(jobs[SV_JOBS - 1].end, dim);
    for (int j = 0; j < SV_JOBS; ++j) {
      if (j) {
        // Each range begins where the previous one ended, so no index is skipped or handled twice.
        EXPECT_EQ(jobs[j].start, jobs[j - 1].end);
      }
      int64_t lower = 0;  // indices with every gate bit clear
      for (int64_t k = jobs[j].start; k < jobs[j].end; ++k) lower += !(static_cast<uint64_t>(k) & bits);
      // One gate bit leaves half the indices clear, and an eighth of that is dim / 16. Two gate
      // bits leave a quarter, giving dim / 32.
      EXPECT_EQ(lower, dim / (c.q2 < 0 ? 16 : 32)) << "kind " << c.kind << " q " << c.q << " job " << j;
    }
    if (c.q < 17 && c.q2 < 17) {  // masks below one eighth: the pool's equal ranges
      for (int j = 0; j < SV_JOBS; ++j) EXPECT_EQ(jobs[j].start, j * (dim / 8));
    }
  }
}

// The threaded sweeps against the same worker run inline over the whole vector.
void expect_threaded_matches_inline() {
  init(20);
  const int64_t dim = sv_dim;
  struct Case {
    int32_t kind;
    int q, q2;
  } cases[] = {{SV_H, 0, -1},    {SV_H, 1, -1},     {SV_H, 16, -1},     {SV_H, 17, -1},      {SV_H, 19, -1},
               {SV_Y, 18, -1},   {SV_T, 5, -1},     {SV_MATRIX, 2, -1}, {SV_MATRIX, 19, -1}, {SV_CNOT, 0, 19},
               {SV_CNOT, 19, 0}, {SV_CNOT, 17, 18}, {SV_CZ, 16, 17},    {SV_CZ, 0, 1}};
  const double m[8] = {0.6, 0.1, -0.2, 0.7, 0.3, -0.4, 0.5, 0.9};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " q " << c.q << " q2 " << c.q2);
    fill_random(static_cast<uint64_t>(c.q * 31 + c.kind));
    Snapshot start = Snapshot::take();
    SvGateJob jobs[SV_JOBS];
    uint64_t ma = uint64_t{1} << c.q, mb = c.q2 < 0 ? 0 : uint64_t{1} << c.q2;
    sv_run_gjobs(jobs, c.kind, ma, mb, m);
    Snapshot threaded = Snapshot::take();
    start.restore();
    // One job spans the whole vector on the calling thread, with the same masks and matrix as the
    // split run.
    SvGateJob whole{0, dim, ma, mb, c.kind, {}};
    memcpy(whole.m, m, sizeof m);
    (c.kind >= SV_CNOT ? sv_worker2 : sv_worker)(&whole);
    EXPECT_TRUE(Snapshot::take() == threaded);
  }

  // Sums keep the eight-way split: each partial sum is the inline sum over its range.
  fill_random(99);
  SvJob jobs[SV_JOBS];
  // Rounding depends on the order of addition, so exact equality holds only if the ranges match.
  // With mask 2^19 the first four ranges have no counted index and sum to 0.
  sv_run_rjobs(sv_sumworker, jobs, uint64_t{1} << 19, 0, 0.0);
  for (int j = 0; j < SV_JOBS; ++j) {
    SvJob one{j * (dim / 8), (j + 1) * (dim / 8), uint64_t{1} << 19, 0, 0.0, 0.0};
    sv_sumworker(&one);
    EXPECT_EQ(jobs[j].result, one.result) << j;
  }
}

TEST(StateVectorPool, ThreadedSweepsMatchInline) { expect_threaded_matches_inline(); }

// With a default stack no mapping can hold, every thread creation fails and each job runs
// on the calling thread instead.
TEST(StateVectorPool, FailedThreadCreationRunsJobsInline) {
  pthread_attr_t saved, huge;
  // These checks come before the process-wide default changes, so stopping here leaves nothing to
  // undo.
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_init(&huge);
  // 2^50 bytes is more than a process can map with the usual 47-bit user address range on x86-64.
  ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t{1} << 50), 0);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  // Confirms that creation really fails under this default. If a thread does start, it is joined
  // so that it does not linger.
  pthread_t probe;
  bool creation_fails = pthread_create(
                            &probe, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0;
  if (!creation_fails) pthread_join(probe, nullptr);
  expect_threaded_matches_inline();
  // The default applies to the whole process, so it is put back before the final check. A failed
  // assertion inside the helper returns only from the helper, so this line is still reached.
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  EXPECT_TRUE(creation_fails) << "thread creation did not fail; the fallback was not exercised";
}

}  // namespace
