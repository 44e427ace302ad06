#pragma once
#include <cstdint>

// Matrix-product state of a chain of qubits: site i holds the complex tensor T[l][s][r]
// (left bond l, qubit value s, right bond r) at value i * MPS_SITE + l * MPS_ROW + s * MPS_BOND
// + r of mps_re and mps_im, whatever the bond dimensions are, so a bond never moves a site.
// The amplitude of a basis state is the product of the sites' matrices for its bits. Two-site
// gates split the joined pair again through the eigenvectors of its Gram matrix, found by a
// cyclic complex Jacobi solver; the decomposition workspace is shared with the canonical
// sweep and the loader.

constexpr int64_t MPS_BOND = 128;                 // largest bond dimension
constexpr int64_t MPS_ROW = 2 * MPS_BOND;         // values per left index
constexpr int64_t MPS_SITE = MPS_BOND * MPS_ROW;  // values per site in each part
constexpr int64_t MPS_MAX_SITES = 1024;
constexpr int64_t MPS_MIN_CAP = 2;
constexpr int64_t MPS_MAT = 2 * MPS_BOND;  // largest side of a decomposed matrix
constexpr int64_t MPS_LOAD_MIN_SITES = 2;
constexpr int64_t MPS_LOAD_MAX_SITES = 24;  // four work vectors of 2^24 doubles: 512 MiB

extern int64_t mps_n;
extern double* mps_re;  // mps_n sites; null while there is no state
extern double* mps_im;
extern int64_t* mps_chi_arr;    // mps_n + 1 bonds, bond i left of site i; the outer two are 1
extern int64_t mps_cmax;        // cap on every bond, MPS_MIN_CAP .. MPS_BOND
extern double mps_trunc;        // discarded relative weight of all two-site gates
extern int64_t mps_press;       // two-site gates whose cut at the cap dropped a real weight
extern uint8_t mps_canon_flag;  // 1 while the canonical sweep's form holds

// The decomposition workspace: M (rows x cols, row length cols), the Hermitian matrix B and
// its eigenvectors V (n x n, row length n, eigenvector e in column e), the eigenvalues by
// index and their order, largest first.
extern double mps_mr[MPS_MAT * MPS_MAT], mps_mi[MPS_MAT * MPS_MAT];
extern double mps_br[MPS_MAT * MPS_MAT], mps_bi[MPS_MAT * MPS_MAT];
extern double mps_vr[MPS_MAT * MPS_MAT], mps_vi[MPS_MAT * MPS_MAT];
extern double mps_w[MPS_MAT];
extern int32_t mps_ord[MPS_MAT];

/// Diagonalises the Hermitian n x n matrix in mps_br/mps_bi in place (at most 80 sweeps)
/// and writes its eigenvectors to mps_vr/mps_vi. Returns n.
int32_t mps_heig(int32_t n);
/// Gram matrix M^H M of the rows x cols matrix in mps_mr/mps_mi (left unchanged), its
/// eigen-decomposition, mps_w (negatives as 0) and mps_ord. Returns the number of
/// eigenvalues above 1e-24.
int32_t mps_svd_prepare(int32_t rows, int32_t cols);

/// Applies U (row-major U00, U01, U10, U11) to the qubit of site.
void mps_1q(int64_t site, const double* u_re, const double* u_im);
/// Applies kind 0 CNOT (control site), 1 CNOT (control site + 1), 2 CZ, else SWAP to sites
/// site and site + 1 and splits them again, keeping at most mps_cmax values.
void mps_2q(int64_t site, int32_t kind);

/// The state exists: all three buffers are there.
bool mps_present();
/// The buffers for n sites: kept when n is unchanged, else replaced after a check against
/// the memory the process can still take. False (no state) when refused or not had.
bool mps_alloc(int64_t n);
/// Clears the state to |0...0> with cap cap and the counters at 0 (state present).
void mps_reset(int64_t cap);
/// Brings the state into right-canonical form and sets the flag.
void mps_canonicalize();
/// Draws one bit string into bits (mps_n values); the state must be canonical.
void mps_sample(int64_t* bits);
/// Bytes of the buffers of a state of n sites.
int64_t mps_state_bytes(int64_t n);
/// Bytes of the loader's work vectors for n sites.
int64_t mps_load_work_bytes(int64_t n);

/// Where the loader reads basis-state index i of its list.
using MpsIndexAt = int64_t (*)(const void* ctx, int64_t i);
constexpr int64_t MPS_LOAD_REFUSED = -1;  // the memory for the load cannot be had
/// Builds the state of n sites (MPS_LOAD_MIN_SITES .. MPS_LOAD_MAX_SITES) with cap cap as
/// the equal superposition of the count basis states of the list (bit i of an index is the
/// qubit of site i; indices outside 0 .. 2^n - 1 are skipped). Returns the largest bond; 0
/// when no index is in range (the state is then unchanged); MPS_LOAD_REFUSED when the
/// memory cannot be had (there is then no state).
int64_t mps_load(MpsIndexAt index_at, const void* ctx, int64_t count, int64_t n, int64_t cap);
/// The largest bond dimension, 0 without a state.
int64_t mps_max_bond();
