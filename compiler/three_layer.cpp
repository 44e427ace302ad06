#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/builtins.h"
#include "compiler/driver.h"
#include "compiler/lexer.h"
#include "compiler/stages.h"

// The three-layer document: every line of the compiled text, and under each line of code its
// built-in words with their opcode numbers and its string literals.
namespace nurokc {

namespace {

// Blank lines, ";" comments and "//" comments carry no code.
bool is_code_line(const char* line, size_t len) {
  size_t i = 0;
  while (i < len && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == len || line[i] == ';') return false;
  return !(i + 1 < len && line[i] == '/' && line[i + 1] == '/');
}

void write_line_tokens(FILE* f, int32_t line) {
  for (int32_t i = 0; i < token_count; ++i) {
    const Token& t = tokens[i];
    if (t.line != line) continue;
    int row = builtin_lookup(t.text);
    if (row >= 0) {
      fprintf(f, "○ @%s\n▽ %d\n", t.text, builtins[row].opcode);
    } else if (t.kind == TK_STRING) {
      fprintf(f, "○ @%s\n", t.text);
    }
  }
  fputs("● ────\n", f);
}

}  // namespace

// The path is built whole, however long the input path is: a cut name would land beside the
// wrong file, or on the input itself.
void write_three_layer(const char* input_path) {
  std::string path = std::string(input_path) + ".3layer";
  FILE* f = fopen(path.c_str(), "w");
  if (!f) {
    fprintf(stderr, "[3layer] 파일 생성 실패 (cannot create file): %s\n", path.c_str());
    return;
  }
  fprintf(f, "# 3레이어 문서: %s\n", input_path);
  fputs("# △(한글/자연어) | ○(의미코드) | ▽(TOAU/기계어) | ●(구분)\n", f);
  fputs("# 생성: nurokc_high --3layer\n", f);
  fputs("# 4상: △=티(T,+1) ○=옴(O,0) ▽=타(A,-1) ●=음(U,구분)\n\n", f);
  int32_t line = 1;
  for (const char* p = src; p < src + src_len; ++line) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', src + src_len - p));
    size_t len = nl ? static_cast<size_t>(nl - p) : static_cast<size_t>(src + src_len - p);
    fprintf(f, "△ %.*s\n", static_cast<int>(len), p);
    if (is_code_line(p, len)) write_line_tokens(f, line);
    p += len + 1;
  }
  fclose(f);
  fprintf(stderr, "[nurokc] 3레이어 문서 생성: %s\n", path.c_str());
}

}  // namespace nurokc
