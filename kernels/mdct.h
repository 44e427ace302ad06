#pragma once
#include <cstdint>

// The modified discrete cosine transform of the coefficient streams, direct O(N^2) sums in
// doubles. A frame is 2N samples with a sine window; frames overlap by N.
//
// Every sum runs in one fixed order, so results are the same on every machine and at every
// thread count: the forward sum of frame f, coefficient k is the chain
//   acc = fma(x[fN + n] * w[n], C[n][k], acc)  for n = 0 .. 2N - 1, from acc = 0,
// and the inverse sum of output n is  s = s + X[k] * C[n][k]  for k = 0 .. N - 1, from s = 0.
// Terms whose factor is zero are left out: adding a signed zero never changes such a sum.

// The largest half-block: sounds of 2048 samples or more use N = 1024.
constexpr int32_t MDCT_HALF_MAX = 1024;

// N for a sound of len samples (0 for fewer than two).
int32_t mdct_half_block(int64_t len);

// w[n] = sin(pi / (2N) (n + 0.5)) for n < 2N.
void mdct_window(int32_t N, double* w);
// C[n * N + k] = cos(pi / N (n + 0.5 + N / 2) (k + 0.5)), n < 2N, k < N.
void mdct_cosines(int32_t N, double* C);
// The same values stored by k: CT[k * 2N + n] = C[n * N + k].
void mdct_cosines_by_k(int32_t N, double* CT);

// X[f * N + k] for f < F and k < N, frame f reading x[f N .. f N + 2N - 1]. Runs on up to
// threads threads (1 or less: the calling thread only).
void mdct_forward(const double* x, int32_t N, int64_t F, const double* w, const double* C, double* X,
                  int threads);

// y[n] = (2 / N) * sum over k of X[k] * C[n][k] for n < 2N, with the table stored by k.
void mdct_inverse_frame(const double* X, int32_t N, const double* CT, double* y);
