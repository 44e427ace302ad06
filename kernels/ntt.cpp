// Square-and-multiply from the lowest exponent bit upward.
#include "kernels/ntt.h"

namespace {

int64_t mul_mod(int64_t x, int64_t y, int64_t m) {
  return static_cast<int64_t>(static_cast<__int128>(x) * y % m);
}

int64_t residue(int64_t a, int64_t m) {
  // The remainder takes the sign of a: -1 % 7 is -1, lifted to 6.
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}

}  // namespace

int64_t ntt_modpow(int64_t a, int64_t e, int64_t m) {
  if (e < 1) return 1;
  int64_t base = residue(a, m), result = 1;
  for (;;) {
    // At bit i base is a^(2^i) mod m, so e = 5 multiplies in a and a^4.
    if (e & 1) result = mul_mod(result, base, m);
    base = mul_mod(base, base, m);
    const bool last = e <= 1;
    e >>= 1;
    if (last) return result;
  }
}

// With a = 3, p = 7: 3^5 = 243 leaves 5, and 3 * 5 = 15 leaves 1.
int64_t ntt_modinv(int64_t a, int64_t p) { return p < 3 ? 1 : ntt_modpow(a, p - 2, p); }
