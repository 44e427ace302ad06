/*
 * Turns the cubes in code_buf into text that names its targets instead of numbering them.
 * write_rpn_text first marks the addresses that need a label, then numbers them, and only then
 * prints, because a forward jump must know the label of a cube not yet reached. The opcode words
 * come from rpn_words, and from the builtins table when that has no entry. The same operand test
 * serves marking and printing, so a printed reference has a matching label line.
 */
#include <cstdio>
#include <cstdlib>

#include "compiler/builtins.h"
#include "compiler/code_buf.h"
#include "compiler/diag.h"
#include "compiler/funcs.h"
#include "compiler/rpn_words.h"
#include "compiler/stages.h"

// The program as RPN text: one line per cube, opcodes as words, data as decimal numbers, jump
// and call targets as labels.
namespace nurokc {

namespace {}  // namespace

// Order matters where a word occurs twice: THROW2 and THROW are both written as 던져, and the
// generated word table keeps the first opcode of a word, so it reads back as THROW2.
const RpnWord rpn_words[] = {
    {Op::HALT, "끝"},
    {Op::POP, "빼내"},
    {Op::DUP, "복사"},
    {Op::SWAP, "교환"},
    {Op::CLEAR, "지움"},
    {Op::STORE, "저장"},
    {Op::LOAD, "불러"},
    {Op::ROT, "회전"},
    {Op::OVER, "위로"},
    {Op::INC, "증가"},
    {Op::DEPTH, "깊이"},
    {Op::DEC, "감소"},
    {Op::NIP, "빼버려"},
    {Op::FRAME_ENTER, "프레임시작"},
    {Op::FRAME_LEAVE, "프레임끝"},
    {Op::LOAD_FP, "프레임주소"},
    {Op::ADD, "더해"},
    {Op::SUB, "빼"},
    {Op::MUL, "곱해"},
    {Op::DIV, "나눠"},
    {Op::MOD, "나머지"},
    {Op::NEG, "반전"},
    {Op::POW, "거듭제곱"},
    {Op::MIN, "최소"},
    {Op::MAX, "최대"},
    {Op::TSHL, "왼시프트"},
    {Op::TSHR, "오른시프트"},
    {Op::EQ, "같다"},
    {Op::NEQ, "다르다"},
    {Op::GT, "크다"},
    {Op::LT, "작다"},
    {Op::NOT, "아닌"},
    {Op::AND, "그리고"},
    {Op::TRUE, "참"},
    {Op::FALSE, "거짓"},
    {Op::UNKNOWN, "모름"},
    {Op::OR, "또는"},
    {Op::GTE, "크거나같다"},
    {Op::LTE, "작거나같다"},
    {Op::JMP, "점프"},
    {Op::JMPIF, "만약"},
    {Op::JMPIFN, "아니면점프"},
    {Op::CALL, "호출"},
    {Op::RET, "반환"},
    {Op::PRINT, "출력값"},
    {Op::INPUT, "입력"},
    {Op::STR_NEW, "문자열생성"},
    {Op::STR_LEN, "글자수"},
    {Op::STR_CAT, "문자열연결"},
    {Op::STR_FIND, "포함"},
    {Op::STR_GETC, "글자"},
    {Op::STR_SLICE, "부분"},
    {Op::ARRAY, "배열"},
    {Op::LEN, "길이"},
    {Op::INDEX, "꺼내"},
    {Op::APPEND, "추가"},
    {Op::SORT, "정렬"},
    {Op::REVERSE, "뒤집기"},
    {Op::HASH_NEW, "맵생성"},
    {Op::HASH_SET, "맵넣어"},
    {Op::HASH_GET, "맵꺼내"},
    {Op::ARRAY_SET, "설정"},
    {Op::TOINT, "숫자변환"},
    {Op::TOSTR, "문자열변환"},
    {Op::TYPE, "타입"},
    {Op::TRY_V2, "시도"},
    {Op::CATCH, "잡아"},
    {Op::THROW2, "던져"},
    {Op::THROW, "던져"},
};
const int32_t rpn_word_count = sizeof rpn_words / sizeof rpn_words[0];

namespace {

const char* fixed_word(int32_t op) {
  for (int32_t i = 0; i < rpn_word_count; ++i) {
    if (op_num(rpn_words[i].op) == op) return rpn_words[i].word;
  }
  return nullptr;
}

// Trit 26 tells the two kinds of cube apart: 1 is data, 0 an opcode. Without this test a number
// whose low trits match JMP would pass for a jump.
bool is_data(const CodeCube& c) { return c.t[26] == 1; }

bool is_jump_or_call(const CodeCube& c) {
  if (c.t[26] != 0) return false;
  int op = cube_opcode(c);
  return op == op_num(Op::JMP) || op == op_num(Op::JMPIF) || op == op_num(Op::JMPIFN) ||
         op == op_num(Op::CALL);
}

// A data cube that a jump or call takes as its target.
bool is_target_operand(int32_t i) {
  // The last cube has no successor, so the bound comes before code_buf[i + 1] is read.
  if (i + 1 >= code_pos || !is_data(code_buf[i]) || !is_jump_or_call(code_buf[i + 1])) return false;
  int64_t v = cube_to_int(code_buf[i]);
  // A target outside the program gets no label and is printed as a plain number; this range also
  // keeps label_id indexing in bounds.
  return v >= 0 && v < code_pos;
}

// The first function whose entry is addr, or -1.
int func_at(int64_t addr) {
  for (int f = 0; f < func_count; ++f) {
    if (funcs[f].addr == addr) return f;
  }
  return -1;
}

void write_opcode(int32_t op) {
  const char* word = fixed_word(op);
  // The builtins table is searched only when there is no fixed word; an opcode unknown to both
  // becomes a ";" line that keeps its number visible.
  int row = word ? -1 : builtin_for_opcode(op);
  if (row >= 0) word = builtins[row].name;
  if (word) {
    printf("%s\n", word);
  } else {
    printf("; [미지원 opcode %d]\n", op);
  }
}

}  // namespace

// The label tables are sized to the program, so a program of any size is written whole.
void write_rpn_text() {
  int32_t* label_id = table_alloc<int32_t>(code_pos > 0 ? code_pos : 1);
  // An entry is -1 for no label, 0 for a label wanted but not numbered, and above 0 for its number
  // plus one.
  for (int32_t i = 0; i < code_pos; ++i) label_id[i] = -1;
  for (int32_t i = 0; i + 1 < code_pos; ++i) {
    if (is_target_operand(i)) label_id[cube_to_int(code_buf[i])] = 0;
  }
  for (int f = 0; f < func_count; ++f) {
    if (funcs[f].addr >= 0 && funcs[f].addr < code_pos) label_id[funcs[f].addr] = 0;
  }
  int32_t next_label = 0;
  for (int32_t i = 0; i < code_pos; ++i) {
    // Numbers follow program order. With targets 4 and 9 the entries become 1 and 2, printed as L0
    // and L1; if a function starts at 4 it prints by name, and 9 is still L1.
    if (label_id[i] == 0) label_id[i] = ++next_label;
  }
  for (int32_t i = 0; i < code_pos; ++i) {
    if (label_id[i] > 0) {
      int f = func_at(i);
      if (f >= 0) {
        printf(".F_%s\n", funcs[f].name);
      } else {
        printf(".L%d\n", label_id[i] - 1);
      }
    }
    const CodeCube& c = code_buf[i];
    if (!is_data(c)) {
      write_opcode(cube_opcode(c));
      continue;
    }
    int64_t v = cube_to_int(c);
    // Label lines and references both ask func_at, so when two functions share an entry both sides
    // use the first one's name.
    int f = is_target_operand(i) ? func_at(v) : -1;
    if (f >= 0) {
      printf("@F_%s\n", funcs[f].name);
    } else if (is_target_operand(i)) {
      printf("@L%d\n", label_id[v] - 1);
    } else {
      printf("%ld\n", static_cast<long>(v));
    }
  }
  fflush(stdout);
  free(label_id);
}

}  // namespace nurokc
