// Trit logic and shift opcodes: a cube read as a word of trits. Per-trit logic over the
// value trits or over all 27 bytes, shifts and rotation of the 24 value trits, repeated
// division by three and a count of one bits.
#include <bit>
#include <cstdint>

#include "core/cube.h"
#include "core/machine.h"
#include "isa/family.h"
#include "isa/numeric.h"

namespace {

constexpr int SHIFT_MAX = VALUE_TRITS - 1;  // larger counts do not shift at all

Cube trit_xor(const Cube& a, const Cube& b) {
  Cube r;
  for (int k = 0; k < VALUE_TRITS; ++k) r.t[k] = static_cast<int8_t>(a.t[k] * b.t[k]);
  cube_set_int_header(r);
  return r;
}

// The per-byte forms read the header bytes like trits.
Cube byte_min(const Cube& a, const Cube& b) {
  Cube r;
  for (int k = 0; k < CUBE_TRITS; ++k) r.t[k] = a.t[k] < b.t[k] ? a.t[k] : b.t[k];
  return r;
}

Cube byte_max(const Cube& a, const Cube& b) {
  Cube r;
  for (int k = 0; k < CUBE_TRITS; ++k) r.t[k] = a.t[k] > b.t[k] ? a.t[k] : b.t[k];
  return r;
}

Cube byte_consensus(const Cube& a, const Cube& b) {
  Cube r;
  for (int k = 0; k < CUBE_TRITS; ++k) r.t[k] = a.t[k] == b.t[k] ? a.t[k] : 0;
  return r;
}

// TSHL (Up true) and TSHR: trits move by s places, s = n for 1 <= n <= 23 and 0 otherwise;
// trits moved past either end are lost. On plain integers they are restated in
// isa/int_path.h, which the regions (engine/fast/region_run.cpp) call: a change of meaning here
// goes there too.
template <bool Up>
void op_shift() {
  int64_t n = pop_int();
  Cube a = pop();
  int s = n >= 1 && n <= SHIFT_MAX ? static_cast<int>(n) : 0;
  Cube r{};
  cube_set_int_header(r);
  for (int k = 0; k < VALUE_TRITS; ++k) {
    int from = Up ? k - s : k + s;
    if (from >= 0 && from < VALUE_TRITS) r.t[k] = a.t[from];
  }
  push(r);
}

void op_ushr() {
  int64_t n = pop_int();
  int64_t a = pop_int();
  int64_t steps = n < VALUE_TRITS ? n : VALUE_TRITS;
  for (int64_t i = 0; i < steps; ++i) a /= 3;
  push_int(a);
}

void op_rot_bits() {
  int64_t n = pop_int();
  Cube a = pop();
  int r = static_cast<int>(((n % VALUE_TRITS) + VALUE_TRITS) % VALUE_TRITS);
  Cube out = a;
  for (int i = 0; i < VALUE_TRITS; ++i) out.t[(i + r) % VALUE_TRITS] = a.t[i];
  push(out);
}

void op_popcount() { push_int(std::popcount(static_cast<uint64_t>(pop_int()))); }

const OpReg ops[] = {
    {Op::TRIT_AND, op_cube_binary<trit_and>},
    {Op::TRIT_OR, op_cube_binary<trit_or>},
    {Op::TRIT_XOR, op_cube_binary<trit_xor>},
    {Op::TRIT_NOT, op_cube_unary<trit_not>},
    {Op::TSHL, op_shift<true>},
    {Op::TSHR, op_shift<false>},
    {Op::USHR, op_ushr},
    {Op::ROT_BITS, op_rot_bits},
    {Op::POPCOUNT, op_popcount},
    {Op::TRIT_AND_V2, op_cube_binary<trit_and>},
    {Op::TRIT_OR_V2, op_cube_binary<trit_or>},
    {Op::TRIT_XOR_V2, op_cube_binary<trit_xor>},
    {Op::TRIT_NOT_V2, op_cube_unary<trit_not>},
    {Op::TSHL_V2, op_shift<true>},
    {Op::TSHR_V2, op_shift<false>},
    {Op::TRIT_ADD, op_cube_binary<cube_add>},
    {Op::TRIT_MUL, op_cube_binary<cube_mul>},  // the body of SMUL
    {Op::TRIT_NEG, op_cube_unary<cube_neg>},
    {Op::TRIT_AND2, op_cube_binary<byte_min>},
    {Op::TRIT_OR2, op_cube_binary<byte_max>},
    {Op::TRIT_CONS, op_cube_binary<byte_consensus>},
};

}  // namespace

const OpFamily family_logic = make_family("logic", ops);
