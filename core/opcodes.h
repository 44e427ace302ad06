#pragma once
#include <cstdint>

// The opcodes and their facts, expanded from core/opcode_table.def.

enum class Op : int16_t {
#define OPCODE(n, id, en, kr, effect, flags, spellings, doc) id = n,
#define OPCODE_UNNAMED(n, id, effect, flags, spellings, doc) id = n,
#include "core/opcode_table.def"
#undef OPCODE
#undef OPCODE_UNNAMED
};

constexpr int OPCODE_MAX = 961;  // the dispatcher serves 1..OPCODE_MAX
constexpr int OPCODE_ROWS = OPCODE_MAX + 1;

constexpr int32_t op_num(Op op) { return static_cast<int32_t>(op); }

// What an opcode does to the stack, as the compiler counts values.
enum class Results : int8_t {
  PLAIN,       // takes `taken`, leaves `left`
  KEEPS,       // its operands stay, rearranged, among the `left` values
  IF_ONE,      // `left` when the top is 1, else one fewer
  UNLESS_NEG,  // `left` unless the top is -1, else that one value
  DECIDED,     // decided by the opcode: taken as its arguments, leaving one
};
constexpr int8_t COUNTED = -1;  // `taken` when a count among the operands says how many

struct StackEffect {
  int8_t taken;
  int8_t left;
  Results kind;
};

enum : uint8_t {
  OPF_NO_BODY = 1,      // the instruction set leaves this number without a body
  OPF_OWN_LISTING = 2,  // the trace listing after it is the opcode's own business
};

struct OpcodeInfo {
  int16_t number;
  const char* en;  // "???" when unnamed
  const char* kr;
  StackEffect effect;
  uint8_t flags;
  const char* spellings;    // the assembler's mnemonics, blank-separated
  const char* effect_text;  // the stack effect for readers, "( a b -- r )"; "" when unwritten
  const char* summary;      // what it does, in one line; "" when unwritten
};

namespace opcode_rows {
#define TAKES(t, l) \
  StackEffect { t, l, Results::PLAIN }
#define KEEPS(t, l) \
  StackEffect { t, l, Results::KEEPS }
#define TAKES_IF_ONE(t, l) \
  StackEffect { t, l, Results::IF_ONE }
#define TAKES_UNLESS_NEG(t, l) \
  StackEffect { t, l, Results::UNLESS_NEG }
#define DECIDED \
  StackEffect { COUNTED, 1, Results::DECIDED }
inline constexpr OpcodeInfo table[OPCODE_ROWS] = {
#define DOC(effect_text, summary) effect_text, summary
#define OPCODE(n, id, en, kr, effect, flags, spellings, doc) {n, en, kr, effect, flags, spellings, doc},
#define OPCODE_UNNAMED(n, id, effect, flags, spellings, doc) {n, "???", "???", effect, flags, spellings, doc},
#include "core/opcode_table.def"
#undef OPCODE
#undef OPCODE_UNNAMED
};
#undef TAKES
#undef KEEPS
#undef TAKES_IF_ONE
#undef TAKES_UNLESS_NEG
#undef DECIDED
#undef DOC

constexpr bool rows_in_order() {
  for (int n = 0; n < OPCODE_ROWS; ++n)
    if (table[n].number != n) return false;
  return true;
}
static_assert(rows_in_order(), "core/opcode_table.def lists every number once, in order");
}  // namespace opcode_rows

// The facts of opcode n, 0..OPCODE_MAX.
constexpr const OpcodeInfo& opcode_info(int n) { return opcode_rows::table[n]; }
constexpr const OpcodeInfo& opcode_info(Op op) { return opcode_rows::table[op_num(op)]; }

// One of the numbers the instruction set leaves without a body.
constexpr bool op_is_no_body(int n) {
  return n >= 0 && n <= OPCODE_MAX && (opcode_info(n).flags & OPF_NO_BODY);
}
