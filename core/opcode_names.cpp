/*
 * Builds one flat string table by including the opcode table twice, once keeping the English names
 * and once the Korean, after 65 literal keywords. The name lookups are index arithmetic on it:
 * opcode 5 is at 70 in English and at 1020 in Korean. Summaries and effect texts come from
 * opcode_info instead, and effect_text_values counts the names in such a text.
 */
#include "core/opcode_names.h"

#include <cstring>

#include "core/opcodes.h"

// The REPL words, then the English and the Korean name of every named opcode, from the table.
const char* const repl_kw[REPL_KW_COUNT] = {
    // REPL completion words (0..63), then the spare keyword slot (64).
    /*  0 */ "변수",
    /*  1 */ "함수",
    /*  2 */ "만약",
    /*  3 */ "아니면",
    /*  4 */ "혹시",
    /*  5 */ "동안",
    /*  6 */ "반환",
    /*  7 */ "탈출",
    /*  8 */ "계속",
    /*  9 */ "출력값",
    /* 10 */ "입력",
    /* 11 */ "글자수",
    /* 12 */ "글자",
    /* 13 */ "부분",
    /* 14 */ "포함",
    /* 15 */ "문자열변환",
    /* 16 */ "숫자변환",
    /* 17 */ "길이",
    /* 18 */ "추가",
    /* 19 */ "설정",
    /* 20 */ "정렬",
    /* 21 */ "뒤집기",
    /* 22 */ "거듭제곱",
    /* 23 */ "루트",
    /* 24 */ "사인",
    /* 25 */ "로그",
    /* 26 */ "무작위",
    /* 27 */ "절댓값",
    /* 28 */ "반올림",
    /* 29 */ "최소",
    /* 30 */ "최대",
    /* 31 */ "셀생성",
    /* 32 */ "셀연결",
    /* 33 */ "셀읽기",
    /* 34 */ "맵생성",
    /* 35 */ "맵넣어",
    /* 36 */ "맵꺼내",
    /* 37 */ "가져오기",
    /* 38 */ "구조체",
    /* 39 */ "반복",
    /* 40 */ "선택",
    /* 41 */ "TCP대기",
    /* 42 */ "TCP수락",
    /* 43 */ "TCP읽기",
    /* 44 */ "TCP쓰기",
    /* 45 */ "TCP닫기",
    /* 46 */ "버퍼생성",
    /* 47 */ "버퍼쓰기",
    /* 48 */ "버퍼읽기",
    /* 49 */ "SHA256",
    /* 50 */ "참",
    /* 51 */ "거짓",
    /* 52 */ "모름",
    /* 53 */ "버퍼파일쓰기",
    /* 54 */ "버퍼SHA256",
    /* 55 */ "파일소켓범위전송",
    /* 56 */ "찾기",
    /* 57 */ "시작하는가",
    /* 58 */ "끝나는가",
    /* 59 */ "대문자",
    /* 60 */ "소문자",
    /* 61 */ "분리",
    /* 62 */ "합치기",
    /* 63 */ "치환",
    /* 64 */ "???",

// English opcode names, opcode 0..949.
#define OPCODE(n, id, en, kr, effect, flags, spellings, doc) en,
#define OPCODE_UNNAMED(n, id, effect, flags, spellings, doc)
#include "core/opcode_table.def"
#undef OPCODE

// Korean opcode names, opcode 0..949.
#define OPCODE(n, id, en, kr, effect, flags, spellings, doc) kr,
#include "core/opcode_table.def"
#undef OPCODE
#undef OPCODE_UNNAMED
};

static_assert(sizeof(repl_kw) / sizeof(repl_kw[0]) == REPL_KW_COUNT);

static const char* name_entry(int idx) {
  const char* s = repl_kw[idx];
  return s ? s : "???";
}

const char* opcode_name(int n) {
  // As unsigned, a negative n becomes huge, so this one comparison rejects both ends of the range.
  if (static_cast<unsigned>(n) > OPCODE_NAMED_MAX) return "???";
  return name_entry(REPL_KW_EN_BASE + n);
}

const char* opcode_name_kr(int n) {
  if (static_cast<unsigned>(n) > OPCODE_NAMED_MAX) return "???";
  return name_entry(REPL_KW_KR_BASE + n);
}

int opcode_by_name(const char* name) {
  if (name == nullptr || std::strcmp(name, "???") == 0) return -1;
  for (int n = 0; n <= OPCODE_NAMED_MAX; ++n) {
    if (std::strcmp(name_entry(REPL_KW_EN_BASE + n), name) == 0 ||
        std::strcmp(name_entry(REPL_KW_KR_BASE + n), name) == 0)
      return n;
  }
  return -1;
}

const char* opcode_summary(int n) {
  // opcode_info indexes its table unchecked. The limit is OPCODE_MAX, not OPCODE_NAMED_MAX, as
  // unnamed opcodes have rows there too.
  if (n < 0 || n > OPCODE_MAX) return "";
  return opcode_info(n).summary;
}

const char* opcode_effect_text(int n) {
  if (n < 0 || n > OPCODE_MAX) return "";
  return opcode_info(n).effect_text;
}

// Each search starts from the previous hit and a miss passes null along, so one test of close
// covers a missing "(", "--" or ")". "( a b -- r )" gives 2, or 1 with `after`; "( -- r )" gives
// 0.
int effect_text_values(const char* text, bool after) {
  const char* open = std::strchr(text, '(');
  const char* dashes = open ? std::strstr(open, "--") : nullptr;
  const char* close = dashes ? std::strrchr(dashes, ')') : nullptr;
  if (!close) return -2;
  const char* from = after ? dashes + 2 : open + 1;
  const char* to = after ? close : dashes;
  int names = 0;
  bool in_name = false;
  for (const char* p = from; p < to; ++p) {
    // ".." and "…" stand for a run of values.
    if (std::strncmp(p, "..", 2) == 0 || std::strncmp(p, "\xE2\x80\xA6", 3) == 0) return -1;
    bool blank = *p == ' ';
    // A name counts at its first character only, so its length and repeated spaces don't matter.
    if (!blank && !in_name) ++names;
    in_name = !blank;
  }
  return names;
}
