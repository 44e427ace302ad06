#pragma once
#include <cstdint>

// Stabilizer tableaux of Clifford circuits in the Aaronson-Gottesman form: 2n + 1 rows of
// Pauli operators over n qubits (destabilizers 0 .. n-1, stabilizers n .. 2n-1, scratch row
// 2n), each with a sign. Two stores of the same tableau sit side by side:
// - the row-major one (qn5_*): row r is wpr consecutive words of X bits and of Z bits, qubit
//   j in bit j % 64 of word j / 64; one sign byte per row. Row products stream two rows.
// - the qubit-major one (qn6_*): the column of qubit q is wr consecutive words, bit r the
//   row r; one sign bit per row in wr words. A gate walks one or two columns, 64 rows a word.
// Gates are applied to either; qn6_sync copies the qubit-major one into the row-major one,
// where measurement works. Also here: the Pauli frames of the frame sampler, and the paged
// arrays of cells that keep packed tableaux in VM memory.

constexpr int64_t QN_MAX_QUBITS = 16384;

// Gate codes shared by both tableaux and the packed ones in memory; others do nothing.
enum QnGate : int32_t { QN_H = 0, QN_S = 1, QN_CNOT = 2, QN_X = 3, QN_Z = 4, QN_Y = 5 };

extern int64_t qn5_n;     // qubits
extern int64_t qn5_rows;  // 2n + 1
extern int64_t qn5_wpr;   // words per row, (n + 63) / 64
extern uint64_t* qn5_x;   // rows * wpr words; null while there is no tableau
extern uint64_t* qn5_z;
extern uint8_t* qn5_r;  // one sign byte per row, 0 for +, 1 for -

extern int64_t qn6_n;
extern int64_t qn6_rows;  // 2n + 1
extern int64_t qn6_wr;    // words per column, (2n + 64) / 64
extern uint64_t* qn6_x;   // n * wr words; null while there is no qubit-major tableau
extern uint64_t* qn6_z;
extern uint64_t* qn6_r;  // wr words of sign bits

/// The gate rules on one row (W a 0/1 value, one = 1) or on 64 rows at once (W a word of
/// rows, one = all ones), from the values before the gate: returns the sign toggle and sets
/// the toggles of x_a, z_a and x_b (z_b never changes). kind is a known code.
template <class W>
W qn_gate_rule(int32_t kind, W xa, W za, W xb, W zb, W one, W& txa, W& tza, W& txb) {
  txa = tza = txb = 0;
  switch (kind) {
    case QN_H:
      txa = tza = xa ^ za;
      return xa & za;
    case QN_S:
      tza = xa;
      return xa & za;
    case QN_CNOT:
      txb = xa;
      tza = zb;
      return xa & zb & (xb ^ za ^ one);
    case QN_X:
      return za;
    case QN_Z:
      return xa;
    default:
      return xa ^ za;  // QN_Y
  }
}
inline bool qn_known_gate(int64_t kind) { return kind >= QN_H && kind <= QN_Y; }

/// Clamps n to 1 .. QN_MAX_QUBITS.
int64_t qn_clamp_qubits(int64_t n);

/// Shapes the row-major tableau for n qubits (1 .. QN_MAX_QUBITS): keeps the arrays when
/// rows * wpr does not change, else replaces them. Contents are left as they are. Returns
/// false when the arrays cannot be had; there is then no tableau (the sizes are still set).
bool qn5_shape(int64_t n);
/// qn5_shape, then the state |0...0>: destabilizer i is X_i, stabilizer i is Z_i, all signs +.
bool qn5_reset(int64_t n);
/// Conjugates rows 0 .. 2n-1 by the gate kind on qubit a (control a, target b for CNOT).
/// Nothing for a missing tableau, a outside 0 .. n-1, an unknown code, or a CNOT whose b is
/// not another valid qubit. The scratch row is never touched.
void qn5_gate(int32_t kind, int64_t a, int64_t b);
/// Row h becomes row i times row h with the exact sign; the caller ensures the tableau and
/// both rows exist.
void qn5_rowsum(int64_t h, int64_t i);

constexpr int QN_UNDETERMINED = 2;  // what a peek reports for a random outcome
/// Measures qubit q (valid, tableau present) in the Z basis and returns 0 or 1; a random
/// outcome draws sv_rand64. With peek nothing but the scratch row changes: the result is
/// the determined outcome, or QN_UNDETERMINED.
int qn5_measure(int64_t q, bool peek);

/// Bytes of the text form of the row-major tableau (0 when there is none); the buffer of
/// qn5_export needs one more for the terminator.
int64_t qn5_export_size();
/// Writes "n|" then the X words, "|", the Z words (16 lowercase hex digits each, row by
/// row), "|", one '0' or '1' per row's sign. Returns the length.
int64_t qn5_export(char* out);
/// Replaces the row-major tableau by the text s (len bytes). Missing words and signs read
/// as 0; characters that are no lowercase hex digit read as digit 0. Returns n, -2 for an
/// empty text or a count outside 1 .. QN_MAX_QUBITS, -3 when the arrays cannot be had.
int64_t qn5_import(const char* s, int64_t len);

/// Makes the qubit-major tableau n qubits (1 .. QN_MAX_QUBITS) in the state |0...0>; false
/// when its arrays cannot be had (there is then none).
bool qn6_reset(int64_t n);
/// qn5_gate's codes and checks, on the qubit-major tableau (every word of the columns).
void qn6_gate(int32_t kind, int64_t a, int64_t b);
/// Copies the qubit-major tableau into the row-major one, reshaping it; false when there is
/// no qubit-major tableau or the row-major arrays cannot be had.
bool qn6_sync();

// Pauli frames: bit s of word q is the frame of qubit q in shot s of a batch of 64.
constexpr int64_t QFR_MAX_QUBITS = 4096;
extern uint64_t qfr_x[QFR_MAX_QUBITS];
extern uint64_t qfr_z[QFR_MAX_QUBITS];

// Frame-sampler codes beyond the Clifford ones (3, 4, 5 leave a frame unchanged).
enum QfrOp : int32_t { QFR_MEASURE = 6, QFR_X_ERROR = 7, QFR_Z_ERROR = 8 };
constexpr int32_t QFR_ERROR_WEIGHT_MAX = 20;  // an error fires with probability 2^-k, k <= 20

/// Samples shots of a noisy Clifford circuit by frames, 64 shots a batch: gates holds ngates
/// triples (code, q, q2); measurement m compares with ref[m] and adds its count of 1s to
/// counts[m] (nmeas of each). nq within 1 .. QFR_MAX_QUBITS, shots >= 1.
void qfr_sample(const int32_t* gates, int64_t ngates, const int32_t* ref, int64_t nmeas, int64_t nq,
                int64_t shots, uint64_t* counts);

// Paged arrays of cells: element i lies in page i / QPK_PAGE, whose first cell's number is
// the integer in directory cell base + page (absent below 1).
constexpr int64_t QPK_PAGE = 4095;
/// The cell of element i, or -1 when its page is absent. Reads the directory through
/// mem_read (which may grow memory), with base + page taken modulo 2^32.
int64_t qpk_addr(uint32_t base, int64_t i);

/// v mod 3 by truncating division (negative for negative v), and the same brought into 0 .. 2.
inline int64_t qutrit_mod3(__int128 v) { return static_cast<int64_t>(v % 3); }
inline int64_t qutrit_mod3_up(__int128 v) {
  const int64_t m = qutrit_mod3(v);
  return m < 0 ? m + 3 : m;
}

/// One qutrit Clifford gate on the powers (x, z) of one qutrit and the phase p of its row;
/// xb and zb are the second qutrit's powers for SUM (gate 4). Returns false (nothing
/// changed) for an unknown gate.
bool qutrit_gate(int64_t gate, int64_t& x, int64_t& z, int64_t& p, int64_t& xb, int64_t& zb);
