#pragma once
#include <cstdint>

// The instruction-set numbers that the compiler's own code sequences emit. The numbering is the
// virtual machine's; the built-in word tables carry their own numbers row by row.
namespace nurokc {

enum Opcode : int32_t {
  OP_HALT = 1,
  OP_POP = 3,
  OP_DUP = 4,
  OP_SWAP = 5,
  OP_STORE = 7,
  OP_LOAD = 8,
  OP_FRAME_ENTER = 78,
  OP_FRAME_LEAVE = 79,
  OP_LOAD_FP = 80,
  OP_ADD = 81,
  OP_SUB = 82,
  OP_MUL = 83,
  OP_DIV = 84,
  OP_MOD = 85,
  OP_NEG = 86,
  OP_TSHL = 94,
  OP_TSHR = 95,
  OP_EQ = 162,
  OP_NEQ = 163,
  OP_GT = 164,
  OP_LT = 165,
  OP_NOT = 166,
  OP_AND = 167,
  OP_OR = 172,
  OP_GTE = 173,
  OP_LTE = 174,
  OP_JMP = 243,
  OP_JMPIF = 244,
  OP_JMPIFN = 245,
  OP_CALL = 247,
  OP_RET = 248,
  OP_STR_NEW = 338,
  OP_ARRAY = 405,
  OP_LEN = 406,
  OP_INDEX = 407,
  OP_APPEND = 408,
  OP_HASH_GET = 414,
  OP_HASH_SET = 413,
  OP_TRY_V2 = 558,
  OP_CATCH = 559,
  OP_MACRO = 727,
};

}  // namespace nurokc
