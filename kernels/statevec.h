#pragma once
#include <cstdint>

// State-vector simulator: the complex amplitudes of an n-qubit register in two parallel
// arrays of doubles, and the kernels that sweep them, on eight worker threads for large
// vectors. Amplitude k is the basis state whose qubit q is bit q of k.

constexpr int SV_MAX_QUBITS = 28;  // two arrays of 2^28 doubles: 4 GiB together
// From this many amplitudes a sweep is split over the worker threads; below it the thread
// start-up costs more than the sweep.
constexpr int64_t SV_THREAD_MIN_DIM = int64_t{1} << 20;
constexpr int SV_JOBS = 8;

// Gate codes of the single-qubit and two-qubit workers; SV_MATRIX applies the job's matrix.
enum SvGate : int32_t {
  SV_H = 0,
  SV_X = 1,
  SV_Y = 2,
  SV_Z = 3,
  SV_S = 4,
  SV_SDG = 5,
  SV_T = 6,
  SV_TDG = 7,
  SV_CNOT = 8,
  SV_CZ = 9,
  SV_MATRIX = -1,
};

extern double* sv_re;  // null when there is no vector
extern double* sv_im;
extern int64_t sv_dim;  // 2^sv_n amplitudes, 0 when there is no vector
extern int32_t sv_n;

/// One work range of the pool: the sum, norm and zero workers read a, b and param and the
/// sum worker writes result.
struct SvJob {
  int64_t start;
  int64_t end;
  uint64_t a;
  uint32_t b;
  double param;
  double result;
};

/// One work range of a gate: mask_a is the target (single-qubit gates) or the control,
/// mask_b the second qubit of a two-qubit gate; m is a 2x2 complex matrix for SV_MATRIX,
/// row-major, real part before imaginary part (U00, U01, U10, U11).
struct SvGateJob {
  int64_t start;
  int64_t end;
  uint64_t mask_a;
  uint64_t mask_b;
  int32_t kind;
  double m[8];
};

/// A worker takes a pointer to its job and returns null, so it serves both as a thread
/// start routine and as a direct call.
using SvWorker = void* (*)(void*);

/// The eight fixed gate matrices, indexed by gate codes 0 to 7.
extern const double SV_G[8][8];

/// Runs worker over [0, sv_dim): split into eight equal ranges on eight threads from
/// SV_THREAD_MIN_DIM amplitudes (a job whose thread cannot be created runs inline), else
/// inline in job 0. On return every job's result is set (0 for jobs that did not run).
void sv_run_rjobs(SvWorker worker, SvJob* jobs, uint64_t a, uint32_t b, double param);

void* sv_zeroworker(void* job);  // both parts of [start, end) to zero
void* sv_sumworker(void* job);   // result = sum of re^2 + im^2 where k & a, in increasing k
void* sv_normworker(void* job);  // (k & a != 0) == b: scaled by param; otherwise set to +0.0
void* sv_worker(void* job);      // single-qubit gate on the pairs whose lower index is in range
void* sv_worker2(void* job);     // SV_CNOT, or CZ for any other code

/// Applies a single-qubit gate (codes 0 to 7, or SV_MATRIX with m) or a two-qubit gate
/// (SV_CNOT, SV_CZ; mask_b the second qubit) to the whole vector, on eight threads from
/// SV_THREAD_MIN_DIM amplitudes. Each range holds the same share of the gate's pairs, so a
/// gate on a high qubit is split as evenly as one on a low qubit; the amplitudes do not
/// depend on the split. jobs is caller storage for eight jobs; m may be null.
void sv_run_gjobs(SvGateJob* jobs, int32_t kind, uint64_t mask_a, uint64_t mask_b, const double* m);

/// out = a x b (a on the left); out may be a or b.
void sv_mat_mul(double* out, const double* a, const double* b);
/// Applies the matrix m to qubit q; nothing when q is out of range or there is no vector.
void sv_apply_mat(int64_t q, const double* m);

/// Makes the register n qubits (n within 1 to SV_MAX_QUBITS) in the state 0: clears the
/// vector when its size is unchanged, otherwise replaces it. Returns false when the new
/// arrays cannot be had (more than the available memory, or allocation failure); there is
/// then no vector (sv_dim 0) and sv_n holds n.
bool sv_reset(int32_t n);
