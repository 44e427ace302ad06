// Tables, records and heap structures laid into plain cells: fixed-width record tables with a
// row count, search, grouping and indexing of cell runs, a transaction snapshot, and raw heap
// reservations. Nothing marks what an address holds; the program remembers it. Records run
// downward from their address (the heap_ptr before the reservation).
#include <algorithm>
#include <vector>

#include "core/machine.h"
#include "isa/cell_access.h"
#include "isa/family.h"
#include "isa/heap_records.h"

namespace {

// A table holds this many records; its two header cells are the column count and the row
// count, and the record cells lie below them.
constexpr int64_t TABLE_ROWS = 100;
constexpr int64_t TABLE_HEADER_CELLS = 2;
// The one transaction snapshot of the machine: stack depth and heap_ptr at its start.
constexpr int64_t TXN_DEPTH_CELL = 49996;
constexpr int64_t TXN_HEAP_CELL = 49997;
constexpr int64_t TXN_BEGIN = 0, TXN_ROLLBACK = 2;  // 1 (commit) changes nothing

void op_table() {
  int64_t ncols = pop_int();
  pop();
  int64_t t = heap_reserve(TABLE_ROWS * ncols + TABLE_HEADER_CELLS);
  if (t >= 0) {
    cell_write(t, int_to_cube(ncols));
    cell_write(t - 1, int_to_cube(0));
  }
  push_int(t);
}

// A record of a table at t: row r fits while the table has room and its cells lie in memory.
bool record_fits(int64_t t, int64_t ncols, int64_t r) {
  return r >= 0 && r < TABLE_ROWS && ncols >= 0 && t < MEM_MAX && t - (r + 1) * ncols - 1 >= 0;
}

// The top operand lands in the record's lowest cell, the deepest one in its highest.
void op_record() {
  int64_t t = pop_int();
  int64_t ncols = cube_to_int(mem_get(t));
  int64_t r = cube_to_int(mem_get(t - 1));
  if (!record_fits(t, ncols, r)) {
    drop_operands(ncols);
    return push_int(NO_RECORD);
  }
  int64_t lowest = t - (r + 1) * ncols - 1;
  for (int64_t k = 0; k < ncols; ++k) cell_write(lowest + k, pop());
  cell_write(t - 1, int_to_cube(r + 1));
  push_int(r);
}

void op_query() {
  pop();
  int64_t t = pop_int();
  mem_get(t);
  push_int(cube_to_int(mem_get(t - 1)));
}

void op_search() {
  int64_t n = pop_int();
  int64_t v = pop_int();
  int64_t base = pop_int();
  for (int64_t i = 0; i < n && base + i < MEM_MAX; ++i)
    if (cube_to_int(mem_get(base + i)) == v) return push_int(base + i);
  push_int(-1);
}

// Straight insertion by the key at each element's current cell plus k: every element moves
// down past each greater neighbour. With k = 0 the key travels with its element, and the
// stable sort gives the same order at less cost.
void sort_by_key(int64_t base, int64_t n, int64_t k) {
  if (!cell_in_range(base) || base + n > MEM_MAX) return;
  mem_note_write_range(base, base + n - 1);
  if (k == 0) {
    std::stable_sort(memory + base, memory + base + n,
                     [](const Cube& a, const Cube& b) { return cube_to_int(a) < cube_to_int(b); });
    return;
  }
  for (int64_t i = 1; i < n; ++i)
    for (int64_t j = i;
         j > 0 && cube_to_int(cell_read(base + k + j - 1)) > cube_to_int(cell_read(base + k + j)); --j)
      std::swap(memory[base + j - 1], memory[base + j]);
}

// Groups of equal keys, written at g as (first element's address, element count) pairs.
int64_t write_groups(int64_t g, int64_t base, int64_t n, int64_t k) {
  int64_t count = 0, start = 0;
  for (int64_t i = 1; i <= n; ++i) {
    if (i < n && cube_to_int(cell_read(base + k + i)) == cube_to_int(cell_read(base + k + start))) continue;
    cell_write(g - 2 * count, int_to_cube(base + start));
    cell_write(g - 2 * count - 1, int_to_cube(i - start));
    ++count;
    start = i;
  }
  return count;
}

void op_group_by() {
  int64_t k = pop_int();
  int64_t n = pop_int();
  int64_t base = pop_int();
  int64_t g = heap_reserve(2 * n + 2);
  if (g < 0) return push_run(NO_RECORD, 0);
  if (n > 1) sort_by_key(base, n, k);
  push_run(g, n < 1 ? 0 : write_groups(g, base, n, k));
}

// JOIN's copy of n cells from src to dst: a destination cell past memory is not written,
// so only the cells whose destination lies inside are read.
void copy_run(int64_t dst, int64_t src, int64_t n) {
  const cell_access::Span s = cell_access::inside(dst, n);
  for (int64_t i = s.lo; i < s.hi; ++i) cell_write(dst + i, mem_get(cell_access::sum_clamped(src, i)));
}

void op_join() {
  int64_t dst = pop_int();
  int64_t nb = pop_int();
  int64_t na = pop_int();
  int64_t b = pop_int();
  int64_t a = pop_int();
  copy_run(dst, a, na);
  copy_run(cell_access::sum_clamped(dst, na), b, nb);
}

// The (key, address) pairs below x, sorted stably by key.
void sort_index_pairs(int64_t x, int64_t n) {
  struct Pair {
    Cube key;
    int64_t addr;
  };
  std::vector<Pair> pairs(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i)
    pairs[i] = {cell_read(x - 1 - 2 * i), cube_to_int(cell_read(x - 2 - 2 * i))};
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return cube_to_int(a.key) < cube_to_int(b.key); });
  for (int64_t i = 0; i < n; ++i) {
    cell_write(x - 1 - 2 * i, pairs[i].key);
    cell_write(x - 2 - 2 * i, int_to_cube(pairs[i].addr));
  }
}

void op_index_create() {
  int64_t k = pop_int();
  int64_t n = pop_int();
  int64_t base = pop_int();
  int64_t x = heap_reserve(2 * n + 1);
  if (x < 0) return push_int(NO_RECORD);
  cell_write(x, int_to_cube(n));
  for (int64_t i = 0; i < n; ++i) {
    cell_write(x - 1 - 2 * i, mem_get(base + k + i));
    cell_write(x - 2 - 2 * i, int_to_cube(base + i));
  }
  if (n >= 2) sort_index_pairs(x, n);
  push_int(x);
}

// A rollback restores only what still makes sense: a depth the stack has since grown past,
// and a heap_ptr between the bump region and the heap's top.
void transact_rollback() {
  int64_t depth = cube_to_int(cell_read(TXN_DEPTH_CELL));
  int64_t heap = cube_to_int(cell_read(TXN_HEAP_CELL));
  if (depth >= 0 && depth <= sp) sp = static_cast<int32_t>(depth);
  if (heap >= mem_count && heap <= HEAP_TOP_INIT) heap_ptr = static_cast<int32_t>(heap);
}

void op_transact() {
  int64_t mode = pop_int();
  if (mode == TXN_BEGIN) {
    cell_write(TXN_DEPTH_CELL, int_to_cube(sp));
    cell_write(TXN_HEAP_CELL, int_to_cube(heap_ptr));
  } else if (mode == TXN_ROLLBACK) {
    transact_rollback();
  }
  push_int(1);
}

// STACK_NEW and the other fixed-size reservations: the cells keep what they held.
template <int64_t Cells>
void op_reserve() {
  push_int(heap_reserve(Cells));
}

void op_node() {
  Cube v = pop();
  int64_t node = heap_reserve(3);
  if (node >= 0) {
    cell_write(node, v);
    cell_write(node - 1, int_to_cube(0));
    cell_write(node - 2, int_to_cube(0));
  }
  push_int(node);
}

void op_link() {
  int64_t next = pop_int();
  int64_t node = pop_int();
  if (node >= 1 && node <= MEM_MAX) cell_write(node - 1, int_to_cube(next));
}

constexpr int64_t HASHMAP_CELLS = 256;

void op_hashmap() {
  int64_t h = heap_reserve(HASHMAP_CELLS);
  if (h >= 0) {
    mem_will_write_range(h - HASHMAP_CELLS + 1, h);
    for (int64_t i = 0; i < HASHMAP_CELLS; ++i) cell_write(h - i, int_to_cube(0));
  }
  push_int(h);
}

constexpr int64_t BLOOM_BITS_PER_CELL = 27;

void op_bloom() {
  int64_t bits = pop_int();
  push_int(heap_reserve(bits / BLOOM_BITS_PER_CELL + 1));
}

const OpReg ops[] = {
    {Op::TABLE, op_table},
    {Op::RECORD, op_record},
    {Op::QUERY, op_query},
    {Op::SEARCH, op_search},
    {Op::GROUP_BY, op_group_by},
    {Op::JOIN, op_join},
    {Op::INDEX_CREATE, op_index_create},
    {Op::TRANSACT, op_transact},
    {Op::STACK_NEW, op_reserve<64>},
    {Op::QUEUE_NEW, op_reserve<64>},
    {Op::HEAP_NEW, op_reserve<128>},
    {Op::TREE_NEW, op_reserve<128>},
    {Op::GRAPH_NEW, op_reserve<256>},
    {Op::NODE, op_node},
    {Op::LINK, op_link},
    {Op::HASHMAP, op_hashmap},
    {Op::BLOOM, op_bloom},
};

}  // namespace

const OpFamily family_tables = make_family("tables", ops);
