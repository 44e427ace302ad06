// Stabilizer tableau kernels: whole-word bit algebra over the row-major and the qubit-major
// tableau, the measurement built on row products, the text form, Pauli frames and paged
// cell arrays.
#include "kernels/stabilizer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/machine.h"
#include "kernels/qrand.h"

int64_t qn5_n = 0, qn5_rows = 0, qn5_wpr = 0;
uint64_t* qn5_x = nullptr;
uint64_t* qn5_z = nullptr;
uint8_t* qn5_r = nullptr;

int64_t qn6_n = 0, qn6_rows = 0, qn6_wr = 0;
uint64_t* qn6_x = nullptr;
uint64_t* qn6_z = nullptr;
uint64_t* qn6_r = nullptr;

uint64_t qfr_x[QFR_MAX_QUBITS];
uint64_t qfr_z[QFR_MAX_QUBITS];

namespace {

// The bit arrays are pages of their own, huge pages where the system allows: a gate on the
// row-major tableau touches one word in every row, 2 KiB apart at 16,384 qubits, and with
// small pages nearly every row would be a translation miss.
size_t qn5_bytes = 0, qn6_bytes = 0, qn6_r_bytes = 0;

uint64_t* words_alloc(int64_t n) {
  return static_cast<uint64_t*>(zeroed_pages(static_cast<size_t>(n) * sizeof(uint64_t)));
}

void qn5_release() {
  release_pages(qn5_x, qn5_bytes);
  release_pages(qn5_z, qn5_bytes);
  free(qn5_r);
  qn5_x = qn5_z = nullptr;
  qn5_r = nullptr;
}

bool qn5_have() { return qn5_x != nullptr; }

// The word position and bit of qubit q within a row (row-major) or of row r in a column.
struct BitAt {
  int64_t word;
  int shift;
  explicit BitAt(int64_t q) : word(q >> 6), shift(static_cast<int>(q & 63)) {}
};

// Rows ahead whose words a gate asks for early: the rows lie a row's length apart, too far
// for the hardware to guess on large tableaux, and each would otherwise wait for memory.
constexpr int64_t QN_PREFETCH_ROWS = 16;

// Applies fn(x_a, z_a, x_b, z_b, toggles) to the bits of every destabilizer and stabilizer
// row, as 0/1 values; fn returns the sign toggle and sets the toggles of x_a, z_a and x_b.
template <class Fn>
void qn5_for_rows(int64_t a, int64_t b, Fn fn) {
  const BitAt pa(a), pb(b);
  const int64_t rows = 2 * qn5_n, wpr = qn5_wpr;
  uint64_t* __restrict x = qn5_x;
  uint64_t* __restrict z = qn5_z;
  uint8_t* __restrict r = qn5_r;
  for (int64_t k = 0; k < rows; ++k) {
    uint64_t* xr = x + k * wpr;
    uint64_t* zr = z + k * wpr;
    if (k + QN_PREFETCH_ROWS < rows) {
      __builtin_prefetch(xr + QN_PREFETCH_ROWS * wpr + pa.word, 1);
      __builtin_prefetch(zr + QN_PREFETCH_ROWS * wpr + pa.word, 1);
    }
    uint64_t xa = (xr[pa.word] >> pa.shift) & 1, za = (zr[pa.word] >> pa.shift) & 1;
    uint64_t xb = (xr[pb.word] >> pb.shift) & 1, zb = (zr[pb.word] >> pb.shift) & 1;
    uint64_t txa, tza, txb;
    r[k] ^= static_cast<uint8_t>(fn(xa, za, xb, zb, txa, tza, txb));
    xr[pa.word] ^= txa << pa.shift;
    zr[pa.word] ^= tza << pa.shift;
    xr[pb.word] ^= txb << pb.shift;
  }
}

bool gate_ok(int32_t kind, int64_t a, int64_t b, int64_t n) {
  if (!qn_known_gate(kind) || a < 0 || a >= n) return false;
  return kind != QN_CNOT || (b >= 0 && b < n && b != a);
}

template <int32_t K>
void qn5_gate_kind(int64_t a, int64_t b) {
  qn5_for_rows(a, b,
               [](uint64_t xa, uint64_t za, uint64_t xb, uint64_t zb, uint64_t& txa, uint64_t& tza,
                  uint64_t& txb) { return qn_gate_rule<uint64_t>(K, xa, za, xb, zb, 1, txa, tza, txb); });
}

// One gate over the words of columns a and b (distinct for CNOT, else b is a); no two
// of the column pointers overlap, which lets the loop vectorise.
template <int32_t K>
void qn6_columns(uint64_t* __restrict xa, uint64_t* __restrict za, uint64_t* __restrict xb,
                 uint64_t* __restrict zb, uint64_t* __restrict r, int64_t wr) {
  for (int64_t w = 0; w < wr; ++w) {
    uint64_t txa, tza, txb;
    uint64_t b_x = K == QN_CNOT ? xb[w] : 0, b_z = K == QN_CNOT ? zb[w] : 0;
    r[w] ^= qn_gate_rule<uint64_t>(K, xa[w], za[w], b_x, b_z, ~uint64_t{0}, txa, tza, txb);
    xa[w] ^= txa;
    za[w] ^= tza;
    if constexpr (K == QN_CNOT) xb[w] ^= txb;
  }
}

void qn6_release() {
  release_pages(qn6_x, qn6_bytes);
  release_pages(qn6_z, qn6_bytes);
  release_pages(qn6_r, qn6_r_bytes);
  qn6_x = qn6_z = qn6_r = nullptr;
}

// Row p of the row-major tableau: its X and Z words.
uint64_t* xrow(int64_t p) { return qn5_x + p * qn5_wpr; }
uint64_t* zrow(int64_t p) { return qn5_z + p * qn5_wpr; }

// Rows whose X bit of the measured qubit is 1, in increasing order: one pass down the
// column finds them all, which a measurement then uses for its search and its products (a
// product changes only its target row, so the list stays true while they run).
int32_t qn5_hits[2 * QN_MAX_QUBITS];

int64_t rows_with_x(int64_t q) {
  const BitAt at(q);
  const int64_t rows = 2 * qn5_n, wpr = qn5_wpr;
  const uint64_t* x = qn5_x + at.word;
  int64_t count = 0;
  for (int64_t k = 0; k < rows; ++k) {
    if (k + QN_PREFETCH_ROWS < rows) __builtin_prefetch(x + (k + QN_PREFETCH_ROWS) * wpr, 0);
    qn5_hits[count] = static_cast<int32_t>(k);
    count += static_cast<int64_t>((x[k * wpr] >> at.shift) & 1);
  }
  return count;
}

int measure_random(int64_t q, int64_t p, int64_t hits) {
  const int64_t wpr = qn5_wpr;
  for (int64_t i = 0; i < hits; ++i)
    if (qn5_hits[i] != p) qn5_rowsum(qn5_hits[i], p);
  memcpy(xrow(p - qn5_n), xrow(p), wpr * sizeof(uint64_t));
  memcpy(zrow(p - qn5_n), zrow(p), wpr * sizeof(uint64_t));
  qn5_r[p - qn5_n] = qn5_r[p];
  memset(xrow(p), 0, wpr * sizeof(uint64_t));
  memset(zrow(p), 0, wpr * sizeof(uint64_t));
  zrow(p)[q >> 6] |= uint64_t{1} << (q & 63);
  qn5_r[p] = static_cast<uint8_t>(sv_rand64() & 1);
  return qn5_r[p];
}

// No stabilizer has the X bit: every hit is a destabilizer k, whose stabilizer n + k goes
// into the scratch row.
int measure_determined(int64_t hits) {
  const int64_t n = qn5_n, scratch = 2 * n;
  memset(xrow(scratch), 0, qn5_wpr * sizeof(uint64_t));
  memset(zrow(scratch), 0, qn5_wpr * sizeof(uint64_t));
  qn5_r[scratch] = 0;
  for (int64_t i = 0; i < hits; ++i) qn5_rowsum(scratch, n + qn5_hits[i]);
  return qn5_r[scratch];
}

constexpr char HEX[] = "0123456789abcdef";
constexpr int HEX_DIGITS = 16;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// Reads count words of up to 16 hex digits each from s[pos..len) into out; returns the
// position after them. The words past the end of the text are cleared at once: a count of a
// few bytes may ask for millions of words, and the text need not pay for what it lacks.
int64_t read_words(const char* s, int64_t len, int64_t pos, uint64_t* out, int64_t count) {
  for (int64_t w = 0; w < count; ++w) {
    if (pos >= len) {
      memset(out + w, 0, static_cast<size_t>(count - w) * sizeof(uint64_t));
      break;
    }
    uint64_t v = 0;
    for (int d = 0; d < HEX_DIGITS && pos < len; ++d) v = (v << 4) | hex_value(s[pos++]);
    out[w] = v;
  }
  return pos;
}

char* write_words(char* p, const uint64_t* words, int64_t count) {
  for (int64_t w = 0; w < count; ++w)
    for (int d = HEX_DIGITS - 1; d >= 0; --d) *p++ = HEX[(words[w] >> (4 * d)) & 15];
  return p;
}

// The count before the first '|': each character adds its code - 48 to ten times the
// value. Past the limit either way the value can never come back within 1 .. limit, so it
// stops there instead of overflowing.
int64_t read_count(const char* s, int64_t len) {
  int64_t n = 0;
  for (int64_t i = 0; i < len && s[i] != '|'; ++i) {
    if (n > QN_MAX_QUBITS || n < -QN_MAX_QUBITS) break;
    n = n * 10 + (static_cast<unsigned char>(s[i]) - 48);
  }
  return n;
}

}  // namespace

int64_t qn_clamp_qubits(int64_t n) { return n < 1 ? 1 : n > QN_MAX_QUBITS ? QN_MAX_QUBITS : n; }

bool qn5_shape(int64_t n) {
  const int64_t rows = 2 * n + 1, wpr = (n + 63) / 64;
  if (!qn5_have() || rows * wpr != qn5_rows * qn5_wpr) {
    qn5_release();
    qn5_bytes = static_cast<size_t>(rows * wpr) * sizeof(uint64_t);
    qn5_x = words_alloc(rows * wpr);
    qn5_z = words_alloc(rows * wpr);
    qn5_r = static_cast<uint8_t*>(calloc(static_cast<size_t>(rows), 1));
    if (!qn5_x || !qn5_z || !qn5_r) qn5_release();
  }
  qn5_n = n;
  qn5_rows = rows;
  qn5_wpr = wpr;
  return qn5_have();
}

bool qn5_reset(int64_t n) {
  if (!qn5_shape(n)) return false;
  const size_t words = static_cast<size_t>(qn5_rows * qn5_wpr);
  memset(qn5_x, 0, words * sizeof(uint64_t));
  memset(qn5_z, 0, words * sizeof(uint64_t));
  memset(qn5_r, 0, static_cast<size_t>(qn5_rows));
  for (int64_t i = 0; i < n; ++i) {
    xrow(i)[i >> 6] |= uint64_t{1} << (i & 63);
    zrow(n + i)[i >> 6] |= uint64_t{1} << (i & 63);
  }
  return true;
}

void qn5_gate(int32_t kind, int64_t a, int64_t b) {
  if (!qn5_have() || !gate_ok(kind, a, b, qn5_n)) return;
  if (kind != QN_CNOT) b = a;  // one-qubit gates read qubit a twice and toggle nothing of b
  switch (kind) {
    case QN_H:
      return qn5_gate_kind<QN_H>(a, b);
    case QN_S:
      return qn5_gate_kind<QN_S>(a, b);
    case QN_CNOT:
      return qn5_gate_kind<QN_CNOT>(a, b);
    case QN_X:
      return qn5_gate_kind<QN_X>(a, b);
    case QN_Z:
      return qn5_gate_kind<QN_Z>(a, b);
    default:
      return qn5_gate_kind<QN_Y>(a, b);
  }
}

// The sign of row i times row h is decided by the exponent sum modulo 4 only, so each bit
// lane keeps a two-bit counter (c1 low, c2 high) of its +1 and -1 terms, and two population
// counts at the end give the sum: no count per word, and the loop vectorises.
void qn5_rowsum(int64_t h, int64_t i) {
  uint64_t* __restrict x2 = xrow(h);
  uint64_t* __restrict z2 = zrow(h);
  const uint64_t* __restrict x1 = xrow(i);
  const uint64_t* __restrict z1 = zrow(i);
  uint64_t c1 = 0, c2 = 0;
  if (h == i) {  // the product of a row with itself is the identity with sign +
    memset(x2, 0, qn5_wpr * sizeof(uint64_t));
    memset(z2, 0, qn5_wpr * sizeof(uint64_t));
    qn5_r[h] = 0;
    return;
  }
  for (int64_t w = 0; w < qn5_wpr; ++w) {
    const uint64_t a = x1[w], b = z1[w], c = x2[w], d = z2[w];
    // i^+1: Z.X, X.Y, Y.Z; i^-1: Z.Y, Y.X, X.Z (left factor from row i).
    const uint64_t plus = (~a & b & c & ~d) | (a & ~b & c & d) | (a & b & ~c & d);
    const uint64_t minus = (~a & b & c & d) | (a & b & c & ~d) | (a & ~b & ~c & d);
    c2 ^= (c1 & plus) | (~c1 & minus);
    c1 ^= plus | minus;
    x2[w] = c ^ a;
    z2[w] = d ^ b;
  }
  const uint64_t e = 2u * qn5_r[h] + 2u * qn5_r[i] + static_cast<uint64_t>(__builtin_popcountll(c1)) +
                     2u * static_cast<uint64_t>(__builtin_popcountll(c2));
  qn5_r[h] = (e & 3) == 2 ? 1 : 0;
}

int qn5_measure(int64_t q, bool peek) {
  const int64_t hits = rows_with_x(q);
  const int64_t first_stab =
      std::lower_bound(qn5_hits, qn5_hits + hits, static_cast<int32_t>(qn5_n)) - qn5_hits;
  if (first_stab < hits) return peek ? QN_UNDETERMINED : measure_random(q, qn5_hits[first_stab], hits);
  return measure_determined(hits);
}

int64_t qn5_export_size() {
  if (!qn5_have() || qn5_n <= 0) return 0;
  char count[24];
  int digits = snprintf(count, sizeof count, "%ld|", static_cast<long>(qn5_n));
  return digits + 2 * HEX_DIGITS * qn5_rows * qn5_wpr + 2 + qn5_rows;
}

int64_t qn5_export(char* out) {
  const int64_t words = qn5_rows * qn5_wpr;
  char* p = out + snprintf(out, 24, "%ld|", static_cast<long>(qn5_n));
  p = write_words(p, qn5_x, words);
  *p++ = '|';
  p = write_words(p, qn5_z, words);
  *p++ = '|';
  for (int64_t r = 0; r < qn5_rows; ++r) *p++ = qn5_r[r] ? '1' : '0';
  *p = '\0';
  return p - out;
}

int64_t qn5_import(const char* s, int64_t len) {
  if (len <= 0) return -2;
  const int64_t n = read_count(s, len);
  if (n < 1 || n > QN_MAX_QUBITS) return -2;
  if (!qn5_shape(n)) return -3;
  const int64_t words = qn5_rows * qn5_wpr;
  const char* bar = static_cast<const char*>(memchr(s, '|', static_cast<size_t>(len)));
  int64_t pos = bar ? bar - s + 1 : len;
  pos = read_words(s, len, pos, qn5_x, words);
  if (pos < len && s[pos] == '|') ++pos;
  pos = read_words(s, len, pos, qn5_z, words);
  if (pos < len && s[pos] == '|') ++pos;
  for (int64_t r = 0; r < qn5_rows; ++r) qn5_r[r] = pos < len && s[pos++] == '1' ? 1 : 0;
  return n;
}

bool qn6_reset(int64_t n) {
  const int64_t wr = (2 * n + 64) / 64;
  if (!qn6_x || n != qn6_n) {
    qn6_release();
    qn6_bytes = static_cast<size_t>(n * wr) * sizeof(uint64_t);
    qn6_r_bytes = static_cast<size_t>(wr) * sizeof(uint64_t);
    qn6_x = words_alloc(n * wr);
    qn6_z = words_alloc(n * wr);
    qn6_r = words_alloc(wr);
    if (!qn6_x || !qn6_z || !qn6_r) qn6_release();
  }
  qn6_n = n;
  qn6_rows = 2 * n + 1;
  qn6_wr = wr;
  if (!qn6_x) return false;
  memset(qn6_x, 0, static_cast<size_t>(n * wr) * sizeof(uint64_t));
  memset(qn6_z, 0, static_cast<size_t>(n * wr) * sizeof(uint64_t));
  memset(qn6_r, 0, static_cast<size_t>(wr) * sizeof(uint64_t));
  for (int64_t q = 0; q < n; ++q) {
    const BitAt destab(q), stab(n + q);
    qn6_x[q * wr + destab.word] |= uint64_t{1} << destab.shift;
    qn6_z[q * wr + stab.word] |= uint64_t{1} << stab.shift;
  }
  return true;
}

void qn6_gate(int32_t kind, int64_t a, int64_t b) {
  if (!qn6_x || !gate_ok(kind, a, b, qn6_n)) return;
  const int64_t wr = qn6_wr;
  uint64_t *xa = qn6_x + a * wr, *za = qn6_z + a * wr;
  if (kind == QN_CNOT) return qn6_columns<QN_CNOT>(xa, za, qn6_x + b * wr, qn6_z + b * wr, qn6_r, wr);
  switch (kind) {
    case QN_H:
      return qn6_columns<QN_H>(xa, za, nullptr, nullptr, qn6_r, wr);
    case QN_S:
      return qn6_columns<QN_S>(xa, za, nullptr, nullptr, qn6_r, wr);
    case QN_X:
      return qn6_columns<QN_X>(xa, za, nullptr, nullptr, qn6_r, wr);
    case QN_Z:
      return qn6_columns<QN_Z>(xa, za, nullptr, nullptr, qn6_r, wr);
    default:
      return qn6_columns<QN_Y>(xa, za, nullptr, nullptr, qn6_r, wr);
  }
}

bool qn6_sync() {
  if (!qn6_x || !qn5_shape(qn6_n)) return false;
  const int64_t n = qn6_n, rows = qn6_rows, wr = qn6_wr;
  memset(qn5_x, 0, static_cast<size_t>(qn5_rows * qn5_wpr) * sizeof(uint64_t));
  memset(qn5_z, 0, static_cast<size_t>(qn5_rows * qn5_wpr) * sizeof(uint64_t));
  for (int64_t q = 0; q < n; ++q) {
    const BitAt at(q);
    const uint64_t one = uint64_t{1} << at.shift;
    for (int64_t w = 0; w < wr; ++w) {
      const uint64_t xw = qn6_x[q * wr + w], zw = qn6_z[q * wr + w];
      for (uint64_t set = xw | zw; set; set &= set - 1) {
        const int t = __builtin_ctzll(set);
        const int64_t r = 64 * w + t;
        if (r >= rows) break;
        if ((xw >> t) & 1) xrow(r)[at.word] |= one;
        if ((zw >> t) & 1) zrow(r)[at.word] |= one;
      }
    }
  }
  for (int64_t r = 0; r < rows; ++r) qn5_r[r] = static_cast<uint8_t>((qn6_r[r >> 6] >> (r & 63)) & 1);
  return true;
}

namespace {

// Bits set with probability 2^-k: the AND of k draws.
uint64_t rare_bits(int64_t k) {
  k = k < 1 ? 1 : k > QFR_ERROR_WEIGHT_MAX ? QFR_ERROR_WEIGHT_MAX : k;
  uint64_t bits = ~uint64_t{0};
  for (int64_t i = 0; i < k; ++i) bits &= sv_rand64();
  return bits;
}

// One batch of shots (mask keeps them): every gate in order on the frames of nq qubits.
void qfr_batch(const int32_t* gates, int64_t ngates, const int32_t* ref, int64_t nmeas, int64_t nq,
               uint64_t mask, uint64_t* counts) {
  memset(qfr_x, 0, static_cast<size_t>(nq) * sizeof(uint64_t));
  memset(qfr_z, 0, static_cast<size_t>(nq) * sizeof(uint64_t));
  int64_t m = 0;
  for (int64_t g = 0; g < ngates; ++g) {
    const int32_t code = gates[3 * g], q = gates[3 * g + 1], q2 = gates[3 * g + 2];
    if (q < 0 || q >= nq) continue;
    switch (code) {
      case QN_H:
        std::swap(qfr_x[q], qfr_z[q]);
        break;
      case QN_S:
        qfr_z[q] ^= qfr_x[q];
        break;
      case QN_CNOT:
        if (q2 >= 0 && q2 < nq && q2 != q) {
          qfr_x[q2] ^= qfr_x[q];
          qfr_z[q] ^= qfr_z[q2];
        }
        break;
      case QFR_MEASURE:
        if (m >= nmeas) break;
        counts[m] += static_cast<uint64_t>(__builtin_popcountll((ref[m] ? ~qfr_x[q] : qfr_x[q]) & mask));
        qfr_z[q] ^= sv_rand64();
        ++m;
        break;
      case QFR_X_ERROR:
        qfr_x[q] ^= rare_bits(q2);
        break;
      case QFR_Z_ERROR:
        qfr_z[q] ^= rare_bits(q2);
        break;
      default:
        break;  // the Paulis X, Z, Y move no frame
    }
  }
}

}  // namespace

void qfr_sample(const int32_t* gates, int64_t ngates, const int32_t* ref, int64_t nmeas, int64_t nq,
                int64_t shots, uint64_t* counts) {
  for (int64_t done = 0; done < shots; done += 64) {
    const int64_t batch = shots - done < 64 ? shots - done : 64;
    const uint64_t mask = batch == 64 ? ~uint64_t{0} : (uint64_t{1} << batch) - 1;
    qfr_batch(gates, ngates, ref, nmeas, nq, mask, counts);
  }
}

int64_t qpk_addr(uint32_t base, int64_t i) {
  const int64_t p = i / QPK_PAGE;
  const uint32_t dir = base + static_cast<uint32_t>(p);
  const int64_t d = cube_to_int(mem_get(dir));
  return d < 1 ? -1 : d + (i - QPK_PAGE * p);
}

bool qutrit_gate(int64_t gate, int64_t& x, int64_t& z, int64_t& p, int64_t& xb, int64_t& zb) {
  const int64_t x0 = x, z0 = z, p0 = p;
  switch (gate) {
    case 0:  // Fourier
      p = qutrit_mod3_up(static_cast<__int128>(p0) - static_cast<__int128>(x0) * z0);
      x = qutrit_mod3(3 - static_cast<__int128>(z0));
      z = x0;
      return true;
    case 1:
      p = qutrit_mod3_up(static_cast<__int128>(p0) - z0);
      return true;
    case 2:
      p = qutrit_mod3(static_cast<__int128>(p0) + x0);
      return true;
    case 3:  // phase
      p = qutrit_mod3(static_cast<__int128>(p0) +
                      2 * static_cast<__int128>(x0) * (static_cast<__int128>(x0) - 1));
      z = qutrit_mod3(static_cast<__int128>(z0) + x0);
      return true;
    case 4:  // SUM from this qutrit to the second
      xb = qutrit_mod3(static_cast<__int128>(xb) + x0);
      z = qutrit_mod3_up(static_cast<__int128>(z0) - zb);
      return true;
    default:
      return false;
  }
}
