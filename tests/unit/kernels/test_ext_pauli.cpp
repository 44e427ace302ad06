#include <gtest/gtest.h>

#include <complex>
#include <cstdlib>
#include <random>
#include <vector>

#include "kernels/ext_pauli.h"
#include "kernels/qrand.h"
#include "kernels/stabilizer.h"
#include "kernels/statevec.h"

namespace {

using cplx = std::complex<double>;

// A fresh tableau of n qubits with the one-term list on it.
void start(int64_t n) {
  ASSERT_TRUE(qn5_reset(n));
  ASSERT_EQ(qext_init(), 0);
}

// Sets term 0 to the string with X bits x and Z bits z (qubits 0..63) and coefficient c.
void set_term(uint64_t x, uint64_t z, cplx c) {
  qext_px[0] = x;
  qext_pz[0] = z;
  qext_cre[0] = c.real();
  qext_cim[0] = c.imag();
}
cplx coef(int64_t k) { return {qext_cre[k], qext_cim[k]}; }

TEST(ExtPauli, ConjugationByEachGate) {
  const cplx one = 1.0, i{0, 1};
  struct Case {
    int32_t gate;
    int64_t a, b;
    uint64_t x, z;
    uint64_t want_x, want_z;
    cplx want_c;
  } cases[] = {
      {QN_H, 0, 0, 1, 1, 1, 1, -one},    // XZ -> -XZ
      {QN_H, 0, 0, 1, 0, 0, 1, one},     // X -> Z
      {QN_H, 1, 0, 1, 1, 1, 1, one},     // another qubit: unchanged
      {QN_S, 0, 0, 1, 0, 1, 1, i},       // X -> i XZ
      {QN_S, 0, 0, 1, 1, 1, 0, i},       // XZ -> i X
      {QN_S, 0, 0, 0, 1, 0, 1, one},     // Z commutes
      {QN_CNOT, 0, 1, 1, 0, 3, 0, one},  // X on the control spreads to the target
      {QN_CNOT, 0, 1, 0, 2, 0, 3, one},  // Z on the target spreads to the control
      {QN_CNOT, 0, 0, 1, 2, 1, 2, one},  // b = a
      {QN_CNOT, 0, -1, 1, 2, 1, 2, one}, {QN_CNOT, 0, 2, 1, 2, 1, 2, one},  // b = n
      {QN_X, 0, 0, 0, 1, 0, 1, -one},    {QN_Z, 0, 0, 1, 0, 1, 0, -one},
      {QN_Y, 0, 0, 1, 1, 1, 1, one},  // XZ ~ Y commutes with Y
      {QN_Y, 0, 0, 0, 1, 0, 1, -one},    {6, 0, 0, 1, 1, 1, 1, one},
      {-1, 0, 0, 1, 1, 1, 1, one},
  };
  for (const Case& c : cases) {
    start(2);
    set_term(c.x, c.z, one);
    qext_conj_gate(c.gate, c.a, c.b);
    EXPECT_EQ(qext_px[0], c.want_x) << "gate " << c.gate << " x " << c.x << " z " << c.z;
    EXPECT_EQ(qext_pz[0], c.want_z) << "gate " << c.gate << " x " << c.x << " z " << c.z;
    EXPECT_EQ(coef(0), c.want_c) << "gate " << c.gate << " x " << c.x << " z " << c.z;
  }
  start(1);
  set_term(1, 0, one);
  qext_conj_gate(QN_S, 0, 0);
  qext_conj_gate(QN_S, 0, 0);
  EXPECT_EQ(qext_pz[0], 0u);
  EXPECT_EQ(coef(0), -one);
  qext_chi = 0;  // no live term: nothing is touched
  qext_conj_gate(QN_H, 0, 0);
  EXPECT_EQ(qext_px[0], 1u);
}

TEST(ExtPauli, ExpectationOnTableaux) {
  struct Case {
    int64_t n;
    std::vector<int32_t> gates;  // one-qubit gates on qubit 0, applied to the tableau
    uint64_t x, z;
    int32_t want;
  } cases[] = {
      {2, {}, 0, 0, 0},           {2, {}, 0, 2, 0},     {2, {}, 1, 0, -1},     {2, {QN_X}, 0, 1, 2},
      {1, {QN_H, QN_S}, 1, 1, 3}, {2, {QN_H}, 1, 0, 0}, {2, {QN_H}, 1, 1, -1},  // |+>: X is +1, XZ
                                                                                // anticommutes
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(qn5_reset(c.n));
    for (int32_t g : c.gates) qn5_gate(g, 0, 0);
    uint64_t ex[1] = {c.x}, ez[1] = {c.z};
    EXPECT_EQ(qext_expect(ex, ez), c.want) << "x " << c.x << " z " << c.z;
  }
  const int64_t saved = qn5_wpr;
  qn5_wpr = QEXT_MAX_WPR + 1;  // too wide: refused before the strings are read
  EXPECT_EQ(qext_expect(nullptr, nullptr), -1);
  qn5_wpr = saved;
}

// Gates of a Clifford+T circuit: the stabilizer codes, plus T and T-dagger.
constexpr int32_t G_T = 10, G_TDG = 11;
struct Gate {
  int32_t code;
  int64_t a, b;
};

// The state-vector code of a gate.
int32_t sv_code(int32_t code) {
  switch (code) {
    case QN_H:
      return SV_H;
    case QN_S:
      return SV_S;
    case QN_CNOT:
      return SV_CNOT;
    case QN_X:
      return SV_X;
    case QN_Z:
      return SV_Z;
    case QN_Y:
      return SV_Y;
    case G_T:
      return SV_T;
    default:
      return SV_TDG;
  }
}

std::vector<cplx> run_vector(int64_t n, const std::vector<Gate>& circuit, bool clifford_only) {
  EXPECT_TRUE(sv_reset(static_cast<int32_t>(n)));
  SvGateJob jobs[SV_JOBS];
  for (const Gate& g : circuit) {
    if (clifford_only && g.code >= G_T) continue;
    sv_run_gjobs(jobs, sv_code(g.code), uint64_t{1} << g.a, uint64_t{1} << g.b, nullptr);
  }
  std::vector<cplx> v(static_cast<size_t>(sv_dim));
  for (int64_t k = 0; k < sv_dim; ++k) v[k] = {sv_re[k], sv_im[k]};
  return v;
}

// sum_k c_k X^x Z^z |s> for the stabilizer vector s.
std::vector<cplx> term_sum(const std::vector<cplx>& s) {
  std::vector<cplx> out(s.size());
  for (int64_t k = 0; k < qext_chi; ++k)
    for (size_t j = 0; j < s.size(); ++j) {
      const double sign = __builtin_parityll(j & qext_pz[k]) ? -1.0 : 1.0;
      out[j ^ qext_px[k]] += coef(k) * sign * s[j];
    }
  return out;
}

std::vector<Gate> random_circuit(int64_t n, int length, std::mt19937_64& rng) {
  std::vector<Gate> c;
  for (int i = 0; i < length; ++i) {
    const int32_t code = static_cast<int32_t>(rng() % 8);  // 0..5 Clifford, 6 T, 7 T-dagger
    const int64_t a = static_cast<int64_t>(rng() % n);
    int64_t b = static_cast<int64_t>(rng() % (n - 1));
    b += b >= a;
    c.push_back({code >= 6 ? code + 4 : code, a, b});
  }
  return c;
}

TEST(ExtPauli, CliffordTCircuitsMatchTheStateVector) {
  std::mt19937_64 rng(20261224);
  for (int64_t n = 2; n <= 4; ++n)
    for (int trial = 0; trial < 25; ++trial) {
      const std::vector<Gate> circuit = random_circuit(n, 24, rng);
      start(n);
      for (const Gate& g : circuit) {
        if (g.code >= G_T) {
          ASSERT_GT(qext_t_gate(g.a, g.code == G_TDG), 0);
        } else {
          qn5_gate(g.code, g.a, g.b);
          qext_conj_gate(g.code, g.a, g.b);
        }
      }
      const std::vector<cplx> want = run_vector(n, circuit, false);
      const std::vector<cplx> got = term_sum(run_vector(n, circuit, true));
      for (size_t j = 0; j < want.size(); ++j)
        ASSERT_LT(std::abs(got[j] - want[j]), 1e-9) << "n " << n << " trial " << trial << " amplitude " << j;
      for (int64_t q = 0; q < n; ++q) {
        double want_p1 = 0.0, p1 = -1.0;
        for (size_t j = 0; j < want.size(); ++j)
          if (j >> q & 1) want_p1 += std::norm(want[j]);
        ASSERT_TRUE(qext_p1(q, &p1));
        EXPECT_NEAR(p1, want_p1, 1e-9) << "n " << n << " trial " << trial << " qubit " << q;
      }
    }
}

TEST(ExtPauli, TMergesEqualStrings) {
  struct Case {
    std::vector<int64_t> t_qubits;
    int64_t want_chi;
  } cases[] = {
      {{0}, 2},
      {{0, 0}, 2},
      {{0, 1}, 4},
      {{0, 1, 0, 1}, 4},
      {{0, 0, 0, 0, 0, 0, 0, 0}, 2},  // T^8 = I: the Z term stays, with weight 0
  };
  for (const Case& c : cases) {
    start(2);
    for (int64_t q : c.t_qubits) qext_t_gate(q, false);
    EXPECT_EQ(qext_chi, c.want_chi) << c.t_qubits.size() << " T gates";
    EXPECT_EQ(qext_t, static_cast<int64_t>(c.t_qubits.size()));
  }
  start(1);
  qext_t_gate(0, false);
  qext_t_gate(0, true);  // T T-dagger = I: the identity of weight 1 and a Z term of weight 0
  ASSERT_EQ(qext_chi, 2);
  EXPECT_NEAR(std::abs(coef(0) - 1.0), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(coef(1)), 0.0, 1e-12);
}

TEST(ExtPauli, MeasureFoldsTheQubitOut) {
  setenv("ZORVIK_QSEED", "7", 1);
  sv_rng_s = 0;
  start(2);
  qn5_gate(QN_H, 0, 0);
  qn5_gate(QN_CNOT, 0, 1);
  qext_conj_gate(QN_H, 0, 0);
  qext_conj_gate(QN_CNOT, 0, 1);
  qext_t_gate(1, false);  // terms I and Z_1: qubit 1 carries no X
  EXPECT_EQ(qext_t_gate(5, false), -1);
  const int m = qext_measure(1);
  ASSERT_TRUE(m == 0 || m == 1);
  for (int64_t k = 0; k < qext_chi; ++k) EXPECT_EQ(qext_pz[k] & 2, 0u);
  double p = -1.0;
  ASSERT_TRUE(qext_p1(0, &p));
  EXPECT_NEAR(p, m, 1e-12);
  qext_conj_gate(QN_H, 0, 0);  // the terms only; the check reads them, not the tableau
  qext_px[0] |= 1;
  EXPECT_EQ(qext_measure(0), -1);
}

}  // namespace
