#pragma once

// Results of compile_file.
constexpr int ASM_DONE = 0;
constexpr int ASM_NO_INPUT = -1;   // the input could not be read; nothing was written
constexpr int ASM_NO_OUTPUT = -2;  // the output could not be written whole; an old file is kept

// Assembles mnemonic text at in_path into .toau bytecode at out_path and reports on standard
// output. A failed output leaves out_path as it was (a pipe or device keeps what reached it).
int compile_file(const char* in_path, const char* out_path);
// Opcode number of a mnemonic, or -1.
int asm_lookup(const char* token);
