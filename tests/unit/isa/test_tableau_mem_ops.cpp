/*
 * Runs the tableau opcodes on cells of the machine's memory and checks the results against the
 * native tableau in qn5_x, qn5_z and qn5_r, or against numbers worked by hand. The random tests
 * set up the native tableau with QN_INIT, copy it into cells, apply the same gates to both sides
 * and compare bits and phases. Two layouts are covered: one bit per cell behind row tables, and 32
 * bits per cell in paged arrays behind directories. Memory and the native tableau are global, so
 * the copy has to follow QN_INIT and the fixture resets the machine before a test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "kernels/qrand.h"
#include "kernels/stabilizer.h"
#include "tests/unit/isa/op_fixture.h"

namespace {

using op_fixture::int_at;
using op_fixture::run_on;
using V = std::vector<int64_t>;

void put(int64_t a, int64_t v) { memory[a] = int_to_cube(v); }
void put_all(int64_t a, std::initializer_list<int64_t> vs) {
  for (int64_t v : vs) put(a++, v);
}
V cells(int64_t a, int n) {
  V out;
  for (int i = 0; i < n; ++i) out.push_back(int_at(a + i));
  return out;
}
// Native rows take qn5_wpr words of 64 qubits, lowest qubit in the lowest bit: with two words a
// row, qubit 69 of row 3 is bit 5 of word 7.
uint64_t native_bit(const uint64_t* words, int64_t row, int64_t q) {
  return (words[row * qn5_wpr + q / 64] >> (q % 64)) & 1;
}

class TableauMemOps : public ::testing::Test {
 protected:
  void SetUp() override { op_fixture::reset_machine(); }
};

// The opcode returns the sum of the phase exponents modulo 4 and overwrites row h with the
// product's bits. In the last case 5 xor 1 and 7 xor 1 would be 4 and 6, yet 0 is expected: the
// exponent uses the raw integers, while the stored result is a single bit.
TEST_F(TableauMemOps, RowsumOfCells) {
  struct Case {
    V xh, zh, xi, zi;
    int64_t g;
    V xh_after, zh_after;
  } cases[] = {
      {{0}, {1}, {1}, {0}, 3, {1}, {1}},                    // X times Z: exponent -1 counted as 3
      {{1}, {0}, {0}, {1}, 1, {1}, {1}},                    // Z times X
      {{1, 0}, {1, 1}, {1, 1}, {1, 0}, 3, {0, 1}, {0, 1}},  // Y.Y adds z2 - x2 = 0, X.Z adds 3
      {{5}, {7}, {1}, {1}, 2, {0}, {0}},                    // the Y case takes the cells' integers: 7 - 5
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.xh.size());
    for (int j = 0; j < n; ++j) {
      put(100000 + j, c.xh[j]);
      put(100100 + j, c.zh[j]);
      put(100200 + j, c.xi[j]);
      put(100300 + j, c.zi[j]);
    }
    EXPECT_EQ(run_on(Op::QROWSUM_G, {100000, 100100, 100200, 100300, n}), V{c.g});
    EXPECT_EQ(cells(100000, n), c.xh_after);
    EXPECT_EQ(cells(100100, n), c.zh_after);
  }
  // A row at address 0 and a length of 4096 are both answered with a plain 0.
  EXPECT_EQ(run_on(Op::QROWSUM_G, {100000, 100100, 100200, 0, 1}), V{0});
  EXPECT_EQ(run_on(Op::QROWSUM_G, {100000, 100100, 100200, 100300, 4096}), V{0});
}

// A cell-per-bit tableau of n qubits copied from the native one: row tables at XT and ZT,
// row k's bits at ROWS + 2 * k * STRIDE (X) and one STRIDE later (Z), phases at R.
constexpr int64_t XT = 200000, ZT = 201000, R = 202000, ROWS = 210000, STRIDE = 64;
// n may be at most STRIDE, or a row's X cells would run into its Z cells: row 1 has X at 210128
// and Z at 210192.
void cells_from_native(int64_t n) {
  for (int64_t k = 0; k < 2 * n; ++k) {
    const int64_t X = ROWS + 2 * k * STRIDE, Z = X + STRIDE;
    put(XT + k, X);
    put(ZT + k, Z);
    put(R + k, qn5_r[k]);
    for (int64_t q = 0; q < n; ++q) {
      put(X + q, static_cast<int64_t>(native_bit(qn5_x, k, q)));
      put(Z + q, static_cast<int64_t>(native_bit(qn5_z, k, q)));
    }
  }
}
// Z rows sit at odd multiples of STRIDE, which is the X + STRIDE of the copy.
bool cells_match_native(int64_t n) {
  for (int64_t k = 0; k < 2 * n; ++k) {
    if (int_at(R + k) != qn5_r[k]) return false;
    for (int64_t q = 0; q < n; ++q)
      if (int_at(ROWS + 2 * k * STRIDE + q) != static_cast<int64_t>(native_bit(qn5_x, k, q)) ||
          int_at(ROWS + (2 * k + 1) * STRIDE + q) != static_cast<int64_t>(native_bit(qn5_z, k, q)))
        return false;
  }
  return true;
}

// Since a and b are drawn independently from six qubits, they sometimes coincide, and the opcode
// must agree with the native gate then too.
TEST_F(TableauMemOps, ColumnGatesOnCellsFollowTheNativeTableau) {
  const int64_t n = 6;
  run_on(Op::QN_INIT, {n});
  cells_from_native(n);
  std::mt19937_64 rng(3);
  for (int g = 0; g < 300; ++g) {
    const int64_t kind = static_cast<int64_t>(rng() % 7), a = static_cast<int64_t>(rng() % n),
                  b = static_cast<int64_t>(rng() % n);
    EXPECT_EQ(run_on(Op::QCOLGATE, {XT, ZT, R, a, b, 2 * n, kind}), V{0});
    qn5_gate(static_cast<int32_t>(kind), a, b);
    // Comparing after each gate and stopping at the first mismatch names the gate that caused it,
    // not a later consequence.
    ASSERT_TRUE(cells_match_native(n)) << "gate " << g;
  }
  // Scans: the first stabilizer row with an X bit on each qubit, as the measurement finds it.
  for (int64_t q = 0; q < n; ++q) {
    // Stays -1 when no row from n to 2n - 1 has the bit; testing want in the loop keeps the lowest
    // such row.
    int64_t want = -1;
    for (int64_t k = n; k < 2 * n && want < 0; ++k)
      if (native_bit(qn5_x, k, q)) want = k;
    EXPECT_EQ(run_on(Op::QCOLSCAN, {XT, q, n, 2 * n}), V{want}) << q;
  }
  // An empty row range and a row table at address 0 both count as nothing found.
  EXPECT_EQ(run_on(Op::QCOLSCAN, {XT, 0, 3, 3}), V{-1});
  EXPECT_EQ(run_on(Op::QCOLSCAN, {0, 0, 0, 3}), V{-1});
}

TEST_F(TableauMemOps, MoveAndFill) {
  put_all(300000, {1, 0, 1});
  put_all(300100, {0, 1, 1});
  // Destinations come before sources in the operands. The move clears the source cells, so a row
  // is handed over, not duplicated.
  EXPECT_EQ(run_on(Op::QROWMOVE, {300200, 300300, 300000, 300100, 3}), V{0});
  EXPECT_EQ(cells(300200, 3), (V{1, 0, 1}));
  EXPECT_EQ(cells(300300, 3), (V{0, 1, 1}));
  EXPECT_EQ(cells(300000, 3), (V{0, 0, 0}));
  EXPECT_EQ(cells(300100, 3), (V{0, 0, 0}));

  // The fourth cell must stay 0 after a fill of 3, which catches a write one past the end. Lengths
  // 0, 4096 and -1 and address 0 leave the window untouched.
  struct Case {
    int64_t addr, n;
    V after;
  } cases[] = {{300400, 3, {9, 9, 9, 0}},
               {300400, 0, {0, 0, 0, 0}},
               {300400, 4096, {0, 0, 0, 0}},
               {300400, -1, {0, 0, 0, 0}},
               {0, 3, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    put_all(300400, {0, 0, 0, 0});
    EXPECT_EQ(run_on(Op::ARR_FILL, {c.addr, c.n, 9}), V{0});
    EXPECT_EQ(cells(300400, 4), c.after) << c.n;
  }
}

// A packed tableau of n qubits in paged arrays with directories DX, DZ, DR; the pages lie in
// reverse order with gaps, so only the directory finds them.
constexpr int64_t DX = 400000, DZ = 401000, DR = 402000, PAGES = 500000, PAGE_GAP = 5000;
// Rounds up: 70 qubits give 101 / 32 = 3 words, 1100 give 1131 / 32 = 35.
int64_t packed_wpr(int64_t n) { return (n + 31) / 32; }
// Of three pages from 500000, page 0 lies at 510000 and page 2 at 500000. PAGE_GAP must not be
// smaller than QPK_PAGE, or neighbouring pages would overlap.
void paged_array(int64_t dir, int64_t first_page, int64_t page_count) {
  for (int64_t p = 0; p < page_count; ++p) put(dir + p, first_page + (page_count - 1 - p) * PAGE_GAP);
}
// The quotient picks the directory entry and the remainder the offset in its page, so the
// directory must be filled before an element is addressed.
int64_t element_cell(int64_t dir, int64_t i) { return int_at(dir + i / QPK_PAGE) + i % QPK_PAGE; }
void packed_from_native(int64_t n) {
  // The + 1 covers a partly filled last page; when the elements divide evenly it adds an unused
  // one.
  const int64_t wpr = packed_wpr(n), rows = 2 * n, pages = (rows * wpr) / QPK_PAGE + 1;
  paged_array(DX, PAGES, pages);
  paged_array(DZ, PAGES + pages * PAGE_GAP, pages);
  // The phases get one page, so 2 * n may not exceed QPK_PAGE; a later row would look up a
  // directory entry that is not written here.
  paged_array(DR, PAGES + 2 * pages * PAGE_GAP, 1);
  for (int64_t k = 0; k < rows; ++k) {
    put(element_cell(DR, k), qn5_r[k]);
    for (int64_t w = 0; w < wpr; ++w) {
      int64_t xw = 0, zw = 0;
      // The second condition stops at the last qubit: with n = 70, word 2 takes qubits 64 to 69
      // and its higher bits stay 0.
      for (int64_t b = 0; b < 32 && 32 * w + b < n; ++b) {
        xw |= static_cast<int64_t>(native_bit(qn5_x, k, 32 * w + b)) << b;
        zw |= static_cast<int64_t>(native_bit(qn5_z, k, 32 * w + b)) << b;
      }
      put(element_cell(DX, k * wpr + w), xw);
      put(element_cell(DZ, k * wpr + w), zw);
    }
  }
}
bool packed_matches_native(int64_t n) {
  const int64_t wpr = packed_wpr(n);
  for (int64_t k = 0; k < 2 * n; ++k) {
    if (int_at(element_cell(DR, k)) != qn5_r[k]) return false;
    for (int64_t q = 0; q < n; ++q) {
      // With three words a row, qubit 69 of row 1 is bit 5 of element 1 * 3 + 2 = 5.
      const int64_t e = k * wpr + q / 32;
      if (((int_at(element_cell(DX, e)) >> (q % 32)) & 1) != static_cast<int64_t>(native_bit(qn5_x, k, q)) ||
          ((int_at(element_cell(DZ, e)) >> (q % 32)) & 1) != static_cast<int64_t>(native_bit(qn5_z, k, q)))
        return false;
    }
  }
  return true;
}

// 70 qubits: three words a row, 140 rows; 1100 qubits: rows cross pages of the directory.
TEST_F(TableauMemOps, PackedGatesFollowTheNativeTableau) {
  for (int64_t n : {70, 1100}) {
    const int64_t wpr = packed_wpr(n);
    run_on(Op::QN_INIT, {n});
    packed_from_native(n);
    std::mt19937_64 rng(static_cast<uint64_t>(n));
    const int64_t list = 300000, count = 60;
    for (int64_t g = 0; g < count; ++g)
      put_all(list + 3 * g, {static_cast<int64_t>(rng() % 7), static_cast<int64_t>(rng() % n),
                             static_cast<int64_t>(rng() % n)});
    EXPECT_EQ(run_on(Op::QPK_BATCH, {DX, DZ, DR, list, count, 2 * n, wpr}), V{0});
    // The native side replays the triples of kind, a and b from the cells the batch has read, so
    // both work from one list.
    for (int64_t g = 0; g < count; ++g)
      qn5_gate(static_cast<int32_t>(int_at(list + 3 * g)), int_at(list + 3 * g + 1),
               int_at(list + 3 * g + 2));
    ASSERT_TRUE(packed_matches_native(n)) << n;
    for (int64_t g = 0; g < 20; ++g) {
      const int64_t kind = static_cast<int64_t>(rng() % 6), a = static_cast<int64_t>(rng() % n),
                    b = static_cast<int64_t>(rng() % n);
      run_on(Op::QPK_GATE, {DX, DZ, DR, a, b, 2 * n, wpr, kind});
      qn5_gate(static_cast<int32_t>(kind), a, b);
    }
    ASSERT_TRUE(packed_matches_native(n)) << n;

    // Row products: the exponent sum decides the native product's sign.
    const int64_t h = 1, i = n + 2;
    // The opcode gets only the X and Z directories: it updates row h's bits and returns the
    // exponent sum, and the phase is left to the caller.
    const int64_t g = run_on(Op::QPK_ROWSUM_G, {DX, DZ, h, i, wpr})[0];
    // Must be taken before qn5_rowsum overwrites qn5_r[h]. A phase bit counts 2 in the exponent:
    // phases 1 and 1 with g = 2 give 6, and 6 & 3 = 2 means phase 1.
    const uint64_t e = 2u * qn5_r[h] + 2u * qn5_r[i] + static_cast<uint64_t>(g);
    qn5_rowsum(h, i);
    EXPECT_EQ((e & 3) == 2 ? 1 : 0, qn5_r[h]);
    put(element_cell(DR, h), qn5_r[h]);
    EXPECT_TRUE(packed_matches_native(n));

    // The end qubits reach the first and last word of a row: for n = 1100, qubit 1099 is bit 11 of
    // word 34.
    for (int64_t q : {int64_t{0}, n - 1}) {
      int64_t want = -1;
      for (int64_t k = n; k < 2 * n && want < 0; ++k)
        if (native_bit(qn5_x, k, q)) want = k;
      EXPECT_EQ(run_on(Op::QPK_COLSCAN, {DX, q, n, 2 * n, wpr}), V{want}) << q;
    }
  }
}

// QPK_BIT writes for v of 0 or 1 and reads for -1. Setting qubit 33 of row 1 puts 2 into cell
// 600003, bit 1 of element 1 * 2 + 1. Two words end at qubit 63, so 64 is refused like -1.
TEST_F(TableauMemOps, PackedBitsAndRowMove) {
  put(DX, 600000);  // page 0 present, page 1 absent
  put(DX + 1, 0);
  struct Step {
    int64_t row, q, v, result, word;
  } steps[] = {
      {1, 33, 1, 0, 2},  // wpr 2: row 1 word 1 is element 3
      {1, 33, -1, 1, 2}, {1, 33, 0, 0, 0}, {1, 33, -1, 0, 0},
      {1, -1, 1, 0, 0},  {1, 64, 1, 0, 0}, {-1, 0, 1, 0, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(run_on(Op::QPK_BIT, {DX, s.row, s.q, 2, s.v}), V{s.result})
        << s.row << " " << s.q << " " << s.v;
    EXPECT_EQ(int_at(600003), s.word);
  }
  put(DX + 2, 0);
  EXPECT_EQ(run_on(Op::QPK_BIT, {DX, 4095, 0, 1, 1}), V{0});  // element 4095: page 1 absent
  EXPECT_EQ(run_on(Op::QPK_BIT, {DX, 4095, 0, 1, -1}), V{0});

  put(DZ, 610000);
  put_all(600000, {5, 6, 7, 8});
  put_all(610000, {1, 2, 3, 4});
  // Row 1 moves to row 0, and its two words are zeroed in both arrays.
  EXPECT_EQ(run_on(Op::QPK_ROWMOVE, {DX, DZ, 0, 1, 2}), V{0});
  EXPECT_EQ(cells(600000, 4), (V{7, 8, 0, 0}));
  EXPECT_EQ(cells(610000, 4), (V{3, 4, 0, 0}));
}

// Gate 4 (Z) on qubit 0 flips the phase of every row whose X bit is set. With page 1 of X
// absent, QPK_GATE skips its rows and QPK_BATCH ends the gate there.
TEST_F(TableauMemOps, BatchEndsAtAMissingPage) {
  // With one word a row, row k is element k, so the gate crosses three full pages.
  const int64_t rows = 3 * QPK_PAGE;
  for (int64_t p = 0; p < 3; ++p) {
    put(DX + p, p == 1 ? 0 : 700000 + p * QPK_PAGE);
    put(DZ + p, 720000 + p * QPK_PAGE);
    put(DR + p, 740000 + p * QPK_PAGE);
  }
  for (int64_t k = 0; k < rows; ++k) {
    // The cells where page 1 of X would lie are set as well: its rows stay unflipped because of
    // the 0 in the directory, not because their bits are clear.
    put(700000 + k, 1);
    put(740000 + k, 0);
  }
  const int64_t probes[] = {0, QPK_PAGE - 1, QPK_PAGE, 2 * QPK_PAGE, rows - 1};
  auto phases = [&] {
    V out;
    for (int64_t k : probes) out.push_back(int_at(740000 + k));
    return out;
  };
  EXPECT_EQ(run_on(Op::QPK_GATE, {DX, DZ, DR, 0, 0, rows, 1, 4}), V{0});
  EXPECT_EQ(phases(), (V{1, 1, 0, 1, 1}));
  put_all(300000, {4, 0, 0});
  // Page 0 flips back from 1 to 0, while page 2 keeps its 1 because the batch has left the gate at
  // page 1.
  EXPECT_EQ(run_on(Op::QPK_BATCH, {DX, DZ, DR, 300000, 1, rows, 1}), V{0});
  EXPECT_EQ(phases(), (V{0, 0, 0, 1, 1}));
}

// A rule is three cells: field, comparison and value, and field f is the w bits from bit f * w up.
// A pattern of B bits is listed when all m rules hold: (0, 0, 1) and (1, 0, 1) with B = 3 need
// bits 0 and 1 set, which leaves 3 and 7.
TEST_F(TableauMemOps, RuleScan) {
  struct Case {
    V rules;
    int64_t m, w, B, count;
    V first;
    int64_t count_cell;  // -1: not written
  } cases[] = {
      {{0, 0, 1}, 1, 1, 2, 2, {1, 3}, 2},
      {{0, 0, 1, 1, 0, 1}, 2, 1, 3, 2, {3, 7}, 2},
      {{1, 2, 2}, 1, 2, 4, 8, {8, 9, 10, 11}, 8},  // field 1 of width 2 at least 2
      {{70, 0, 0}, 1, 1, 2, 4, {0, 1, 2, 3}, 4},   // f * w past 64 bits reads 0
      {{0, 9, 0}, 1, 1, 2, 0, {}, 0},              // an unknown comparison never holds
      {{0, 1, 5}, 1, 1, 24, 4095, {0, 1}, 4095},   // the list stops at 4095 patterns
      {{0, 0, 1}, 17, 1, 2, 0, {}, -1},
      {{0, 0, 1}, 1, 1, 25, 0, {}, -1},
      {{0, 0, 1}, 1, 9, 2, 0, {}, -1},
  };
  const int64_t rules = 310000, dst = 320000;
  for (const Case& c : cases) {
    for (size_t j = 0; j < c.rules.size(); ++j) put(rules + static_cast<int64_t>(j), c.rules[j]);
    // Tells an empty scan from a refused one. Both return 0, but the empty scan writes 0 here,
    // while m = 17, B = 25 and w = 9 leave the -1.
    put(dst + 4096, -1);
    EXPECT_EQ(run_on(Op::QRULE_SCAN, {rules, c.m, c.w, c.B, dst}), V{c.count});
    EXPECT_EQ(cells(dst, static_cast<int>(c.first.size())), c.first);
    EXPECT_EQ(int_at(dst + 4096), c.count_cell);
  }
}

TEST_F(TableauMemOps, Pauli) {
  const int64_t cases[][2] = {{1, -1}, {-1, 1}, {0, 0}, {5, 0}, {-2, 0}};
  for (const auto& c : cases) EXPECT_EQ(run_on(Op::PAULI, {c[0]}), V{c[1]}) << c[0];
}

TEST_F(TableauMemOps, QutritRows) {
  put_all(330000, {1, 2, 2, 1});  // row h = (x 1, z 2), row i = (x 2, z 1)
  // Cells add modulo 3: x becomes 1 + 2 = 0 and z becomes 2 + 1 = 0.
  EXPECT_EQ(run_on(Op::QUTRIT_ROWMUL, {330000, 330001, 330002, 330003, 1}), V{1});
  EXPECT_EQ(cells(330000, 2), (V{0, 0}));
  put_all(330010, {1, 2, 0, 1, 2, 1});  // x and z of three qutrits each
  // A row against itself gives 0, because the two terms of x_b z_a - z_b x_a cancel. Below, -1 is
  // reported as its residue 2.
  EXPECT_EQ(run_on(Op::QUTRIT_DOT, {330010, 330013, 330010, 330013, 3}), V{0});
  put_all(330020, {1, 0, 0, 0, 0, 0});  // row a: X on qutrit 0
  put_all(330030, {0, 0, 0, 1, 0, 0});  // row b: Z on qutrit 0; x_b z_a - z_b x_a = -1
  EXPECT_EQ(run_on(Op::QUTRIT_DOT, {330020, 330023, 330030, 330033, 3}), V{2});
  EXPECT_EQ(run_on(Op::QUTRIT_DOT, {330020, 330023, 330030, 330033, 0}), V{0});
}

TEST_F(TableauMemOps, QutritColumns) {
  // Two rows of two qutrits through row tables; the phases start at 1 and 2.
  put_all(340000, {340100, 340200});
  put_all(340010, {340110, 340210});
  put_all(340020, {1, 2});
  put_all(340100, {1, 2});
  put_all(340110, {2, 0});
  put_all(340200, {0, 1});
  put_all(340210, {1, 1});
  // Four turns of gate 0 must lead back to the start, phases included.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(run_on(Op::QUTRIT_COLGATE, {340000, 340010, 340020, 0, 0, 2, 0}), V{0});
  EXPECT_EQ(cells(340100, 2), (V{1, 2}));
  EXPECT_EQ(cells(340110, 2), (V{2, 0}));
  EXPECT_EQ(cells(340020, 2), (V{1, 2}));
  run_on(Op::QUTRIT_COLGATE, {340000, 340010, 340020, 0, 1, 2, 4});  // SUM 0 -> 1
  EXPECT_EQ(cells(340100, 2), (V{1, 0}));                            // x_1 = 2 + 1 mod 3
  EXPECT_EQ(cells(340110, 2), (V{2, 0}));                            // z_0 = 2 - 0
  run_on(Op::QUTRIT_COLGATE, {340000, 340010, 340020, 1, 1, 2, 4});  // SUM onto itself: nothing
  EXPECT_EQ(cells(340100, 2), (V{1, 0}));
  // After the SUM row 0 has x_1 = 0 and row 1 has x_1 = 1 + 0 = 1, so the scan succeeds only when
  // its range includes row 1.
  EXPECT_EQ(run_on(Op::QUTRIT_COLSCAN, {340000, 1, 0, 2}), V{1});
  EXPECT_EQ(run_on(Op::QUTRIT_COLSCAN, {340000, 1, 0, 1}), V{-1});
  EXPECT_EQ(run_on(Op::QUTRIT_COLSCAN, {340000, 1, 1, 1}), V{-1});
}

TEST_F(TableauMemOps, FrameSampling) {
  const int64_t gates = 350000, ref = 350100, out = 350200;
  put_all(gates, {0, 0, 0, 6, 0, 0});
  put(ref, 0);
  // A nonzero start shows that a run without flips leaves the cell's value alone.
  put(out, 7);
  EXPECT_EQ(run_on(Op::QFRAME_SAMPLE, {gates, 2, ref, 1, 1, 1000, out}), V{1000});
  EXPECT_EQ(int_at(out), 7);  // frames start clear: nothing flips

  put_all(gates, {7, 0, 1, 6, 0, 0});
  put(out, 0);
  setenv("ZORVIK_QSEED", "21", 1);
  sv_rng_s = 0;
  EXPECT_EQ(run_on(Op::QFRAME_SAMPLE, {gates, 2, ref, 1, 1, 1000, out}), V{1000});
  const int64_t count = int_at(out);
  // A flip with chance one half gives 500 on average with a standard deviation near 16, so the
  // limits lie about six deviations out.
  EXPECT_GT(count, 400);
  EXPECT_LT(count, 600);

  // Refused are 4097 in the fifth operand, zero shots, zero gates and a gate list at address 0;
  // the result is a single 0 and the earlier count stays.
  struct Case {
    V operands;
  } refused[] = {{{gates, 2, ref, 1, 4097, 1000, out}},
                 {{gates, 2, ref, 1, 1, 0, out}},
                 {{gates, 0, ref, 1, 1, 10, out}},
                 {{0, 2, ref, 1, 1, 10, out}}};
  for (const Case& c : refused) {
    sp = 0;
    for (int64_t v : c.operands) push_int(v);
    exec_opcode(Op::QFRAME_SAMPLE);
    EXPECT_EQ(op_fixture::stack_ints(), V{0});
    EXPECT_EQ(int_at(out), count);
  }
}

}  // namespace
