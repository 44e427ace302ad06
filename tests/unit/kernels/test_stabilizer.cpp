/*
 * Checks the stabilizer tableau kernels against hand-worked Pauli strings and against each other.
 * Tableau tests build a state with the qn5 calls, then read the global arrays back as text through
 * row_text or as raw words through snapshot. The transposed qn6 tableau is driven with the same
 * gates, and qn6_sync copies it over the qn5 arrays so that both can be compared in one layout.
 * All of this state is global and outlives a test, so tableau tests reset or import before reading
 * it. Tests whose results depend on the random stream call seed first. The last tests cover
 * Pauli-frame sampling, paged addressing and qutrit gates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/cube.h"
#include "core/machine.h"
#include "kernels/qrand.h"
#include "kernels/stabilizer.h"

namespace {

// Row r of the row-major tableau as a sign and one letter per qubit, e.g. "+XZ".
std::string row_text(int64_t r) {
  std::string s(1, qn5_r[r] ? '-' : '+');
  for (int64_t q = 0; q < qn5_n; ++q) {
    const uint64_t x = (qn5_x[r * qn5_wpr + q / 64] >> (q % 64)) & 1,
                   z = (qn5_z[r * qn5_wpr + q / 64] >> (q % 64)) & 1;
    // The index follows the tableau encoding: x alone gives 1 (X), z alone gives 2 (Z) and both
    // give 3 (Y).
    s += "IXZY"[x + 2 * z];
  }
  return s;
}

// Sets row r to the Pauli string text (as row_text writes it).
void set_row(int64_t r, const std::string& text) {
  // The text needs a sign plus qn5_n letters, since the loop reads text[1 + q] without checking
  // the length.
  qn5_r[r] = text[0] == '-';
  for (int64_t q = 0; q < qn5_n; ++q) {
    const char c = text[1 + q];
    const uint64_t bit = uint64_t{1} << (q % 64);
    uint64_t &x = qn5_x[r * qn5_wpr + q / 64], &z = qn5_z[r * qn5_wpr + q / 64];
    x = (c == 'X' || c == 'Y') ? x | bit : x & ~bit;
    z = (c == 'Z' || c == 'Y') ? z | bit : z & ~bit;
  }
}

// Rows 0 to n - 1 are the destabilizers, rows n to 2n - 1 the stabilizers, and row 2n is scratch.
// Only the middle block describes the state, so only it is listed.
std::vector<std::string> stabilizers() {
  std::vector<std::string> out;
  for (int64_t r = qn5_n; r < 2 * qn5_n; ++r) out.push_back(row_text(r));
  return out;
}

// Owns copies of the arrays, so later kernel calls cannot change it. Equality covers raw words,
// including the scratch row and the bits above the last qubit.
struct Snapshot {
  std::vector<uint64_t> x, z;
  std::vector<uint8_t> r;
  bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot() {
  const size_t words = static_cast<size_t>(qn5_rows * qn5_wpr);
  return {{qn5_x, qn5_x + words}, {qn5_z, qn5_z + words}, {qn5_r, qn5_r + qn5_rows}};
}

// Zeroing the state along with setting the variable restarts the random stream inside one process,
// so the same value must give the same outcomes again.
void seed(const char* v) {
  setenv("ZORVIK_QSEED", v, 1);
  sv_rng_s = 0;
}

// Row h becomes i times h, and row i must stay as it was. For +XX and +ZZ each qubit gives Z.X =
// iY, and i * i = -1 yields -YY. For +XY and +YX the factors -i and i cancel, leaving +ZZ.
TEST(StabTableau, RowsumSignsAndProducts) {
  struct Case {
    const char *h, *i, *want;
  } cases[] = {
      {"+XX", "+ZZ", "-YY"}, {"+ZZ", "+XX", "-YY"}, {"+XI", "+ZI", "+YI"},  // anticommuting: sign 0
      {"-XZ", "+XZ", "-II"}, {"+YY", "-XX", "+ZZ"}, {"+XY", "+YX", "+ZZ"},
  };
  for (const Case& c : cases) {
    qn5_reset(2);
    set_row(0, c.h);
    set_row(1, c.i);
    qn5_rowsum(0, 1);
    EXPECT_EQ(row_text(0), c.want) << c.i << " * " << c.h;
    EXPECT_EQ(row_text(1), c.i);
  }
  qn5_reset(2);
  // A row multiplied by itself is the identity, and its minus sign cancels too. This also covers
  // source and target being the same memory.
  set_row(0, "-YX");
  qn5_rowsum(0, 0);
  EXPECT_EQ(row_text(0), "+II");
}

// The sign of a product over many words: the lane counters must sum every word exactly.
TEST(StabTableau, RowsumCountsAcrossWords) {
  // The 130 anticommuting qubits fill words 0 and 1 and spill two bits into word 2, so the phase
  // has to be summed over several words.
  qn5_reset(200);
  std::string h = "+", i = "+";
  for (int q = 0; q < 200; ++q) {
    h += q < 130 ? 'X' : 'I';
    i += q < 130 ? 'Z' : 'I';
  }
  set_row(0, h);
  set_row(1, i);
  qn5_rowsum(0, 1);  // i^130 from 130 Z.X factors: 130 = 2 mod 4, sign -
  EXPECT_EQ(row_text(0), "-" + std::string(130, 'Y') + std::string(70, 'I'));
}

TEST(StabTableau, BellAndGhzStabilizers) {
  qn5_reset(2);
  // The rows start as +ZI and +IZ. H turns the first into +XI, CNOT spreads its X to give +XX, and
  // the Z on the target spreads back to give +ZZ.
  qn5_gate(QN_H, 0, 0);
  qn5_gate(QN_CNOT, 0, 1);
  EXPECT_EQ(stabilizers(), (std::vector<std::string>{"+XX", "+ZZ"}));
  qn5_reset(3);
  qn5_gate(QN_H, 0, 0);
  qn5_gate(QN_CNOT, 0, 1);
  qn5_gate(QN_CNOT, 1, 2);
  EXPECT_EQ(stabilizers(), (std::vector<std::string>{"+XXX", "+ZZI", "+IZZ"}));
  // X on qubit 1 flips the sign of the two rows with a Z there. S on qubit 0 then turns the
  // leading X into Y and leaves the Z rows alone.
  qn5_gate(QN_X, 1, 0);
  qn5_gate(QN_S, 0, 0);
  EXPECT_EQ(stabilizers(), (std::vector<std::string>{"+YXX", "-ZZI", "-IZZ"}));
}

// Covers a control equal to its target, qubits one past either end, and codes on both sides of the
// valid range.
TEST(StabTableau, GatesThatDoNothing) {
  struct Case {
    int32_t kind;
    int64_t a, b;
  } cases[] = {{QN_CNOT, 0, 0}, {QN_CNOT, 0, -1}, {QN_CNOT, 0, 3}, {6, 0, 1},
               {-1, 0, 1},      {QN_H, 3, 0},     {QN_H, -1, 0},   {QN_CNOT, 3, 0}};
  qn5_reset(3);
  // Entangling qubits 1 and 2 first moves the tableau away from its reset state, so the comparison
  // is not against a plain identity.
  qn5_gate(QN_H, 1, 0);
  qn5_gate(QN_CNOT, 1, 2);
  const Snapshot before = snapshot();
  for (const Case& c : cases) {
    qn5_gate(c.kind, c.a, c.b);
    qn6_reset(3);
    qn6_gate(c.kind, c.a, c.b);
    EXPECT_EQ(snapshot(), before) << c.kind << " " << c.a << " " << c.b;
  }
}

TEST(StabTableau, GatesLeaveTheScratchRow) {
  qn5_reset(2);
  // With two qubits the scratch row is row 2 * 2 = 4.
  set_row(4, "-XY");
  for (int32_t kind = QN_H; kind <= QN_Y; ++kind) qn5_gate(kind, 0, 1);
  EXPECT_EQ(row_text(4), "-XY");
}

TEST(StabTableau, Measurement) {
  seed("5");
  qn5_reset(1);
  EXPECT_EQ(qn5_measure(0, false), 0);
  EXPECT_EQ(sv_rng_s, 0u) << "a determined outcome draws nothing";
  qn5_gate(QN_X, 0, 0);
  EXPECT_EQ(qn5_measure(0, false), 1);

  qn5_reset(1);
  qn5_gate(QN_H, 0, 0);
  const Snapshot before = snapshot();
  // With the second argument true, a random outcome is reported rather than drawn, so the tableau
  // has to stay untouched.
  EXPECT_EQ(qn5_measure(0, true), QN_UNDETERMINED);
  EXPECT_EQ(snapshot(), before);
  const int m = qn5_measure(0, false);
  // A random measurement moves the old stabilizer +X into the destabilizer row and puts Z, signed
  // by the outcome, in its place. From then on the outcome is determined, and both forms of the
  // call return it.
  EXPECT_EQ(row_text(0), "+X");
  EXPECT_EQ(row_text(1), m ? "-Z" : "+Z");
  EXPECT_EQ(qn5_measure(0, true), m);
  EXPECT_EQ(qn5_measure(0, false), m);
}

TEST(StabTableau, BellOutcomesAgreeAndFollowTheSeed) {
  std::vector<int> first;
  for (const char* s : {"1", "2", "3", "4", "5", "6", "7", "8", "1"}) {
    seed(s);
    // Qubits 3 and 68 sit in different words of a row (68 is bit 4 of word 1), so the correlation
    // has to cross a word boundary.
    qn5_reset(70);
    qn5_gate(QN_H, 3, 0);
    qn5_gate(QN_CNOT, 3, 68);
    const int a = qn5_measure(68, false), b = qn5_measure(3, false);
    EXPECT_EQ(a, b) << "seed " << s;
    first.push_back(a);
  }
  // The seed list begins and ends with "1", so the first and last outcomes must match. The next
  // two checks make sure the seeds produce both outcomes.
  EXPECT_EQ(first.front(), first.back());
  EXPECT_NE(std::count(first.begin(), first.end(), 0), 0);
  EXPECT_NE(std::count(first.begin(), first.end(), 1), 0);
}

// There are 2n + 1 rows, and wr is that number divided by 64, rounded up: 31 qubits need 63 bits
// and one word, 32 need 65 bits and two.
TEST(TransposedTableau, Shapes) {
  struct Case {
    int64_t n, rows, wr;
  } cases[] = {{1, 3, 1}, {31, 63, 1}, {32, 65, 2}, {64, 129, 3}, {16384, 32769, 513}};
  for (const Case& c : cases) {
    ASSERT_TRUE(qn6_reset(c.n));
    EXPECT_EQ(qn6_rows, c.rows);
    EXPECT_EQ(qn6_wr, c.wr);
  }
}

// Random Clifford circuits (with invalid gates among them) on both tableaux give the same
// row-major tableau after the copy, including the scratch row and the unused high bits.
TEST(TransposedTableau, SameTableauAsRowMajor) {
  std::mt19937_64 rng(20261224);
  for (int64_t n : {1, 2, 3, 31, 32, 63, 64, 65, 127, 130, 300}) {
    for (int circuit = 0; circuit < 20; ++circuit) {
      qn5_reset(n);
      qn6_reset(n);
      const int gates = 1 + static_cast<int>(rng() % (8 * n + 16));
      for (int g = 0; g < gates; ++g) {
        const int32_t kind = static_cast<int32_t>(rng() % 7);  // 6 is no gate
        // The value n is one past the last qubit, and a can equal b, so invalid operands are mixed
        // in with the valid ones.
        const int64_t a = static_cast<int64_t>(rng() % (n + 1)), b = static_cast<int64_t>(rng() % (n + 1));
        qn5_gate(kind, a, b);
        qn6_gate(kind, a, b);
      }
      // Taken before the sync, which overwrites the same qn5 arrays.
      const Snapshot direct = snapshot();
      set_row(2 * n, "-" + std::string(n, 'Y'));  // the copy must clear the scratch row
      ASSERT_TRUE(qn6_sync());
      ASSERT_EQ(snapshot(), direct) << "n " << n << " circuit " << circuit;
    }
  }
}

TEST(TransposedTableau, SyncReshapesAndNeedsATableau) {
  qn5_reset(200);
  // The two tableaux differ in size here, so the sync must shrink the qn5 shape to 2 * 5 + 1 = 11
  // rows of one word. A fresh tableau has a single +Z per stabilizer.
  qn6_reset(5);
  ASSERT_TRUE(qn6_sync());
  EXPECT_EQ(qn5_n, 5);
  EXPECT_EQ(qn5_rows, 11);
  EXPECT_EQ(qn5_wpr, 1);
  EXPECT_EQ(stabilizers(), (std::vector<std::string>{"+ZIIII", "+IZIII", "+IIZII", "+IIIZI", "+IIIIZ"}));
}

// Allocates one byte more than the reported size, then trims the string to the length the export
// returns.
std::string export_text() {
  std::string s(static_cast<size_t>(qn5_export_size()) + 1, '\0');
  s.resize(static_cast<size_t>(qn5_export(s.data())));
  return s;
}

TEST(TableauText, ExportOfOneQubit) {
  qn5_reset(1);
  // Each word is 16 hex digits, with the X words, the Z words and the signs separated by bars. One
  // qubit has three rows, so the size is 2 + 48 + 1 + 48 + 1 + 3 = 103.
  const std::string zeros(15, '0');
  const std::string want =
      "1|" + zeros + "1" + zeros + "0" + zeros + "0|" + zeros + "0" + zeros + "1" + zeros + "0|000";
  EXPECT_EQ(export_text(), want);
  EXPECT_EQ(qn5_export_size(), 103);
}

TEST(TableauText, ImportRoundTrip) {
  std::mt19937_64 rng(7);
  seed("3");
  qn5_reset(130);
  for (int g = 0; g < 2000; ++g) qn5_gate(static_cast<int32_t>(rng() % 6), rng() % 130, rng() % 130);
  qn5_measure(5, false);
  const std::string text = export_text();
  const Snapshot before = snapshot();
  // Shrinking to one qubit first means the import has to rebuild the 130-qubit shape itself.
  qn5_reset(1);
  EXPECT_EQ(qn5_import(text.data(), static_cast<int64_t>(text.size())), 130);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(export_text(), text);
}

// The count must lie between 1 and 16384, and the bar after it may be missing. In "1/" the slash
// has code 47, so the count is 1 * 10 - 1 = 9.
TEST(TableauText, ImportOfOddTexts) {
  struct Case {
    std::string text;
    int64_t result;
  } cases[] = {
      {"", -2},
      {"0|", -2},
      {"16385|", -2},
      {"99999999999999999999999999|", -2},  // the count stops growing instead of overflowing
      {std::string("\xff\xff\xff") + "|", -2},
      {"16384", 16384},
      {"2|", 2},
      {"1/|", 9},  // every character counts as its code - 48
  };
  for (const Case& c : cases)
    EXPECT_EQ(qn5_import(c.text.data(), static_cast<int64_t>(c.text.size())), c.result) << c.text;

  // Two qubits make 5 rows of one word, hence 10 zero words across X and Z, and 5 zero signs.
  ASSERT_EQ(qn5_import("2|", 2), 2);
  const Snapshot s = snapshot();
  EXPECT_EQ(std::count(s.x.begin(), s.x.end(), 0u) + std::count(s.z.begin(), s.z.end(), 0u), 10);
  EXPECT_EQ(std::count(s.r.begin(), s.r.end(), 0), 5);

  // A text cut short: the words it has are read, the rest and every sign are 0.
  ASSERT_EQ(qn5_import("1|f", 3), 1);
  EXPECT_EQ(snapshot(), (Snapshot{{0xf, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
}

// A count of a few bytes asks for up to 16,384 qubits: the words the text lacks are cleared
// without being read one by one, and whatever the arrays held before is gone.
TEST(TableauText, ShortTextsForLargeCountsReadQuickly) {
  // The first literal is split because a hex escape would swallow the following 00 as more digits.
  // Its count is (201 - 48) * 100 = 15300, and "0020|" reads as 0x200 since the bar counts as a
  // zero digit. The second runs -11, 92, 872, 8672, so a negative intermediate value is accepted.
  struct Case {
    std::string text;
    int64_t result;
    uint64_t first_x;  // the first X word; every other word and sign is 0
  } cases[] = {
      {std::string("00000\xc9"
                   "00|0020|",
                   14),
       15300, 0x200},  // each byte counts as its code - 48
      {std::string("%\xfa\0\0", 4), 8672, 0},
      {"16384|ff", 16384, 0xff},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    // Resetting to the same size fills the arrays with a fresh tableau's set bits, so any word the
    // import fails to clear shows up.
    qn5_reset(c.result);
    ASSERT_EQ(qn5_import(c.text.data(), static_cast<int64_t>(c.text.size())), c.result) << c.text;
    const int64_t words = qn5_rows * qn5_wpr;
    EXPECT_EQ(qn5_x[0], c.first_x) << c.text;
    EXPECT_EQ(std::count(qn5_x + 1, qn5_x + words, 0u), words - 1) << c.text;
    EXPECT_EQ(std::count(qn5_z, qn5_z + words, 0u), words) << c.text;
    EXPECT_EQ(std::count(qn5_r, qn5_r + qn5_rows, 0), qn5_rows) << c.text;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(TableauText, UpperCaseDigitsReadAsZero) {
  qn5_reset(4);
  qn5_gate(QN_H, 0, 0);
  for (int q = 0; q < 3; ++q) qn5_gate(QN_CNOT, q, q + 1);  // a stabilizer XXXX: digit "f"
  std::string text = export_text(), upper = text;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // Guards the test itself: without a letter among the digits, upper-casing would change nothing.
  ASSERT_NE(upper, text);
  ASSERT_EQ(qn5_import(upper.data(), static_cast<int64_t>(upper.size())), 4);
  EXPECT_NE(export_text(), text);
  ASSERT_EQ(qn5_import(text.data(), static_cast<int64_t>(text.size())), 4);
  EXPECT_EQ(export_text(), text);
}

TEST(PauliFrames, CountsAndSeeding) {
  // Gates are flat triples: a code and two operands. For an X error the second operand is its
  // weight.
  std::vector<int32_t> h_measure = {QN_H, 0, 0, QFR_MEASURE, 0, 0},
                       error_measure = {QFR_X_ERROR, 0, 1, QFR_MEASURE, 0, 0};
  int32_t ref0 = 0, ref1 = 1;
  uint64_t count = 0;
  qfr_sample(h_measure.data(), 2, &ref0, 1, 1, 1000, &count);
  EXPECT_EQ(count, 0u);
  // 1000 shots leave 40 in the last batch of 64. With every result inverted, the 24 unused lanes
  // would push the count to 1024 if they were not masked off.
  qfr_sample(h_measure.data(), 2, &ref1, 1, 1, 1000, &count);
  EXPECT_EQ(count, 1000u);  // inverted by the reference bit, 1000 shots over 16 batches

  std::vector<uint64_t> runs;
  for (const char* s : {"11", "12", "11"}) {
    seed(s);
    uint64_t c = 0;
    qfr_sample(error_measure.data(), 2, &ref0, 1, 1, 1000, &c);
    // The error flips about half the shots. The standard deviation is near 16, so these bounds lie
    // about six deviations out.
    EXPECT_GT(c, 400u);
    EXPECT_LT(c, 600u);
    runs.push_back(c);
  }
  EXPECT_EQ(runs[0], runs[2]);
}

TEST(PauliFrames, CnotCarriesAnErrorAndMeasurementsPastTheCountAreIgnored) {
  // X error of weight 1 on qubit 0, CNOT 0 -> 1, measure 1, measure 0: both always agree.
  std::vector<int32_t> gates = {QFR_X_ERROR, 0,           1, QN_CNOT, 0,           1, QN_CNOT, 0,
                                0,           QFR_MEASURE, 1, 0,       QFR_MEASURE, 0, 0};
  // The third triple is a CNOT from qubit 0 to itself. It must leave the frame alone, since
  // clearing the error on qubit 0 would make the counts differ.
  int32_t ref[2] = {0, 0};
  uint64_t counts[2] = {0, 0};
  seed("9");
  qfr_sample(gates.data(), 5, ref, 2, 2, 640, counts);
  EXPECT_EQ(counts[0], counts[1]);
  uint64_t one = 0;
  qfr_sample(gates.data(), 5, ref, 1, 2, 64, &one);  // the second measurement is not counted
  EXPECT_GT(one, 0u);
}

TEST(PagedArray, Addressing) {
  mem_init();
  const int64_t base = 30000;
  // A page holds 4095 cells, so index 4095 is the first cell of the second page and 8189 the last.
  // The third and fourth entries, zero and negative, stand for no page and give -1. Index -1 stays
  // on page 0 and lands one cell before it.
  memory[base] = int_to_cube(40000);
  memory[base + 1] = int_to_cube(50000);
  memory[base + 2] = int_to_cube(0);
  memory[base + 3] = int_to_cube(-5);
  struct Case {
    int64_t i, cell;
  } cases[] = {{0, 40000},  {4094, 44094}, {4095, 50000}, {8189, 54094},
               {-1, 39999}, {8190, -1},    {12284, -1},   {12285, -1}};
  for (const Case& c : cases) EXPECT_EQ(qpk_addr(base, c.i), c.cell) << c.i;
  // Clears the two live page pointers, since memory is global and outlasts the test.
  memory[base] = int_to_cube(0);
  memory[base + 1] = int_to_cube(0);
}

TEST(QutritGate, FourierFourTimesRestoresAndSum) {
  for (int64_t x = 0; x < 3; ++x)
    for (int64_t z = 0; z < 3; ++z) {
      // Four Fourier transforms make the identity. The phase starts at 1 rather than 0, so losing
      // it would be noticed.
      int64_t cx = x, cz = z, p = 1, xb = 0, zb = 0;
      for (int i = 0; i < 4; ++i) ASSERT_TRUE(qutrit_gate(0, cx, cz, p, xb, zb));
      EXPECT_EQ(cx, x);
      EXPECT_EQ(cz, z);
      EXPECT_EQ(p, 1) << x << z;
    }
  int64_t x = 2, z = 0, p = 0, xb = 2, zb = 1;
  ASSERT_TRUE(qutrit_gate(4, x, z, p, xb, zb));
  EXPECT_EQ(xb, 1);  // (2 + 2) mod 3
  EXPECT_EQ(z, 2);   // (0 - 1) mod 3, brought up
  // Code 5 is not a gate, and the call reports that by returning false.
  EXPECT_FALSE(qutrit_gate(5, x, z, p, xb, zb));
}

}  // namespace
