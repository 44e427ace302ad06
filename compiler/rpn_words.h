#pragma once
#include <cstdint>

#include "core/opcodes.h"

// The stack dialect's own words for opcodes: the RPN text writes them, and the standard RPN
// program reads them back. They win over the builtins table's names.
namespace nurokc {

struct RpnWord {
  Op op;
  const char* word;
};

extern const RpnWord rpn_words[];
extern const int32_t rpn_word_count;

}  // namespace nurokc
