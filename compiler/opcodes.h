#pragma once
#include <cstdint>

#include "core/opcodes.h"

// The compiler names the machine's opcodes through core's Op. A word table's number is an
// opcode, or one of the few numbers past the machine's last, which it runs as nothing.
namespace nurokc {

struct WordOp {
  int32_t number;
  constexpr WordOp(Op op) : number(op_num(op)) {}
  // The k-th number past the last opcode (k from 1).
  static constexpr WordOp past(int32_t k) { return WordOp(OPCODE_MAX + k); }
  constexpr operator int32_t() const { return number; }

 private:
  constexpr explicit WordOp(int32_t n) : number(n) {}
};

}  // namespace nurokc
