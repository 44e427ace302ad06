// Trit, symbol and Hangul encoding opcodes: a cube as one unbalanced number, its trits
// spread over memory cells and gathered back, opcode cubes, Hangul syllable cubes and their
// four-trit slot code, UTF-8 of a code point, and a string's symbol hash.
#include <cstdint>

#include "core/cube.h"
#include "core/hangul.h"
#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"

namespace {

constexpr int64_t OPCODE_ENCODE_LIMIT = 729;  // one opcode cube names 0..728
constexpr uint64_t SYMBOL_MULTIPLIER = 31;
constexpr uint64_t SYMBOL_MARK = uint64_t{1} << 40;

// ZTP_PACK (710): the 27 bytes as unbalanced digits b + 1, wrapped into the integer range
// (the header digits weigh multiples of 3^24 and vanish).
void op_ztp_pack() {
  Cube c = pop();
  int64_t v = 0;
  for (int k = CUBE_TRITS - 1; k >= 0; --k) v = v * 3 + (c.t[k] + 1);
  push_int(cube_wrap(v));
}

// ZTP_UNPACK (711): the integer value alone, with the integer header.
void op_ztp_unpack() { push_int(cube_to_int(pop())); }

// TRIT_ENC (712) ( c addr -- 24 ): cells addr + i get trit i of c; cells outside memory
// are skipped.
void op_trit_enc() {
  int64_t addr = pop_int();
  Cube c = pop();
  for (int i = 0; i < VALUE_TRITS; ++i) cell_write(addr + i, int_to_cube(c.t[i]));
  push_int(VALUE_TRITS);
}

// TRIT_DEC (713) ( addr -- c ): trit i is the sign of cell addr + i; cells outside memory
// give 0.
void op_trit_dec() {
  int64_t addr = pop_int();
  Cube r = int_to_cube(0);
  for (int i = 0; i < VALUE_TRITS; ++i) {
    int64_t v = cube_to_int(cell_read(addr + i));
    r.t[i] = static_cast<int8_t>((v > 0) - (v < 0));
  }
  push(r);
}

// ISA_ENCODE (720): -1 for numbers no opcode cube can name, negative ones included.
void op_isa_encode() {
  int64_t op = pop_int();
  if (op < 0 || op >= OPCODE_ENCODE_LIMIT) return push_int(-1);
  push(opcode_to_cube(static_cast<int>(op)));
}

// HANGUL_ENC (721): the syllable cube carries the character header (0, 0, 1).
void op_hangul_enc() {
  int64_t cp = pop_int();
  Cube r{};
  if (hangul_to_trits(cp, r.t) != HANGUL_TRITS) return push_int(-1);
  r.t[HDR_TYPE] = VT_CHAR;
  r.t[HDR_KIND] = KIND_DATA;
  push(r);
}

// HANGUL_DEC (722)
void op_hangul_dec() {
  Cube c = pop();
  push_int(trits_to_hangul(c.t));
}

// SLOT81 (723): s - 40 reduced to four balanced trits.
void op_slot81() {
  int8_t t[HANGUL_SLOT_TRITS];
  slot_to_4trits(pop_int(), t);
  push_int(t[0] + 3 * t[1] + 9 * t[2] + 27 * t[3]);
}

// The UTF-8 bytes of cp: one byte (its low byte) up to 127, negative values included;
// nothing past U+10FFFF. Returns the count.
int utf8_bytes(int64_t cp, char* out) {
  if (cp <= 0x7F) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  int n = cp <= 0x7FF ? 2 : cp <= 0xFFFF ? 3 : (cp >> 16) <= 0x10 ? 4 : 0;
  if (n == 0) return 0;
  static const unsigned char lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (int k = n - 1; k > 0; --k, cp >>= 6) out[k] = static_cast<char>(0x80 | (cp & 0x3F));
  out[0] = static_cast<char>(lead[n] | cp);
  return n;
}

// HANGUL_UTF8 (724)
void op_hangul_utf8() {
  char bytes[4];
  int n = utf8_bytes(pop_int(), bytes);
  push_int(str_new(bytes, n));
}

// SYMBOL (725): h = 31 h + byte over the string, bit 40 set, wrapped into the integer range.
void op_symbol() {
  int64_t s = pop_int();
  if (!str_is_handle(s)) return push_int(-1);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(str_ptr(s));
  uint64_t h = 0;
  for (int32_t i = 0, n = str_len(s); i < n; ++i) h = SYMBOL_MULTIPLIER * h + p[i];
  push_int(cube_wrap(static_cast<int64_t>(h | SYMBOL_MARK)));
}

const OpReg ops[] = {
    {Op::ZTP_PACK, op_ztp_pack},     {Op::ZTP_UNPACK, op_ztp_unpack}, {Op::TRIT_ENC, op_trit_enc},
    {Op::TRIT_DEC, op_trit_dec},     {Op::ISA_ENCODE, op_isa_encode}, {Op::HANGUL_ENC, op_hangul_enc},
    {Op::HANGUL_DEC, op_hangul_dec}, {Op::SLOT81, op_slot81},         {Op::HANGUL_UTF8, op_hangul_utf8},
    {Op::SYMBOL, op_symbol},
};

}  // namespace

const OpFamily family_encoding = make_family("encoding", ops);
