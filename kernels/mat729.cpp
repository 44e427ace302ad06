// Products, transposes and determinants of matrices held in VM memory, and batch operations.
#include "kernels/mat729.h"

#include "core/machine.h"
#include "kernels/vec729.h"

namespace {

// One element of the product: the four lane sums of row i of a against column j of b.
Cube product_element(int64_t a, int64_t b, int64_t i, int64_t j, int64_t p, int64_t k) {
  int64_t acc[CUBE729_DIGITS] = {};
  for (int64_t l = 0; l < k; ++l) {
    const Cube& x = vec729_src_cell(a + i * k + l);
    const Cube& y = vec729_src_cell(b + l * p + j);
    for (int d = 0; d < CUBE729_DIGITS; ++d)
      acc[d] += static_cast<int64_t>(digit729_read(x, d)) * digit729_read(y, d);
  }
  return cube729_pack_saturated(acc);
}

// Entries of the matrix being evaluated, as wrapping 64-bit words; the method needs the
// matrix and three vectors of one column's length.
alignas(64) uint64_t det_m[DET_N_MAX * DET_N_MAX];
alignas(64) uint64_t det_v[DET_N_MAX], det_w[DET_N_MAX];
alignas(64) uint64_t det_t[DET_N_MAX + 1], det_p[DET_N_MAX + 1], det_q[DET_N_MAX + 1];

// The characteristic polynomial det(xI - M) by the division-free Samuelson-Berkowitz
// recurrence, growing from the bottom-right entry: for the trailing block with first row
// (a, R), first column (a, C) and rest S, the new coefficients are a Toeplitz matrix with
// column (1, -a, -R C, -R S C, -R S^2 C, ...) times the old ones. Only ring operations are
// used, so the wrapping result is the true determinant modulo 2^64, as the cofactor
// expansion gives it. O(n^4) steps.
uint64_t berkowitz_det(const uint64_t* m, int n) {
  det_p[0] = 1;
  det_p[1] = 0 - m[(n - 1) * n + (n - 1)];
  for (int i = n - 2; i >= 0; --i) {
    int size = n - 1 - i;  // order of the block S below and right of entry (i, i)
    for (int r = 0; r < size; ++r) det_v[r] = m[(i + 1 + r) * n + i];
    det_t[0] = 1;
    det_t[1] = 0 - m[i * n + i];
    for (int j = 0; j < size; ++j) {
      uint64_t dot = 0;
      for (int c = 0; c < size; ++c) dot += m[i * n + i + 1 + c] * det_v[c];
      det_t[j + 2] = 0 - dot;
      if (j + 1 == size) break;
      for (int r = 0; r < size; ++r) {
        uint64_t s = 0;
        const uint64_t* row = m + (i + 1 + r) * n + i + 1;
        for (int c = 0; c < size; ++c) s += row[c] * det_v[c];
        det_w[r] = s;
      }
      for (int r = 0; r < size; ++r) det_v[r] = det_w[r];
    }
    for (int r = 0; r <= size + 1; ++r) {
      uint64_t s = 0;
      for (int c = 0; c <= size && c <= r; ++c) s += det_t[r - c] * det_p[c];
      det_q[r] = s;
    }
    for (int r = 0; r <= size + 1; ++r) det_p[r] = det_q[r];
  }
  return (n % 2 == 0) ? det_p[n] : 0 - det_p[n];
}

uint64_t det_closed_form(const uint64_t* e, int n) {
  if (n == 1) return e[0];
  if (n == 2) return e[0] * e[3] - e[1] * e[2];
  return e[0] * (e[4] * e[8] - e[5] * e[7]) + e[1] * (e[5] * e[6] - e[3] * e[8]) +
         e[2] * (e[3] * e[7] - e[4] * e[6]);
}

// Leaves the minor of entry (0, n-1) in the scratch cells, whole cells in row-major order,
// as the row expansion of this determinant leaves them.
void leave_last_minor(int64_t base, int n) {
  int64_t scratch = static_cast<int64_t>(MEM_MAX) - static_cast<int64_t>(n) * n;
  for (int r = 1; r < n; ++r)
    for (int c = 0; c < n - 1; ++c) {
      Cube x = vec729_src_cell(base + static_cast<int64_t>(r) * n + c);
      if (Cube* out = vec729_dest_cell(scratch + (r - 1) * (n - 1) + c)) *out = x;
    }
}

Cube batch_shift(const Cube& src, int32_t k) {
  int32_t d[CUBE729_DIGITS] = {};
  // A shift below zero is no shift the digits can express: it gives zero digits, as one
  // past digit 3 does.
  if (k >= 0 && k < CUBE729_DIGITS)
    for (int j = 0; j + k < CUBE729_DIGITS; ++j) d[j + k] = digit729_read(src, j);
  return cube729_pack(d);
}

Cube batch_abs(const Cube& src) {
  int32_t d[CUBE729_DIGITS];
  cube729_unpack(src, d);
  for (int32_t& x : d) x = x < 0 ? -x : x;
  return cube729_pack(d);
}

Cube batch_negate(const Cube& src) {
  Cube r = src;
  for (int i = 0; i < VALUE_TRITS; ++i) r.t[i] = static_cast<int8_t>(-src.t[i]);
  return r;
}

Cube batch_apply(const Cube& src, int32_t op, int32_t k) {
  switch (op) {
    case BATCH_SCALE:
      return vec729_scale_cube(src, k);
    case BATCH_NEGATE:
      return batch_negate(src);
    case BATCH_SHIFT:
      return batch_shift(src, k);
    case BATCH_ABS:
      return batch_abs(src);
    default:
      return src;
  }
}

}  // namespace

void mat729_multiply(int32_t dst, int32_t a, int32_t b, int32_t m, int32_t p, int32_t k) {
  if (p < 1) return;  // rows without columns write nothing
  for (int64_t i = 0; i < m; ++i) {
    int64_t row = dst + i * p;
    if (row >= MEM_MAX) return;
    for (int64_t j = 0; j < p; ++j) {
      if (!vec729_dest_cell(row + j)) continue;
      Cube e = product_element(a, b, i, j, p, k);
      *vec729_dest_cell(row + j) = e;
    }
  }
}

void mat729_transpose(int32_t dst, int32_t src, int32_t r, int32_t c) {
  if (r < 1 || c < 1) return;
  for (int64_t i = 0; i < r; ++i)
    for (int64_t j = 0; j < c; ++j) {
      int64_t x = dst + j * r + i;
      if (!vec729_dest_cell(x)) continue;
      Cube e = vec729_src_cell(src + i * c + j);
      *vec729_dest_cell(x) = e;
    }
}

int64_t mat729_determinant(int32_t base, int32_t n) {
  if (n < 1 || n > DET_N_MAX) return 0;
  for (int64_t i = 0; i < static_cast<int64_t>(n) * n; ++i)
    det_m[i] = static_cast<uint64_t>(cube_to_int(vec729_src_cell(base + i)));
  if (n <= 3) return static_cast<int64_t>(det_closed_form(det_m, n));
  uint64_t det = berkowitz_det(det_m, n);
  leave_last_minor(base, n);
  return static_cast<int64_t>(det);
}

void vec729_batch_op(int32_t dst, int32_t src, int32_t n, int32_t op, int32_t k) {
  for (int64_t i = 0; i < n; ++i) {
    if (!vec729_dest_cell(dst + i)) return;
    Cube r = batch_apply(vec729_src_cell(src + i), op, k);
    *vec729_dest_cell(dst + i) = r;
  }
}
