/*
 * Exercises a chain of site tensors held in global arrays, from the eigen-solver that splits two
 * joined sites up to whole circuits, loading and sampling. Small cases are checked against
 * hand-worked tensors; larger ones are contracted into all 2^n amplitudes and compared with a
 * state vector that ran the same gates. Because the arrays are shared, a gate test starts with
 * fresh(), while mps_load sets up a state by itself. Canonicalizing comes after the gates and
 * before sampling.
 */
#include <gtest/gtest.h>

#include <complex>
#include <cstdlib>
#include <random>
#include <vector>

#include "kernels/mps.h"
#include "kernels/qrand.h"
#include "kernels/statevec.h"

namespace {

using cplx = std::complex<double>;
constexpr double H = 0.7071067811865476;

// The eigen-solver's matrices are packed with stride n, the current order, so n must match the
// last solve. Site tensors use fixed strides instead.
cplx b_at(int64_t n, int64_t i, int64_t j) { return {mps_br[i * n + j], mps_bi[i * n + j]}; }
cplx v_at(int64_t n, int64_t i, int64_t j) { return {mps_vr[i * n + j], mps_vi[i * n + j]}; }
cplx site(int64_t i, int64_t l, int64_t s, int64_t r) {
  // The strides don't depend on the current bond sizes, so an entry keeps its place when a bond
  // grows or shrinks. Entries outside the live bonds can be read too.
  const int64_t k = i * MPS_SITE + l * MPS_ROW + s * MPS_BOND + r;
  return {mps_re[k], mps_im[k]};
}
void set_site(int64_t i, int64_t l, int64_t s, int64_t r, cplx v) {
  const int64_t k = i * MPS_SITE + l * MPS_ROW + s * MPS_BOND + r;
  mps_re[k] = v.real();
  mps_im[k] = v.imag();
}

void put_m(std::initializer_list<cplx> values) {
  int64_t k = 0;
  for (cplx v : values) {
    mps_mr[k] = v.real();
    mps_mi[k++] = v.imag();
  }
}

TEST(MpsEigen, TheWorkedExampleOneRowTwoColumns) {
  // M = (1, i) has the Gram matrix ((1, i), (-i, 1)) with eigenvalues 0 and 2. They end up on the
  // diagonal of B in that order, while mps_ord lists the larger first, hence 1, 0. Only the 2
  // counts as nonzero, so the rank returned is 1.
  put_m({1.0, cplx{0, 1}});
  EXPECT_EQ(mps_svd_prepare(1, 2), 1);
  EXPECT_NEAR(mps_br[0], 0.0, 1e-15);
  EXPECT_NEAR(mps_br[3], 2.0, 1e-15);
  const cplx want[2][2] = {{H, cplx{0, H}}, {cplx{0, H}, H}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(std::abs(v_at(2, i, j) - want[i][j]), 0.0, 1e-15) << i << j;
  EXPECT_EQ(mps_ord[0], 1);
  EXPECT_EQ(mps_ord[1], 0);
  EXPECT_EQ(mps_mr[0], 1.0);  // M is left as it was
  EXPECT_EQ(mps_mi[1], 1.0);
}

TEST(MpsEigen, SmallAndDiagonalCases) {
  struct Case {
    int32_t rows, cols;
    std::vector<double> m;  // real matrix, row-major
    std::vector<int32_t> order;
    int32_t count;
  } cases[] = {
      {3, 1, {3e-13, 0, 0}, {0}, 0},   // one column: 9e-26 is below the floor
      {2, 1, {1e-12, 1e-12}, {0}, 1},  // 2e-24 is above it
      {0, 3, {}, {0, 1, 2}, 0},        // no rows: B = 0
      {3, 3, {std::sqrt(2.0), 0, 0, 0, std::sqrt(2.0), 0, 0, 0, std::sqrt(3.0)}, {2, 1, 0}, 3},
  };
  // The Gram matrix is diagonal in all these cases, so no rotation happens and V must be exactly
  // the identity. With eigenvalues 2, 2, 3 the order is 2, 1, 0, while three equal zeros stay in
  // the order 0, 1, 2.
  for (const Case& c : cases) {
    for (size_t k = 0; k < c.m.size(); ++k) {
      mps_mr[k] = c.m[k];
      mps_mi[k] = 0.0;
    }
    EXPECT_EQ(mps_svd_prepare(c.rows, c.cols), c.count) << c.rows << "x" << c.cols;
    for (int32_t i = 0; i < c.cols; ++i) {
      EXPECT_EQ(mps_ord[i], c.order[i]) << c.rows << "x" << c.cols << " place " << i;
      for (int32_t j = 0; j < c.cols; ++j) EXPECT_EQ(v_at(c.cols, i, j), cplx(i == j ? 1.0 : 0.0));
    }
  }
  EXPECT_EQ(mps_svd_prepare(5, 0), 0);
}

TEST(MpsEigen, RandomHermitianMatricesAreRebuiltFromTheirEigenpairs) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> d;
  for (int32_t n : {2, 3, 7, 16, 64, 128}) {
    std::vector<cplx> b0(static_cast<size_t>(n) * n);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = i; j < n; ++j) {
        // A Hermitian matrix has a real diagonal, and the entries below it are the conjugates of
        // those above.
        const cplx v = i == j ? cplx(d(rng)) : cplx(d(rng), d(rng));
        b0[i * n + j] = v;
        b0[j * n + i] = std::conj(v);
      }
    // The solver works in place and leaves the eigenvalues on the diagonal of B, so b0 keeps the
    // original for the comparison.
    for (size_t k = 0; k < b0.size(); ++k) {
      mps_br[k] = b0[k].real();
      mps_bi[k] = b0[k].imag();
    }
    ASSERT_EQ(mps_heig(n), n);
    double worst = 0.0, worst_unitary = 0.0;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        cplx rebuilt = 0.0, vhv = 0.0;
        for (int32_t e = 0; e < n; ++e) {
          // Sums V D V* entry by entry, with the eigenvectors in the columns of V; the next line
          // forms V* V, which must be the identity.
          rebuilt += v_at(n, i, e) * mps_br[e * n + e] * std::conj(v_at(n, j, e));
          vhv += std::conj(v_at(n, e, i)) * v_at(n, e, j);
        }
        worst = std::max(worst, std::abs(rebuilt - b0[i * n + j]));
        worst_unitary = std::max(worst_unitary, std::abs(vhv - (i == j ? 1.0 : 0.0)));
        if (i != j) {
          EXPECT_LT(std::abs(b_at(n, i, j)), 1e-10) << "n " << n;
        }
      }
    EXPECT_LT(worst, 1e-10) << "n " << n;
    EXPECT_LT(worst_unitary, 1e-12) << "n " << n;
  }
}

void fresh(int64_t n, int64_t cap) {
  ASSERT_TRUE(mps_alloc(n));
  mps_reset(cap);
}

const double* gate(int g, bool imag) {
  // The table is static so that the returned pointers outlive the call. Real and imaginary parts
  // have separate slots, so the two calls in one() don't overwrite each other.
  static double parts[8][2][4];
  for (int e = 0; e < 4; ++e) {
    parts[g][0][e] = SV_G[g][2 * e];
    parts[g][1][e] = SV_G[g][2 * e + 1];
  }
  return parts[g][imag];
}
void one(int64_t q, int g) { mps_1q(q, gate(g, false), gate(g, true)); }

TEST(MpsGates, TwoSiteEdgeCases) {
  fresh(2, 8);
  one(0, SV_H);
  EXPECT_EQ(mps_chi_arr[1], 1);
  EXPECT_EQ(site(0, 0, 0, 0), cplx(H));
  EXPECT_EQ(site(0, 0, 1, 0), cplx(H));
  // Two-site codes are 0 for CNOT from q to q + 1, 1 for the reverse, 2 for CZ and 3 for SWAP.
  // This CNOT makes a Bell pair with two equal eigenvalues of 0.5. The left site becomes an
  // isometry with entries of size 1, and the weights 0.7071 move into the right site.
  mps_2q(0, 0);
  EXPECT_EQ(mps_chi_arr[1], 2);
  EXPECT_EQ(mps_ord[0], 0);
  EXPECT_EQ(mps_ord[1], 1);
  EXPECT_NEAR(std::abs(site(0, 0, 0, 0)), 1.0, 1e-12);
  EXPECT_NEAR(std::abs(site(0, 0, 1, 1)), 1.0, 1e-12);
  EXPECT_NEAR(std::abs(site(1, 0, 0, 0)), H, 1e-12);
  EXPECT_NEAR(std::abs(site(1, 1, 1, 0)), H, 1e-12);
  EXPECT_EQ(mps_trunc, 0.0);
  EXPECT_EQ(mps_press, 0);

  fresh(3, 8);
  mps_2q(1, 2);  // CZ on a product state
  EXPECT_EQ(mps_chi_arr[2], 1);

  fresh(2, 8);
  one(0, SV_X);
  mps_2q(0, 3);  // SWAP of |10> (site 0 is 1)
  EXPECT_EQ(mps_chi_arr[1], 1);
  EXPECT_NEAR(std::abs(site(0, 0, 0, 0)), 1.0, 1e-12);
  EXPECT_NEAR(std::abs(site(1, 0, 1, 0)), 1.0, 1e-12);
}

TEST(MpsGates, CutAtTheCapRecordsTruncationAndPressure) {
  // Sites 1 and 2 of four join into M = diag(sqrt .5, sqrt .3, sqrt .2, 0): Gram eigenvalues
  // .5, .3, .2 and 0 of total 1; at cap 2 the .2 is cut.
  fresh(4, 4);
  for (int64_t i : {1, 2}) set_site(i, 0, 0, 0, 0.0);
  mps_chi_arr[2] = 4;
  mps_chi_arr[1] = mps_chi_arr[3] = 2;
  set_site(0, 0, 0, 0, 1.0);
  set_site(0, 0, 0, 1, 1.0);
  set_site(3, 0, 0, 0, 1.0);
  set_site(3, 1, 0, 0, 1.0);
  // Site 1 maps each pair (l, s) to its own bond index 2l + s, and site 2 maps bond index m back
  // to (m / 2, m % 2) with weight sv[m]. Joined over the bond they give the diagonal matrix.
  for (int64_t l = 0; l < 2; ++l)
    for (int64_t s = 0; s < 2; ++s) set_site(1, l, s, 2 * l + s, 1.0);
  const double sv[4] = {std::sqrt(0.5), std::sqrt(0.3), std::sqrt(0.2), 0.0};
  for (int64_t m = 0; m < 4; ++m) set_site(2, m, m / 2, m % 2, sv[m]);
  mps_cmax = 2;
  // CZ changes the sign only where both sites are 1, which here is the last diagonal entry. That
  // entry is 0, so the gate leaves the matrix as it was and the test sees the cut alone.
  mps_2q(1, 2);
  EXPECT_EQ(mps_chi_arr[2], 2);
  EXPECT_NEAR(mps_trunc, 0.2, 1e-12);
  EXPECT_EQ(mps_press, 1);
  for (int64_t j = 0; j < 2; ++j) {
    double weight = 0.0;
    for (int64_t s = 0; s < 2; ++s)
      for (int64_t r = 0; r < 2; ++r) weight += std::norm(site(2, j, s, r));
    // What is kept is rescaled to the old total: 0.5 / 0.8 = 0.625 and 0.3 / 0.8 = 0.375 add up to
    // 1 again.
    EXPECT_NEAR(weight, (j ? 0.3 : 0.5) / 0.8, 1e-12) << "kept value " << j;
  }
  for (int64_t s = 0; s < 2; ++s)
    for (int64_t r = 0; r < 4; ++r) EXPECT_EQ(site(2, 2, s, r), 0.0) << "row 2 is cleared";
}

TEST(MpsGates, ZeroWeightBlockWritesZeros) {
  fresh(2, 8);
  // Zeroing the only nonzero amplitude makes the joined block vanish. The bond must still be at
  // least 1, and rescaling by a total of 0 must not leave NaN in the sites.
  set_site(0, 0, 0, 0, 0.0);
  mps_2q(0, 0);
  EXPECT_EQ(mps_chi_arr[1], 1);
  for (int64_t s = 0; s < 2; ++s) {
    EXPECT_EQ(site(0, 0, s, 0), 0.0);
    EXPECT_EQ(site(1, 0, s, 0), 0.0);
  }
}

// All 2^n amplitudes of the MPS, bit i of the index the qubit of site i.
std::vector<cplx> amplitudes() {
  std::vector<std::vector<cplx>> rows{{1.0}};  // prefix index -> left vector
  for (int64_t i = 0; i < mps_n; ++i) {
    const int64_t cl = mps_chi_arr[i], cr = mps_chi_arr[i + 1];
    std::vector<std::vector<cplx>> next(rows.size() * 2, std::vector<cplx>(static_cast<size_t>(cr)));
    for (size_t p = 0; p < rows.size(); ++p)
      for (int64_t s = 0; s < 2; ++s)
        for (int64_t l = 0; l < cl; ++l)
          for (int64_t r = 0; r < cr; ++r) next[p + (s << i)][r] += rows[p][l] * site(i, l, s, r);
    rows.swap(next);
  }
  std::vector<cplx> out;
  // The bond after the last site has size 1, so the single entry left is the amplitude.
  for (auto& r : rows) out.push_back(r[0]);
  return out;
}

std::vector<cplx> register_vector() {
  std::vector<cplx> v(static_cast<size_t>(sv_dim));
  for (int64_t k = 0; k < sv_dim; ++k) v[k] = {sv_re[k], sv_im[k]};
  return v;
}

// The same gate on the state vector: codes 0..7 on q, 8..11 on q and q + 1.
void sv_apply(int g, int64_t q) {
  SvGateJob jobs[SV_JOBS];
  const uint64_t a = uint64_t{1} << q, b = a << 1;
  if (g < 8) return sv_run_gjobs(jobs, g, a, 0, nullptr);
  if (g == 8) return sv_run_gjobs(jobs, SV_CNOT, a, b, nullptr);
  if (g == 9) return sv_run_gjobs(jobs, SV_CNOT, b, a, nullptr);
  if (g == 10) return sv_run_gjobs(jobs, SV_CZ, a, b, nullptr);
  // SWAP is built from three CNOTs with the middle one reversed.
  for (auto [c, t] : {std::pair{a, b}, {b, a}, {a, b}}) sv_run_gjobs(jobs, SV_CNOT, c, t, nullptr);
}

double max_diff(const std::vector<cplx>& a, const std::vector<cplx>& b) {
  double worst = 0.0;
  for (size_t k = 0; k < a.size(); ++k) worst = std::max(worst, std::abs(a[k] - b[k]));
  return worst;
}

TEST(MpsGates, CircuitsWithoutTruncationMatchTheStateVector) {
  std::mt19937_64 rng(42);
  for (int64_t n : {8, 10, 12}) {
    fresh(n, MPS_BOND);
    ASSERT_TRUE(sv_reset(static_cast<int32_t>(n)));
    for (int step = 0; step < 40 * n; ++step) {
      const int g = static_cast<int>(rng() % 12);
      // A two-site gate acts on q and q + 1, so q stops at n - 2.
      const int64_t q = static_cast<int64_t>(rng() % static_cast<uint64_t>(g < 8 ? n : n - 1));
      if (g < 8)
        one(q, g);
      else
        mps_2q(q, g - 8);
      sv_apply(g, q);
    }
    // Canonicalizing changes the tensors but not the state, so this one reference serves before
    // and after it. Twelve sites need a bond of at most 2^6 = 64.
    const std::vector<cplx> want = register_vector();
    EXPECT_LT(max_diff(amplitudes(), want), 1e-9) << n << " sites";
    EXPECT_GE(mps_max_bond(), 8) << "the circuit entangles";
    EXPECT_LT(mps_trunc, 1e-12);
    EXPECT_EQ(mps_press, 0);
    mps_canonicalize();
    EXPECT_EQ(mps_canon_flag, 1);
    EXPECT_LT(max_diff(amplitudes(), want), 1e-9) << n << " sites, canonical";
    // Right-canonical: every site but the first has orthonormal rows over (s, r).
    for (int64_t i = 1; i < n; ++i)
      for (int64_t a = 0; a < mps_chi_arr[i]; ++a)
        for (int64_t b = 0; b < mps_chi_arr[i]; ++b) {
          cplx dot = 0.0;
          for (int64_t s = 0; s < 2; ++s)
            for (int64_t r = 0; r < mps_chi_arr[i + 1]; ++r)
              dot += site(i, a, s, r) * std::conj(site(i, b, s, r));
          ASSERT_LT(std::abs(dot - (a == b ? 1.0 : 0.0)), 1e-9) << "site " << i;
        }
  }
}

int64_t list_at(const void* ctx, int64_t i) { return static_cast<const std::vector<int64_t>*>(ctx)->at(i); }

TEST(MpsLoad, BuildsTheListedSuperposition) {
  struct Case {
    int64_t n, cap;
    std::vector<int64_t> list;
    int64_t want_bond;  // 0: checked by the amplitudes alone
  } cases[] = {
      {3, 8, {0, 7}, 2},
      {4, 8, {1, 2, 4, 8}, 2},  // W state
      {6, 128, {0, 5, 9, 33, 62, 63}, 0},
      {2, 2, {0, 1, 2, 3, -1, 99}, 1},  // product state; out-of-range indices skipped
      {3, 8, {5, 5, 2}, 2},             // a repeated index is set once
  };
  for (const Case& c : cases) {
    const int64_t bond = mps_load(list_at, &c.list, static_cast<int64_t>(c.list.size()), c.n, c.cap);
    std::vector<cplx> want(size_t{1} << c.n);
    // The divisor is the full list length, with repeated and skipped entries counted. {5, 5, 2}
    // gives two amplitudes of 1/sqrt(3), so such a state has a norm below 1.
    for (int64_t idx : c.list)
      if (idx >= 0 && idx < (int64_t{1} << c.n))
        want[idx] = 1.0 / std::sqrt(static_cast<double>(c.list.size()));
    EXPECT_LT(max_diff(amplitudes(), want), 1e-12) << c.n << " sites";
    if (c.want_bond) {
      EXPECT_EQ(bond, c.want_bond) << c.n << " sites";
    }
    EXPECT_EQ(bond, mps_max_bond());
    EXPECT_EQ(mps_canon_flag, 0);
    EXPECT_LT(mps_trunc, 1e-12);
  }
  const std::vector<cplx> before = amplitudes();
  const std::vector<int64_t> none = {-1, 8};
  // With three sites the valid indices are 0 to 7, so -1 and 8 are both rejected and the return
  // value 0 reports that nothing was loaded.
  EXPECT_EQ(mps_load(list_at, &none, 2, 3, 8), 0);
  EXPECT_EQ(amplitudes(), before);  // no index in range: the last state stays
}

TEST(MpsSample, CanonicalGhzGivesEqualBits) {
  setenv("ZORVIK_QSEED", "99", 1);
  sv_rng_s = 0;
  fresh(5, 8);
  one(0, SV_H);
  // The H followed by a chain of CNOTs gives equal parts of all zeros and all ones, so the bits of
  // one shot must agree.
  for (int64_t q = 0; q < 4; ++q) mps_2q(q, 0);
  mps_canonicalize();
  int ones = 0;
  for (int shot = 0; shot < 40; ++shot) {
    int64_t bits[5];
    mps_sample(bits);
    for (int64_t b : bits) ASSERT_EQ(b, bits[0]);
    ones += static_cast<int>(bits[0]);
  }
  // Forty fair shots average 20 ones with a deviation of about 3.2, so these bounds lie more than
  // four deviations away and catch only a heavily biased draw.
  EXPECT_GT(ones, 5);
  EXPECT_LT(ones, 35);
}

}  // namespace
