// State-vector opcodes: a register of up to 28 qubits held as full complex amplitudes.
// Every opcode pushes 0 whether it did its work or rejected its operands, except the
// measurement, probability, top-states and batch opcodes, which push their result.
#include "kernels/statevec.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "core/machine.h"
#include "core/reports.h"
#include "isa/family.h"
#include "kernels/qrand.h"

namespace {

constexpr int64_t SV_ORACLE_MAX = 4095;  // longest index list one oracle call takes
constexpr int SV_TOP_MAX = 64;           // most basis states one SV_TOP call reports
constexpr int SV_PEND_QUBITS = 32;       // pending-matrix slots of SV_BATCH, one per qubit
constexpr double SV_PROB_FLOOR = 1e-12;  // an outcome this unlikely collapses to the zero vector
constexpr double MILLIONTHS = 1000000.0;

bool have_register() { return sv_dim >= 1; }
bool qubit_ok(int64_t q) { return q >= 0 && q < sv_n; }
uint64_t qmask(int64_t q) { return uint64_t{1} << q; }

// The gate opcode's and the batch's job storage: plain data, so nothing needs unwinding.
SvGateJob gate_jobs[SV_JOBS];
SvJob pool_jobs[SV_JOBS];

// Probability that qubit q reads 1: the eight partial sums added in job order.
double prob_one(int64_t q) {
  sv_run_rjobs(sv_sumworker, pool_jobs, qmask(q), 0, 0.0);
  double p = 0.0;
  for (const SvJob& j : pool_jobs) p += j.result;
  return p;
}

// Two-qubit gate (CNOT or CZ) on valid, different qubits.
void two_qubit_gate(int32_t kind, int64_t q, int64_t q2) {
  sv_run_gjobs(gate_jobs, kind, qmask(q), qmask(q2), nullptr);
}

// SV_INIT (905): ( n -- 0 )
void op_sv_init() {
  int64_t n = pop_int();
  int32_t qubits = static_cast<int32_t>(n < 1 ? 1 : n > SV_MAX_QUBITS ? SV_MAX_QUBITS : n);
  static ReportKind refused{"상태벡터 메모리 부족 (state vector allocation refused)"};
  if (!sv_reset(qubits) && report_may_print(refused))
    fprintf(stderr,
            "[3진VM/Orbamach] 상태벡터 메모리 부족 (state vector allocation refused): %d 큐비트, %" PRId64
            " 바이트\n",
            qubits, (int64_t{2} << qubits) * static_cast<int64_t>(sizeof(double)));
  push_int(0);
}

// SV_GATE (906): ( gate q q2 -- 0 ); q2 is read by CNOT and CZ only.
void op_sv_gate() {
  int64_t q2 = pop_int();
  int64_t q = pop_int();
  int64_t gate = pop_int();
  if (have_register() && qubit_ok(q)) {
    if (gate >= SV_H && gate <= SV_TDG)
      sv_run_gjobs(gate_jobs, static_cast<int32_t>(gate), qmask(q), 0, nullptr);
    else if ((gate == SV_CNOT || gate == SV_CZ) && qubit_ok(q2) && q2 != q)
      two_qubit_gate(static_cast<int32_t>(gate), q, q2);
  }
  push_int(0);
}

// SV_MEASURE (907): ( q -- m ); draws the outcome and collapses onto it.
void op_sv_measure() {
  int64_t q = pop_int();
  if (!have_register() || !qubit_ok(q)) return push_int(0);
  double p1 = prob_one(q);
  uint32_t m = sv_rand01() < p1 ? 1 : 0;
  double p = m ? p1 : 1.0 - p1;
  double scale = p > SV_PROB_FLOOR ? 1.0 / std::sqrt(p) : 0.0;
  sv_run_rjobs(sv_normworker, pool_jobs, qmask(q), m, scale);
  push_int(m);
}

// SV_PROB (908): ( q -- p ), the probability of reading 1 in millionths, rounded.
void op_sv_prob() {
  int64_t q = pop_int();
  if (!have_register() || !qubit_ok(q)) return push_int(0);
  push_int(static_cast<int64_t>(prob_one(q) * MILLIONTHS + 0.5));
}

// Multiplies every amplitude with bit q set by e^(i*theta).
void phase_rotation(int64_t q, double theta) {
  const double c = std::cos(theta), s = std::sin(theta);
  const uint64_t m = qmask(q);
  for (int64_t k = 0; k < sv_dim; ++k) {
    if (!(static_cast<uint64_t>(k) & m)) continue;
    double re = sv_re[k], im = sv_im[k];
    sv_re[k] = re * c - im * s;
    sv_im[k] = re * s + im * c;
  }
}

// Exchanges each amplitude whose bits c1 and c2 are set and bit t clear with its t partner.
void toffoli(int64_t c1, int64_t c2, int64_t t) {
  const uint64_t ctl = qmask(c1) | qmask(c2), tm = qmask(t);
  for (int64_t k = 0; k < sv_dim; ++k) {
    uint64_t u = static_cast<uint64_t>(k);
    if ((u & ctl) != ctl || (u & tm)) continue;
    std::swap(sv_re[k], sv_re[k + tm]);
    std::swap(sv_im[k], sv_im[k + tm]);
  }
}

// SV_GATE_EXT (910): ( kind q a b -- 0 ); kind 1 phase rotation of q by a millionths of a
// radian, kind 0 Toffoli with controls q, a and target b.
void op_sv_gate_ext() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  int64_t q = pop_int();
  int64_t kind = pop_int();
  if (have_register() && qubit_ok(q)) {
    if (kind == 1)
      phase_rotation(q, static_cast<double>(a) / MILLIONTHS);
    else if (kind == 0 && qubit_ok(a) && qubit_ok(b) && q != a && q != b && a != b)
      toffoli(q, a, b);
  }
  push_int(0);
}

// SV_ORACLE (911): ( list n -- 0 ), negates the amplitudes listed in n cells from list.
void op_sv_oracle() {
  int64_t n = pop_int();
  int64_t list = pop_int();
  if (have_register() && list >= 1 && n >= 1 && n <= SV_ORACLE_MAX)
    for (int64_t i = 0; i < n; ++i) {
      int64_t idx = cube_to_int(mem_get(list + i));
      if (idx < 0 || idx >= sv_dim) continue;
      sv_re[idx] = -sv_re[idx];
      sv_im[idx] = -sv_im[idx];
    }
  push_int(0);
}

// SV_DIFFUSE (912): ( x -- 0 ), inversion about the mean amplitude.
void op_sv_diffuse() {
  pop();
  if (have_register()) {
    double sr = 0.0, si = 0.0;
    for (int64_t k = 0; k < sv_dim; ++k) {
      sr += sv_re[k];
      si += sv_im[k];
    }
    const double mr = sr / static_cast<double>(sv_dim), mi = si / static_cast<double>(sv_dim);
    for (int64_t k = 0; k < sv_dim; ++k) {
      sv_re[k] = 2.0 * mr - sv_re[k];
      sv_im[k] = 2.0 * mi - sv_im[k];
    }
  }
  push_int(0);
}

// The k most probable basis states in descending probability, smaller index first among
// equals; returns how many slots were filled.
int top_states(int k, int64_t* idx) {
  double prob[SV_TOP_MAX];
  std::fill(prob, prob + k, -1.0);
  std::fill(idx, idx + k, int64_t{-1});
  for (int64_t i = 0; i < sv_dim; ++i) {
    double p = sv_re[i] * sv_re[i] + sv_im[i] * sv_im[i];
    if (!(p > prob[k - 1])) continue;
    int j = k - 1;
    for (; j > 0 && prob[j - 1] < p; --j) {
      prob[j] = prob[j - 1];
      idx[j] = idx[j - 1];
    }
    prob[j] = p;
    idx[j] = i;
  }
  int filled = 0;
  while (filled < k && idx[filled] != -1) ++filled;
  return filled;
}

// SV_TOP (913): ( dst k -- count ), indices of the most probable states to cells from dst.
// Cells at or past the end of VM memory are not written and not counted.
void op_sv_top() {
  int64_t k = pop_int();
  int64_t dst = pop_int();
  if (!have_register() || dst < 1 || k < 1) return push_int(0);
  int64_t idx[SV_TOP_MAX];
  int filled = top_states(static_cast<int>(k < SV_TOP_MAX ? k : SV_TOP_MAX), idx);
  int written = 0;
  for (int j = 0; j < filled && dst + j < MEM_CELL_LIMIT; ++j, ++written)
    mem_put(dst + j, int_to_cube(idx[j]));
  push_int(written);
}

// SV_BATCH state: per qubit, the product of the single-qubit gates not yet applied.
double pend[SV_PEND_QUBITS][8];
uint32_t pend_on[SV_PEND_QUBITS];

// Applies and clears the pending matrix of q; returns the number of sweeps (0 or 1).
int flush_pending(int64_t q) {
  if (!pend_on[q]) return 0;
  sv_apply_mat(q, pend[q]);
  pend_on[q] = 0;
  return 1;
}

// One batch entry; returns the number of sweeps it made.
int batch_entry(uint32_t gate, int64_t q, int64_t q2) {
  if (!qubit_ok(q)) return 0;
  if (gate <= SV_TDG) {
    if (pend_on[q])
      sv_mat_mul(pend[q], SV_G[gate], pend[q]);
    else
      std::copy(SV_G[gate], SV_G[gate] + 8, pend[q]);
    pend_on[q] = 1;
    return 0;
  }
  if ((gate != SV_CNOT && gate != SV_CZ) || !qubit_ok(q2) || q2 == q) return 0;
  int sweeps = flush_pending(q) + flush_pending(q2);
  two_qubit_gate(static_cast<int32_t>(gate), q, q2);
  return sweeps + 1;
}

// SV_BATCH (924): ( list n -- count ), n triples (gate, q, q2) from list; runs of
// single-qubit gates on one qubit are fused into one sweep.
void op_sv_batch() {
  int64_t n = pop_int();
  int64_t list = pop_int();
  if (list < 1 || n < 1 || !have_register()) return push_int(0);
  for (uint32_t& on : pend_on) on = 0;
  int64_t count = 0;
  for (int64_t i = 0; i < n; ++i) {
    int64_t base = list + 3 * i;
    count += batch_entry(static_cast<uint32_t>(cube_to_int(mem_get(base))), cube_to_int(mem_get(base + 1)),
                         cube_to_int(mem_get(base + 2)));
  }
  for (int64_t q = 0; q < sv_n; ++q) count += flush_pending(q);
  push_int(count);
}

const OpReg ops[] = {
    {Op::SV_INIT, op_sv_init},       {Op::SV_GATE, op_sv_gate},         {Op::SV_MEASURE, op_sv_measure},
    {Op::SV_PROB, op_sv_prob},       {Op::SV_GATE_EXT, op_sv_gate_ext}, {Op::SV_ORACLE, op_sv_oracle},
    {Op::SV_DIFFUSE, op_sv_diffuse}, {Op::SV_TOP, op_sv_top},           {Op::SV_BATCH, op_sv_batch},
};

}  // namespace

const OpFamily family_statevec = make_family("statevec", ops);
