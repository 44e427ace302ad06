// Native stabilizer tableau opcodes: Clifford circuits of up to 16,384 qubits on the
// row-major tableau, gate lists on the qubit-major one and its copy into the row-major one,
// measurement, single bits and signs, and the tableau's text form. No message is written:
// a missing tableau or an invalid qubit or row gives 0.
#include "kernels/stabilizer.h"

#include <cstdlib>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/tableau_cells.h"

namespace {

// Codes outside the 32-bit range are no gate; inside it the kernels reject the unknown ones.
int32_t gate_code(int64_t kind) {
  return kind >= INT32_MIN && kind <= INT32_MAX ? static_cast<int32_t>(kind) : -1;
}

// Runs the n gates of the list at cells list onward through gate; the list ends at the end of
// memory.
void run_gate_list(int64_t list, int64_t n, void (*gate)(int32_t, int64_t, int64_t)) {
  if (list < 1 || n < 1) return;
  const int64_t count = tab_records_in_memory(list, n, TAB_GATE_CELLS);
  for (int64_t i = 0; i < count; ++i) {
    const int64_t at = list + TAB_GATE_CELLS * i;
    gate(gate_code(cube_to_int(cell_read(at))), cube_to_int(cell_read(at + 1)),
         cube_to_int(cell_read(at + 2)));
  }
}

bool row_ok(int64_t row) { return qn5_x && row >= 0 && row < qn5_rows; }

// QN_INIT (914): ( n -- 0 )
void op_qn_init() {
  qn5_reset(qn_clamp_qubits(pop_int()));
  push_int(0);
}

// QN_GATE (915): ( gate a b -- 0 )
void op_qn_gate() {
  const int64_t b = pop_int(), a = pop_int(), kind = pop_int();
  qn5_gate(gate_code(kind), a, b);
  push_int(0);
}

// QN_BATCH (916): ( list n -- 0 )
void op_qn_batch() {
  const int64_t n = pop_int(), list = pop_int();
  run_gate_list(list, n, qn5_gate);
  push_int(0);
}

// QN_MEASURE (917): ( q mode -- m ); mode 1 only asks: -1 certainly 0, +1 certainly 1,
// 0 not determined.
void op_qn_measure() {
  const int64_t mode = pop_int(), q = pop_int();
  if (!qn5_x || q < 0 || q >= qn5_n) return push_int(0);
  const bool peek = mode == 1;
  const int m = qn5_measure(q, peek);
  if (!peek) return push_int(m);
  push_int(m == QN_UNDETERMINED ? 0 : m ? 1 : -1);
}

// QN_BIT (926): ( which row q -- bit ); X bit for which 0, Z bit otherwise.
void op_qn_bit() {
  const int64_t q = pop_int(), row = pop_int(), which = pop_int();
  if (!row_ok(row) || q < 0 || q >= qn5_n) return push_int(0);
  const uint64_t* words = (which == 0 ? qn5_x : qn5_z) + row * qn5_wpr;
  push_int(static_cast<int64_t>((words[q >> 6] >> (q & 63)) & 1));
}

// QN_PHASE (927): ( row -- r )
void op_qn_phase() {
  const int64_t row = pop_int();
  push_int(row_ok(row) ? qn5_r[row] : 0);
}

// QT_INIT (932): ( n -- 0 )
void op_qt_init() {
  qn6_reset(qn_clamp_qubits(pop_int()));
  push_int(0);
}

// QT_BATCH (933): ( list n -- 0 )
void op_qt_batch() {
  const int64_t n = pop_int(), list = pop_int();
  run_gate_list(list, n, qn6_gate);
  push_int(0);
}

// QT_SYNC (934): ( x -- 0 )
void op_qt_sync() {
  pop();
  qn6_sync();
  push_int(0);
}

// QSTATE_EXPORT (941): ( x -- s ); the empty string when there is no tableau or no memory.
void op_qstate_export() {
  pop();
  const int64_t size = qn5_export_size();
  char* text = size > 0 ? static_cast<char*>(malloc(static_cast<size_t>(size) + 1)) : nullptr;
  if (!text) return push_int(str_new("", 0));
  const int64_t len = qn5_export(text);
  const int64_t handle = str_new(text, len);
  free(text);
  push_int(handle);
}

// QSTATE_IMPORT (942): ( s -- r ); n, or -1 for no string, -2 for a bad count, -3 for no memory.
void op_qstate_import() {
  const int64_t s = pop_int();
  if (!str_is_handle(s)) return push_int(-1);
  push_int(qn5_import(str_ptr(s), str_len(s)));
}

const OpReg ops[] = {
    {Op::QN_INIT, op_qn_init},
    {Op::QN_GATE, op_qn_gate},
    {Op::QN_BATCH, op_qn_batch},
    {Op::QN_MEASURE, op_qn_measure},
    {Op::QN_BIT, op_qn_bit},
    {Op::QN_PHASE, op_qn_phase},
    {Op::QT_INIT, op_qt_init},
    {Op::QT_BATCH, op_qt_batch},
    {Op::QT_SYNC, op_qt_sync},
    {Op::QSTATE_EXPORT, op_qstate_export},
    {Op::QSTATE_IMPORT, op_qstate_import},
};

}  // namespace

const OpFamily family_stabilizer = make_family("stabilizer", ops);
