/*
 * Checks the opcodes that put T gates on top of a stabilizer tableau by keeping a list of terms.
 * QN_INIT makes the tableau and QX_INIT then starts the list, which belongs to that tableau only;
 * gates, probabilities and measurements follow. Probabilities come back in millionths, and QX_STAT
 * gives the number of terms for 0 and of T gates taken for 1.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "kernels/ext_pauli.h"
#include "kernels/qrand.h"
#include "kernels/stabilizer.h"
#include "tests/unit/isa/op_fixture.h"

namespace {

using op_fixture::run_on;
using V = std::vector<int64_t>;

// at(0) throws if the op left nothing, so a missing result fails the test instead of being read.
int64_t run1(Op op, std::initializer_list<int64_t> operands) { return run_on(op, operands).at(0); }

class ExtStabilizerOps : public ::testing::Test {
 protected:
  void SetUp() override { op_fixture::reset_machine(); }
  // A tableau of n qubits with a fresh term list on it.
  static void start(int64_t n) {
    run_on(Op::QN_INIT, {n});
    ASSERT_EQ(run1(Op::QX_INIT, {0}), 0);
  }
  static void gate(int64_t g, int64_t a, int64_t b = 0) { ASSERT_EQ(run1(Op::QX_GATE, {g, a, b}), 0); }
};

TEST_F(ExtStabilizerOps, InitNeedsATableauThatFits) {
  // The tableau pointer and its row width are globals shared with other tests, so both are put
  // back after being spoiled.
  uint64_t* saved = qn5_x;
  qn5_x = nullptr;
  EXPECT_EQ(run1(Op::QX_INIT, {0}), -1);
  qn5_x = saved;
  run_on(Op::QN_INIT, {1});
  const int64_t wpr = qn5_wpr;
  qn5_wpr = QEXT_MAX_WPR + 1;
  EXPECT_EQ(run1(Op::QX_INIT, {0}), -2);
  qn5_wpr = wpr;
  EXPECT_EQ(run1(Op::QX_INIT, {5}), 0);
  EXPECT_EQ(run1(Op::QX_STAT, {0}), 1);
  EXPECT_EQ(run1(Op::QX_STAT, {1}), 0);
}

TEST_F(ExtStabilizerOps, ProbabilitiesOfSmallCircuits) {
  start(1);
  EXPECT_EQ(run1(Op::QX_P1, {0}), 0);
  gate(QN_X, 0);
  EXPECT_EQ(run1(Op::QX_P1, {0}), 1000000);
  start(1);
  gate(QN_H, 0);
  // The T gate splits the one term in two. The second H turns the phase between them into a
  // probability, 0.146447.
  EXPECT_EQ(run1(Op::QX_T, {0, 0}), 2);
  gate(QN_H, 0);
  EXPECT_EQ(run1(Op::QX_STAT, {0}), 2);
  EXPECT_EQ(run1(Op::QX_STAT, {1}), 1);
  EXPECT_EQ(run1(Op::QX_P1, {0}), 146447);   // sin^2(pi/8)
  EXPECT_EQ(run1(Op::QX_MEASURE, {0}), -9);  // a term carries X on qubit 0
  EXPECT_EQ(run1(Op::QX_STAT, {0}), 2);
  EXPECT_EQ(run1(Op::QX_P1, {0}), 146447);
  start(1);
  EXPECT_EQ(run1(Op::QX_T, {0, 1}), 2);
  EXPECT_EQ(run1(Op::QX_T, {0, 0}), 2);  // the two Z strings merge
  EXPECT_EQ(run1(Op::QX_STAT, {1}), 2);
}

// QX_GATE answers 0 for a bad qubit just as for a good one, so only the checks after it,
// probability 0 and a single term, show that nothing was applied.
TEST_F(ExtStabilizerOps, RejectedOperandsChangeNothing) {
  start(2);
  struct Case {
    Op op;
    std::vector<int64_t> operands;
    int64_t want;
  } cases[] = {
      {Op::QX_T, {2, 0}, -1},         {Op::QX_T, {-1, 0}, -1},         {Op::QX_P1, {2}, -1},
      {Op::QX_P1, {-1}, -1},          {Op::QX_MEASURE, {2}, -9},       {Op::QX_MEASURE, {-1}, -9},
      {Op::QX_GATE, {QN_X, 2, 0}, 0}, {Op::QX_GATE, {QN_X, -1, 0}, 0},
  };
  for (const Case& c : cases) {
    sp = 0;
    for (int64_t v : c.operands) push_int(v);
    exec_opcode(c.op);
    EXPECT_EQ(op_fixture::stack_ints(), V{c.want}) << op_num(c.op);
    EXPECT_EQ(run1(Op::QX_P1, {0}), 0) << op_num(c.op);
    EXPECT_EQ(run1(Op::QX_STAT, {0}), 1) << op_num(c.op);
  }
}

TEST_F(ExtStabilizerOps, TheThirteenthTGateIsRefused) {
  start(13);
  // Each T on a fresh qubit doubles the list: 2 after q = 0, 4096 after q = 11, which is
  // QEXT_MAX_TERMS. A thirteenth would need 8192.
  for (int64_t q = 0; q < 12; ++q) ASSERT_EQ(run1(Op::QX_T, {q, 0}), int64_t{2} << q);
  EXPECT_EQ(run1(Op::QX_T, {12, 0}), -1);
  EXPECT_EQ(run1(Op::QX_STAT, {0}), QEXT_MAX_TERMS);
  EXPECT_EQ(run1(Op::QX_STAT, {1}), 12);
}

TEST_F(ExtStabilizerOps, ATableauOfAnotherSizeLeavesNoTermList) {
  struct Case {
    Op op;
    std::vector<int64_t> operands;
    int64_t want;
  } cases[] = {
      {Op::QX_T, {0, 0}, -1},
      {Op::QX_P1, {0}, -1},
      {Op::QX_MEASURE, {0}, -9},
      {Op::QX_GATE, {QN_H, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    // The list is rebuilt for every case, as the QN_INIT below makes it unusable. After the loop
    // QX_INIT alone restores it, and qubit 2 of the larger tableau is accepted.
    start(2);
    run_on(Op::QN_INIT, {3});  // same words per row, other qubit count
    sp = 0;
    for (int64_t v : c.operands) push_int(v);
    exec_opcode(c.op);
    EXPECT_EQ(op_fixture::stack_ints(), V{c.want}) << op_num(c.op);
  }
  EXPECT_EQ(run1(Op::QX_INIT, {0}), 0);
  EXPECT_EQ(run1(Op::QX_T, {2, 0}), 2);
}

TEST_F(ExtStabilizerOps, MeasurementCollapsesTheEntangledPartner) {
  setenv("ZORVIK_QSEED", "12345", 1);
  for (int shot = 0; shot < 8; ++shot) {
    start(2);
    gate(QN_H, 0);
    gate(QN_CNOT, 0, 1);
    ASSERT_EQ(run1(Op::QX_T, {1, 0}), 2);  // the terms carry Z on qubit 1 only
    // With no X on the measured qubit the measurement is allowed, unlike the -9 case above. Either
    // outcome is accepted, but both qubits of the pair must then agree with it: probability 0 or
    // 1000000.
    const int64_t m = run1(Op::QX_MEASURE, {1});
    ASSERT_TRUE(m == 0 || m == 1);
    EXPECT_EQ(run1(Op::QX_P1, {0}), m * 1000000);
    EXPECT_EQ(run1(Op::QX_P1, {1}), m * 1000000);
  }
}

}  // namespace
