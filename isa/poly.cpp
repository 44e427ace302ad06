// Negacyclic polynomial products modulo x^n + 1 and q, by the schoolbook method and by a
// number-theoretic transform, and the packed fields of a two-cell coefficient record.
#include <cstdint>

#include "core/cube.h"
#include "core/machine.h"
#include "isa/family.h"
#include "kernels/ntt.h"

namespace {

// The work arrays fix the lengths: the schoolbook product keeps 2n sums, the transform
// n entries per operand.
constexpr int64_t POLY_SCHOOL_MAX = 2047;
constexpr int64_t POLY_NTT_MAX = 4096;
// The result's length goes this many cells past its first coefficient.
constexpr int64_t POLY_LEN_CELL = 4096;

uint64_t acc[2 * POLY_SCHOOL_MAX + 2];  // wraps as two's complement
int64_t fa[POLY_NTT_MAX], fb[POLY_NTT_MAX], omg[POLY_NTT_MAX], psipow[POLY_NTT_MAX + 1];

// Coefficients are read as mem_read answers them; an address past any int32 stays out of range.
int64_t coef(int64_t p, int64_t i) {
  int64_t a = p + i;
  return cube_to_int(*mem_read(a > INT32_MAX ? INT32_MAX : static_cast<int32_t>(a)));
}

// The product's remainder by q, truncated toward zero: it keeps the product's sign.
int64_t mul_mod(int64_t x, int64_t y, int64_t q) {
  return static_cast<int64_t>(static_cast<__int128>(x) * y % q);
}

int64_t centred(int64_t r, int64_t q) { return r > q / 2 ? r - q : r; }

// The result cells lie past the operands' checks: a destination outside memory is skipped.
void store_result(int64_t dst, int64_t n, const int64_t* c) {
  for (int64_t i = 0; i < n; ++i) cell_write(dst + i, int_to_cube(c[i]));
  cell_write(dst + POLY_LEN_CELL, int_to_cube(n));
}

// POLY_MUL_NEGACYCLIC ( a b dst n q -- 0 )
void op_poly_mul_negacyclic() {
  int64_t q = pop_int(), n = pop_int(), dst = pop_int(), b = pop_int(), a = pop_int();
  push_int(0);
  if (a < 1 || b < 1 || dst < 1 || n < 1 || n > POLY_SCHOOL_MAX || q < 2) return;
  for (int64_t k = 0; k < 2 * n; ++k) acc[k] = 0;
  for (int64_t i = 0; i < n; ++i) {
    uint64_t ai = static_cast<uint64_t>(coef(a, i));
    if (ai == 0) continue;
    for (int64_t j = 0; j < n; ++j) acc[i + j] += ai * static_cast<uint64_t>(coef(b, j));
  }
  for (int64_t k = 0; k < n; ++k) {
    int64_t r = static_cast<int64_t>(acc[k] - acc[k + n]) % q;
    omg[k] = centred(r < 0 ? r + q : r, q);
  }
  store_result(dst, n, omg);
}

// In-place transform of x[0..n-1] with stage roots root^(n/len), n a power of two >= 2.
void ntt_transform(int64_t* x, int64_t n, int64_t root, int64_t q) {
  for (int64_t i = 1, j = 0; i < n; ++i) {
    int64_t bit = n / 2;
    for (; j & bit; bit /= 2) j ^= bit;
    j ^= bit;
    if (i < j) {
      int64_t t = x[i];
      x[i] = x[j];
      x[j] = t;
    }
  }
  for (int64_t len = 2; len <= n; len *= 2) {
    const int64_t wlen = ntt_modpow(root, n / len, q), half = len / 2;
    for (int64_t s = 0; s < n; s += len)
      for (int64_t k = 0, w = 1; k < half; ++k, w = mul_mod(w, wlen, q)) {
        int64_t u = x[s + k], v = mul_mod(x[s + k + half], w, q);
        x[s + k] = u + v >= q ? u + v - q : u + v;
        x[s + k + half] = u - v < 0 ? u - v + q : u - v;
      }
  }
}

// Operand p's coefficients reduced into 0..q-1 and weighted by the powers of psi.
void ntt_load(int64_t* f, int64_t p, int64_t n, int64_t q) {
  for (int64_t i = 0; i < n; ++i) {
    int64_t r = coef(p, i) % q;
    f[i] = mul_mod(r < 0 ? r + q : r, psipow[i], q);
  }
}

// The transformed product back to coefficients: the inverse transform, 1/n and psi^-i.
void ntt_unload(int64_t n, int64_t q, int64_t psi, int64_t omega) {
  if (n >= 2) ntt_transform(omg, n, ntt_modinv(omega, q), q);
  const int64_t n_inv = ntt_modinv(n % q, q), psi_inv = ntt_modinv(psi, q);
  for (int64_t i = 0, p = 1; i < n; ++i, p = mul_mod(p, psi_inv, q)) {
    int64_t c = mul_mod(mul_mod(omg[i], n_inv, q), p, q);
    omg[i] = c > q / 2 ? c - q : c;
  }
}

// POLY_MUL_NTT ( a b dst n q psi -- 0 ): psi a primitive 2n-th root of unity modulo q.
void op_poly_mul_ntt() {
  int64_t psi = pop_int(), q = pop_int(), n = pop_int(), dst = pop_int(), b = pop_int(), a = pop_int();
  push_int(0);
  if (a < 1 || b < 1 || dst < 1 || n < 1 || n > POLY_NTT_MAX || (n & (n - 1)) || q < 2) return;
  const int64_t omega = static_cast<int64_t>(
      static_cast<unsigned __int128>(static_cast<__int128>(psi) * psi) % static_cast<uint64_t>(q));
  psipow[0] = 1;
  for (int64_t i = 1; i <= n; ++i) psipow[i] = mul_mod(psipow[i - 1], psi, q);
  ntt_load(fa, a, n, q);
  ntt_load(fb, b, n, q);
  if (n >= 2) {
    ntt_transform(fa, n, omega, q);
    ntt_transform(fb, n, omega, q);
  }
  for (int64_t i = 0; i < n; ++i) omg[i] = mul_mod(fa[i], fb[i], q);
  ntt_unload(n, q, psi, omega);
  store_result(dst, n, omg);
}

// Trits lo..lo+count-1 of c as a balanced-ternary number.
int64_t trit_field(const Cube& c, int lo, int count) {
  int64_t v = 0;
  for (int k = lo + count - 1; k >= lo; --k) v = 3 * v + c.t[k];
  return v;
}

// COEF_FIELD ( base idx field -- v )
void op_coef_field() {
  int64_t field = pop_int(), idx = pop_int(), base = pop_int();
  int64_t cell = base + 2 * idx;
  if (cell < 0 || idx < 0 || cell + 1 >= MEM_MAX) return push_int(0);
  Cube first = cell_read(cell);
  switch (field) {
    case 0:
      return push_int(trit_field(first, 0, 12));
    case 1:
      return push_int(trit_field(first, 12, 9));
    case 2:
      return push_int(first.t[21]);
    case 3:
      return push_int(first.t[21] * cube_to_int(cell_read(cell + 1)));
    default:
      return push_int(0);
  }
}

const OpReg ops[] = {
    {Op::POLY_MUL_NEGACYCLIC, op_poly_mul_negacyclic},
    {Op::COEF_FIELD, op_coef_field},
    {Op::POLY_MUL_NTT, op_poly_mul_ntt},
};

}  // namespace

const OpFamily family_poly = make_family("poly", ops);
