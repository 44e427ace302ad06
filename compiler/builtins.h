#pragma once
#include <cstdint>

// Built-in words: called names that compile to opcodes instead of function calls.
namespace nurokc {

struct BuiltinEntry {
  const char* name;
  int32_t opcode;
  int32_t arity;  // argument count the call-site check expects
};

// Rows in table order, ended by a row whose name is null.
extern const BuiltinEntry builtins[];

// Index of the first row of the word, or -1.
int builtin_lookup(const char* name);
// Compiles a call of a special word, with pos after its "(", through its ")"; returns false,
// consuming nothing, when the name is no special word.
bool parse_special_call(const char* name);
// The table-driven call of row after its arguments: the arity check, then the row's opcode.
void emit_builtin_call(int row, int32_t argc, int32_t line);

}  // namespace nurokc
