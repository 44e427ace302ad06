#pragma once
#include <cstdint>

// The recursive-descent parser: one function per grammar rule, each emitting its cubes into
// the code buffer as it reads the tokens at pos.
namespace nurokc {

void parse_statement();
void parse_block();

}  // namespace nurokc
