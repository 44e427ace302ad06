#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "compiler/driver.h"
#include "compiler/stages.h"

using namespace nurokc;

namespace {

std::string interpolate(const std::string& text) {
  set_source(text.data(), static_cast<int32_t>(text.size()));
  preprocess_interpolation();
  return std::string(src, src_len);
}

TEST(Interpolation, RewritesLiteralsThatHoldExpressions) {
  struct Case {
    const char* text;
    const char* rewritten;
  } cases[] = {
      {R"("a${x}b")", R"(("a" + 문자열변환(x) + "b"))"},
      {R"("합계: ${a + b}점")", R"(("합계: " + 문자열변환(a + b) + "점"))"},
      {R"("${a}${b}")", R"(("" + 문자열변환(a) + "" + 문자열변환(b) + ""))"},
      // Inner braces are copied; only the brace that closes the expression is dropped.
      {R"("${m{1}}")", R"(("" + 문자열변환(m{1}) + ""))"},
      // A backslash hides a ${: inside a rewritten literal only the dollar sign stays.
      {R"("a \${x} ${y}")", R"(("a ${x} " + 문자열변환(y) + ""))"},
      {R"("\${x}")", R"("\${x}")"},
      // Quotes in an expression are not tracked: the brace in the nested literal closes it.
      {R"("${f("}")}")", R"(("" + 문자열변환(f(") + ""))}")"},
      {R"("\"${x}\"")", R"(("\"" + 문자열변환(x) + "\""))"},
      {R"("a\"b" ${x}")", R"("a\"b" ${x}")"},
      {"\"a\nb${x\n}c\"", "(\"a\nb\" + 문자열변환(x\n) + \"c\")"},
      // After a ";" anywhere on a line, or in a comment, nothing is rewritten.
      {R"(출력("a"); 출력("${x}"))", R"(출력("a"); 출력("${x}"))"},
      {"출력(\"a\")\n출력(\"${x}\")", "출력(\"a\")\n출력((\"\" + 문자열변환(x) + \"\"))"},
      {"// \"${x}\"\n\"${y}\"", "// \"${x}\"\n(\"\" + 문자열변환(y) + \"\")"},
      {";@source:a.nur\n\"${y}\"", ";@source:a.nur\n(\"\" + 문자열변환(y) + \"\")"},
      {R"("// ${x}")", R"(("// " + 문자열변환(x) + ""))"},
      {"${x} $ {y}", "${x} $ {y}"},
      // Unclosed literals and expressions are closed at the end of the text.
      {R"("a${x)", R"(("a" + 문자열변환(x) + ""))"},
      {R"("a${x})", R"(("a" + 문자열변환(x) + ""))"},
      {R"("${x}\)", R"(("" + 문자열변환(x) + "\"))"},
      {R"("a)", R"("a)"},
      {"\"", "\""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string got = interpolate(c.text);
    EXPECT_EQ(got, c.rewritten) << c.text;
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), std::count(c.text, c.text + strlen(c.text), '\n'))
        << c.text;
  }
}

// Once the output holds the limit, later literals are copied unchanged, and a text that grew is
// cut at the source buffer's end.
TEST(Interpolation, OutputLimits) {
  std::string filler(8388352, 'a');
  EXPECT_EQ(interpolate(filler + R"("${x}")"), filler + R"("${x}")");

  std::string grown = R"("${x}")" + std::string(SRC_MAX - 6, 'b');
  std::string got = interpolate(grown);
  std::string head = R"(("" + 문자열변환(x) + ""))";
  ASSERT_EQ(got.size(), static_cast<size_t>(SRC_MAX));
  EXPECT_EQ(got.substr(0, head.size()), head);
  EXPECT_EQ(got.find_first_not_of('b', head.size()), std::string::npos);
}

TEST(InterpolationDeathTest, ALiteralThatWouldPassTheBufferStops) {
  std::string text(8388300, 'a');
  text += '"';
  for (int i = 0; i < 20; ++i) text += "${x}";
  text += '"';
  EXPECT_EXIT(interpolate(text), testing::ExitedWithCode(1),
              "문자열 보간 후 소스 크기 초과 \\(source size exceeded after interpolation\\)");
}

}  // namespace
