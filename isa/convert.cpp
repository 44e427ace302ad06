// Conversion opcodes: strings, integers, ternary floats and the letter form of balanced
// ternary, and a coarse type test.
#include <cstdlib>
#include <cstring>

#include "core/cube.h"
#include "core/machine.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "isa/family.h"
#include "isa/numeric.h"

namespace {

constexpr int NUMBER_TEXT_MAX = 63;
// Cubes with out-of-range bytes read as any 64-bit value, which needs up to 41 balanced places.
constexpr int TRIT_TEXT_MAX = 42;
constexpr int64_t TYPE_STRING_FLOOR = 2146999999;
constexpr int64_t TYPE_NUMBER_LIMIT = 10000;

// A string is parsed (as a float when it holds a "."); any other cube is relabelled a number.
void op_toint() {
  Cube x = pop();
  int64_t v = cube_to_int(x);
  if (!str_is_handle_strict(v)) {
    x.t[HDR_TYPE] = VT_NUMBER;
    return push(x);
  }
  const char* text = str_ptr(v);  // pool strings end in a NUL byte
  if (memchr(text, '.', str_len(v))) return push(tfloat_from_double(strtod(text, nullptr)));
  push_int(strtol(text, nullptr, 10));
}

// The significant trits of the integer, at most 18 of them; lower trits are dropped.
void op_toflt() {
  if (sp < 1 || stack[sp - 1].t[HDR_TYPE] == VT_TFLOAT) return;
  Cube& top = stack[sp - 1];
  int len = VALUE_TRITS;
  while (len > 0 && top.t[len - 1] == 0) --len;
  int low = len > TF_MANT_TRITS ? len - TF_MANT_TRITS : 0;
  Cube f{};
  for (int k = 0; k < TF_MANT_TRITS; ++k) f.t[k] = top.t[low + k];
  int_to_trits(low, f.t + TF_EXP_BASE, TF_EXP_TRITS);
  f.t[HDR_TYPE] = VT_TFLOAT;
  f.t[HDR_KIND] = TF_KIND;
  tfloat_normalize(f);
  top = f;
}

void op_tostr() {
  Cube x = pop();
  if (operand_is_string(x)) return push(x);
  char text[NUMBER_TEXT_MAX + 1];
  int n = number_text(x, text, sizeof text);
  push_int(str_new(text, n < NUMBER_TEXT_MAX ? n : NUMBER_TEXT_MAX));
}

// Most significant letter first: T +1, O 0, A -1.
void op_totrit() {
  int64_t n = pop_int();
  char rev[TRIT_TEXT_MAX];
  int len = 0;
  uint64_t rest = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (rest == 0) rev[len++] = 'O';
  for (; rest != 0; rest /= 3) {
    uint64_t r = rest % 3;
    if (r == 2) ++rest;
    char up = n < 0 ? 'A' : 'T', down = n < 0 ? 'T' : 'A';
    rev[len++] = r == 0 ? 'O' : (r == 1 ? up : down);
  }
  char text[TRIT_TEXT_MAX];
  for (int i = 0; i < len; ++i) text[i] = rev[len - 1 - i];
  push_int(str_new(text, len));
}

void op_type() {
  int64_t v = pop_int();
  const char* word = "array";
  if (v > TYPE_STRING_FLOOR && str_is_handle(v))
    word = "string";
  else if (v < TYPE_NUMBER_LIMIT)
    word = "number";
  push_int(str_new_cstr(word));
}

const OpReg ops[] = {
    {Op::TOINT, op_toint},   {Op::TOFLT, op_toflt}, {Op::TOSTR, op_tostr},
    {Op::TOTRIT, op_totrit}, {Op::TYPE, op_type},
};

}  // namespace

const OpFamily family_convert = make_family("convert", ops);
