// A truncating two-site gate on a 64-site matrix-product state whose bonds sit at the cap
// (32 and 64), split into its contraction, Gram matrix, eigensolver and tensor writing; and
// the Clifford+T term list's T gate at 2,048 terms (doubling to 4,096, then the pairwise
// merge of equal strings). Each row prints the median time per operation.
//
// usage: mps_ops
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "bench/bench_clock.h"
#include "kernels/ext_pauli.h"
#include "kernels/mps.h"
#include "kernels/stabilizer.h"
#include "kernels/statevec.h"

namespace {

constexpr int REPEATS = 7;  // median of this many timed runs per row
constexpr int64_t SITES = 64;

void one_site(int64_t q, int g) {
  double re[4], im[4];
  for (int e = 0; e < 4; ++e) {
    re[e] = SV_G[g][2 * e];
    im[e] = SV_G[g][2 * e + 1];
  }
  mps_1q(q, re, im);
}

// Brickwork layers of random one-site gates and CNOTs until the bonds around the middle pair
// sit at the cap: a generic state, whose next entangling gate has more weight than fits.
void entangle(int64_t cap, int64_t q) {
  std::mt19937_64 rng(static_cast<uint64_t>(cap));
  mps_alloc(SITES);
  mps_reset(cap);
  for (int layer = 0; mps_chi_arr[q] < cap || mps_chi_arr[q + 1] < cap || mps_chi_arr[q + 2] < cap; ++layer)
    for (int64_t p = layer % 2; p + 1 < SITES; p += 2) {
      one_site(p, static_cast<int>(rng() % 8));
      one_site(p + 1, static_cast<int>(rng() % 8));
      one_site(p, SV_H);
      mps_2q(p, static_cast<int32_t>(rng() % 2));
    }
}

void bench_mps(int64_t cap) {
  const int64_t q = SITES / 2 - 1;
  entangle(cap, q);
  std::vector<double> re(mps_re, mps_re + SITES * MPS_SITE), im(mps_im, mps_im + SITES * MPS_SITE);
  std::vector<int64_t> chi(mps_chi_arr, mps_chi_arr + SITES + 1);
  auto restore = [&] {
    memcpy(mps_re + q * MPS_SITE, re.data() + q * MPS_SITE, 2 * MPS_SITE * sizeof(double));
    memcpy(mps_im + q * MPS_SITE, im.data() + q * MPS_SITE, 2 * MPS_SITE * sizeof(double));
    std::copy(chi.begin(), chi.end(), mps_chi_arr);
    one_site(q, SV_H);
    one_site(q + 1, SV_T);
  };
  const double gate_s = median_seconds(REPEATS, restore, [&] { mps_2q(q, 0); });
  const int32_t rows = static_cast<int32_t>(2 * chi[q]), cols = static_cast<int32_t>(2 * chi[q + 2]);
  int count = 0;  // eigenvalues of the gate's block above the floor: more than the cap
  for (int32_t e = 0; e < cols; ++e) count += mps_w[e] > 1e-24;
  const double svd_s = median_seconds(
      REPEATS, [] {}, [&] { mps_svd_prepare(rows, cols); });
  printf("%8ld  %5ld  %5ld  %7d %12.3f %14.3f\n", static_cast<long>(cap), static_cast<long>(chi[q]),
         static_cast<long>(chi[q + 2]), count, gate_s * 1e3, svd_s * 1e3);
}

// 2,048 terms on a 12-qubit tableau: H on every qubit, then T on qubits 0 to 10.
void bench_t_merge() {
  qn5_reset(12);
  qext_init();
  for (int64_t q = 0; q < 12; ++q) {
    qn5_gate(QN_H, q, 0);
    qext_conj_gate(QN_H, q, 0);
  }
  for (int64_t q = 0; q < 11; ++q) qext_t_gate(q, false);
  const size_t words = static_cast<size_t>(QEXT_MAX_TERMS * qext_wpr);
  std::vector<uint64_t> px(qext_px, qext_px + words), pz(qext_pz, qext_pz + words);
  std::vector<double> cre(qext_cre, qext_cre + QEXT_MAX_TERMS), cim(qext_cim, qext_cim + QEXT_MAX_TERMS);
  const int64_t chi = qext_chi;
  auto restore = [&] {
    std::copy(px.begin(), px.end(), qext_px);
    std::copy(pz.begin(), pz.end(), qext_pz);
    std::copy(cre.begin(), cre.end(), qext_cre);
    std::copy(cim.begin(), cim.end(), qext_cim);
    qext_chi = chi;
  };
  struct Row {
    const char* name;
    int64_t q;
  } rows[] = {{"T, distinct strings", 11}, {"T, all strings merge", 0}};
  for (const Row& r : rows) {
    int64_t after = 0;
    const double s = median_seconds(REPEATS, restore, [&] { after = qext_t_gate(r.q, false); });
    printf("  %-22s %6ld -> %6ld terms %12.3f ms\n", r.name, static_cast<long>(chi), static_cast<long>(after),
           s * 1e3);
  }
}

}  // namespace

int main() {
  printf("matrix-product state, 64 sites, truncating CNOT on the middle pair (ms per gate)\n");
  printf("%8s  %5s  %5s  %7s %12s %14s\n", "cap", "left", "right", "values", "gate ms", "Gram+eig ms");
  for (int64_t cap : {32, 64}) bench_mps(cap);
  printf("Clifford+T term list, T gate with the merge of equal strings\n");
  bench_t_merge();
  return 0;
}
