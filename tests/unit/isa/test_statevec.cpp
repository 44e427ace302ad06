/*
 * Runs the SV_ opcodes through exec_opcode and checks both the value each leaves on the stack and
 * the amplitudes it leaves in sv_re and sv_im. Operands go in through run, while index lists, gate
 * lists and SV_TOP results pass through memory cells. The register and the generator state
 * sv_rng_s are globals that outlive a test, so tests start with init, and tests that need fixed
 * draws set ZORVIK_QSEED and zero sv_rng_s before measuring. Expected values come from hand-worked
 * states, from the same gates applied singly, or from replayed draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/machine.h"
#include "isa/dispatch.h"
#include "kernels/qrand.h"
#include "kernels/statevec.h"
#include "tests/unit/kernels/test_statevec_limits.h"
#include "tests/unit/op_print.h"

namespace {

// 1/sqrt(2) to double precision, the amplitude one Hadamard gives. Some checks compare against it
// with tolerance 0, so its last digit matters.
constexpr double C = 0.7071067811865476;
constexpr int64_t LIST = 20000;  // scratch cells for index and gate lists
constexpr int64_t DST = 21000;   // scratch cells for SV_TOP results

// Pushes the operands (last one on top), runs op and returns what it left on the stack.
std::vector<int64_t> run(Op op, std::vector<int64_t> operands) {
  // Tests write their lists before calling run, so they depend on mem_init leaving cells that are
  // already filled as they are.
  mem_init();
  sp = 0;
  for (int64_t v : operands) push_int(v);
  exec_opcode(op);
  std::vector<int64_t> out;
  for (int i = 0; i < sp; ++i) out.push_back(cube_to_int(stack[i]));
  sp = 0;
  return out;
}
int64_t run1(Op op, std::vector<int64_t> operands) {
  std::vector<int64_t> out = run(op, operands);
  EXPECT_EQ(out.size(), 1u) << "opcode " << op;
  // No test expects -999, so an opcode that pushed nothing fails the caller's comparison too,
  // without reading an empty vector.
  return out.empty() ? -999 : out[0];
}

// ASSERT_EQ in a helper returns from the helper only; the calling test carries on with whatever
// register there is.
void init(int n) { ASSERT_EQ(run1(Op::SV_INIT, {n}), 0); }
// SV_GATE pushes 0 for refused operands as well, so this check does not show that the gate was
// applied; the caller has to look at the state.
void gate(int g, int q, int q2 = 0) { EXPECT_EQ(run1(Op::SV_GATE, {g, q, q2}), 0); }
void write_cells(int64_t at, const std::vector<int64_t>& v) {
  for (size_t i = 0; i < v.size(); ++i) *mem_at(static_cast<int32_t>(at + i)) = int_to_cube(v[i]);
}
int64_t cell(int64_t at) { return cube_to_int(*mem_at(static_cast<int32_t>(at))); }

using State = std::vector<std::pair<double, double>>;
// Copies the amplitudes, so the result stays valid when a later init or gate overwrites the
// register.
State state() {
  State s;
  for (int64_t k = 0; k < sv_dim; ++k) s.emplace_back(sv_re[k], sv_im[k]);
  return s;
}
void expect_near(const State& got, const State& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_NEAR(got[k].first, want[k].first, tol) << "re of amplitude " << k;
    EXPECT_NEAR(got[k].second, want[k].second, tol) << "im of amplitude " << k;
  }
}
// A state whose amplitudes all differ, so any misplaced change shows.
void scramble() {
  // The result is not normalised: for two qubits the squares sum to 0.435. It suits
  // before-and-after comparisons, not probability checks.
  for (int64_t k = 0; k < sv_dim; ++k) {
    sv_re[k] = 0.1 * static_cast<double>(k + 1);
    sv_im[k] = -0.05 * static_cast<double>(k + 2);
  }
}

TEST(StateVectorOps, InitLimitsTheQubitCount) {
  struct Case {
    int64_t n;
    int qubits;
  } cases[] = {{0, 1},   {28, 28}, {-5, 1},
               {40, 28}, {1, 1},   {3, 3}};  // no 28 twice in a row: that clears 4 GiB
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();  // a machine without 4 GiB to spare refuses 28 qubits
    EXPECT_EQ(run1(Op::SV_INIT, {c.n}), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sv_n, c.qubits) << c.n;
    // When the allocation is refused sv_dim is 0 and there are no amplitudes to read, yet sv_n
    // must still hold the clamped count, such as 28 for 40.
    if (sv_dim) {
      EXPECT_EQ(sv_dim, int64_t{1} << c.qubits);
      EXPECT_EQ(sv_re[0], 1.0);
    }
  }
  init(2);  // gives the large arrays back
}

TEST(StateVectorOps, HadamardGivesHalfProbability) {
  init(1);
  gate(SV_H, 0);
  // SV_PROB answers in millionths, so 0.5 reads as 500000. The X that follows swaps two equal
  // amplitudes and leaves that value alone.
  EXPECT_EQ(run1(Op::SV_PROB, {0}), 500000);
  gate(SV_X, 0);
  EXPECT_EQ(run1(Op::SV_PROB, {0}), 500000);
  init(3);
  gate(SV_X, 2);
  EXPECT_EQ(run1(Op::SV_PROB, {2}), 1000000);
  EXPECT_EQ(run1(Op::SV_PROB, {1}), 0);
}

TEST(StateVectorOps, RejectedOperandsChangeNothingAndPushZero) {
  struct Case {
    const char* what;
    Op op;
    std::vector<int64_t> operands;
  } cases[] = {
      {"measure a qubit past the register", Op::SV_MEASURE, {3}},
      {"probability of a negative qubit", Op::SV_PROB, {-1}},
      {"gate on a qubit past the register", Op::SV_GATE, {SV_H, 2, 0}},
      {"CNOT with control equal to target", Op::SV_GATE, {SV_CNOT, 1, 1}},
      {"CZ with second qubit past the register", Op::SV_GATE, {SV_CZ, 0, 2}},
      {"unknown gate code", Op::SV_GATE, {12, 0, 1}},
      {"negative gate code", Op::SV_GATE, {-1, 0, 1}},
      {"Toffoli on repeated qubits", Op::SV_GATE_EXT, {0, 0, 0, 1}},
      {"Toffoli target past the register", Op::SV_GATE_EXT, {0, 0, 1, 5}},
      {"unknown extended kind", Op::SV_GATE_EXT, {7, 0, 1000, 1}},
      {"phase rotation of a qubit past the register", Op::SV_GATE_EXT, {1, 2, 1000, 0}},
      {"oracle list at cell 0", Op::SV_ORACLE, {0, 1}},
      {"oracle of 4096 indices", Op::SV_ORACLE, {LIST, 4096}},
      {"oracle of no index", Op::SV_ORACLE, {LIST, 0}},
      {"top states to cell 0", Op::SV_TOP, {0, 4}},
      {"top states of k 0", Op::SV_TOP, {DST, 0}},
      {"batch of no entry", Op::SV_BATCH, {LIST, 0}},
      {"batch from cell 0", Op::SV_BATCH, {0, 2}},
  };
  init(2);
  write_cells(LIST, std::vector<int64_t>(4096, 0));
  for (const Case& c : cases) {
    // Refilled for each case, so a change made by one failing case cannot spill into the next. The
    // comparison below is exact, which rules out even a rounding change.
    scramble();
    State before = state();
    EXPECT_EQ(run1(c.op, c.operands), 0) << c.what;
    EXPECT_EQ(state(), before) << c.what;
  }
}

TEST(StateVectorOps, WithoutRegisterEveryOpcodePushesZero) {
  init(2);
  const int64_t kept_dim = sv_dim;
  sv_dim = 0;  // as after a refused allocation
  write_cells(LIST, {0, 0, 0});
  const struct {
    Op op;
    std::vector<int64_t> operands;
  } cases[] = {
      {Op::SV_GATE, {SV_H, 0, 0}}, {Op::SV_MEASURE, {0}},
      {Op::SV_PROB, {0}},          {Op::SV_GATE_EXT, {1, 0, 100, 0}},
      {Op::SV_ORACLE, {LIST, 1}},  {Op::SV_DIFFUSE, {0}},
      {Op::SV_TOP, {DST, 3}},      {Op::SV_BATCH, {LIST, 1}},
  };
  // A nonzero marker, since 0 is what the tests store to have the generator seeded again. A
  // refused SV_MEASURE must leave it untouched.
  sv_rng_s = 12345;
  // Comparing the whole stack with a single 0 also shows that the operands were popped.
  for (const auto& c : cases) EXPECT_EQ(run(c.op, c.operands), std::vector<int64_t>{0}) << c.op;
  EXPECT_EQ(sv_rng_s, 12345u) << "no measurement was drawn";
  // Only the size was overwritten, so it is restored for the tests that share this register.
  sv_dim = kept_dim;
}

TEST(StateVectorOps, EmptyStackReadsAsZeroOperands) {
  init(2);
  gate(SV_X, 0);
  EXPECT_EQ(run1(Op::SV_PROB, {}), 1000000);  // qubit 0
  // Three missing operands read as gate 0, qubit 0 and second qubit 0.
  EXPECT_EQ(run1(Op::SV_GATE, {}), 0);        // H on qubit 0
  EXPECT_EQ(run1(Op::SV_PROB, {}), 500000);
}

TEST(StateVectorOps, BellPairMeasuresEqualOutcomes) {
  int ones = 0;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    // Small seeds make small first draws; spread them over the whole 64-bit range.
    setenv("ZORVIK_QSEED", std::to_string(seed * 0x9E3779B97F4A7C15ULL).c_str(), 1);
    sv_rng_s = 0;
    init(2);
    gate(SV_H, 0);
    gate(SV_CNOT, 0, 1);
    int64_t m0 = run1(Op::SV_MEASURE, {0});
    int64_t m1 = run1(Op::SV_MEASURE, {1});
    EXPECT_EQ(m0, m1) << "seed " << seed;
    ones += static_cast<int>(m0);
  }
  unsetenv("ZORVIK_QSEED");
  // Equal outcomes alone would also pass with a generator stuck on one side, so both results have
  // to occur among the 40 seeds.
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, 40);
}

// One draw per measurement, outcome 1 exactly when the draw is below p1.
std::vector<int64_t> measure_plus_states(int shots) {
  std::vector<int64_t> out;
  for (int i = 0; i < shots; ++i) {
    // A new register does not restart the generator, so shot i uses draw i of the seeded sequence.
    // The replay in the next test relies on this.
    init(1);
    gate(SV_H, 0);
    out.push_back(run1(Op::SV_MEASURE, {0}));
  }
  return out;
}

TEST(StateVectorOps, MeasurementStatisticsAreReproducible) {
  setenv("ZORVIK_QSEED", "2024", 1);
  sv_rng_s = 0;
  std::vector<int64_t> first = measure_plus_states(2000);
  sv_rng_s = 0;
  std::vector<int64_t> again = measure_plus_states(2000);
  EXPECT_EQ(first, again);

  sv_rng_s = 0;
  // The probability as computed from the rounded amplitude, slightly above 0.5, because the opcode
  // compares its draw with that value.
  const double p1 = C * C;
  int ones = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i], sv_rand01() < p1 ? 1 : 0) << "shot " << i;
    ones += static_cast<int>(first[i]);
  }
  unsetenv("ZORVIK_QSEED");
  // With 2000 shots the mean is 1000 and the standard deviation about 22, so the bounds lie over
  // four deviations out.
  EXPECT_GT(ones, 900);
  EXPECT_LT(ones, 1100);
}

TEST(StateVectorOps, MeasurementCollapsesAndRenormalises) {
  setenv("ZORVIK_QSEED", "9", 1);
  sv_rng_s = 0;
  init(2);
  gate(SV_H, 0);
  gate(SV_H, 1);
  int64_t m = run1(Op::SV_MEASURE, {1});
  unsetenv("ZORVIK_QSEED");
  double a = C * C / std::sqrt(0.5000000000000001);  // two Hadamards, then 1/sqrt(p)
  for (int64_t k = 0; k < 4; ++k) {
    // Qubit q is bit q of the amplitude index: outcome 1 on qubit 1 keeps indices 2 and 3, outcome
    // 0 keeps 0 and 1.
    bool kept = ((k >> 1) & 1) == m;
    EXPECT_NEAR(sv_re[k], kept ? a : 0.0, 1e-15) << k;
    EXPECT_EQ(sv_im[k], 0.0) << k;
  }
  EXPECT_EQ(run1(Op::SV_PROB, {1}), m ? 1000000 : 0);
  EXPECT_EQ(run1(Op::SV_MEASURE, {1}), m) << "a collapsed qubit keeps its value";
}

TEST(StateVectorOps, PhaseRotationAndToffoli) {
  init(2);
  gate(SV_H, 0);
  EXPECT_EQ(run1(Op::SV_GATE_EXT, {1, 0, 1570796, 1}), 0);  // about pi/2 on qubit 0
  // The angle operand is in millionths of a radian. 1.570796 falls short of pi/2 by about 3.3e-7,
  // which leaves a real part near 2.3e-7, far above the tolerance, so the expected value uses this
  // angle and not pi/2.
  const double th = 1570796 / 1e6;
  expect_near(state(), {{C, 0}, {C * std::cos(th), C * std::sin(th)}, {0, 0}, {0, 0}}, 1e-16);

  init(3);
  // X on qubits 0 and 2 gives index 1 + 4 = 5. The first Toffoli sets bit 1, giving 7, and the
  // second clears bit 2, giving 3. Amplitudes only move, hence tolerance 0.
  gate(SV_X, 0);
  gate(SV_X, 2);
  EXPECT_EQ(run1(Op::SV_GATE_EXT, {0, 0, 2, 1}), 0);  // controls 0 and 2, target 1
  expect_near(state(), {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}}, 0);
  EXPECT_EQ(run1(Op::SV_GATE_EXT, {0, 0, 1, 2}), 0);  // controls 0 and 1, target 2: back to |011>
  expect_near(state(), {{0, 0}, {0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 0);
  init(3);
  gate(SV_X, 0);
  EXPECT_EQ(run1(Op::SV_GATE_EXT, {0, 0, 1, 2}), 0);  // one control clear: nothing
  EXPECT_EQ(sv_re[1], 1.0);
}

TEST(StateVectorOps, OracleNegatesListedIndices) {
  init(2);
  scramble();
  State before = state();
  // Two qubits have indices 0 to 3, so 99, -1 and 4 are skipped without stopping the rest of the
  // list.
  write_cells(LIST, {3, 3, 1, 99, -1, 4});
  EXPECT_EQ(run1(Op::SV_ORACLE, {LIST, 6}), 0);
  State after = state();
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], std::make_pair(-before[1].first, -before[1].second));
  EXPECT_EQ(after[2], before[2]);
  EXPECT_EQ(after[3], before[3]) << "an index listed twice is negated twice";
}

TEST(StateVectorOps, GroverFindsTheMarkedState) {
  init(2);
  gate(SV_H, 0);
  gate(SV_H, 1);
  write_cells(LIST, {2});
  EXPECT_EQ(run1(Op::SV_ORACLE, {LIST, 1}), 0);
  // The oracle turns 0.5, 0.5, 0.5, 0.5 into 0.5, 0.5, -0.5, 0.5 with mean 0.25. Reflecting about
  // the mean, 2 * 0.25 - a, gives 0 for the others and 1 for index 2. The operand 77 has no
  // influence on this.
  EXPECT_EQ(run1(Op::SV_DIFFUSE, {77}), 0);
  expect_near(state(), {{0, 0}, {0, 0}, {1, 0}, {0, 0}}, 1e-15);
  EXPECT_EQ(run1(Op::SV_TOP, {DST, 1}), 1);
  EXPECT_EQ(cell(DST), 2);
}

TEST(StateVectorOps, TopStatesInDescendingProbability) {
  init(3);
  EXPECT_EQ(run1(Op::SV_TOP, {DST, 100}), 8);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(cell(DST + j), j) << "equal probabilities keep index order";

  const double amp[8] = {0.1, 0.5, 0.2, 0.5, 0.0, 0.7, 0.3, 0.1};
  for (int k = 0; k < 8; ++k) sv_re[k] = amp[k];
  // The fifth -7 lies just past the four requested results and must survive. The squares are 0.49
  // for index 5, 0.25 for 1 and 3, and 0.09 for 6.
  write_cells(DST, {-7, -7, -7, -7, -7});
  EXPECT_EQ(run1(Op::SV_TOP, {DST, 4}), 4);
  const int64_t want[] = {5, 1, 3, 6, -7};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(cell(DST + j), want[j]) << j;
}

TEST(StateVectorOps, TopStatesStopAtTheEndOfMemory) {
  init(3);
  // Only two cells remain before the limit, so two of the five requested indices are written and 2
  // is pushed.
  EXPECT_EQ(run1(Op::SV_TOP, {MEM_CELL_LIMIT - 2, 5}), 2);
  EXPECT_EQ(cell(MEM_CELL_LIMIT - 2), 0);
  EXPECT_EQ(cell(MEM_CELL_LIMIT - 1), 1);
}

// A batch against the same gates one by one; fused matrices round differently.
TEST(StateVectorOps, BatchFusesSingleQubitRuns) {
  struct Case {
    const char* what;
    std::vector<int64_t> triples;
    // The number of sweeps SV_BATCH pushes. Gates on one qubit gather until a two-qubit gate
    // touches it or the list ends. For H on 0, H on 1, CZ, X on 0, that is two pending sweeps, the
    // CZ and the final X: 4.
    int64_t count;
  } cases[] = {
      {"H twice fuses into one sweep", {0, 0, 0, 0, 0, 0}, 1},
      {"H then S", {0, 0, 0, 4, 0, 0}, 1},
      {"H then CNOT", {0, 0, 0, 8, 0, 1}, 2},
      {"pending on both qubits of a CZ", {0, 0, 0, 0, 1, 0, 9, 0, 1, 0, 1, 0}, 4},
      {"gates after a two-qubit gate", {1, 0, 0, 8, 0, 1, 1, 0, 0, 6, 1, 0}, 4},
      {"skipped entries", {0, 5, 0, 8, 0, 0, 12, 0, 1, 9, 1, 7, 1, 0, 0}, 1},
      {"gate read as unsigned 32 bits", {4294967297LL, 1, 0}, 1},
      {"every gate on three qubits",
       {0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 0, 0, 4, 1, 0, 5, 2, 0, 6, 0, 0, 7, 1, 0, 8, 2, 0, 0, 2, 0, 9, 1, 2},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    init(3);
    write_cells(LIST, c.triples);
    EXPECT_EQ(run1(Op::SV_BATCH, {LIST, static_cast<int64_t>(c.triples.size() / 3)}), c.count);
    State batched = state();
    init(3);
    for (size_t i = 0; i + 2 < c.triples.size(); i += 3) {
      int64_t g = static_cast<uint32_t>(c.triples[i]);
      // Entries the batch skips are sent here too; SV_GATE refuses them and changes nothing, so
      // both runs stay comparable.
      gate(static_cast<int>(g), static_cast<int>(c.triples[i + 1]), static_cast<int>(c.triples[i + 2]));
    }
    expect_near(batched, state(), 1e-15);
  }
}

// 2^20 amplitudes: the sweeps run on the worker threads, including gates on the top qubit.
TEST(StateVectorOps, LargeRegisterOnWorkerThreads) {
  init(20);
  gate(SV_H, 19);
  gate(SV_CNOT, 19, 0);
  EXPECT_EQ(run1(Op::SV_PROB, {0}), 500000);
  EXPECT_NEAR(sv_re[0], C, 0);
  EXPECT_NEAR(sv_re[(1 << 19) | 1], C, 0);
  setenv("ZORVIK_QSEED", "3", 1);
  sv_rng_s = 0;
  int64_t m = run1(Op::SV_MEASURE, {19});
  unsetenv("ZORVIK_QSEED");
  EXPECT_EQ(run1(Op::SV_MEASURE, {0}), m);

  init(20);
  // H and S on qubit 19 fuse into one sweep; H on qubit 3 and the CZ add one each, giving 3.
  write_cells(LIST, {0, 19, 0, 4, 19, 0, 0, 3, 0, 9, 3, 19});
  EXPECT_EQ(run1(Op::SV_BATCH, {LIST, 4}), 3);
  EXPECT_NEAR(sv_re[0], 0.5, 1e-15);
  EXPECT_NEAR(sv_im[(1 << 19) | 8], -0.5, 1e-15);  // S then CZ on |1> of both
}

// Run in a child: with 1 GiB of address space to spare, 28 qubits cannot be had.
int init_beyond_address_space() {
  // Memory is set up before the limit, so that the later refusal concerns the state vector: 2^28
  // amplitudes of 16 bytes need 4 GiB.
  mem_init();
  limit_address_space(rlim_t{1} << 30);
  bool ok = run1(Op::SV_INIT, {28}) == 0 && sv_dim == 0 && sv_n == 28;
  return ok && run1(Op::SV_GATE, {SV_H, 0, 0}) == 0 && run1(Op::SV_PROB, {0}) == 0 ? 0 : 1;
}

TEST(StateVectorOpsDeathTest, RefusedAllocationReportsAndLeavesNoRegister) {
  // This style runs the test in a freshly started process instead of a bare fork, which matters
  // once worker threads exist. The address space limit also stays confined to that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(init_beyond_address_space()), testing::ExitedWithCode(0),
              "state vector allocation refused\\): 28 ");
}

}  // namespace
