#pragma once
#include <cstdint>

#include "compiler/opcodes.h"

// Built-in words: called names that compile to opcodes instead of function calls. The special
// words have their own argument shapes and cube sequences; the words of the builtins table pass
// their arguments to one opcode; the two escapes name an opcode by number (__내장__) or by a word
// of the __sys__ table (__sys__).
namespace nurokc {

// Rows name their opcode through Op (WordOp::past for the numbers past the machine's last);
// {} is the row that ends a table.
struct BuiltinEntry {
  const char* name = nullptr;
  int32_t opcode = 0;
  int32_t arity = 0;  // argument count the call-site check expects
  constexpr BuiltinEntry() = default;
  constexpr BuiltinEntry(const char* word, WordOp op, int32_t args) : name(word), opcode(op), arity(args) {}
};

// A row of the __sys__ table.
struct SysCallEntry {
  const char* name = nullptr;
  int32_t opcode = 0;
  int32_t subcode = 0;  // -1 for none; otherwise pushed before the arguments
  constexpr SysCallEntry() = default;
  constexpr SysCallEntry(const char* word, Op op, int32_t sub)
      : name(word), opcode(op_num(op)), subcode(sub) {}
};

// Rows in table order, each table ended by a row whose name is null.
extern const BuiltinEntry builtins[];
extern const SysCallEntry sys_calls[];

// A special word as the reference listing shows it: args is its fixed argument count, or -1
// when its shape is its own; opcode is the opcode its code ends with, or -1 when none is fixed.
struct SpecialWordInfo {
  const char* name;
  int32_t args;
  int32_t opcode;
};
// The special words in lookup order (fixed-shape words first); name is null past the last.
SpecialWordInfo special_word_info(int i);

// Index of the first builtins row of the word, or -1.
int builtin_lookup(const char* name);
// Index of the first builtins row, in table order, bound to opcode, or -1.
int builtin_for_opcode(int32_t opcode);
// Index of the first __sys__ row of the word, or -1.
int sys_call_lookup(const char* name);

// Compiles a call of a special word, with pos after its "(", through its ")"; returns false,
// consuming nothing, when the name is no special word.
bool parse_special_call(const char* name);
// The table-driven call of row after its arguments: the arity check, then the row's opcode.
void emit_builtin_call(int row, int32_t argc, int32_t line);

// Drops the values of the expression statement whose code begins at start: one value, unless
// the expression ends with a built-in call that leaves more (several results, or arguments its
// opcode does not take).
void emit_statement_drop(int32_t start);

}  // namespace nurokc
