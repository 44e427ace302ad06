#pragma once
#include <cstdint>

// Modular arithmetic of the number-theoretic transform. Products are formed in 128 bits,
// so any modulus below 2^63 works.

// a^e mod m in [0, m) for e >= 1 and m >= 1; 1 for e <= 0. m below 1 is outside its domain.
int64_t ntt_modpow(int64_t a, int64_t e, int64_t m);
// a^(p-2) mod p in [0, p) for p >= 3 (the inverse of a when p is prime and does not divide
// a, else 0); 1 for p < 3. Primality is not checked.
int64_t ntt_modinv(int64_t a, int64_t p);
