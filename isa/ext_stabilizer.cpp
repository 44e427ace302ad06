// Clifford+T opcodes on top of the native tableau: a weighted sum of Pauli strings applied
// to the tableau's stabilizer state. No message is written; failures push -1 (-2 for a
// tableau too wide for the terms, -9 for a measurement).
#include <cmath>

#include "core/machine.h"
#include "isa/family.h"
#include "kernels/ext_pauli.h"
#include "kernels/stabilizer.h"

namespace {

constexpr double MILLIONTHS = 1000000.0;
constexpr int64_t QX_MEASURE_REFUSED = -9;

int32_t gate_code(int64_t kind) {
  return kind >= INT32_MIN && kind <= INT32_MAX ? static_cast<int32_t>(kind) : -1;
}

// QX_INIT (935): ( x -- r )
void op_qx_init() {
  pop();
  push_int(qext_init());
}

// QX_GATE (936): ( gate a b -- 0 )
void op_qx_gate() {
  const int64_t b = pop_int(), a = pop_int(), gate = pop_int();
  if (qext_present() && a >= 0 && a < qn5_n) {
    qn5_gate(gate_code(gate), a, b);
    qext_conj_gate(gate_code(gate), a, b);
  }
  push_int(0);
}

// QX_T (937): ( q dagger -- chi )
void op_qx_t() {
  const int64_t dagger = pop_int(), q = pop_int();
  push_int(qext_t_gate(q, dagger != 0));
}

// QX_P1 (938): ( q -- p ), in millionths rounded.
void op_qx_p1() {
  const int64_t q = pop_int();
  double p;
  if (!qext_p1(q, &p)) return push_int(-1);
  push_int(static_cast<int64_t>(p * MILLIONTHS + 0.5));
}

// QX_STAT (939): ( sel -- v )
void op_qx_stat() { push_int(pop_int() == 1 ? qext_t : qext_chi); }

// QX_MEASURE (940): ( q -- m )
void op_qx_measure() {
  const int m = qext_measure(pop_int());
  push_int(m < 0 ? QX_MEASURE_REFUSED : m);
}

const OpReg ops[] = {
    {Op::QX_INIT, op_qx_init}, {Op::QX_GATE, op_qx_gate}, {Op::QX_T, op_qx_t},
    {Op::QX_P1, op_qx_p1},     {Op::QX_STAT, op_qx_stat}, {Op::QX_MEASURE, op_qx_measure},
};

}  // namespace

const OpFamily family_ext_stabilizer = make_family("ext_stabilizer", ops);
