// Tableau opcodes on VM memory: the building blocks of a stabilizer simulation kept in
// cells, one bit per cell (rows reached through row tables) or 32 bits per cell in paged
// arrays; also a cell fill and an enumeration of the bit patterns that satisfy field rules.
// Cells are read and written as integers; invalid bases, counts and qubits give the neutral
// result (0, or -1 for the scans) and change nothing.
#include <algorithm>

#include "core/machine.h"
#include "isa/family.h"
#include "isa/tableau_cells.h"
#include "kernels/stabilizer.h"

namespace {

constexpr int64_t ROW_CELLS_MAX = 4095;  // qubits one cell-per-bit row operation takes
constexpr int64_t FILL_MAX = 4095;       // cells one fill writes at most
constexpr int64_t PK_BITS = 32;          // bits of a packed word
constexpr int64_t RULES_MAX = 16;
constexpr int64_t RULE_WIDTH_MAX = 8;
constexpr int64_t PATTERN_BITS_MIN = 2, PATTERN_BITS_MAX = 24;
constexpr int64_t PATTERNS_MAX = 4095;      // patterns one scan lists
constexpr int64_t PATTERN_COUNT_AT = 4096;  // the count's cell, after the list's room
// No element at or past this index has its directory cell inside memory.
constexpr int64_t PK_ELEM_END = QPK_PAGE * int64_t{MEM_CELL_LIMIT};

bool ones_set(int64_t v) { return v != 0; }

// ---- one bit per cell

// QROWSUM_G (890): ( xh zh xi zi n -- g ); row h ^= row i, g the summed phase exponent (an
// exponent -1 of the X and Z cases counted as +3).
void op_qrowsum_g() {
  const int64_t n = pop_int(), zi = pop_int(), xi = pop_int(), zh = pop_int(), xh = pop_int();
  if (xh < 1 || zh < 1 || xi < 1 || zi < 1 || n < 1 || n > ROW_CELLS_MAX) return push_int(0);
  int64_t g = 0;
  for (int64_t j = 0; j < n; ++j) {
    const int64_t x1 = cube_to_int(cell_read(xi + j)), z1 = cube_to_int(cell_read(zi + j)),
                  x2 = cube_to_int(cell_read(xh + j)), z2 = cube_to_int(cell_read(zh + j));
    const bool sx = ones_set(x2), sz = ones_set(z2);
    if (ones_set(x1) && ones_set(z1))
      g += z2 - x2;
    else if (ones_set(x1))
      g += sz ? (sx ? 1 : 3) : 0;
    else if (ones_set(z1))
      g += sx ? (sz ? 3 : 1) : 0;
    cell_write(xh + j, int_to_cube((x1 ^ x2) & 1));
    cell_write(zh + j, int_to_cube((z1 ^ z2) & 1));
  }
  push_int(g);
}

// Rows k < rows whose row-table cells xt + k and zt + k lie in memory (the others are
// missing rows).
int64_t table_rows(int64_t xt, int64_t zt, int64_t rows) {
  return std::min({rows, tab_records_in_memory(xt, rows, 1), tab_records_in_memory(zt, rows, 1)});
}

bool cnot_target_ok(int64_t kind, int64_t a, int64_t b) { return kind != QN_CNOT || (b >= 0 && b != a); }

// QCOLGATE (891): ( xt zt r a b rows gate -- 0 )
void op_qcolgate() {
  const int64_t kind = pop_int(), rows = pop_int(), b = pop_int(), a = pop_int();
  const int64_t r = pop_int(), zt = pop_int(), xt = pop_int();
  if (xt < 1 || zt < 1 || r < 1 || rows < 1) return push_int(0);
  if (!qn_known_gate(kind) || a < 0 || !cnot_target_ok(kind, a, b)) return push_int(0);
  const int32_t code = static_cast<int32_t>(kind);
  for (int64_t k = 0, end = table_rows(xt, zt, rows); k < end; ++k) {
    const int64_t X = cube_to_int(cell_read(xt + k)), Z = cube_to_int(cell_read(zt + k));
    if (X < 1 || Z < 1) continue;
    const int64_t xa = cube_to_int(cell_read(X + a)), za = cube_to_int(cell_read(Z + a));
    const int64_t xb = code == QN_CNOT ? cube_to_int(cell_read(X + b)) : 0,
                  zb = code == QN_CNOT ? cube_to_int(cell_read(Z + b)) : 0;
    int64_t txa, tza, txb;
    cell_write(r + k, int_to_cube(cube_to_int(cell_read(r + k)) ^
                                  qn_gate_rule<int64_t>(code, xa, za, xb, zb, 1, txa, tza, txb)));
    if (txa) cell_write(X + a, int_to_cube(xa ^ txa));
    if (tza) cell_write(Z + a, int_to_cube(za ^ tza));
    if (txb) cell_write(X + b, int_to_cube(xb ^ txb));
  }
  push_int(0);
}

// QROWMOVE (892): ( dx dz sx sz n -- 0 ); copies whole cells, then clears the sources.
void op_qrowmove() {
  const int64_t n = pop_int(), sz = pop_int(), sx = pop_int(), dz = pop_int(), dx = pop_int();
  if (dx >= 1 && dz >= 1 && sx >= 1 && sz >= 1 && n >= 1 && n <= ROW_CELLS_MAX)
    for (int64_t j = 0; j < n; ++j) {
      cell_write(dx + j, cell_read(sx + j));
      cell_write(dz + j, cell_read(sz + j));
      cell_write(sx + j, int_to_cube(0));
      cell_write(sz + j, int_to_cube(0));
    }
  push_int(0);
}

// ARR_FILL (893): ( addr n v -- 0 )
void op_arr_fill() {
  const int64_t v = pop_int(), n = pop_int(), addr = pop_int();
  if (addr >= 1 && static_cast<uint64_t>(n) <= FILL_MAX)
    for (int64_t i = 0; i < n; ++i) cell_write(addr + i, int_to_cube(v));
  push_int(0);
}

bool holds_one(int64_t v) { return v == 1; }

// QCOLSCAN (894): ( xt q from to -- k )
void op_qcolscan() {
  const int64_t to = pop_int(), from = pop_int(), q = pop_int(), xt = pop_int();
  push_int(tab_column_scan(xt, q, from, to, holds_one));
}

// ---- 32 bits per cell in paged arrays

// Element k * wpr + c (k, c >= 0, wpr >= 1), saturated at PK_ELEM_END.
int64_t pk_index(int64_t k, int64_t wpr, int64_t c) {
  if (k > (PK_ELEM_END - c) / wpr) return PK_ELEM_END;
  return k * wpr + c;
}

// The cell of element i (0 <= i) of the array with directory base, or -1 when it is absent,
// its directory cell lying outside memory included.
int64_t pk_cell(int64_t base, int64_t i) {
  if (i >= PK_ELEM_END || base + i / QPK_PAGE >= MEM_MAX) return -1;
  return qpk_addr(static_cast<uint32_t>(base), i);
}

// Whether the page of element i is past the end of the directory: no later element exists.
bool pk_past_end(int64_t base, int64_t i) { return i >= PK_ELEM_END || base + i / QPK_PAGE >= MEM_MAX; }

// The first k' > k whose element k' * wpr + c lies in a later page than k's: where a walk
// goes on after an absent page.
int64_t pk_next_page(int64_t k, int64_t wpr, int64_t c) {
  const int64_t next = (pk_index(k, wpr, c) / QPK_PAGE + 1) * QPK_PAGE;
  return std::max(k + 1, (next - c + wpr - 1) / wpr);
}

int64_t bit_at(int64_t word, int64_t q) { return (word >> (q % PK_BITS)) & 1; }
bool packed_qubit_ok(int64_t q, int64_t wpr) { return q >= 0 && q / PK_BITS < wpr; }

struct PackedGate {
  int64_t X, Z, R;
  int64_t a, b, rows, wpr;
  int32_t kind;
};

// The cells of one row's qubit words; -1 where an element is absent.
struct RowCells {
  int64_t xa, za, xb, zb, r;
  bool same;  // b's words are a's
};

void packed_row(const PackedGate& g, const RowCells& c) {
  int64_t wxa = cube_to_int(cell_read(c.xa)), wza = cube_to_int(cell_read(c.za));
  const bool same = c.same;  // then one copy of the words takes all changes
  int64_t wxb = same ? wxa : cube_to_int(cell_read(c.xb)), wzb = same ? wza : cube_to_int(cell_read(c.zb));
  int64_t txa, tza, txb;
  const int64_t s = qn_gate_rule<int64_t>(g.kind, bit_at(wxa, g.a), bit_at(wza, g.a), bit_at(wxb, g.b),
                                          bit_at(wzb, g.b), 1, txa, tza, txb);
  wxa ^= txa << (g.a % PK_BITS);
  wza ^= tza << (g.a % PK_BITS);
  if (same) wxa ^= txb << (g.b % PK_BITS);
  wxb ^= txb << (g.b % PK_BITS);
  cell_write(c.r, int_to_cube(cube_to_int(cell_read(c.r)) ^ s));
  cell_write(c.xa, int_to_cube(wxa));
  cell_write(c.za, int_to_cube(wza));
  if (!same && g.kind == QN_CNOT) cell_write(c.xb, int_to_cube(wxb));
}

// Applies g to rows 0 .. rows-1. A row whose qubit-a word is absent is skipped, or with
// end_at_gap ends the gate; a missing phase or qubit-b word only skips the row.
void packed_gate(const PackedGate& g, bool end_at_gap) {
  const int64_t ca = g.a / PK_BITS, cb = g.b / PK_BITS;
  for (int64_t k = 0; k < g.rows;) {
    const int64_t ea = pk_index(k, g.wpr, ca);
    if (pk_past_end(g.X, ea) || pk_past_end(g.Z, ea)) return;
    RowCells c{pk_cell(g.X, ea), pk_cell(g.Z, ea), -1, -1, pk_cell(g.R, k), ca == cb};
    if (c.xa < 0 || c.za < 0) {
      if (end_at_gap) return;
      k = c.xa < 0 ? pk_next_page(k, g.wpr, ca) : k + 1;
      continue;
    }
    const int64_t eb = pk_index(k, g.wpr, cb);
    c.xb = c.same ? c.xa : pk_cell(g.X, eb);
    c.zb = c.same ? c.za : pk_cell(g.Z, eb);
    if (c.r >= 0 && c.xb >= 0 && c.zb >= 0) packed_row(g, c);
    ++k;
  }
}

// Whether g names a gate that can act: known code, qubits inside a row of wpr words.
bool packed_gate_ok(const PackedGate& g) {
  if (!qn_known_gate(g.kind) || !packed_qubit_ok(g.a, g.wpr)) return false;
  return g.kind != QN_CNOT || (packed_qubit_ok(g.b, g.wpr) && g.b != g.a);
}

PackedGate packed_gate_of(int64_t X, int64_t Z, int64_t R, int64_t kind, int64_t a, int64_t b, int64_t rows,
                          int64_t wpr) {
  PackedGate g{X, Z, R, a, qn_known_gate(kind) && kind == QN_CNOT ? b : a, rows, wpr, -1};
  if (qn_known_gate(kind)) g.kind = static_cast<int32_t>(kind);
  return g;
}

// QPK_GATE (895): ( X Z R a b rows wpr gate -- 0 )
void op_qpk_gate() {
  const int64_t kind = pop_int(), wpr = pop_int(), rows = pop_int(), b = pop_int(), a = pop_int();
  const int64_t R = pop_int(), Z = pop_int(), X = pop_int();
  if (X >= 1 && Z >= 1 && R >= 1 && wpr >= 1 && rows >= 1) {
    const PackedGate g = packed_gate_of(X, Z, R, kind, a, b, rows, wpr);
    if (packed_gate_ok(g)) packed_gate(g, false);
  }
  push_int(0);
}

// Calls fn(xh, zh, xi, zi) with the cells of word w of rows h and i in X and Z, for every
// w < wpr whose four elements exist.
template <class Fn>
void packed_row_pair(int64_t X, int64_t Z, int64_t h, int64_t i, int64_t wpr, Fn fn) {
  const int64_t bh = pk_index(h, wpr, 0), bi = pk_index(i, wpr, 0);
  for (int64_t w = 0; w < wpr;) {
    const int64_t eh = std::min(bh + w, PK_ELEM_END), ei = std::min(bi + w, PK_ELEM_END);
    if (pk_past_end(X, eh) || pk_past_end(Z, eh) || pk_past_end(X, ei) || pk_past_end(Z, ei)) return;
    const int64_t xh = pk_cell(X, eh), zh = pk_cell(Z, eh), xi = pk_cell(X, ei), zi = pk_cell(Z, ei);
    if (xh < 0) {  // on to row h's next page
      w = (eh / QPK_PAGE + 1) * QPK_PAGE - bh;
      continue;
    }
    if (zh >= 0 && xi >= 0 && zi >= 0) fn(xh, zh, xi, zi);
    ++w;
  }
}

// QPK_ROWSUM_G (896): ( X Z h i wpr -- g )
void op_qpk_rowsum_g() {
  const int64_t wpr = pop_int(), i = pop_int(), h = pop_int(), Z = pop_int(), X = pop_int();
  if (X < 1 || Z < 1 || wpr < 1 || h < 0 || i < 0) return push_int(0);
  int64_t g = 0;
  packed_row_pair(X, Z, h, i, wpr, [&g](int64_t ch, int64_t dh, int64_t ci, int64_t di) {
    const uint64_t c = cube_to_int(cell_read(ch)), d = cube_to_int(cell_read(dh)),
                   a = cube_to_int(cell_read(ci)), b = cube_to_int(cell_read(di));
    const uint64_t plus = (~a & b & c & ~d) | (a & ~b & c & d) | (a & b & ~c & d);
    const uint64_t minus = (~a & b & c & d) | (a & b & c & ~d) | (a & ~b & ~c & d);
    g += __builtin_popcountll(plus) - __builtin_popcountll(minus);
    cell_write(ch, int_to_cube(static_cast<int64_t>(c ^ a)));
    cell_write(dh, int_to_cube(static_cast<int64_t>(d ^ b)));
  });
  push_int(g);
}

// QPK_COLSCAN (897): ( X q from to wpr -- k )
void op_qpk_colscan() {
  const int64_t wpr = pop_int(), to = pop_int(), from = pop_int(), q = pop_int(), X = pop_int();
  if (X < 1 || wpr < 1 || from >= to || !packed_qubit_ok(q, wpr)) return push_int(-1);
  const int64_t c = q / PK_BITS;
  for (int64_t k = std::max<int64_t>(from, 0); k < to;) {
    const int64_t e = pk_index(k, wpr, c), cell = pk_cell(X, e);
    if (pk_past_end(X, e)) break;
    if (cell < 0) {
      k = pk_next_page(k, wpr, c);
      continue;
    }
    if (bit_at(cube_to_int(cell_read(cell)), q)) return push_int(k);
    ++k;
  }
  push_int(-1);
}

// QPK_BIT (898): ( D row q wpr v -- bit ); v < 0 reads, v = 0 clears, v > 0 sets.
void op_qpk_bit() {
  const int64_t v = pop_int(), wpr = pop_int(), q = pop_int(), row = pop_int(), D = pop_int();
  if (D < 1 || wpr < 1 || row < 0 || !packed_qubit_ok(q, wpr)) return push_int(0);
  const int64_t cell = pk_cell(D, pk_index(row, wpr, q / PK_BITS));
  if (cell < 0) return push_int(0);
  const int64_t word = cube_to_int(cell_read(cell)), mask = int64_t{1} << (q % PK_BITS);
  if (v < 0) return push_int(bit_at(word, q));
  cell_write(cell, int_to_cube(v == 0 ? word & ~mask : word | mask));
  push_int(0);
}

// QPK_ROWMOVE (899): ( X Z dst src wpr -- 0 )
void op_qpk_rowmove() {
  const int64_t wpr = pop_int(), src = pop_int(), dst = pop_int(), Z = pop_int(), X = pop_int();
  if (X >= 1 && Z >= 1 && wpr >= 1 && src >= 0 && dst >= 0)
    packed_row_pair(X, Z, dst, src, wpr, [](int64_t xd, int64_t zd, int64_t xs, int64_t zs) {
      cell_write(xd, int_to_cube(cube_to_int(cell_read(xs))));
      cell_write(zd, int_to_cube(cube_to_int(cell_read(zs))));
      cell_write(xs, int_to_cube(0));
      cell_write(zs, int_to_cube(0));
    });
  push_int(0);
}

// QPK_BATCH (904): ( X Z R list n rows wpr -- 0 )
void op_qpk_batch() {
  const int64_t wpr = pop_int(), rows = pop_int(), n = pop_int(), list = pop_int();
  const int64_t R = pop_int(), Z = pop_int(), X = pop_int();
  if (X >= 1 && Z >= 1 && R >= 1 && list >= 1 && n >= 1 && wpr >= 1 && rows >= 1)
    for (int64_t i = 0, count = tab_records_in_memory(list, n, TAB_GATE_CELLS); i < count; ++i) {
      const int64_t at = list + TAB_GATE_CELLS * i;
      const PackedGate g = packed_gate_of(X, Z, R, cube_to_int(cell_read(at)), cube_to_int(cell_read(at + 1)),
                                          cube_to_int(cell_read(at + 2)), rows, wpr);
      if (packed_gate_ok(g)) packed_gate(g, true);
    }
  push_int(0);
}

// Field f of width w of pattern x; a field that starts past the word's 64 bits reads 0.
int64_t field_of(uint64_t x, int64_t f, int64_t w) {
  if (f < 0 || f * w >= 64) return 0;
  return static_cast<int64_t>((x >> (f * w)) & ((uint64_t{1} << w) - 1));
}

bool rule_holds(int64_t F, int64_t c, int64_t v) {
  switch (c) {
    case 0:
      return F == v;
    case 1:
      return F != v;
    case 2:
      return F >= v;
    case 3:
      return F <= v;
    case 4:
      return F > v;
    case 5:
      return F < v;
    default:
      return false;
  }
}

// QRULE_SCAN (925): ( rules m w B dst -- count )
void op_qrule_scan() {
  const int64_t dst = pop_int(), B = pop_int(), w = pop_int(), m = pop_int(), rules = pop_int();
  if (dst < 1 || rules < 1 || m < 1 || m > RULES_MAX || w < 1 || w > RULE_WIDTH_MAX || B < PATTERN_BITS_MIN ||
      B > PATTERN_BITS_MAX)
    return push_int(0);
  int64_t rule[RULES_MAX][3];
  for (int64_t j = 0; j < m; ++j)
    for (int64_t t = 0; t < 3; ++t) rule[j][t] = cube_to_int(cell_read(rules + 3 * j + t));
  int64_t count = 0;
  for (uint64_t x = 0; x < (uint64_t{1} << B) && count < PATTERNS_MAX; ++x) {
    bool ok = true;
    for (int64_t j = 0; j < m && ok; ++j) ok = rule_holds(field_of(x, rule[j][0], w), rule[j][1], rule[j][2]);
    if (ok) cell_write(dst + count++, int_to_cube(static_cast<int64_t>(x)));
  }
  cell_write(dst + PATTERN_COUNT_AT, int_to_cube(count));
  push_int(count);
}

const OpReg ops[] = {
    {Op::QROWSUM_G, op_qrowsum_g},       {Op::QCOLGATE, op_qcolgate},       {Op::QROWMOVE, op_qrowmove},
    {Op::ARR_FILL, op_arr_fill},         {Op::QCOLSCAN, op_qcolscan},       {Op::QPK_GATE, op_qpk_gate},
    {Op::QPK_ROWSUM_G, op_qpk_rowsum_g}, {Op::QPK_COLSCAN, op_qpk_colscan}, {Op::QPK_BIT, op_qpk_bit},
    {Op::QPK_ROWMOVE, op_qpk_rowmove},   {Op::QPK_BATCH, op_qpk_batch},     {Op::QRULE_SCAN, op_qrule_scan},
};

}  // namespace

const OpFamily family_tableau_mem = make_family("tableau_mem", ops);
