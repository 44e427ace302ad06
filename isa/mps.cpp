// Matrix-product-state opcodes: a chain of up to 1,024 qubits with bonds capped at 128.
// Every opcode pushes 0 whether it did its work or rejected its operands, except the
// canonical sweep (the truncated weight), the bond report and the loader (the largest bond).
#include "kernels/mps.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "core/machine.h"
#include "core/reports.h"
#include "isa/family.h"
#include "isa/numeric.h"
#include "kernels/statevec.h"

namespace {

constexpr double TRUNC_SCALE = 1e9;  // the sweep reports the truncated weight in billionths
constexpr int32_t MPS_ONE_SITE_CODES = 8;
constexpr int32_t MPS_FIRST_PAIR_CODE = 8, MPS_LAST_PAIR_CODE = 11;

int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void report_refused(int64_t sites, int64_t bytes) {
  static ReportKind refused{"MPS 메모리 부족 (MPS allocation refused)"};
  if (!report_may_print(refused)) return;
  fprintf(stderr,
          "[3진VM/Orbamach] MPS 메모리 부족 (MPS allocation refused): %" PRId64 " 사이트, %" PRId64
          " 바이트\n",
          sites, bytes);
}

// Gate g of the state vector's table as the one-site kernel's two parts.
void one_site_gate(int64_t q, int64_t g) {
  double u_re[4], u_im[4];
  for (int e = 0; e < 4; ++e) {
    u_re[e] = SV_G[g][2 * e];
    u_im[e] = SV_G[g][2 * e + 1];
  }
  mps_1q(q, u_re, u_im);
}

int64_t trunc_report() { return double_to_int(std::floor(mps_trunc * TRUNC_SCALE)); }

// MPS_INIT (918): ( n chi -- 0 )
void op_mps_init() {
  const int64_t cap = clamp(pop_int(), MPS_MIN_CAP, MPS_BOND), n = clamp(pop_int(), 1, MPS_MAX_SITES);
  if (mps_alloc(n))
    mps_reset(cap);
  else
    report_refused(n, mps_state_bytes(n));
  push_int(0);
}

// MPS_GATE (919): ( gate q -- 0 )
void op_mps_gate() {
  const int64_t q = pop_int(), gate = pop_int();
  if (mps_present() && q >= 0) {
    if (gate >= 0 && gate < MPS_ONE_SITE_CODES && q < mps_n) {
      one_site_gate(q, gate);
    } else if (gate >= MPS_FIRST_PAIR_CODE && gate <= MPS_LAST_PAIR_CODE && q < mps_n - 1) {
      mps_2q(q, static_cast<int32_t>(gate - MPS_FIRST_PAIR_CODE));
      mps_canon_flag = 0;
    }
  }
  push_int(0);
}

// MPS_CANON (920): ( x -- t )
void op_mps_canon() {
  pop();
  if (mps_present() && mps_n >= 1) mps_canonicalize();
  push_int(trunc_report());
}

// MPS_SAMPLE (921): ( dst -- 0 ), one bit per site from cell dst on.
void op_mps_sample() {
  const int64_t dst = pop_int();
  static int64_t bits[MPS_MAX_SITES];
  if (mps_present() && dst >= 1 && mps_canon_flag) {
    mps_sample(bits);
    for (int64_t i = 0; i < mps_n; ++i) cell_write(dst + i, int_to_cube(bits[i]));
  }
  push_int(0);
}

// MPS_BOND (922): ( sel -- v )
void op_mps_bond() { push_int(pop_int() == 1 ? mps_press : mps_max_bond()); }

// A list cell beyond memory holds no index.
int64_t list_index(const void* ctx, int64_t i) {
  const int64_t a = *static_cast<const int64_t*>(ctx) + i;
  return cell_in_range(a) ? cube_to_int(memory[a]) : -1;
}

// MPS_LOAD (923): ( addr count n chi -- maxbond )
void op_mps_load() {
  const int64_t chi = pop_int(), n = pop_int(), count = pop_int(), addr = pop_int();
  if (addr < 1 || count < 1 || n < MPS_LOAD_MIN_SITES || n > MPS_LOAD_MAX_SITES) return push_int(0);
  const int64_t bond = mps_load(list_index, &addr, count, n, clamp(chi, MPS_MIN_CAP, MPS_BOND));
  if (bond == MPS_LOAD_REFUSED) report_refused(n, mps_state_bytes(n) + mps_load_work_bytes(n));
  push_int(bond < 0 ? 0 : bond);
}

const OpReg ops[] = {
    {Op::MPS_INIT, op_mps_init},     {Op::MPS_GATE, op_mps_gate}, {Op::MPS_CANON, op_mps_canon},
    {Op::MPS_SAMPLE, op_mps_sample}, {Op::MPS_BOND, op_mps_bond}, {Op::MPS_LOAD, op_mps_load},
};

}  // namespace

const OpFamily family_mps = make_family("mps", ops);
