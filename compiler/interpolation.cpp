#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/diag.h"
#include "compiler/driver.h"
#include "compiler/stages.h"

// String interpolation: a text pass that rewrites every string literal holding ${...} into a
// parenthesised chain of plain literals and 문자열변환 calls joined by "+", so that the lexer
// and the parsers need nothing of their own for it. Line feeds are neither added nor removed.
namespace nurokc {

namespace {

constexpr int32_t WORK_SIZE = SRC_MAX + 1;
// Whole items are rewritten while the output stays below this; the rest is copied unchanged.
constexpr int32_t OUTPUT_SOFT_LIMIT = WORK_SIZE - 256;
constexpr int32_t OUTPUT_MAX = SRC_MAX;

const char LITERAL_OPEN[] = "(\"";
const char LITERAL_CLOSE[] = "\")";
const char EXPR_OPEN[] = "\" + 문자열변환(";
const char EXPR_CLOSE[] = ") + \"";

// The input text, the work buffer and a position in each.
struct Rewrite {
  const char* in;
  int32_t len;
  int32_t i;
  char* out;
  int32_t j;

  bool at(int32_t k, char c) const { return k < len && in[k] == c; }
  void put(const char* bytes, int32_t n);
  template <size_t N>
  void put_text(const char (&text)[N]) {
    put(text, N - 1);
  }
  void copy(int32_t n) {
    put(in + i, n);
    i += n;
  }
};

// One rewritten item would carry the text past the size of src; cutting it would compile a
// different program, so the compilation stops instead.
[[noreturn]] void output_overflow() {
  fprintf(stderr, "[nurokc] 문자열 보간 후 소스 크기 초과 (source size exceeded after interpolation)\n");
  fatal_stop();
}

void Rewrite::put(const char* bytes, int32_t n) {
  if (j + n > OUTPUT_MAX) output_overflow();
  memcpy(out + j, bytes, n);
  j += n;
}

// True when a ${ stands in the literal whose opening quote is at r.i; a backslash hides the
// byte after it.
bool has_interpolation(const Rewrite& r) {
  for (int32_t k = r.i + 1; k < r.len; ++k) {
    char c = r.in[k];
    if (c == '\\') {
      ++k;
    } else if (c == '"') {
      return false;
    } else if (c == '$' && r.at(k + 1, '{')) {
      return true;
    }
  }
  return false;
}

// A literal without ${, copied through its closing quote; escape pairs go over whole.
void copy_plain_literal(Rewrite& r) {
  r.copy(1);
  while (r.i < r.len) {
    char c = r.in[r.i];
    if (c == '\\') {
      r.copy(r.i + 1 < r.len ? 2 : 1);
    } else {
      r.copy(1);
      if (c == '"') return;
    }
  }
}

// The expression after ${, copied up to the brace that closes it, which is dropped. Only braces
// are counted: quotes and comments inside the expression are not looked at.
void copy_embedded(Rewrite& r) {
  for (int32_t depth = 1; r.i < r.len;) {
    char c = r.in[r.i];
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) {
      ++r.i;
      return;
    }
    r.copy(1);
  }
}

// interpolated -> '"' { text | "\$" | "${" expression "}" } '"', rewritten to
// ("text" + 문자열변환(expression) + "text"). An unclosed literal or expression is closed at
// the end of the text.
void rewrite_interpolated(Rewrite& r) {
  r.put_text(LITERAL_OPEN);
  ++r.i;
  while (r.i < r.len) {
    char c = r.in[r.i];
    if (c == '\\' && r.at(r.i + 1, '$')) {
      r.put_text("$");
      r.i += 2;
    } else if (c == '\\') {
      r.copy(r.i + 1 < r.len ? 2 : 1);
    } else if (c == '$' && r.at(r.i + 1, '{')) {
      r.i += 2;
      r.put_text(EXPR_OPEN);
      copy_embedded(r);
      r.put_text(EXPR_CLOSE);
    } else if (c == '"') {
      ++r.i;
      break;
    } else {
      r.copy(1);
    }
  }
  r.put_text(LITERAL_CLOSE);
}

void rewrite_literal(Rewrite& r) {
  if (r.i + 1 >= r.len) {
    r.copy(1);
  } else if (has_interpolation(r)) {
    rewrite_interpolated(r);
  } else {
    copy_plain_literal(r);
  }
}

// A comment, or the rest of a line after ";", up to its line feed: no literal in it is rewritten.
void copy_line_rest(Rewrite& r) {
  const char* lf = static_cast<const char*>(memchr(r.in + r.i, '\n', r.len - r.i));
  r.copy(lf ? static_cast<int32_t>(lf - (r.in + r.i)) : r.len - r.i);
}

void rewrite_text(Rewrite& r) {
  while (r.i < r.len && r.j < OUTPUT_SOFT_LIMIT) {
    char c = r.in[r.i];
    if (c == '"') {
      rewrite_literal(r);
    } else if (c == ';' || (c == '/' && r.at(r.i + 1, '/'))) {
      copy_line_rest(r);
    } else {
      r.copy(1);
    }
  }
  int32_t rest = r.len - r.i;
  if (rest > OUTPUT_MAX - r.j) rest = OUTPUT_MAX - r.j;
  r.copy(rest);
}

}  // namespace

void preprocess_interpolation() {
  char* work = static_cast<char*>(malloc(WORK_SIZE));
  if (!work) return;
  Rewrite r{src, src_len, 0, work, 0};
  rewrite_text(r);
  memcpy(src, work, r.j);
  src_len = r.j;
  src[src_len] = 0;
  free(work);
}

}  // namespace nurokc
