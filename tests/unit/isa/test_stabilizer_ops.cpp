/*
 * Tests the opcodes that simulate stabilizer circuits on a tableau of bits. The native tableau
 * lives in the qn5 globals; QN_INIT sizes it, QN_GATE and QN_BATCH change it, and QN_BIT, QN_PHASE
 * and QN_MEASURE read it. A second, transposed form is driven by the QT opcodes and reaches the
 * native arrays through QT_SYNC. The tests copy the globals into a Tableau value to compare states
 * before and after an operation.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kernels/qrand.h"
#include "kernels/stabilizer.h"
#include "tests/unit/isa/op_fixture.h"

namespace {

using op_fixture::int_at;
using op_fixture::new_str;
using op_fixture::run_on;
using op_fixture::str_of;
using V = std::vector<int64_t>;

constexpr int64_t LIST = 20000;

struct Tableau {
  std::vector<uint64_t> x, z;
  std::vector<uint8_t> r;
  bool operator==(const Tableau&) const = default;
};
// Copies the arrays, so the snapshot stays valid when a later init or import replaces them. x and
// z hold qn5_wpr words for each row and r one byte for each row. The pointers must not be null, so
// call it after an init.
Tableau native() {
  const size_t words = static_cast<size_t>(qn5_rows * qn5_wpr);
  return {{qn5_x, qn5_x + words}, {qn5_z, qn5_z + words}, {qn5_r, qn5_r + qn5_rows}};
}

// Runs op with the native tableau taken away, then puts it back.
V without_tableau(Op op, std::initializer_list<int64_t> operands) {
  // Clearing qn5_x alone is enough for the opcodes to see no tableau. The saved pointer has to go
  // back before the next operation, since the other arrays and sizes still belong to it.
  uint64_t* saved = qn5_x;
  qn5_x = nullptr;
  V out = run_on(op, operands);
  qn5_x = saved;
  return out;
}

class StabilizerOps : public ::testing::Test {
 protected:
  void SetUp() override { op_fixture::reset_machine(); }
};

// The qubit count is held between 1 and 16384. Each qubit needs two rows and one more row is
// added, so 5 qubits give 11.
TEST_F(StabilizerOps, InitClampsTheQubits) {
  struct Case {
    int64_t n, qubits;
  } cases[] = {{0, 1}, {-7, 1}, {5, 5}, {20000, 16384}, {16384, 16384}};
  for (const Case& c : cases) {
    EXPECT_EQ(run_on(Op::QN_INIT, {c.n}), V{0});
    EXPECT_EQ(qn5_n, c.qubits);
    EXPECT_EQ(qn5_rows, 2 * c.qubits + 1);
  }
}

// With two qubits there are five rows: 0 and 1 start as X on their qubit, 2 and 3 as Z, and 4 is
// the extra one. A selector of 0 reads the x bits, and other values such as 7 read z. Rows or
// qubits out of range read as 0.
TEST_F(StabilizerOps, BitsAndPhases) {
  run_on(Op::QN_INIT, {2});
  run_on(Op::QN_GATE, {3, 1, 0});  // X on qubit 1: the sign of stabilizer Z_1 becomes -
  struct Case {
    int64_t which, row, q, bit;
  } cases[] = {{0, 0, 0, 1}, {1, 2, 0, 1},  {7, 3, 1, 1}, {1, 0, 0, 0},
               {0, 5, 0, 0}, {0, -1, 0, 0}, {0, 0, 2, 0}, {0, 1, -1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(run_on(Op::QN_BIT, {c.which, c.row, c.q}), V{c.bit}) << c.row << " " << c.q;
  const int64_t phases[][2] = {{3, 1}, {2, 0}, {4, 0}, {5, 0}, {-1, 0}};
  for (const auto& p : phases) EXPECT_EQ(run_on(Op::QN_PHASE, {p[0]}), V{p[1]}) << p[0];
  EXPECT_EQ(without_tableau(Op::QN_BIT, {0, 0, 0}), V{0});
  EXPECT_EQ(without_tableau(Op::QN_PHASE, {3}), V{0});
}

TEST_F(StabilizerOps, MeasureModes) {
  run_on(Op::QN_INIT, {1});
  EXPECT_EQ(run_on(Op::QN_MEASURE, {0, 0}), V{0});
  // Mode 1 predicts without measuring: -1 means a certain 0, 1 a certain 1, and 0 an outcome still
  // open. Mode 0 returns the measured bit itself.
  EXPECT_EQ(run_on(Op::QN_MEASURE, {0, 1}), V{-1});
  run_on(Op::QN_GATE, {3, 0, 0});
  EXPECT_EQ(run_on(Op::QN_MEASURE, {0, 0}), V{1});
  EXPECT_EQ(run_on(Op::QN_MEASURE, {0, 1}), V{1});
  EXPECT_EQ(run_on(Op::QN_MEASURE, {1, 0}), V{0});
  EXPECT_EQ(run_on(Op::QN_MEASURE, {-1, 0}), V{0});
  EXPECT_EQ(without_tableau(Op::QN_MEASURE, {0, 0}), V{0});

  setenv("ZORVIK_QSEED", "4", 1);
  sv_rng_s = 0;
  run_on(Op::QN_INIT, {1});
  run_on(Op::QN_GATE, {0, 0, 0});
  const Tableau before = native();
  // Gate 0 has left the outcome open, and looking at it must not change a single bit of the
  // tableau.
  EXPECT_EQ(run_on(Op::QN_MEASURE, {0, 1}), V{0});
  EXPECT_EQ(native(), before);
  const int64_t m = run_on(Op::QN_MEASURE, {0, 0})[0];
  // The measurement fixed the qubit, so the prediction now has to agree with m, whichever bit was
  // drawn.
  EXPECT_EQ(run_on(Op::QN_MEASURE, {0, 1}), V{m ? 1 : -1});
}

// A list of random gates, invalid ones among them, written at LIST.
int64_t write_gate_list(int64_t n, int count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  for (int g = 0; g < count; ++g) {
    memory[LIST + 3 * g] = int_to_cube(static_cast<int64_t>(rng() % 7));
    // The first qubit may be n, one past the last, and the second may be -1, so the list includes
    // gates that both batch forms must treat alike.
    memory[LIST + 3 * g + 1] = int_to_cube(static_cast<int64_t>(rng() % (n + 1)));
    memory[LIST + 3 * g + 2] = int_to_cube(static_cast<int64_t>(rng() % (n + 1)) - 1);
  }
  return count;
}

TEST_F(StabilizerOps, TransposedBatchGivesTheNativeBatchsTableau) {
  for (int64_t n : {3, 40, 70}) {
    const int64_t count = write_gate_list(n, 400, static_cast<uint64_t>(n));
    run_on(Op::QN_INIT, {n});
    EXPECT_EQ(run_on(Op::QN_BATCH, {LIST, count}), V{0});
    const Tableau direct = native();
    // Gives the native tableau another size, so that a QT_SYNC that copied nothing could not pass
    // by finding the earlier result still in place. The size 70 also needs a second 64-bit word in
    // each row.
    run_on(Op::QN_INIT, {n + 1});
    run_on(Op::QT_INIT, {n});
    EXPECT_EQ(run_on(Op::QT_BATCH, {LIST, count}), V{0});
    EXPECT_EQ(run_on(Op::QT_SYNC, {0}), V{0});
    EXPECT_EQ(native(), direct) << n;
  }
  const Tableau before = native();
  for (auto ops : {V{0, 10}, V{LIST, 0}}) {
    run_on(Op::QN_BATCH, {ops[0], ops[1]});
    run_on(Op::QT_BATCH, {ops[0], ops[1]});
    run_on(Op::QT_SYNC, {0});
    EXPECT_EQ(native(), before);
  }
}

TEST_F(StabilizerOps, ExportAndImport) {
  run_on(Op::QN_INIT, {1});
  const std::string text = str_of(run_on(Op::QSTATE_EXPORT, {0})[0]);
  const std::string zeros(15, '0');
  // For one qubit there are three rows of one word, written as 16 hex digits: the x words 1, 0, 0,
  // then the z words 0, 1, 0, then the three phases.
  EXPECT_EQ(text,
            "1|" + zeros + "1" + zeros + "0" + zeros + "0|" + zeros + "0" + zeros + "1" + zeros + "0|000");
  const Tableau init = native();
  // A different size first, so the import has to resize the tableau as well as fill it.
  run_on(Op::QN_INIT, {3});
  EXPECT_EQ(run_on(Op::QSTATE_IMPORT, {new_str(text)}), V{1});
  EXPECT_EQ(native(), init);
  EXPECT_EQ(str_of(run_on(Op::QSTATE_EXPORT, {0})[0]), text);

  // An operand that is no string gives -1, and a text with a qubit count outside 1 to 16384 gives
  // -2. An accepted text gives the qubit count, even when no bits follow it.
  struct Case {
    int64_t operand;
    int64_t result;
  } cases[] = {{5, -1},
               {STR_HANDLE_BASE + 400000, -1},
               {new_str(""), -2},
               {new_str("0|"), -2},
               {new_str("16385|"), -2},
               {new_str("2|"), 2}};
  for (const Case& c : cases) EXPECT_EQ(run_on(Op::QSTATE_IMPORT, {c.operand}), V{c.result}) << c.operand;
  EXPECT_EQ(qn5_n, 2);
  EXPECT_EQ(str_of(without_tableau(Op::QSTATE_EXPORT, {0})[0]), "");
}

}  // namespace
