#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "core/opcode_names.h"

namespace {

bool unnamed(const char* s) { return std::strcmp(s, "???") == 0; }

// Opcodes that carry a Korean name but no English one.
const std::set<int>& korean_only() {
  static const std::set<int> s = {
      736, 737, 738, 739, 788, 806,                 // string marks, division, text, download
      895, 896, 897, 898, 899, 904, 925,            // packed tableau in memory
      905, 906, 907, 908, 910, 911, 912, 913, 924,  // state vector
      909, 928, 929, 930, 931,                      // frame sampling, qutrit tableau
      914, 915, 916, 917, 926, 927, 932, 933, 934,  // native tableau
      918, 919, 920, 921, 922, 923,                 // matrix-product state
      935, 936, 937, 938, 939, 940, 941, 942, 943,  // extended tableau, export, polynomial
  };
  return s;
}

// These lie inside the named range yet have no name in either language, so their table entries
// hold the placeholder.
const std::set<int>& nameless() {
  static const std::set<int> s = {729, 809, 816, 817, 818, 819, 846, 847, 848, 849};
  return s;
}

}  // namespace

TEST(OpcodeNames, OutOfRangeAndUnnamedAreQuestionMarks) {
  // 950 is the first number past the table, and a negative one must not be used as an index into
  // it. 729, 809, 816 and 849 are in range but unnamed.
  for (int n : {950, 951, 961, 5000, INT_MAX, -1, -5, INT_MIN, 729, 809, 816, 849}) {
    EXPECT_STREQ(opcode_name(n), "???") << n;
    EXPECT_STREQ(opcode_name_kr(n), "???") << n;
  }
}

TEST(OpcodeNames, SpotChecksAcrossFamilies) {
  struct Case {
    int n;
    const char* en;
    const char* kr;
  } cases[] = {
      {0, "NOP", "끝"},
      {1, "HALT", "멈춤"},
      {4, "DUP", "복사"},
      {7, "STORE", "저장"},
      {8, "LOAD", "불러"},
      {81, "ADD", "더해"},
      {94, "TSHL", "왼시프트"},
      {116, "ISNAN", "NaN검사"},
      {184, "PWM", "PWM"},
      {243, "JMP", "점프"},
      {259, "CP", "복사"},
      {291, "SHA256", "SHA256"},
      {324, "PRINT", "출력"},
      {594, "BREAKPOINT", "중단점"},
      {696, "CELL_NEW", "셀생성"},
      {727, "MACRO", "매크로"},
      {728, "ANNOTATION", "주석"},
      {730, "MEM_MARK", "메모리마크"},
      {733, "PAULI", "파울리"},
      {736, "???", "문자열마크"},
      {739, "???", "정수루트"},
      {740, "VID_FRAME", "영상프레임"},
      {752, "TRUNC_MOD", "절단나머지"},
      {763, "PROC_KILL", "프로세스종료"},
      {765, "PROC_EXIT", "프로세스종료(exit)"},
      {788, "???", "텍스트AA"},
      {806, "???", "TLS본문저장"},
      {808, "PTY_OPEN_ARR", "PTY열어배열"},
      {810, "EVT_POLL", "이벤트확인"},
      {815, "EVT_DATA", "이벤트데이터"},
      {845, "VEC729_CONV", "벡터729합성곱"},
      {850, "BUF_SETBYTE", "버퍼바이트"},
      {890, "QROWSUM_G", "양자행합G"},
      {894, "QCOLSCAN", "양자열스캔"},
      {895, "???", "양자팩게이트"},
      {903, "FB_PRESENT", "화면제출"},
      {905, "???", "상벡초기화"},
      {909, "???", "양자프레임샘플"},
      {943, "???", "다항곱음순환"},
      {944, "COEF_FIELD", "계수필드"},
      {945, "POLY_MUL_NTT", "다항곱NTT"},
      {949, "STR_FIND_FROM", "문자열찾기뒤"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(opcode_name(c.n), c.en) << c.n;
    EXPECT_STREQ(opcode_name_kr(c.n), c.kr) << c.n;
  }
}

TEST(OpcodeNames, WhichNumbersLackNames) {
  std::set<int> kr_only, neither;
  for (int n = 0; n <= OPCODE_NAMED_MAX; ++n) {
    bool no_en = unnamed(opcode_name(n)), no_kr = unnamed(opcode_name_kr(n));
    // A Korean name may stand alone but an English one may not, so the two sets below cover every
    // allowed gap.
    EXPECT_FALSE(no_kr && !no_en) << n << " has an English name only";
    if (no_en && no_kr) neither.insert(n);
    if (no_en && !no_kr) kr_only.insert(n);
  }
  EXPECT_EQ(neither, nameless());
  EXPECT_EQ(neither.size(), 10u);
  EXPECT_EQ(kr_only, korean_only());
}

TEST(OpcodeNames, EnglishNamesAreUpperCaseIdentifiers) {
  // Catches a Korean name or a shifted row landing in the English half.
  for (int n = 0; n <= OPCODE_NAMED_MAX; ++n) {
    const char* s = opcode_name(n);
    if (unnamed(s)) continue;
    // The bytes of a Hangul character in UTF-8 fall outside A to Z whether char is signed or not,
    // so such a name fails here at once.
    ASSERT_TRUE(*s >= 'A' && *s <= 'Z') << n << " " << s;
    for (const char* p = s; *p; ++p)
      EXPECT_TRUE((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_') << n << " " << s;
  }
}

TEST(OpcodeNames, TableLayout) {
  // 65 entries come before the names and each language has 950, for numbers 0 to 949: 65 + 950 +
  // 950 = 1965. That puts the English half at 65 and the Korean half at 1015.
  EXPECT_EQ(REPL_KW_COUNT, 1965);
  for (int i = 0; i < REPL_KW_COUNT; ++i) {
    ASSERT_NE(repl_kw[i], nullptr) << i;
    EXPECT_NE(repl_kw[i][0], '\0') << i;
  }
  EXPECT_STREQ(repl_kw[0], "변수");
  EXPECT_STREQ(repl_kw[9], "출력값");
  EXPECT_STREQ(repl_kw[49], "SHA256");
  EXPECT_STREQ(repl_kw[63], "치환");
  EXPECT_STREQ(repl_kw[64], "???");
  EXPECT_STREQ(repl_kw[REPL_KW_EN_BASE], "NOP");
  EXPECT_STREQ(repl_kw[REPL_KW_KR_BASE - 1], "STR_FIND_FROM");
  EXPECT_STREQ(repl_kw[REPL_KW_KR_BASE], "끝");
  EXPECT_STREQ(repl_kw[REPL_KW_COUNT - 1], "문자열찾기뒤");
  for (int n = 0; n <= OPCODE_NAMED_MAX; ++n) {
    // This compares pointers, not text: the lookup must return the table's own entry, so an equal
    // string stored elsewhere could fail.
    EXPECT_EQ(repl_kw[REPL_KW_EN_BASE + n], opcode_name(n)) << n;
    EXPECT_EQ(repl_kw[REPL_KW_KR_BASE + n], opcode_name_kr(n)) << n;
  }
}

TEST(OpcodeNames, CompletionWordsAreDistinctAndHoldFiveTcpWords) {
  std::set<std::string> words;
  int tcp = 0;
  for (int i = 0; i < REPL_KW_WORDS; ++i) {
    EXPECT_TRUE(words.insert(repl_kw[i]).second) << "duplicate " << repl_kw[i];
    if (std::strncmp(repl_kw[i], "TCP", 3) == 0) ++tcp;
  }
  EXPECT_EQ(tcp, 5);
}

TEST(OpcodeByName, Table) {
  struct Case {
    const char* name;
    int n;
  } cases[] = {
      {"NOP", 0},
      {"끝", 0},
      {"HALT", 1},
      {"멈춤", 1},
      {"JMP", 243},
      {"점프", 243},
      {"복사", 4},  // shared with CP (259)
      {"CP", 259},
      {"확장", 483},    // shared with EXTENSION (666)
      {"주파수", 177},  // shared with AUD_FREQ (420)
      {"SHA256", 291},
      {"프로세스종료", 763},
      {"프로세스종료(exit)", 765},
      {"PROC_EXIT", 765},
      {"문자열마크", 736},
      {"상벡초기화", 905},
      {"STR_FIND_FROM", 949},
      {"문자열찾기뒤", 949},
      {"???", -1},
      {"", -1},
      {"jmp", -1},
      {"JMP ", -1},
      {"JM", -1},
      {"SV_INIT", -1},  // no English name for 905
      {"변수", -1},     // completion word, not an opcode
      {"FILE_READ_LINES", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(opcode_by_name(c.name), c.n) << c.name;
  EXPECT_EQ(opcode_by_name(nullptr), -1);
}

TEST(OpcodeByName, FindsEveryNamedOpcode) {
  for (int n = 0; n <= OPCODE_NAMED_MAX; ++n) {
    for (const char* s : {opcode_name(n), opcode_name_kr(n)}) {
      if (unnamed(s)) continue;
      int found = opcode_by_name(s);
      ASSERT_GE(found, 0) << n << " " << s;
      // For a shared name the result can be below n: 259 looks up 복사 and gets 4. The next check
      // makes sure that the lower number really carries the spelling.
      EXPECT_LE(found, n) << s;
      EXPECT_TRUE(std::strcmp(opcode_name(found), s) == 0 || std::strcmp(opcode_name_kr(found), s) == 0) << s;
    }
  }
}
