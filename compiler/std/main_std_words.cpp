// Writes the word table of the standard RPN program as a function of the high-level language:
// the stack dialect's own words first, then every name of the builtins table, each name bound
// to the first opcode it has.
#include <cstdio>
#include <set>
#include <string>

#include "compiler/builtins.h"
#include "compiler/rpn_words.h"

namespace {

std::set<std::string> seen;

// A name as a string literal of the language: quotes and backslashes escaped, and a dollar
// sign kept from starting an interpolation.
void put_entry(const char* name, int32_t op) {
  if (!seen.insert(name).second) return;
  printf("  m = 맵넣어(m, \"");
  for (const char* p = name; *p; ++p) {
    if (*p == '"' || *p == '\\' || *p == '$') putchar('\\');
    putchar(*p);
  }
  printf("\", %d)\n", op);
}

}  // namespace

int main() {
  printf("// The words the standard RPN program knows, with their opcode numbers (generated).\n");
  printf("함수 단어표() {\n  변수 m = 맵생성()\n");
  for (int32_t i = 0; i < nurokc::rpn_word_count; ++i)
    put_entry(nurokc::rpn_words[i].word, op_num(nurokc::rpn_words[i].op));
  put_entry("보여줘", op_num(Op::PRINT));
  for (int i = 0; nurokc::builtins[i].name; ++i)
    put_entry(nurokc::builtins[i].name, nurokc::builtins[i].opcode);
  printf("  반환 m\n}\n");
  return 0;
}
