#include "compiler/builtins.h"

#include <cstring>

#include "compiler/code_buf.h"
#include "compiler/funcs.h"

namespace nurokc {

const BuiltinEntry builtins[] = {
    {"메모리읽기", 8, 1},
    {"출력값", 324, 1},
    {"출력", 324, 1},
    {"던져", 560, 1},
    {nullptr, 0, 0},
};

int builtin_lookup(const char* name) {
  for (int i = 0; builtins[i].name; ++i) {
    if (strcmp(builtins[i].name, name) == 0) return i;
  }
  return -1;
}

// No special word is defined yet, so every call goes through the table or the functions.
bool parse_special_call(const char* name) { return false; }

void emit_builtin_call(int row, int32_t argc, int32_t line) {
  const BuiltinEntry& b = builtins[row];
  if (call_site_arity_on() && argc != b.arity) warn_arity(b.name, b.arity, argc, line);
  buf_emit_op(b.opcode);
}

}  // namespace nurokc
