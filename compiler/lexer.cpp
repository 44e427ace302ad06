#include "compiler/lexer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/diag.h"
#include "compiler/driver.h"

namespace nurokc {

Token* tokens = nullptr;
int32_t token_count = 0;
int32_t pos = 0;
char current_source[SOURCE_NAME_SIZE] = "main";

namespace {

// Scratch buffer of the string literal being decoded; reused for every literal.
char* slit_buf = nullptr;
int32_t slit_cap = 0;
// The end token's text, shared.
char empty_text[1] = "";

struct Keyword {
  const char* word;
  int32_t kind;
};

const Keyword keywords[] = {
    {"변수", TK_VAR},           {"함수", TK_FUNC},         {"만약", TK_IF},
    {"아니면", TK_ELSE},        {"혹시", TK_ELIF},         {"모르면", TK_IF_UNKNOWN},
    {"동안", TK_WHILE},         {"반환", TK_RETURN},       {"가져오기", TK_IMPORT},
    {"반복끝", TK_BREAK},       {"탈출", TK_BREAK},        {"멈춰", TK_BREAK},
    {"계속", TK_CONTINUE},      {"반복", TK_FOREACH},      {"선택", TK_MATCH},
    {"구조체", TK_STRUCT},      {"메서드", TK_METHOD},     {"반복문", TK_FOR},
    {"시도", TK_TRY},           {"오류", TK_CATCH},        {"회로", TK_CIRCUIT},
    {"끝회로", TK_END_CIRCUIT}, {"입출력", TK_PORT_INOUT}, {"신호", TK_SIGNAL},
    {"레지스터", TK_REGISTER},  {"대입", TK_ASSIGN_KW},    {"인스턴스", TK_INSTANCE},
    {"끝선택", TK_END_MATCH},   {"그리고", TK_AND},        {"또는", TK_OR},
};

// Edge words of circuit blocks: the at sign and two Hangul syllables, seven bytes.
struct AtWord {
  const char* text;
  int32_t kind;
};
const AtWord at_words[] = {{"@상승", TK_AT_RISING}, {"@하강", TK_AT_FALLING}, {"@조합", TK_AT_COMB}};
constexpr int32_t AT_WORD_BYTES = 7;

const char SOURCE_MARKER[] = ";@source:";
constexpr int32_t SOURCE_MARKER_BYTES = 9;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_word_start(unsigned char c) {
  return c >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_word_byte(unsigned char c) { return is_word_start(c) || is_digit(c); }

int32_t keyword_kind(const char* word, int32_t n) {
  for (const Keyword& k : keywords) {
    if (strlen(k.word) == static_cast<size_t>(n) && memcmp(k.word, word, n) == 0) return k.kind;
  }
  return TK_IDENT;
}

// A "-" before a digit belongs to the number after these kinds (and at the very start): after
// an operator, "(", "[", "," or 반환 it cannot be a binary minus.
bool minus_starts_number() {
  if (token_count == 0) return true;
  int32_t prev = tokens[token_count - 1].kind;
  return prev == TK_RETURN || (prev >= TK_PLUS && prev <= TK_LPAREN) || prev == TK_LBRACKET ||
         prev == TK_COMMA;
}

void slit_push(char c, int32_t& n) {
  if (n == slit_cap) {
    int32_t cap = slit_cap == 0 ? 256 : slit_cap * 2;
    char* grown = static_cast<char*>(realloc(slit_buf, cap));
    if (!grown) out_of_memory();
    slit_buf = grown;
    slit_cap = cap;
  }
  slit_buf[n++] = c;
}

// Saturating decimal value of the digits s[0, n), with an optional leading minus sign.
int64_t parse_integer(const char* s, int32_t n) {
  bool neg = n > 0 && s[0] == '-';
  uint64_t limit = neg ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
  uint64_t v = 0;
  for (int32_t i = neg ? 1 : 0; i < n; ++i) {
    unsigned d = static_cast<unsigned char>(s[i]) - '0';
    if (v > (limit - d) / 10) {
      v = limit;
      break;
    }
    v = v * 10 + d;
  }
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

int64_t saturating_trunc(double d) {
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// Number literal at src[i]: [-] digits [. digits]. Returns the index after it.
int32_t lex_number(Token& t, int32_t i) {
  int32_t start = i;
  if (src[i] == '-') ++i;
  while (i < src_len && is_digit(src[i])) ++i;
  bool frac = i + 1 < src_len && src[i] == '.' && is_digit(src[i + 1]);
  if (frac) {
    i += 1;
    while (i < src_len && is_digit(src[i])) ++i;
  }
  t.kind = TK_NUMBER;
  t.text = tok_strndup(src + start, i - start);
  if (frac) {
    t.fval = strtod(t.text, nullptr);
    t.ival = saturating_trunc(t.fval);
    t.is_float = 1;
  } else {
    t.ival = parse_integer(t.text, i - start);
    t.fval = static_cast<double>(t.ival);
  }
  return i;
}

char escape_byte(char c) {
  switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    default:
      return c;
  }
}

// String literal whose opening quote is at src[i]. Returns the index after the closing quote,
// or the end of the text when there is none.
int32_t lex_string(Token& t, int32_t i) {
  int32_t n = 0;
  ++i;
  while (i < src_len && src[i] != '"') {
    char c = src[i++];
    if (c == '\\' && i < src_len) c = escape_byte(src[i++]);
    slit_push(c, n);
  }
  if (i < src_len) ++i;
  t.kind = TK_STRING;
  t.text = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (!t.text) out_of_memory();
  if (n > 0) memcpy(t.text, slit_buf, n);
  t.text[n] = 0;
  t.ival = n;
  return i;
}

int32_t lex_word(Token& t, int32_t i) {
  int32_t start = i;
  while (i < src_len && is_word_byte(src[i])) ++i;
  t.text = tok_strndup(src + start, i - start);
  t.kind = keyword_kind(t.text, i - start);
  return i;
}

// An at-sign edge word at src[i], or 0 bytes when the at sign starts none.
int32_t lex_at_word(Token& t, int32_t i) {
  if (src_len - i < AT_WORD_BYTES) return 0;
  for (const AtWord& w : at_words) {
    if (memcmp(src + i, w.text, AT_WORD_BYTES) == 0) {
      t.kind = w.kind;
      t.text = tok_strndup(src + i, AT_WORD_BYTES);
      return AT_WORD_BYTES;
    }
  }
  return 0;
}

// Operators; two-byte forms are listed before their one-byte prefixes.
struct OpToken {
  const char* text;
  int32_t kind;
};
const OpToken op_tokens[] = {
    {"==", TK_EQEQ},
    {"!=", TK_NEQ},
    {"<=", TK_LTE},
    {">=", TK_GTE},
    {"&&", TK_AND},
    {"||", TK_OR},
    {"\xE2\x86\x92", TK_ARROW},
    {"=", TK_ASSIGN},
    {"!", TK_BANG},
    {"<", TK_LT},
    {">", TK_GT},
    {"+", TK_PLUS},
    {"-", TK_MINUS},
    {"*", TK_STAR},
    {"/", TK_SLASH},
    {"%", TK_PERCENT},
    {"(", TK_LPAREN},
    {")", TK_RPAREN},
    {"{", TK_LBRACE},
    {"}", TK_RBRACE},
    {"[", TK_LBRACKET},
    {"]", TK_RBRACKET},
    {",", TK_COMMA},
    {".", TK_DOT},
};

// Operator at src[i]: its length, or 0 when none starts there.
int32_t lex_operator(Token& t, int32_t i) {
  for (const OpToken& op : op_tokens) {
    int32_t n = static_cast<int32_t>(strlen(op.text));
    if (src_len - i >= n && memcmp(src + i, op.text, n) == 0) {
      t.kind = op.kind;
      t.text = tok_strndup(op.text, n);
      return n;
    }
  }
  return 0;
}

// The token that starts at src[i], written into t. Returns the index after it; a byte that
// starts no token gives i + 1 and leaves t.kind at -1.
int32_t lex_token(Token& t, int32_t i) {
  unsigned char c = src[i];
  if (is_digit(c) || (c == '-' && i + 1 < src_len && is_digit(src[i + 1]) && minus_starts_number()))
    return lex_number(t, i);
  if (c == '"') return lex_string(t, i);
  if (c == '@') {
    int32_t n = lex_at_word(t, i);
    return i + (n > 0 ? n : 1);
  }
  int32_t n = lex_operator(t, i);
  if (n > 0) return i + n;
  if (is_word_start(c)) return lex_word(t, i);
  return i + 1;
}

bool at_line_start(int32_t i) {
  while (i > 0) {
    char b = src[i - 1];
    if (b == '\n') return true;
    if (b != ' ' && b != '\t' && b != '\r') return false;
    --i;
  }
  return true;
}

int32_t skip_to_line_end(int32_t i) {
  const void* nl = memchr(src + i, '\n', src_len - i);
  return nl ? static_cast<int32_t>(static_cast<const char*>(nl) - src) : src_len;
}

// A comment line opened by ";" at src[i]; a ;@source: marker also names the following tokens'
// source unit. Returns the index of the line's end.
int32_t lex_comment_line(int32_t i) {
  int32_t end = skip_to_line_end(i);
  if (end - i >= SOURCE_MARKER_BYTES && memcmp(src + i, SOURCE_MARKER, SOURCE_MARKER_BYTES) == 0) {
    int32_t n = end - i - SOURCE_MARKER_BYTES;
    if (n > SOURCE_NAME_SIZE - 1) n = SOURCE_NAME_SIZE - 1;
    memcpy(current_source, src + i + SOURCE_MARKER_BYTES, n);
    current_source[n] = 0;
  }
  return end;
}

// The slot at token_count always exists: it is the end token's when no more tokens come.
Token& new_token_slot(int32_t line) {
  Token& t = tokens[token_count];
  t.kind = -1;
  t.text = empty_text;
  t.ival = 0;
  t.fval = 0;
  t.is_float = 0;
  t.line = line;
  memcpy(t.source, current_source, SOURCE_NAME_SIZE);
  return t;
}

// Keeps the token just lexed; the last slot of the table is reserved for the end token.
void commit_token(const Token& t) {
  if (token_count >= TOKEN_MAX - 1) {
    fprintf(stderr, "줄(line) %d: 토큰이 너무 많음 (too many tokens): 최대 %d\n", t.line, TOKEN_MAX - 1);
    fatal_stop();
  }
  ++token_count;
}

}  // namespace

char* tok_strndup(const char* s, int32_t n) {
  if (n < 0) n = 0;
  char* p = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (!p) out_of_memory();
  if (n > 0) memcpy(p, s, n);
  p[n] = 0;
  return p;
}

void tokenize_source() {
  if (!tokens) tokens = table_alloc<Token>(TOKEN_MAX);
  token_count = 0;
  strcpy(current_source, "main");
  int32_t line = 1;
  int32_t i = 0;
  while (i < src_len) {
    unsigned char c = src[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '\n') {
      ++line;
      ++i;
    } else if (c == '/' && i + 1 < src_len && src[i + 1] == '/') {
      i = skip_to_line_end(i);
    } else if (c == ';') {
      i = at_line_start(i) ? lex_comment_line(i) : i + 1;
    } else {
      Token& t = new_token_slot(line);
      i = lex_token(t, i);
      if (t.kind >= 0) commit_token(t);
    }
  }
  Token& end = tokens[token_count];
  end.kind = TK_END;
  end.text = empty_text;
  end.ival = 0;
  end.fval = 0;
  end.is_float = 0;
  end.line = line;
  memcpy(end.source, current_source, SOURCE_NAME_SIZE);
  fprintf(stderr, "[nurokc] %d 토큰 파싱\n", token_count);
}

void expected_stop(const char* what) {
  fprintf(stderr, "줄(line) %d: %s 기대(expected), '%s' 발견(found)\n", cur().line, what, cur().text);
  fatal_stop();
}

void expect(int32_t kind, const char* what) {
  if (cur().kind != kind) expected_stop(what);
  advance();
}

}  // namespace nurokc
