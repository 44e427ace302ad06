/*
 * Checks how source text becomes the global tokens table: the kind, text, line, number value and
 * source unit of a token. The table-driven tests pass each text through expect_tokens, which runs
 * lex and compares the copied tokens with a list written by hand. Tests of values and source units
 * call lex and then read tokens directly, since the copy leaves those fields out. The table is
 * shared state, so such reads must come before the next call that tokenises.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/driver.h"
#include "compiler/lexer.h"

using namespace nurokc;

namespace {

// One token as the tests state it: kind and text always, the value where it matters.
struct Tok {
  int32_t kind;
  std::string text;
  // The default lets cases that stay on the first line leave the line out.
  int32_t line = 1;
};

// Runs the tokeniser over text and copies the result out of the global table, so the copy outlives
// the next run. The tokeniser reports its token count on standard error, which is captured and
// dropped here to keep the test log readable.
std::vector<Tok> lex(const std::string& text) {
  set_source(text.data(), static_cast<int32_t>(text.size()));
  testing::internal::CaptureStderr();
  tokenize_source();
  testing::internal::GetCapturedStderr();
  std::vector<Tok> out;
  // The bound is inclusive because the closing TK_END token sits at index token_count and is not
  // part of the count.
  for (int32_t i = 0; i <= token_count; ++i) out.push_back({tokens[i].kind, tokens[i].text, tokens[i].line});
  return out;
}

std::string show(const std::vector<Tok>& v) {
  std::string s;
  for (const Tok& t : v) s += std::to_string(t.kind) + ":" + t.text + "@" + std::to_string(t.line) + " ";
  return s;
}

void expect_tokens(const std::string& text, std::vector<Tok> want) {
  want.push_back({TK_END, "", want.empty() ? 1 : want.back().line});
  std::vector<Tok> got = lex(text);
  // A failed ASSERT leaves only this helper, so the calling loop still goes on to the remaining
  // cases.
  ASSERT_EQ(show(got), show(want)) << "source: " << text;
}

// Many cases come in pairs that pin one decision. A minus directly before a digit joins the number
// unless the token before it can end an operand: "x -1" gives three tokens, "x = -1" ends in the
// number -1, and "- 1" stays split by its space. A dot joins a number only between digits and only
// once, so "1.5.2" gives 1.5, a dot and 2. Bytes beyond ASCII continue an identifier, so the arrow
// is a token of its own only when it stands apart, as in "x → y".
TEST(Lexer, TokenKindsAndTexts) {
  struct Case {
    std::string text;
    // A semicolon that is the first thing on a line hides the rest of it, while one after other
    // tokens is merely skipped: "x = 1 ; y" still yields y.
    std::vector<Tok> tokens;
  } cases[] = {
      {"", {}},
      {"x-1", {{TK_IDENT, "x"}, {TK_MINUS, "-"}, {TK_NUMBER, "1"}}},
      {"x -1", {{TK_IDENT, "x"}, {TK_MINUS, "-"}, {TK_NUMBER, "1"}}},
      {"x = -1", {{TK_IDENT, "x"}, {TK_ASSIGN, "="}, {TK_NUMBER, "-1"}}},
      {"(-1)", {{TK_LPAREN, "("}, {TK_NUMBER, "-1"}, {TK_RPAREN, ")"}}},
      {"[-1, -2]",
       {{TK_LBRACKET, "["}, {TK_NUMBER, "-1"}, {TK_COMMA, ","}, {TK_NUMBER, "-2"}, {TK_RBRACKET, "]"}}},
      {"반환 -1", {{TK_RETURN, "반환"}, {TK_NUMBER, "-1"}}},
      {"a*-1", {{TK_IDENT, "a"}, {TK_STAR, "*"}, {TK_NUMBER, "-1"}}},
      {"} -1", {{TK_RBRACE, "}"}, {TK_MINUS, "-"}, {TK_NUMBER, "1"}}},
      {"f(x) -1",
       {{TK_IDENT, "f"},
        {TK_LPAREN, "("},
        {TK_IDENT, "x"},
        {TK_RPAREN, ")"},
        {TK_MINUS, "-"},
        {TK_NUMBER, "1"}}},
      {"- 1", {{TK_MINUS, "-"}, {TK_NUMBER, "1"}}},
      {"-5", {{TK_NUMBER, "-5"}}},
      {"1.", {{TK_NUMBER, "1"}, {TK_DOT, "."}}},
      {"1.5.2", {{TK_NUMBER, "1.5"}, {TK_DOT, "."}, {TK_NUMBER, "2"}}},
      {".5", {{TK_DOT, "."}, {TK_NUMBER, "5"}}},
      {"3abc", {{TK_NUMBER, "3"}, {TK_IDENT, "abc"}}},
      {"변수x", {{TK_IDENT, "변수x"}}},
      {"x→y", {{TK_IDENT, "x→y"}}},
      {"x → y", {{TK_IDENT, "x"}, {TK_ARROW, "→"}, {TK_IDENT, "y"}}},
      {"a//b", {{TK_IDENT, "a"}}},
      {"/*", {{TK_SLASH, "/"}, {TK_STAR, "*"}}},
      {"->", {{TK_MINUS, "-"}, {TK_GT, ">"}}},
      {"=>", {{TK_ASSIGN, "="}, {TK_GT, ">"}}},
      {"== != <= >= < > ! =",
       {{TK_EQEQ, "=="},
        {TK_NEQ, "!="},
        {TK_LTE, "<="},
        {TK_GTE, ">="},
        {TK_LT, "<"},
        {TK_GT, ">"},
        {TK_BANG, "!"},
        {TK_ASSIGN, "="}}},
      {"+%{}", {{TK_PLUS, "+"}, {TK_PERCENT, "%"}, {TK_LBRACE, "{"}, {TK_RBRACE, "}"}}},
      {"x = 1 ; y", {{TK_IDENT, "x"}, {TK_ASSIGN, "="}, {TK_NUMBER, "1"}, {TK_IDENT, "y"}}},
      {"  ; comment\nx", {{TK_IDENT, "x", 2}}},
      {"a:b", {{TK_IDENT, "a"}, {TK_IDENT, "b"}}},
      {"a & b | c # $ ' ? ^ ~ \\ `", {{TK_IDENT, "a"}, {TK_IDENT, "b"}, {TK_IDENT, "c"}}},
      {"@상승x @foo @하강 @조합",
       {{TK_AT_RISING, "@상승"},
        {TK_IDENT, "x"},
        {TK_IDENT, "foo"},
        {TK_AT_FALLING, "@하강"},
        {TK_AT_COMB, "@조합"}}},
      {"그리고 && 또는 ||", {{TK_AND, "그리고"}, {TK_AND, "&&"}, {TK_OR, "또는"}, {TK_OR, "||"}}},
      {"반복끝 탈출 멈춰", {{TK_BREAK, "반복끝"}, {TK_BREAK, "탈출"}, {TK_BREAK, "멈춰"}}},
      {"변수 함수 만약 아니면 혹시 모르면 동안 반환 가져오기 계속 반복 선택",
       {{TK_VAR, "변수"},
        {TK_FUNC, "함수"},
        {TK_IF, "만약"},
        {TK_ELSE, "아니면"},
        {TK_ELIF, "혹시"},
        {TK_IF_UNKNOWN, "모르면"},
        {TK_WHILE, "동안"},
        {TK_RETURN, "반환"},
        {TK_IMPORT, "가져오기"},
        {TK_CONTINUE, "계속"},
        {TK_FOREACH, "반복"},
        {TK_MATCH, "선택"}}},
      {"구조체 메서드 반복문 시도 오류 회로 끝회로 입출력 신호 레지스터 대입 인스턴스 끝선택",
       {{TK_STRUCT, "구조체"},
        {TK_METHOD, "메서드"},
        {TK_FOR, "반복문"},
        {TK_TRY, "시도"},
        {TK_CATCH, "오류"},
        {TK_CIRCUIT, "회로"},
        {TK_END_CIRCUIT, "끝회로"},
        {TK_PORT_INOUT, "입출력"},
        {TK_SIGNAL, "신호"},
        {TK_REGISTER, "레지스터"},
        {TK_ASSIGN_KW, "대입"},
        {TK_INSTANCE, "인스턴스"},
        {TK_END_MATCH, "끝선택"}}},
      // Words the parsers recognise by their text, and case-sensitive ASCII.
      {"입력 출력 참 Var _x9",
       {{TK_IDENT, "입력"}, {TK_IDENT, "출력"}, {TK_IDENT, "참"}, {TK_IDENT, "Var"}, {TK_IDENT, "_x9"}}},
      {"\xEF\xBB\xBFx", {{TK_IDENT, "\xEF\xBB\xBFx"}}},
      {"\xE2\x86x", {{TK_IDENT, "\xE2\x86x"}}},
  };
  for (const Case& c : cases) expect_tokens(c.text, c.tokens);
}

// Escapes are resolved in the token text. A backslash before a letter without a meaning of its own
// is dropped, so \q gives q, and \0 gives the digit 0 rather than a null byte. An unclosed literal
// runs to the end of the text, and a backslash that is the very last byte is kept.
TEST(Lexer, StringLiteralsAndLines) {
  struct Case {
    std::string text;
    std::vector<Tok> tokens;
  } cases[] = {
      {R"("a\qb")", {{TK_STRING, "aqb"}}},
      {R"("a\\b")", {{TK_STRING, "a\\b"}}},
      {R"("say \"hi\"")", {{TK_STRING, "say \"hi\""}}},
      {R"("\n\t\r\$\0")", {{TK_STRING, "\n\t\r$0"}}},
      {"\"open", {{TK_STRING, "open"}}},
      {"\"ends in \\", {{TK_STRING, "ends in \\"}}},
      {"\"\"", {{TK_STRING, ""}}},
      // A raw line feed inside a literal does not count, so later tokens stand a line higher.
      {"\"a\nb\"\nx", {{TK_STRING, "a\nb"}, {TK_IDENT, "x", 2}}},
      {"a\n\nb\r\nc", {{TK_IDENT, "a"}, {TK_IDENT, "b", 3}, {TK_IDENT, "c", 4}}},
      {"x // note\ny", {{TK_IDENT, "x"}, {TK_IDENT, "y", 2}}},
  };
  for (const Case& c : cases) expect_tokens(c.text, c.tokens);
}

// A number token carries both an integer and a floating value. The integer of a fraction is cut
// toward zero, so -2.7 gives -2, and one beyond 64 bits stops at the nearest limit. Without a
// fraction the floating value follows that limited integer: the long row of nines gives about
// 9.2e18, but with ".5" added it keeps its full size of about 1e23.
TEST(Lexer, NumberValues) {
  struct Case {
    std::string text;
    int64_t ival;
    double fval;
    int32_t is_float;
  } cases[] = {
      {"1.5", 1, 1.5, 1},
      {"-2.7", -2, -2.7, 1},
      {"42", 42, 42.0, 0},
      {"-9223372036854775808", INT64_MIN, -9223372036854775808.0, 0},
      {"99999999999999999999999", INT64_MAX, 9223372036854775807.0, 0},
      {"-99999999999999999999999", INT64_MIN, -9223372036854775808.0, 0},
      {"99999999999999999999999.5", INT64_MAX, 99999999999999999999999.5, 1},
  };
  for (const Case& c : cases) {
    // The returned copy is ignored because Tok has no number fields; the checks below read the
    // global table that this call filled.
    lex(c.text);
    ASSERT_EQ(token_count, 1) << c.text;
    EXPECT_EQ(tokens[0].kind, TK_NUMBER) << c.text;
    EXPECT_EQ(tokens[0].ival, c.ival) << c.text;
    EXPECT_DOUBLE_EQ(tokens[0].fval, c.fval) << c.text;
    EXPECT_EQ(tokens[0].is_float, c.is_float) << c.text;
  }
  // For a string token ival holds the length of the text after escapes: a, 0 and b make 3.
  lex("\"a\\0b\"");
  EXPECT_EQ(tokens[0].ival, 3);
}

// A marker that starts a line, even after spaces, names the unit of the tokens that follow until
// the next marker. The same text after other tokens is no marker: its punctuation is skipped, and
// "source" and "other" come out as plain identifiers still belonging to main. The name runs up to
// the line feed, so a carriage return before it stays in the name.
TEST(Lexer, SourceMarkersNameTheUnit) {
  lex("a\n;@source:lib/m.nur\nb\n  ;@source:main\nc x ;@source:other\nd\n;@source:cr\r\ne\n;@source:");
  struct Want {
    const char* text;
    const char* source;
  } want[] = {{"a", "main"},      {"b", "lib/m.nur"}, {"c", "main"}, {"x", "main"},
              {"source", "main"}, {"other", "main"},  {"d", "main"}, {"e", "cr\r"}};
  ASSERT_EQ(token_count, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(tokens[i].text, want[i].text);
    EXPECT_STREQ(tokens[i].source, want[i].source) << want[i].text;
  }
  // The last marker has nothing after its colon, so it leaves an empty name instead of keeping the
  // one before it.
  EXPECT_STREQ(current_source, "");
  std::string long_name(100, 'n');
  lex(";@source:" + long_name + "\nq");
  // A name that is too long is cut to leave room for the terminating null, not rejected.
  EXPECT_EQ(std::string(tokens[0].source), long_name.substr(0, SOURCE_NAME_SIZE - 1));
}

// Calls the tokeniser directly, since lex throws away the message under test. The end token is not
// counted.
TEST(Lexer, ReportsTheTokenCount) {
  set_source("a b c", 5);
  testing::internal::CaptureStderr();
  tokenize_source();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[nurokc] 3 토큰 파싱\n");
}

TEST(Lexer, AnyBytesGiveTokensOrNothing) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The quote byte in the first copy opens a literal that runs until the quote in the second.
  // Without the second copy, every byte after the quote would be seen only inside a literal.
  all += all;
  lex(all);
  for (int32_t i = 0; i < token_count; ++i) EXPECT_NE(tokens[i].kind, TK_END);
  EXPECT_EQ(tokens[token_count].kind, TK_END);
}

}  // namespace
