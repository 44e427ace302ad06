// Cube cells, allocation marks and truncating division. A cube cell is one memory cell
// whose 27 bytes, header included, are read and written one at a time. The marks save the
// bump region's mem_count, the heap's heap_ptr and the string pool's str_count, and rolling
// one back frees in one step everything allocated after it. The truncating division,
// remainder and root round toward zero, beside the balanced ones of arithmetic.
#include <cmath>
#include <cstdint>

#include "core/cube.h"
#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"

namespace {

// A mark is the handle the next string gets, or a raw count.
constexpr int64_t STR_MARK_FLOOR = STR_HANDLE_BASE - 1;

bool byte_in_range(int64_t c, int64_t i) {
  return cell_in_range(c) && static_cast<uint64_t>(i) < static_cast<uint64_t>(CUBE_TRITS);
}

// CUBE_NEW (624): a cell cleared to 27 zero bytes (header 0, 0, 0), taken only while the bump
// region stays below the heap; -1 otherwise.
void op_cube_new() {
  int64_t c = mem_count;
  if (c + 1 >= heap_ptr) return push_int(-1);
  mem_count = static_cast<int32_t>(c + 1);
  mem_put(c, Cube{});
  push_int(c);
}

// CUBE_SET (625) ( c i v -- ): byte i becomes the sign of v.
void op_cube_set() {
  int64_t v = pop_int();
  int64_t i = pop_int();
  int64_t c = pop_int();
  if (!byte_in_range(c, i)) return;
  mem_at(low32(c))->t[i] = static_cast<int8_t>((v > 0) - (v < 0));
}

// CUBE_GET (626), PROPERTY (636) ( c i -- t ): byte i as an integer, 0 out of range.
void op_cube_get() {
  int64_t i = pop_int();
  int64_t c = pop_int();
  push_int(byte_in_range(c, i) ? cell_read(c).t[i] : 0);
}

// CUBE_TOINT (627)
void op_cube_toint() {
  int64_t c = pop_int();
  push_int(cell_in_range(c) ? cube_to_int(cell_read(c)) : 0);
}

// MEM_MARK (730), MAP_MARK (734), 문자열마크 (736)
void op_mem_mark() { push_int(mem_count); }
void op_map_mark() { push_int(heap_ptr); }
void op_str_mark() { push_int(STR_HANDLE_BASE + str_count); }

// MEM_RESTORE (731), MAP_RESTORE (735): a mark outside the allowed range changes nothing;
// the pointer where it now stands is pushed either way.
void op_mem_restore() {
  int64_t m = pop_int();
  if (m >= BUMP_BASE && m <= mem_count) mem_count = static_cast<int32_t>(m);
  push_int(mem_count);
}

void op_map_restore() {
  int64_t h = pop_int();
  if (h >= heap_ptr && h <= MEM_MAX && h > mem_count) heap_ptr = static_cast<int32_t>(h);
  push_int(heap_ptr);
}

// 문자열되감기 (737) ( s -- ): the pool ends after the last string kept; protected strings
// always stay, and handles at or above the mark become invalid.
void op_str_rewind() {
  int64_t m = pop_int();
  int64_t k = m > STR_MARK_FLOOR ? m - STR_HANDLE_BASE : m;
  if (k < str_protect_count) k = str_protect_count;
  if (k < 0 || k > str_count) return;
  str_count = static_cast<int32_t>(k);
  str_pool_ptr = k == 0 ? 0 : str_offsets[k - 1] + str_lengths[k - 1] + 1;
}

// 절단나눗셈 (738), TRUNC_MOD (752): C's division and remainder; a zero divisor gives 0.
void op_trunc_div() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  push_int(b == 0 ? 0 : a / b);
}

void op_trunc_mod() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  push_int(b == 0 ? 0 : a % b);
}

// 정수루트 (739): the root rounded down, -1 for a negative value.
void op_trunc_sqrt() {
  int64_t a = pop_int();
  push_int(a < 0 ? -1 : static_cast<int64_t>(std::sqrt(static_cast<double>(static_cast<uint64_t>(a)))));
}

const OpReg ops[] = {
    {Op::CUBE_NEW, op_cube_new},       {Op::CUBE_SET, op_cube_set},     {Op::CUBE_GET, op_cube_get},
    {Op::PROPERTY, op_cube_get},       {Op::CUBE_TOINT, op_cube_toint}, {Op::MEM_MARK, op_mem_mark},
    {Op::MEM_RESTORE, op_mem_restore}, {Op::MAP_MARK, op_map_mark},     {Op::MAP_RESTORE, op_map_restore},
    {Op::STR_MARK, op_str_mark},       {Op::STR_REWIND, op_str_rewind}, {Op::TRUNC_DIV, op_trunc_div},
    {Op::TRUNC_SQRT, op_trunc_sqrt},   {Op::TRUNC_MOD, op_trunc_mod},
};

}  // namespace

const OpFamily family_cube_cells = make_family("cube_cells", ops);
