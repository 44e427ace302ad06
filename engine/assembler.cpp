#include "engine/assembler.h"

#include <cstdio>

// The assembler lands with the number opcodes.
int compile_file(const char* in_path, const char* out_path) {
  fprintf(stderr, "어셈블러: not built yet\n");
  return 0;
}

int asm_lookup(const char* token) { return -1; }
