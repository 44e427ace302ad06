// Qutrit tableau opcodes on VM memory (powers and phases modulo 3, rows through row tables
// as the bit tableau's), Pauli-frame sampling of noisy Clifford circuits, and PAULI.
// Invalid addresses and counts give 0 (-1 for the scan); an invalid qutrit skips the work.
#include <algorithm>
#include <cstdlib>

#include "core/machine.h"
#include "isa/family.h"
#include "isa/tableau_cells.h"
#include "kernels/stabilizer.h"

namespace {

constexpr int64_t ROW_CELLS_MAX = 4095;  // qutrits one row operation takes
constexpr int64_t QUTRIT_SUM = 4;        // the two-qutrit gate
constexpr int64_t SHOTS_MAX = 100000000;

bool addrs_ok(int64_t a, int64_t b, int64_t c, int64_t d) { return a >= 1 && b >= 1 && c >= 1 && d >= 1; }

// PAULI (733): ( x -- y )
void op_pauli() {
  const int64_t x = pop_int();
  push_int(x == 1 ? -1 : x == -1 ? 1 : 0);
}

// One row of QUTRIT_COLGATE: the gate on qutrit a (and b) of the row at cells X, Z with
// its phase in cell p; the values the gate changes are written back.
void qutrit_row(int64_t gate, int64_t X, int64_t Z, int64_t pc, int64_t a, int64_t b) {
  const bool sum = gate == QUTRIT_SUM;
  const int64_t x0 = cube_to_int(cell_read(X + a)), z0 = cube_to_int(cell_read(Z + a)),
                p0 = cube_to_int(cell_read(pc));
  const int64_t xb0 = sum ? cube_to_int(cell_read(X + b)) : 0, zb = sum ? cube_to_int(cell_read(Z + b)) : 0;
  int64_t x = x0, z = z0, p = p0, xb = xb0, zb1 = zb;
  qutrit_gate(gate, x, z, p, xb, zb1);
  if (x != x0) cell_write(X + a, int_to_cube(x));
  if (z != z0) cell_write(Z + a, int_to_cube(z));
  if (p != p0) cell_write(pc, int_to_cube(p));
  if (xb != xb0) cell_write(X + b, int_to_cube(xb));
}

// QUTRIT_COLGATE (928): ( xt zt r a b rows gate -- 0 ); SUM needs a second qutrit b >= 0
// other than a.
void op_qutrit_colgate() {
  const int64_t gate = pop_int(), rows = pop_int(), b = pop_int(), a = pop_int();
  const int64_t r = pop_int(), zt = pop_int(), xt = pop_int();
  const bool qutrits_ok = a >= 0 && (gate != QUTRIT_SUM || (b >= 0 && b != a));
  if (xt >= 1 && zt >= 1 && r >= 1 && rows >= 1 && gate >= 0 && gate <= QUTRIT_SUM && qutrits_ok) {
    const int64_t end =
        std::min({rows, tab_records_in_memory(xt, rows, 1), tab_records_in_memory(zt, rows, 1)});
    for (int64_t k = 0; k < end; ++k) {
      const int64_t X = cube_to_int(cell_read(xt + k)), Z = cube_to_int(cell_read(zt + k));
      if (X >= 1 && Z >= 1) qutrit_row(gate, X, Z, r + k, a, b);
    }
  }
  push_int(0);
}

// QUTRIT_ROWMUL (929): ( xh zh xi zi n -- p ); row h += row i modulo 3, p the phase term.
void op_qutrit_rowmul() {
  const int64_t n = pop_int(), zi = pop_int(), xi = pop_int(), zh = pop_int(), xh = pop_int();
  if (!addrs_ok(xh, zh, xi, zi) || n < 1 || n > ROW_CELLS_MAX) return push_int(0);
  __int128 acc = 0;
  for (int64_t j = 0; j < n; ++j) {
    const int64_t x1 = cube_to_int(cell_read(xi + j)), z1 = cube_to_int(cell_read(zi + j)),
                  x2 = cube_to_int(cell_read(xh + j)), z2 = cube_to_int(cell_read(zh + j));
    acc += static_cast<__int128>(z2) * x1;
    cell_write(xh + j, int_to_cube(qutrit_mod3(static_cast<__int128>(x2) + x1)));
    cell_write(zh + j, int_to_cube(qutrit_mod3(static_cast<__int128>(z2) + z1)));
  }
  push_int(qutrit_mod3(acc));
}

bool power_set(int64_t v) { return v != 0; }

// QUTRIT_COLSCAN (930): ( xt q from to -- k )
void op_qutrit_colscan() {
  const int64_t to = pop_int(), from = pop_int(), q = pop_int(), xt = pop_int();
  push_int(tab_column_scan(xt, q, from, to, power_set));
}

// QUTRIT_DOT (931): ( xa za xb zb n -- s ), the symplectic product modulo 3.
void op_qutrit_dot() {
  const int64_t n = pop_int(), zb = pop_int(), xb = pop_int(), za = pop_int(), xa = pop_int();
  if (!addrs_ok(xa, za, xb, zb) || n < 1 || n > ROW_CELLS_MAX) return push_int(0);
  __int128 s = 0;
  for (int64_t j = 0; j < n; ++j)
    s += static_cast<__int128>(cube_to_int(cell_read(xb + j))) * cube_to_int(cell_read(za + j)) -
         static_cast<__int128>(cube_to_int(cell_read(zb + j))) * cube_to_int(cell_read(xa + j));
  push_int(qutrit_mod3_up(s));
}

// The sampler's work lists, copied out of memory: plain data, released before any push.
struct FrameWork {
  int32_t* gates;
  int32_t* ref;
  uint64_t* counts;
};

void frame_work_free(FrameWork& w) {
  free(w.gates);
  free(w.ref);
  free(w.counts);
}

// Copies ngates triples and nmeas reference bits; false when the lists cannot be had.
bool frame_work_load(FrameWork& w, int64_t gates, int64_t ngates, int64_t ref, int64_t nmeas) {
  w.gates = static_cast<int32_t*>(
      malloc(static_cast<size_t>(ngates > 0 ? ngates : 1) * TAB_GATE_CELLS * sizeof(int32_t)));
  w.ref = static_cast<int32_t*>(malloc(static_cast<size_t>(nmeas > 0 ? nmeas : 1) * sizeof(int32_t)));
  w.counts = static_cast<uint64_t*>(calloc(static_cast<size_t>(nmeas > 0 ? nmeas : 1), sizeof(uint64_t)));
  if (!w.gates || !w.ref || !w.counts) return false;
  for (int64_t i = 0; i < ngates * TAB_GATE_CELLS; ++i) w.gates[i] = low32(cube_to_int(cell_read(gates + i)));
  for (int64_t m = 0; m < nmeas; ++m) w.ref[m] = low32(cube_to_int(cell_read(ref + m)));
  return true;
}

// QFRAME_SAMPLE (909): ( gates ngates ref nmeas nq shots out -- done ). The gate list ends
// at the end of memory, and measurements past the count cells that memory holds are not
// counted.
void op_qframe_sample() {
  const int64_t out = pop_int(), shots_in = pop_int(), nq = pop_int(), nmeas_in = pop_int();
  const int64_t ref = pop_int(), ngates_in = pop_int(), gates = pop_int();
  if (gates < 1 || ref < 1 || out < 1 || ngates_in < 1 || nq < 1 || nq > QFR_MAX_QUBITS || shots_in < 1)
    return push_int(0);
  const int64_t shots = std::min(shots_in, SHOTS_MAX);
  const int64_t ngates = tab_records_in_memory(gates, ngates_in, TAB_GATE_CELLS);
  const int64_t nmeas = tab_records_in_memory(out, nmeas_in, 1);
  FrameWork w{nullptr, nullptr, nullptr};
  if (!frame_work_load(w, gates, ngates, ref, nmeas)) {
    frame_work_free(w);
    return push_int(0);
  }
  qfr_sample(w.gates, ngates, w.ref, nmeas, nq, shots, w.counts);
  for (int64_t m = 0; m < nmeas; ++m)
    cell_write(out + m, int_to_cube(cube_to_int(cell_read(out + m)) + static_cast<int64_t>(w.counts[m])));
  frame_work_free(w);
  push_int(shots);
}

const OpReg ops[] = {
    {Op::PAULI, op_pauli},
    {Op::QFRAME_SAMPLE, op_qframe_sample},
    {Op::QUTRIT_COLGATE, op_qutrit_colgate},
    {Op::QUTRIT_ROWMUL, op_qutrit_rowmul},
    {Op::QUTRIT_COLSCAN, op_qutrit_colscan},
    {Op::QUTRIT_DOT, op_qutrit_dot},
};

}  // namespace

const OpFamily family_qutrit_frames = make_family("qutrit_frames", ops);
