// Term list of the Clifford+T simulation and its kernels. Strings are walked a word at a
// time; parities of popcount sums are the parity of the XOR of the words.
#include "kernels/ext_pauli.h"

#include <cstdlib>
#include <cstring>

#include "kernels/stabilizer.h"

// Term k is row k of all four arrays, and only rows below qext_chi are live.
int64_t qext_wpr = 0;
uint64_t* qext_px = nullptr;
uint64_t* qext_pz = nullptr;
double* qext_cre = nullptr;
double* qext_cim = nullptr;
int64_t qext_chi = 0;
int64_t qext_t = 0;

namespace {

// Kept beside qext_wpr because different sizes can share a word count: 65 and 100 qubits both fit
// two words.
int64_t qext_n = 0;  // qubits of the tableau the list was made for

// The expectation's accumulators, and the pair string of the probability.
uint64_t qxq[QEXT_MAX_WPR], qzq[QEXT_MAX_WPR];
// These must stay separate from qxq and qzq, which qext_expect overwrites while it still reads the
// string it was passed.
uint64_t emx[QEXT_MAX_WPR], emz[QEXT_MAX_WPR];

constexpr double QEXT_W_FLOOR = 1e-28;     // pairs of smaller |w|^2 add nothing worth the cost
constexpr double QEXT_NORM_FLOOR = 1e-12;  // a state this small has no probability
constexpr double QEXT_SQRT_HALF = 0.7071067811865476;
constexpr double QEXT_ALPHA = 0.8535533905932737;  // cos^2(pi/8)
constexpr double QEXT_BETA = 0.1464466094067262;   // sin^2(pi/8)

// A null qext_px is what marks the list as absent, so the pointers are cleared too. free accepts
// null, which lets qext_init come here after a partly failed allocation.
void release_terms() {
  free(qext_px);
  free(qext_pz);
  free(qext_cre);
  free(qext_cim);
  qext_px = qext_pz = nullptr;
  qext_cre = qext_cim = nullptr;
}

uint64_t* xs(int64_t k) { return qext_px + k * qext_wpr; }
uint64_t* zs(int64_t k) { return qext_pz + k * qext_wpr; }
uint64_t bit_of(const uint64_t* w, int64_t q) { return (w[q >> 6] >> (q & 63)) & 1; }
void toggle(uint64_t* w, int64_t q) { w[q >> 6] ^= uint64_t{1} << (q & 63); }

void negate(int64_t k) {
  qext_cre[k] = -qext_cre[k];
  qext_cim[k] = -qext_cim[k];
}

// Row dst takes row src's strings and coefficient.
void copy_term(int64_t dst, int64_t src) {
  const size_t bytes = static_cast<size_t>(qext_wpr) * sizeof(uint64_t);
  memcpy(xs(dst), xs(src), bytes);
  memcpy(zs(dst), zs(src), bytes);
  qext_cre[dst] = qext_cre[src];
  qext_cim[dst] = qext_cim[src];
}

bool same_string(int64_t i, int64_t j) {
  const uint64_t *xi = xs(i), *xj = xs(j), *zi = zs(i), *zj = zs(j);
  for (int64_t w = 0; w < qext_wpr; ++w)
    if (xi[w] != xj[w] || zi[w] != zj[w]) return false;
  return true;
}

// Folds every later copy of a string into its first row; the last live row fills the gap.
void merge_equal() {
  for (int64_t i = 0; i < qext_chi; ++i)
    for (int64_t j = i + 1; j < qext_chi;) {
      if (!same_string(i, j)) {
        ++j;
        continue;
      }
      qext_cre[i] += qext_cre[j];
      qext_cim[i] += qext_cim[j];
      // j does not advance, because the row moved into it has not been compared with i yet. Two T
      // gates on one qubit give strings I, Z, Z, I, which fold to I, Z.
      if (j != qext_chi - 1) copy_term(j, qext_chi - 1);
      --qext_chi;
    }
}

// Odd number of positions where exactly one of (a AND b), (c AND d) is set.
bool odd_overlap(const uint64_t* a, const uint64_t* b, const uint64_t* c, const uint64_t* d, int64_t w) {
  uint64_t acc = 0;
  for (int64_t k = 0; k < w; ++k) acc ^= (a[k] & b[k]) ^ (c[k] & d[k]);
  return __builtin_parityll(acc);
}

// Re(i^t * (re + i im)).
double re_rotated(int t, double re, double im) {
  switch (t & 3) {
    case 0:
      return re;
    case 1:
      return -im;
    case 2:
      return -re;
    default:
      return im;
  }
}

}  // namespace

int32_t qext_init() {
  if (!qn5_x) return -1;
  if (qn5_wpr > QEXT_MAX_WPR) return -2;
  if (!qext_px || qext_wpr != qn5_wpr) {
    release_terms();
    // At 256 words per string each array takes 4096 * 256 * 8 bytes = 8 MiB.
    const size_t words = static_cast<size_t>(QEXT_MAX_TERMS * qn5_wpr);
    qext_px = static_cast<uint64_t*>(calloc(words, sizeof(uint64_t)));
    qext_pz = static_cast<uint64_t*>(calloc(words, sizeof(uint64_t)));
    qext_cre = static_cast<double*>(calloc(QEXT_MAX_TERMS, sizeof(double)));
    qext_cim = static_cast<double*>(calloc(QEXT_MAX_TERMS, sizeof(double)));
    if (!qext_px || !qext_pz || !qext_cre || !qext_cim) release_terms();
  }
  qext_wpr = qn5_wpr;
  qext_n = qn5_n;
  qext_chi = 1;
  qext_t = 0;
  if (!qext_px) return 0;
  // Clearing row 0 is enough: copy_term fills a later row before qext_chi grows to include it.
  memset(xs(0), 0, static_cast<size_t>(qext_wpr) * sizeof(uint64_t));
  memset(zs(0), 0, static_cast<size_t>(qext_wpr) * sizeof(uint64_t));
  qext_cre[0] = 1.0;
  qext_cim[0] = 0.0;
  return 0;
}

bool qext_present() { return qext_px && qn5_x && qext_wpr == qn5_wpr && qext_n == qn5_n; }

void qext_conj_gate(int32_t gate, int64_t a, int64_t b) {
  if (!qn_known_gate(gate)) return;
  if (gate == QN_CNOT && (b < 0 || b >= qn5_n || b == a)) return;
  for (int64_t k = 0; k < qext_chi; ++k) {
    uint64_t *x = xs(k), *z = zs(k);
    const uint64_t xa = bit_of(x, a), za = bit_of(z, a);
    switch (gate) {
      case QN_H:
        // H swaps X and Z, so unequal bits both flip. With both set, XZ becomes ZX = -XZ, hence
        // the sign.
        if (xa != za) toggle(x, a), toggle(z, a);
        if (xa & za) negate(k);
        break;
      case QN_S:
        // S turns X into Y = iXZ, and XZ into iX: the Z bit flips and the coefficient is
        // multiplied by i, (re, im) to (-im, re).
        if (xa) {
          toggle(z, a);
          const double re = qext_cre[k];
          qext_cre[k] = -qext_cim[k];
          qext_cim[k] = re;
        }
        break;
      case QN_CNOT:
        // X spreads from control to target and Z from target to control. No X has to cross a Z to
        // restore the X-left order, so no sign arises.
        if (xa) toggle(x, b);
        if (bit_of(z, b)) toggle(z, a);
        break;
      case QN_X:
        if (za) negate(k);
        break;
      case QN_Z:
        if (xa) negate(k);
        break;
      default:  // QN_Y
        if (xa != za) negate(k);
    }
  }
}

int32_t qext_expect(const uint64_t* ex, const uint64_t* ez) {
  const int64_t n = qn5_n, w = qn5_wpr;
  if (w > QEXT_MAX_WPR) return -1;
  // An odd overlap means that two strings anticommute. If Q anticommutes with a stabilizer (rows n
  // to 2n-1), its expectation is 0.
  for (int64_t i = n; i < 2 * n; ++i)
    if (odd_overlap(ex, qn5_z + i * w, ez, qn5_x + i * w, w)) return -1;
  memset(qxq, 0, static_cast<size_t>(w) * sizeof(uint64_t));
  memset(qzq, 0, static_cast<size_t>(w) * sizeof(uint64_t));
  int64_t p = 0;
  for (int64_t i = 0; i < n; ++i) {
    // Q is then a product of stabilizers up to phase, and stabilizer n + i is a factor exactly
    // when Q anticommutes with destabilizer row i.
    if (!odd_overlap(ex, qn5_z + i * w, ez, qn5_x + i * w, w)) continue;
    const int64_t s = n + i;
    const uint64_t *xs_ = qn5_x + s * w, *zs_ = qn5_z + s * w;
    for (int64_t k = 0; k < w; ++k) {
      // p counts powers of i: one for each Y = iXZ in the row, two for each Z of the product so
      // far that must cross an X of the new row. qzq must therefore be read before this row is
      // folded in.
      p += __builtin_popcountll(xs_[k] & zs_[k]) + 2 * __builtin_popcountll(qzq[k] & xs_[k]);
      qxq[k] ^= xs_[k];
      qzq[k] ^= zs_[k];
    }
    p += 2 * qn5_r[s];
  }
  for (int64_t k = 0; k < w; ++k)
    if (qxq[k] != ex[k] || qzq[k] != ez[k]) return -1;
  // The product i^p Q has expectation 1, so Q has i^-p. For the single stabilizer Y, p = 1 and the
  // result is 3: XZ = -iY.
  return static_cast<int32_t>((-p) & 3);
}

int64_t qext_t_gate(int64_t q, bool dagger) {
  // The split writes rows c to 2c - 1, so the limit applies before merging, even if equal strings
  // would shrink the list again.
  if (!qext_present() || q < 0 || q >= qn5_n || qext_chi > QEXT_MAX_TERMS / 2) return -1;
  const double s = dagger ? -QEXT_SQRT_HALF : QEXT_SQRT_HALF;
  const int64_t c = qext_chi;
  for (int64_t k = 0; k < c; ++k) {
    copy_term(k + c, k);
    toggle(zs(k + c), q);
    const double re = qext_cre[k], im = qext_cim[k], sign = bit_of(xs(k), q) ? -1.0 : 1.0;
    // (beta - i s/2) c_k for the split-off term, (alpha + i s/2) c_k for the kept one.
    qext_cre[k + c] = sign * (QEXT_BETA * re + s / 2 * im);
    qext_cim[k + c] = sign * (QEXT_BETA * im - s / 2 * re);
    qext_cre[k] = QEXT_ALPHA * re - s / 2 * im;
    qext_cim[k] = QEXT_ALPHA * im + s / 2 * re;
  }
  qext_chi = 2 * c;
  ++qext_t;
  merge_equal();
  return qext_chi;
}

bool qext_p1(int64_t q, double* p) {
  if (!qext_present() || q < 0 || q >= qn5_n || qext_chi < 1) return false;
  const int64_t w = qext_wpr;
  double norm = 0.0, zsum = 0.0;
  for (int64_t j = 0; j < qext_chi; ++j)
    for (int64_t k = 0; k < qext_chi; ++k) {
      // w = conj(c_j) c_k weights the pair P_j^dagger P_k. Both orders of a pair are visited, so
      // imaginary parts cancel and real parts suffice.
      const double wr = qext_cre[j] * qext_cre[k] + qext_cim[j] * qext_cim[k];
      const double wi = qext_cre[j] * qext_cim[k] - qext_cim[j] * qext_cre[k];
      if (wr * wr + wi * wi < QEXT_W_FLOOR) continue;
      const uint64_t *xj = xs(j), *zj = zs(j), *xk = xs(k), *zk = zs(k);
      int64_t m = 0;
      for (int64_t i = 0; i < w; ++i) {
        emx[i] = xj[i] ^ xk[i];
        emz[i] = zj[i] ^ zk[i];
        // m counts sign flips: reversing P_j for its adjoint, then moving its Z factors past the X
        // factors of P_k.
        m += __builtin_popcountll(xj[i] & zj[i]) + __builtin_popcountll(xk[i] & zj[i]);
      }
      const int32_t e = qext_expect(emx, emz);
      if (e >= 0) norm += re_rotated(static_cast<int>(e + 2 * m), wr, wi);
      toggle(emz, q);
      const int32_t e2 = qext_expect(emx, emz);
      // Z on q sits between the two strings; moving it to the right end costs one more sign if P_k
      // has X there.
      if (e2 >= 0) zsum += re_rotated(static_cast<int>(e2 + 2 * (m + bit_of(xk, q))), wr, wi);
    }
  // Written as a negated comparison so that a NaN norm is refused as well.
  if (!(norm > QEXT_NORM_FLOOR)) return false;
  const double v = (norm - zsum) * 0.5 / norm;
  *p = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
  return true;
}

int qext_measure(int64_t q) {
  if (!qext_present() || q < 0 || q >= qn5_n) return -1;
  // Without X on q each term commutes with Z on q, so the collapse can be applied to |s> alone.
  for (int64_t k = 0; k < qext_chi; ++k)
    if (bit_of(xs(k), q)) return -1;
  const int m = qn5_measure(q, false);
  for (int64_t k = 0; k < qext_chi; ++k) {
    uint64_t* z = zs(k);
    // After the collapse Z on q acts on |s> as +1 or -1, so it leaves the string as a sign.
    // Strings that become equal here stay separate until the next qext_t_gate merges them.
    if (!bit_of(z, q)) continue;
    if (m == 1) negate(k);
    toggle(z, q);
  }
  return m;
}
