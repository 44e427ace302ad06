#pragma once

// Assembles mnemonic text at in_path into .toau bytecode at out_path.
// Reports on standard output; the result is not used by the callers.
int compile_file(const char* in_path, const char* out_path);
// Opcode number of a mnemonic, or -1.
int asm_lookup(const char* token);
