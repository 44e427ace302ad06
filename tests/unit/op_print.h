#pragma once
// Test messages name an opcode as the trace does, with its number.
#include <ostream>

#include "core/opcode_names.h"
#include "core/opcodes.h"

inline std::ostream& operator<<(std::ostream& o, Op op) {
  return o << opcode_name(op_num(op)) << " (" << op_num(op) << ")";
}
