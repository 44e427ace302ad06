#pragma once
#include <cstdint>

// Clifford+T simulation on top of the row-major stabilizer tableau (qn5_*): the state is
// sum_k c_k P_k |s>, with |s> the tableau's stabilizer state and P_k = X^x Z^z a Pauli
// string whose X factor stands left of its Z factor on every qubit (x = z = 1 is XZ = -iY;
// every phase lives in the coefficient). Clifford gates go to the tableau and conjugate each
// term; a T gate splits each term in two and merges equal strings again.

constexpr int64_t QEXT_MAX_TERMS = 4096;  // 12 T gates on distinct qubits
constexpr int64_t QEXT_MAX_WPR = 256;     // 16,384 qubits, the tableau's largest size

extern int64_t qext_wpr;   // words per string: qn5_wpr when the list was made
extern uint64_t* qext_px;  // QEXT_MAX_TERMS strings of qext_wpr X words; null: no list
extern uint64_t* qext_pz;
extern double* qext_cre;  // QEXT_MAX_TERMS coefficients, real and imaginary parts
extern double* qext_cim;
extern int64_t qext_chi;  // live terms
extern int64_t qext_t;    // T and T-dagger gates since the list was made

/// Starts the list on the current tableau: one identity term with coefficient 1. Returns 0
/// (also when the arrays cannot be had: there is then no list), -1 without a tableau, -2
/// when the tableau is wider than QEXT_MAX_WPR words.
int32_t qext_init();
/// The list and the tableau it was made for both exist: a tableau made anew with another
/// qubit count leaves the list absent until the next qext_init.
bool qext_present();

/// Conjugates every live term by the Clifford gate (codes of qn5_gate) on qubit a (control
/// a and target b for CNOT); other codes, and a CNOT whose b is not another valid qubit,
/// change nothing. The caller ensures 0 <= a < qn5_n.
void qext_conj_gate(int32_t gate, int64_t a, int64_t b);
/// <s|Q|s> for Q with X words ex and Z words ez (qn5_wpr each) as i^k: returns k in 0..3,
/// or -1 when the expectation is 0 or the tableau is wider than QEXT_MAX_WPR words.
int32_t qext_expect(const uint64_t* ex, const uint64_t* ez);

/// T (or T-dagger) on qubit q, then equal strings merge. Returns the new term count, or -1
/// (nothing changed) without a list, for q outside the tableau or above 2,048 terms.
int64_t qext_t_gate(int64_t q, bool dagger);
/// Probability of reading qubit q as 1 into p; false without a list, for an invalid q or a
/// state of norm 1e-12 or less.
bool qext_p1(int64_t q, double* p);
/// Measures qubit q in the Z basis on the tableau and folds it out of the terms: 0 or 1, or
/// -1 (nothing changed) without a list, for an invalid q or when a term has X on q.
int qext_measure(int64_t q);
