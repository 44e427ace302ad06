// Matrix-product-state kernels: one- and two-site gates, the Gram-matrix decomposition with
// its Jacobi eigensolver, and the state's lifecycle (creation, canonical sweep, sampling,
// loading from a list of basis states). Nothing is allocated per gate.
#include "kernels/mps.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kernels/mem_room.h"
#include "kernels/qrand.h"

int64_t mps_n = 0;
double* mps_re = nullptr;
double* mps_im = nullptr;
int64_t* mps_chi_arr = nullptr;
int64_t mps_cmax = MPS_MIN_CAP;
double mps_trunc = 0.0;
int64_t mps_press = 0;
uint8_t mps_canon_flag = 0;

double mps_mr[MPS_MAT * MPS_MAT], mps_mi[MPS_MAT * MPS_MAT];
double mps_br[MPS_MAT * MPS_MAT], mps_bi[MPS_MAT * MPS_MAT];
double mps_vr[MPS_MAT * MPS_MAT], mps_vi[MPS_MAT * MPS_MAT];
double mps_w[MPS_MAT];
int32_t mps_ord[MPS_MAT];

namespace {

constexpr int MPS_SWEEPS = 80;             // the Jacobi solver's limit
constexpr double MPS_OFF_STOP = 1e-24;     // off-diagonal weight at which it stops
constexpr double MPS_PAIR_SKIP = 1e-14;    // an entry this small is not rotated away
constexpr double MPS_EIG_FLOOR = 1e-24;    // eigenvalues counted as present
constexpr double MPS_TOTAL_FLOOR = 1e-30;  // a block weight never divides below this
constexpr double MPS_KEEP_REL = 1e-12;     // eigenvalues kept relative to the block weight
constexpr double MPS_PRESS_REL = 1e-7;     // a cut at the cap that counts as pressure

// The two-site block theta[l][p][r], p = 2 s1 + s2.
constexpr int64_t TH_P = MPS_BOND;
constexpr int64_t TH_L = 4 * MPS_BOND;
double mps_th_re[MPS_BOND * TH_L], mps_th_im[MPS_BOND * TH_L];

// The canonical sweep's product of a site with its kept eigenvectors.
double usr[MPS_BOND * MPS_BOND], usi[MPS_BOND * MPS_BOND];

int64_t allocated_sites = 0;

int64_t at(int64_t site, int64_t l, int64_t s, int64_t r) {
  return site * MPS_SITE + l * MPS_ROW + s * MPS_BOND + r;
}

void clear_rows(int64_t site, int64_t rows) {
  const size_t bytes = static_cast<size_t>(rows * MPS_ROW) * sizeof(double);
  memset(mps_re + at(site, 0, 0, 0), 0, bytes);
  memset(mps_im + at(site, 0, 0, 0), 0, bytes);
}

void release_state() {
  free(mps_re);
  free(mps_im);
  free(mps_chi_arr);
  mps_re = mps_im = nullptr;
  mps_chi_arr = nullptr;
  allocated_sites = 0;
}

// The eigenvalues by index (negatives as 0) from the diagonal of B, ordered by exchange:
// a later index moves forward only when strictly larger.
void order_eigenvalues(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const double d = mps_br[i * n + i];
    mps_w[i] = d < 0.0 ? 0.0 : d;
    mps_ord[i] = i;
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j)
      if (mps_w[mps_ord[j]] > mps_w[mps_ord[i]]) {
        const int32_t t = mps_ord[i];
        mps_ord[i] = mps_ord[j];
        mps_ord[j] = t;
      }
}

// B while the solver runs, each entry's real and imaginary parts side by side, so that a
// column rotation touches one cache line per row instead of two.
double bw[2 * MPS_MAT * MPS_MAT];
double* bw_at(int32_t n, int32_t i, int32_t j) { return bw + 2 * (i * n + j); }

// One Jacobi rotation of the columns p and q of B: x' = c x - s e^{-i phi} y,
// y' = c y + s e^{i phi} x, for every row.
void rotate_columns(int32_t n, int32_t p, int32_t q, double c, double s, double cp, double sp) {
  for (int32_t k = 0; k < n; ++k) {
    double *x = bw_at(n, k, p), *y = bw_at(n, k, q);
    const double ar = x[0], ai = x[1], br = y[0], bi = y[1];
    x[0] = c * ar - s * (cp * br + sp * bi);
    x[1] = c * ai - s * (cp * bi - sp * br);
    y[0] = c * br + s * (cp * ar - sp * ai);
    y[1] = c * bi + s * (cp * ai + sp * ar);
  }
}

// The same rotation of rows p and q, conjugated: x' = c x - s e^{i phi} y, y' = c y + s e^{-i phi} x.
void rotate_rows(int32_t n, int32_t p, int32_t q, double c, double s, double cp, double sp) {
  double *x = bw_at(n, p, 0), *y = bw_at(n, q, 0);
  for (int32_t k = 0; k < 2 * n; k += 2) {
    const double ar = x[k], ai = x[k + 1], br = y[k], bi = y[k + 1];
    x[k] = c * ar - s * (cp * br - sp * bi);
    x[k + 1] = c * ai - s * (cp * bi + sp * br);
    y[k] = c * br + s * (cp * ar + sp * ai);
    y[k + 1] = c * bi + s * (cp * ai - sp * ar);
  }
}

// The eigenvectors while the solver runs, transposed (row e is column e of V), so that their
// rotation walks contiguous values; the arithmetic of rotate_columns.
double vt_re[MPS_MAT * MPS_MAT], vt_im[MPS_MAT * MPS_MAT];
void rotate_vectors(int32_t n, int32_t p, int32_t q, double c, double s, double cp, double sp) {
  double *xr = vt_re + p * n, *xi = vt_im + p * n, *yr = vt_re + q * n, *yi = vt_im + q * n;
  for (int32_t k = 0; k < n; ++k) {
    const double ar = xr[k], ai = xi[k], br = yr[k], bi = yi[k];
    xr[k] = c * ar - s * (cp * br + sp * bi);
    xi[k] = c * ai - s * (cp * bi - sp * br);
    yr[k] = c * br + s * (cp * ar - sp * ai);
    yi[k] = c * bi + s * (cp * ai + sp * ar);
  }
}

// The strict upper triangle's weight, row by row.
double off_diagonal(int32_t n) {
  double off = 0.0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      const double* v = bw_at(n, i, j);
      off += v[0] * v[0] + v[1] * v[1];
    }
  return off;
}

// Contracts sites q and q + 1 into theta.
void contract_pair(int64_t q, int64_t cl, int64_t cm, int64_t cr) {
  for (int64_t l = 0; l < cl; ++l) {
    double* tr = mps_th_re + l * TH_L;
    double* ti = mps_th_im + l * TH_L;
    memset(tr, 0, sizeof(double) * TH_L);
    memset(ti, 0, sizeof(double) * TH_L);
    for (int64_t s1 = 0; s1 < 2; ++s1)
      for (int64_t m = 0; m < cm; ++m) {
        const double ar = mps_re[at(q, l, s1, m)], ai = mps_im[at(q, l, s1, m)];
        for (int64_t s2 = 0; s2 < 2; ++s2) {
          const double* br = mps_re + at(q + 1, m, s2, 0);
          const double* bi = mps_im + at(q + 1, m, s2, 0);
          double* orow = tr + (2 * s1 + s2) * TH_P;
          double* oimg = ti + (2 * s1 + s2) * TH_P;
          for (int64_t r = 0; r < cr; ++r) {
            orow[r] += ar * br[r] - ai * bi[r];
            oimg[r] += ar * bi[r] + ai * br[r];
          }
        }
      }
  }
}

void swap_components(double* v, int64_t a, int64_t b, int64_t cr) {
  for (int64_t r = 0; r < cr; ++r) {
    const double t = v[a * TH_P + r];
    v[a * TH_P + r] = v[b * TH_P + r];
    v[b * TH_P + r] = t;
  }
}

// The gate's rearrangement of the four components of every (l, r).
void gate_block(int32_t kind, int64_t cl, int64_t cr) {
  for (int64_t l = 0; l < cl; ++l)
    for (double* v : {mps_th_re + l * TH_L, mps_th_im + l * TH_L}) {
      if (kind == 0) {
        swap_components(v, 2, 3, cr);
      } else if (kind == 1) {
        swap_components(v, 1, 3, cr);
      } else if (kind == 2) {
        for (int64_t r = 0; r < cr; ++r) v[3 * TH_P + r] = -v[3 * TH_P + r];
      } else {
        swap_components(v, 1, 2, cr);
      }
    }
}

// M[2l + s1][s2 cr + r] = theta[l][2 s1 + s2][r].
void block_to_matrix(int64_t cl, int64_t cr) {
  const int64_t cols = 2 * cr;
  for (int64_t l = 0; l < cl; ++l)
    for (int64_t s1 = 0; s1 < 2; ++s1)
      for (int64_t s2 = 0; s2 < 2; ++s2) {
        const int64_t src = l * TH_L + (2 * s1 + s2) * TH_P, dst = (2 * l + s1) * cols + s2 * cr;
        memcpy(mps_mr + dst, mps_th_re + src, sizeof(double) * cr);
        memcpy(mps_mi + dst, mps_th_im + src, sizeof(double) * cr);
      }
}

// The new bond k and its retained weight from the ordered eigenvalues.
int64_t bond_to_keep(int32_t count, int32_t cols, double total, double* kept) {
  const double t = total * MPS_KEEP_REL;
  int64_t k = 0;
  double w = 0.0;
  if (count >= 1 && mps_cmax >= 1)
    for (int32_t j = 0; j < cols && mps_w[mps_ord[j]] >= t; ++j) {
      w += mps_w[mps_ord[j]];
      if (++k >= count || k >= mps_cmax) break;
    }
  if (k == 0) {
    k = 1;
    w = mps_w[mps_ord[0]];
  }
  *kept = w;
  return k;
}

// Column e of M V into (out_re, out_im), rows values.
void m_times_v(int64_t rows, int64_t cols, int32_t e, double* out_re, double* out_im) {
  for (int64_t i = 0; i < rows; ++i) {
    double sr = 0.0, si = 0.0;
    for (int64_t c = 0; c < cols; ++c) {
      const double mr = mps_mr[i * cols + c], mi = mps_mi[i * cols + c];
      const double vr = mps_vr[c * cols + e], vi = mps_vi[c * cols + e];
      sr += mr * vr - mi * vi;
      si += mr * vi + mi * vr;
    }
    out_re[i] = sr;
    out_im[i] = si;
  }
}

// Writes the k kept vectors into sites q (M V / sigma) and q + 1 (sigma f conj(V)).
void write_split(int64_t q, int64_t k, int64_t rows, int64_t cols, int64_t cr, double f) {
  double col_re[MPS_MAT], col_im[MPS_MAT];
  for (int64_t j = 0; j < k; ++j) {
    const int32_t e = mps_ord[j];
    const double sigma = std::sqrt(mps_w[e]);
    m_times_v(rows, cols, e, col_re, col_im);
    for (int64_t i = 0; i < rows; ++i) {
      mps_re[at(q, i / 2, i % 2, j)] = col_re[i] / sigma;
      mps_im[at(q, i / 2, i % 2, j)] = col_im[i] / sigma;
    }
    for (int64_t c = 0; c < cols; ++c) {
      mps_re[at(q + 1, j, c / cr, c % cr)] = sigma * f * mps_vr[c * cols + e];
      mps_im[at(q + 1, j, c / cr, c % cr)] = -sigma * f * mps_vi[c * cols + e];
    }
  }
}

}  // namespace

int32_t mps_heig(int32_t n) {
  if (n <= 0) return n;
  const int32_t nn = n * n;
  memset(vt_re, 0, sizeof(double) * static_cast<size_t>(nn));
  memset(vt_im, 0, sizeof(double) * static_cast<size_t>(nn));
  for (int32_t i = 0; i < n; ++i) vt_re[i * n + i] = 1.0;
  for (int32_t k = 0; k < nn; ++k) {
    bw[2 * k] = mps_br[k];
    bw[2 * k + 1] = mps_bi[k];
  }
  for (int sweep = 0; sweep < MPS_SWEEPS; ++sweep) {
    if (off_diagonal(n) < MPS_OFF_STOP) break;
    for (int32_t p = 0; p < n - 1; ++p)
      for (int32_t q = p + 1; q < n; ++q) {
        const double ar = bw_at(n, p, q)[0], ai = bw_at(n, p, q)[1];
        const double g = std::sqrt(ar * ar + ai * ai);
        if (g < MPS_PAIR_SKIP) continue;
        const double cp = ar / g, sp = ai / g;
        double s, c;
        sincos(0.5 * std::atan2(2.0 * g, bw_at(n, q, q)[0] - bw_at(n, p, p)[0]), &s, &c);
        rotate_columns(n, p, q, c, s, cp, sp);
        rotate_rows(n, p, q, c, s, cp, sp);
        rotate_vectors(n, p, q, c, s, cp, sp);
      }
  }
  for (int32_t k = 0; k < nn; ++k) {
    mps_br[k] = bw[2 * k];
    mps_bi[k] = bw[2 * k + 1];
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t e = 0; e < n; ++e) {
      mps_vr[i * n + e] = vt_re[e * n + i];
      mps_vi[i * n + e] = vt_im[e * n + i];
    }
  return n;
}

int32_t mps_svd_prepare(int32_t rows, int32_t cols) {
  if (cols < 1) return 0;
  const size_t nn = static_cast<size_t>(cols) * cols;
  memset(mps_br, 0, sizeof(double) * nn);
  memset(mps_bi, 0, sizeof(double) * nn);
  // Row k of M is added into every entry in turn, so each entry sums over k ascending.
  for (int32_t k = 0; k < rows; ++k) {
    const double* mr = mps_mr + static_cast<int64_t>(k) * cols;
    const double* mi = mps_mi + static_cast<int64_t>(k) * cols;
    for (int32_t i = 0; i < cols; ++i) {
      double* br = mps_br + static_cast<int64_t>(i) * cols;
      double* bi = mps_bi + static_cast<int64_t>(i) * cols;
      const double xr = mr[i], xi = mi[i];
      for (int32_t j = 0; j < cols; ++j) {
        br[j] += xr * mr[j] + xi * mi[j];
        bi[j] += xr * mi[j] - xi * mr[j];
      }
    }
  }
  mps_heig(cols);
  order_eigenvalues(cols);
  int32_t count = 0;
  for (int32_t i = 0; i < cols; ++i) count += mps_w[i] > MPS_EIG_FLOOR;
  return count;
}

void mps_1q(int64_t site, const double* u_re, const double* u_im) {
  const int64_t cl = mps_chi_arr[site], cr = mps_chi_arr[site + 1];
  for (int64_t l = 0; l < cl; ++l)
    for (int64_t r = 0; r < cr; ++r) {
      const int64_t i0 = at(site, l, 0, r), i1 = at(site, l, 1, r);
      const double a0r = mps_re[i0], a0i = mps_im[i0], a1r = mps_re[i1], a1i = mps_im[i1];
      mps_re[i0] = u_re[0] * a0r - u_im[0] * a0i + u_re[1] * a1r - u_im[1] * a1i;
      mps_im[i0] = u_re[0] * a0i + u_im[0] * a0r + u_re[1] * a1i + u_im[1] * a1r;
      mps_re[i1] = u_re[2] * a0r - u_im[2] * a0i + u_re[3] * a1r - u_im[3] * a1i;
      mps_im[i1] = u_re[2] * a0i + u_im[2] * a0r + u_re[3] * a1i + u_im[3] * a1r;
    }
}

void mps_2q(int64_t site, int32_t kind) {
  const int64_t q = site, cl = mps_chi_arr[q], cm = mps_chi_arr[q + 1], cr = mps_chi_arr[q + 2];
  contract_pair(q, cl, cm, cr);
  gate_block(kind, cl, cr);
  block_to_matrix(cl, cr);
  const int32_t rows = static_cast<int32_t>(2 * cl), cols = static_cast<int32_t>(2 * cr);
  const int32_t count = mps_svd_prepare(rows, cols);
  double total = 0.0;
  for (int32_t e = 0; e < cols; ++e) total += mps_w[e];
  if (total < MPS_TOTAL_FLOOR) total = MPS_TOTAL_FLOOR;
  double kept = 0.0;
  const int64_t k = bond_to_keep(count, cols, total, &kept);
  if (k == mps_cmax && k < count && mps_w[mps_ord[k]] >= total * MPS_PRESS_REL) ++mps_press;
  mps_trunc += (total - kept) / total;
  // Entries outside the active blocks are zero already: clearing the old rows clears all.
  clear_rows(q, cl);
  clear_rows(q + 1, cm);
  // A block of zero weight (only a state of zero norm has one) stays zero.
  if (kept > 0.0) write_split(q, k, rows, cols, cr, 1.0 / std::sqrt(kept / total));
  mps_chi_arr[q + 1] = k;
}

bool mps_present() { return mps_re && mps_im && mps_chi_arr; }

int64_t mps_state_bytes(int64_t n) {
  return 2 * n * MPS_SITE * static_cast<int64_t>(sizeof(double)) +
         (n + 1) * static_cast<int64_t>(sizeof(int64_t));
}

int64_t mps_load_work_bytes(int64_t n) {
  return 4 * (int64_t{1} << n) * static_cast<int64_t>(sizeof(double));
}

bool mps_alloc(int64_t n) {
  const bool keep = mps_present() && n == allocated_sites;
  mps_n = n;
  if (keep) return true;
  release_state();
  const int64_t avail = available_bytes();
  if (avail >= 0 && mps_state_bytes(n) > avail) return false;
  // Fresh zero pages: a site costs memory only once its bond grows into it.
  mps_re = static_cast<double*>(calloc(static_cast<size_t>(n * MPS_SITE), sizeof(double)));
  mps_im = static_cast<double*>(calloc(static_cast<size_t>(n * MPS_SITE), sizeof(double)));
  mps_chi_arr = static_cast<int64_t*>(calloc(static_cast<size_t>(n + 1), sizeof(int64_t)));
  if (!mps_present()) {
    release_state();
    return false;
  }
  allocated_sites = n;
  return true;
}

void mps_reset(int64_t cap) {
  // Only the active blocks can hold values: clear the rows the bonds reach.
  for (int64_t i = 0; i < mps_n; ++i) clear_rows(i, mps_chi_arr[i] < 1 ? 1 : mps_chi_arr[i]);
  for (int64_t i = 0; i <= mps_n; ++i) mps_chi_arr[i] = 1;
  for (int64_t i = 0; i < mps_n; ++i) mps_re[at(i, 0, 0, 0)] = 1.0;
  mps_cmax = cap;
  mps_trunc = 0.0;
  mps_press = 0;
  mps_canon_flag = 0;
}

namespace {

// Site i - 1 times the l x k matrix usr/usi over its right index (old bond l, new bond k).
void absorb_left(int64_t i, int64_t l, int64_t k) {
  const int64_t l2 = mps_chi_arr[i - 1];
  double nr[MPS_BOND], ni[MPS_BOND];
  for (int64_t a = 0; a < l2; ++a)
    for (int64_t s = 0; s < 2; ++s) {
      double* tr = mps_re + at(i - 1, a, s, 0);
      double* ti = mps_im + at(i - 1, a, s, 0);
      for (int64_t b = 0; b < k; ++b) {
        double sr = 0.0, si = 0.0;
        for (int64_t m = 0; m < l; ++m) {
          const double ur = usr[m * MPS_BOND + b], ui = usi[m * MPS_BOND + b];
          sr += tr[m] * ur - ti[m] * ui;
          si += tr[m] * ui + ti[m] * ur;
        }
        nr[b] = sr;
        ni[b] = si;
      }
      memset(tr, 0, sizeof(double) * static_cast<size_t>(l > k ? l : k));
      memset(ti, 0, sizeof(double) * static_cast<size_t>(l > k ? l : k));
      memcpy(tr, nr, sizeof(double) * static_cast<size_t>(k));
      memcpy(ti, ni, sizeof(double) * static_cast<size_t>(k));
    }
}

// One step of the right-to-left sweep: site i becomes the conjugated top k eigenvectors of
// its Gram matrix and the rest of it moves into site i - 1.
void canon_site(int64_t i) {
  const int64_t l = mps_chi_arr[i], r = mps_chi_arr[i + 1], cols = 2 * r;
  for (int64_t a = 0; a < l; ++a)
    for (int64_t s = 0; s < 2; ++s) {
      memcpy(mps_mr + a * cols + s * r, mps_re + at(i, a, s, 0), sizeof(double) * static_cast<size_t>(r));
      memcpy(mps_mi + a * cols + s * r, mps_im + at(i, a, s, 0), sizeof(double) * static_cast<size_t>(r));
    }
  const int32_t count = mps_svd_prepare(static_cast<int32_t>(l), static_cast<int32_t>(cols));
  const int64_t k = count < 1 ? 1 : count > mps_cmax ? mps_cmax : count;
  double col_re[MPS_MAT], col_im[MPS_MAT];
  for (int64_t b = 0; b < k; ++b) {
    m_times_v(l, cols, mps_ord[b], col_re, col_im);
    for (int64_t m = 0; m < l; ++m) {
      usr[m * MPS_BOND + b] = col_re[m];
      usi[m * MPS_BOND + b] = col_im[m];
    }
  }
  clear_rows(i, l);
  for (int64_t b = 0; b < k; ++b)
    for (int64_t c = 0; c < cols; ++c) {
      mps_re[at(i, b, c / r, c % r)] = mps_vr[c * cols + mps_ord[b]];
      mps_im[at(i, b, c / r, c % r)] = -mps_vi[c * cols + mps_ord[b]];
    }
  absorb_left(i, l, k);
  mps_chi_arr[i] = k;
}

}  // namespace

void mps_canonicalize() {
  for (int64_t i = mps_n - 1; i >= 1; --i) canon_site(i);
  mps_canon_flag = 1;
}

void mps_sample(int64_t* bits) {
  double lr[MPS_BOND] = {1.0}, li[MPS_BOND] = {0.0};
  for (int64_t i = 0; i < mps_n; ++i) {
    const int64_t cl = mps_chi_arr[i], cr = mps_chi_arr[i + 1];
    double vr[2][MPS_BOND] = {}, vi[2][MPS_BOND] = {}, p[2] = {0.0, 0.0};
    for (int64_t s = 0; s < 2; ++s) {
      for (int64_t l = 0; l < cl; ++l) {
        const double* tr = mps_re + at(i, l, s, 0);
        const double* ti = mps_im + at(i, l, s, 0);
        for (int64_t r = 0; r < cr; ++r) {
          vr[s][r] += lr[l] * tr[r] - li[l] * ti[r];
          vi[s][r] += lr[l] * ti[r] + li[l] * tr[r];
        }
      }
      for (int64_t r = 0; r < cr; ++r) p[s] += vr[s][r] * vr[s][r] + vi[s][r] * vi[s][r];
    }
    const double total = p[0] + p[1] < MPS_TOTAL_FLOOR ? MPS_TOTAL_FLOOR : p[0] + p[1];
    const int b = sv_rand01() < p[1] / total ? 1 : 0;
    bits[i] = b;
    const double scale = 1.0 / std::sqrt(p[b] < MPS_TOTAL_FLOOR ? MPS_TOTAL_FLOOR : p[b]);
    for (int64_t r = 0; r < cr; ++r) {
      lr[r] = vr[b][r] * scale;
      li[r] = vi[b][r] * scale;
    }
  }
}

int64_t mps_max_bond() {
  if (!mps_present()) return 0;
  int64_t m = 0;
  for (int64_t i = 0; i <= mps_n; ++i) m = mps_chi_arr[i] > m ? mps_chi_arr[i] : m;
  return m;
}

namespace {

// The loader's remainder: a rows x cols matrix kept column by column (entry (row, col) at
// col * rows + row), row = s * bond + a for the qubit s of the site and the left index a.
struct Remainder {
  double *re, *im;    // the current remainder
  double *nre, *nim;  // the next one
  int64_t rows, cols;
};

// B = R R^H (rows x rows) into the workspace.
void remainder_gram(const Remainder& R) {
  const int64_t n = R.rows;
  memset(mps_br, 0, sizeof(double) * static_cast<size_t>(n * n));
  memset(mps_bi, 0, sizeof(double) * static_cast<size_t>(n * n));
  for (int64_t c = 0; c < R.cols; ++c) {
    const double* xr = R.re + c * n;
    const double* xi = R.im + c * n;
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j < n; ++j) {
        mps_br[i * n + j] += xr[i] * xr[j] + xi[i] * xi[j];
        mps_bi[i * n + j] += xi[i] * xr[j] - xr[i] * xi[j];
      }
  }
}

// Keeps the leading eigenvectors of the remainder's Gram matrix as site i and projects the
// remainder onto them, scaled back to its weight. Returns the new bond.
int64_t load_site(int64_t i, Remainder& R, int64_t cap) {
  const int64_t n = R.rows, bond = n / 2;
  remainder_gram(R);
  mps_heig(static_cast<int32_t>(n));
  order_eigenvalues(static_cast<int32_t>(n));
  double total = 0.0;
  for (int64_t e = 0; e < n; ++e) total += mps_w[e];
  if (total < MPS_TOTAL_FLOOR) total = MPS_TOTAL_FLOOR;
  const int64_t most = n < cap ? n : cap;
  int64_t k = 0;
  double kept = 0.0;
  while (k < most && (k == 0 || mps_w[mps_ord[k]] >= total * MPS_KEEP_REL)) kept += mps_w[mps_ord[k++]];
  mps_trunc += (total - kept) / total;
  const double scale = kept > 0.0 ? std::sqrt(total / kept) : 0.0;
  for (int64_t j = 0; j < k; ++j)
    for (int64_t row = 0; row < n; ++row) {
      const int64_t v = row * n + mps_ord[j];
      mps_re[at(i, row % bond, row / bond, j)] = mps_vr[v];
      mps_im[at(i, row % bond, row / bond, j)] = mps_vi[v];
    }
  for (int64_t c = 0; c < R.cols; ++c)
    for (int64_t j = 0; j < k; ++j) {
      double sr = 0.0, si = 0.0;
      for (int64_t row = 0; row < n; ++row) {
        const double ur = mps_vr[row * n + mps_ord[j]], ui = -mps_vi[row * n + mps_ord[j]];
        sr += ur * R.re[c * n + row] - ui * R.im[c * n + row];
        si += ur * R.im[c * n + row] + ui * R.re[c * n + row];
      }
      R.nre[c * k + j] = sr * scale;
      R.nim[c * k + j] = si * scale;
    }
  // The next site's rows pair each new index with the lowest bit of the old column.
  std::swap(R.re, R.nre);
  std::swap(R.im, R.nim);
  R.rows = 2 * k;
  R.cols /= 2;
  return k;
}

bool any_index_in_range(MpsIndexAt index_at, const void* ctx, int64_t count, int64_t dim) {
  for (int64_t i = 0; i < count; ++i) {
    const int64_t idx = index_at(ctx, i);
    if (idx >= 0 && idx < dim) return true;
  }
  return false;
}

}  // namespace

int64_t mps_load(MpsIndexAt index_at, const void* ctx, int64_t count, int64_t n, int64_t cap) {
  const int64_t dim = int64_t{1} << n;
  if (!any_index_in_range(index_at, ctx, count, dim)) return 0;
  const bool keep = mps_present() && n == allocated_sites;
  const int64_t avail = available_bytes();
  const int64_t need = mps_load_work_bytes(n) + (keep ? 0 : mps_state_bytes(n));
  if (!keep) release_state();
  if (avail >= 0 && need > avail) {
    release_state();
    return MPS_LOAD_REFUSED;
  }
  double* work[4] = {};
  for (double*& w : work) w = static_cast<double*>(calloc(static_cast<size_t>(dim), sizeof(double)));
  if (!work[0] || !work[1] || !work[2] || !work[3] || !mps_alloc(n)) {
    for (double* w : work) free(w);
    release_state();
    return MPS_LOAD_REFUSED;
  }
  mps_reset(cap);
  mps_re[at(0, 0, 0, 0)] = 0.0;
  for (int64_t i = 1; i < n; ++i) mps_re[at(i, 0, 0, 0)] = 0.0;
  const double amp = 1.0 / std::sqrt(static_cast<double>(count));
  for (int64_t i = 0; i < count; ++i) {
    const int64_t idx = index_at(ctx, i);
    if (idx >= 0 && idx < dim) work[0][idx] = amp;
  }
  Remainder R{work[0], work[1], work[2], work[3], 2, dim / 2};
  for (int64_t i = 0; i + 1 < n; ++i) mps_chi_arr[i + 1] = load_site(i, R, cap);
  // The last site takes what remains: its rows are the site's entries, one column.
  const int64_t bond = R.rows / 2;
  for (int64_t row = 0; row < R.rows; ++row) {
    mps_re[at(n - 1, row % bond, row / bond, 0)] = R.re[row];
    mps_im[at(n - 1, row % bond, row / bond, 0)] = R.im[row];
  }
  for (double* w : work) free(w);
  return mps_max_bond();
}
