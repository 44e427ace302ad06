#pragma once
#include <cstdint>

// The lexer cuts the prepared source into the token array that every parser reads, and owns
// the parsers' cursor and their required-token check.
namespace nurokc {

// Token kinds; the numbers are shared by all parsers.
enum TokenKind : int32_t {
  TK_END = 0,
  TK_NUMBER = 1,
  TK_STRING = 2,
  TK_IDENT = 3,
  TK_VAR = 4,           // 변수
  TK_FUNC = 5,          // 함수
  TK_IF = 6,            // 만약
  TK_ELSE = 7,          // 아니면
  TK_ELIF = 8,          // 혹시
  TK_IF_UNKNOWN = 9,    // 모르면
  TK_WHILE = 10,        // 동안
  TK_RETURN = 11,       // 반환
  TK_IMPORT = 12,       // 가져오기
  TK_BREAK = 13,        // 반복끝, 탈출, 멈춰
  TK_CONTINUE = 14,     // 계속
  TK_FOREACH = 15,      // 반복
  TK_MATCH = 16,        // 선택
  TK_STRUCT = 17,       // 구조체
  TK_METHOD = 18,       // 메서드
  TK_FOR = 19,          // 반복문
  TK_TRY = 20,          // 시도
  TK_CATCH = 21,        // 오류
  TK_CIRCUIT = 22,      // 회로
  TK_END_CIRCUIT = 23,  // 끝회로
  TK_PORT_IN = 24,      // never produced
  TK_PORT_OUT = 25,     // never produced
  TK_PORT_INOUT = 26,   // 입출력
  TK_SIGNAL = 27,       // 신호
  TK_REGISTER = 28,     // 레지스터
  TK_AT_RISING = 29,    // @상승
  TK_AT_FALLING = 30,   // @하강
  TK_AT_COMB = 31,      // @조합
  TK_ASSIGN_KW = 32,    // 대입
  TK_INSTANCE = 33,     // 인스턴스
  TK_END_MATCH = 34,    // 끝선택
  TK_PLUS = 35,
  TK_MINUS = 36,
  TK_STAR = 37,
  TK_SLASH = 38,
  TK_PERCENT = 39,
  TK_EQEQ = 40,
  TK_NEQ = 41,
  TK_GT = 42,
  TK_LT = 43,
  TK_GTE = 44,
  TK_LTE = 45,
  TK_AND = 46,  // && or 그리고
  TK_OR = 47,   // || or 또는
  TK_BANG = 48,
  TK_ASSIGN = 49,
  TK_LPAREN = 50,
  TK_RPAREN = 51,
  TK_LBRACE = 52,
  TK_RBRACE = 53,
  TK_LBRACKET = 54,
  TK_RBRACKET = 55,
  TK_COMMA = 56,
  TK_DOT = 57,
  TK_UNUSED = 58,  // never produced
  TK_ARROW = 59,   // →
};

constexpr int SOURCE_NAME_SIZE = 64;

struct Token {
  int32_t kind;
  char* text;    // lexeme, decoded string content, word or operator; "" for the end token
  int64_t ival;  // integer value of a number; byte length of a string
  double fval;   // value of a number as a float
  int32_t is_float;
  int32_t line;                   // line of the token's first byte, from 1
  char source[SOURCE_NAME_SIZE];  // source unit, from the ;@source: markers
};

// Real tokens fit below this index; the end token takes the slot after the last one.
constexpr int32_t TOKEN_MAX = 524288;

extern Token* tokens;
extern int32_t token_count;
extern int32_t pos;
extern char current_source[SOURCE_NAME_SIZE];

// Lexes src[0, src_len) into tokens, ends them with the end token and reports the count.
void tokenize_source();
// A new NUL-terminated copy of n bytes at s; stops the compiler when memory runs out.
char* tok_strndup(const char* s, int32_t n);

// Moves past the current token when it has the kind; otherwise the expected message and a
// fatal stop.
void expect(int32_t kind, const char* what);
// The expected message for the current token, then a fatal stop.
[[noreturn]] void expected_stop(const char* what);

inline Token& cur() { return tokens[pos]; }
// The current token's line, for diagnostics of the tables (0 before lexing).
inline int32_t current_line() { return tokens ? tokens[pos].line : 0; }
// The token k places after the current one, or the end token past the end.
inline Token& peek(int32_t k) { return tokens[pos + k < token_count ? pos + k : token_count]; }
// Moves to the next token; the end token is never passed.
inline void advance() {
  if (pos < token_count) ++pos;
}

}  // namespace nurokc
