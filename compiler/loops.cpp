#include <cstdio>

#include "compiler/code_buf.h"
#include "compiler/control.h"
#include "compiler/diag.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"
#include "compiler/vars.h"

// Loops and the jumps that act on them: the while, for-each and counted loops, break and
// continue. Each loop saves the loop context it changes and puts it back, so loops nest; the
// break and continue jumps wait in shared tables until their loop patches them.
namespace nurokc {

int32_t current_loop_start = -1;
bool current_loop_is_for = false;
int32_t break_count = 0;
int32_t break_fixups[LOOP_FIXUP_MAX];
int32_t continue_count = 0;
int32_t continue_fixups[LOOP_FIXUP_MAX];
int32_t try_depth = 0;
int32_t current_loop_try_depth = 0;
bool loop_outside_body = false;

namespace {

// The loop context that a loop statement replaces while its test and body are compiled.
struct SavedLoop {
  int32_t start;
  bool is_for;
  int32_t try_depth;
};

// Makes the loop whose test begins here the innermost one; returns what it replaces.
SavedLoop begin_loop(bool is_for) {
  SavedLoop saved{current_loop_start, current_loop_is_for, current_loop_try_depth};
  current_loop_start = code_pos;
  current_loop_is_for = is_for;
  current_loop_try_depth = try_depth;
  return saved;
}

void end_loop(const SavedLoop& saved) {
  current_loop_start = saved.start;
  current_loop_is_for = saved.is_for;
  current_loop_try_depth = saved.try_depth;
}

// Patches the pending jumps recorded from index first on with target and drops them.
void patch_pending(const int32_t* table, int32_t& count, int32_t first, int32_t target) {
  for (int32_t i = first; i < count; ++i) buf_patch(table[i], target);
  count = first;
}

// Emits [→?] JMP for a break or continue, its placeholder recorded for the loop to patch. A
// full table is a counted error; the jump is still complete, only never written out.
void emit_pending_jump(int32_t* table, int32_t& count) {
  int32_t at = buf_emit_placeholder();
  buf_emit_op(Op::JMP);
  if (count < LOOP_FIXUP_MAX) {
    table[count++] = at;
    return;
  }
  fprintf(stderr, "줄(line) %d: 대기 중인 반복문 점프 초과 (too many pending loop jumps): 최대 %d\n",
          current_line(), LOOP_FIXUP_MAX);
  ++error_count;
}

// The exit of a loop: the test's placeholder and the loop's own breaks go to the position
// after its closing JMP.
void finish_loop(int32_t exit_jump, int32_t first_break, const SavedLoop& saved) {
  buf_patch(exit_jump, code_pos);
  patch_pending(break_fixups, break_count, first_break, code_pos);
  end_loop(saved);
}

// The body, continue point and increment shared by the for-each and counted loops:
// body · cont: load counter · [1] · ADD · store counter · [top] · JMP · end.
void compile_counting_loop_rest(int counter, int32_t exit_jump, int32_t first_continue,
                                const SavedLoop& saved) {
  int32_t top = current_loop_start;
  int32_t first_break = break_count;
  parse_block();
  patch_pending(continue_fixups, continue_count, first_continue, code_pos);
  emit_var_load(counter);
  buf_emit_data(1);
  buf_emit_op(Op::ADD);
  emit_var_store(counter);
  buf_emit_data(top);
  buf_emit_op(Op::JMP);
  finish_loop(exit_jump, first_break, saved);
}

// The loop test: [→end] JMPIFN after the condition's code; returns the placeholder.
int32_t emit_loop_test() {
  int32_t exit_jump = buf_emit_placeholder();
  buf_emit_op(Op::JMPIFN);
  return exit_jump;
}

// Reads the loop variable's name after "반복" or "반복문".
const char* loop_variable_name() {
  if (cur().kind != TK_IDENT) expected_stop("반복 변수명");
  const char* name = cur().text;
  advance();
  return name;
}

void skip_word(const char* word) {
  if (at_word(word)) advance();
}

// A break or continue with no loop of its own body: inside a function body that stands in a
// loop, the enclosing loop belongs to another frame and cannot be jumped to.
bool report_jump_out_of_body(const char* keyword, int32_t line) {
  if (!loop_outside_body) return false;
  fprintf(stderr,
          "줄(line) %d: '%s' — 함수 본문 밖의 반복문으로 나갈 수 없음 (break or continue cannot leave a "
          "function body)\n",
          line, keyword);
  ++error_count;
  return true;
}

// The protected blocks opened inside the innermost loop are left by its break or continue.
void emit_try_exits_for_loop_jump() {
  for (int32_t i = current_loop_try_depth; i < try_depth; ++i) buf_emit_op(Op::CATCH);
}

struct ForEachVars {
  int arr, len, idx, item;
};

// The state of a for-each loop, from the array on the stack: DUP · store __arr__ · LEN · store
// __len__ · [0] · store __idx__, then the loop variable, which gets no code.
ForEachVars declare_foreach_vars(const char* name) {
  ForEachVars v;
  v.arr = add_var("__arr__");
  buf_emit_op(Op::DUP);
  emit_var_store(v.arr);
  buf_emit_op(Op::LEN);
  v.len = add_var("__len__");
  emit_var_store(v.len);
  v.idx = add_var("__idx__");
  buf_emit_data(0);
  emit_var_store(v.idx);
  v.item = add_var(name);
  return v;
}

}  // namespace

BodyControlScope::BodyControlScope()
    : loop_start_(current_loop_start),
      loop_is_for_(current_loop_is_for),
      loop_try_depth_(current_loop_try_depth),
      try_depth_(try_depth),
      loop_outside_(loop_outside_body) {
  loop_outside_body = loop_outside_body || current_loop_start >= 0;
  current_loop_start = -1;
  current_loop_is_for = false;
  current_loop_try_depth = 0;
  try_depth = 0;
}

BodyControlScope::~BodyControlScope() {
  current_loop_start = loop_start_;
  current_loop_is_for = loop_is_for_;
  current_loop_try_depth = loop_try_depth_;
  try_depth = try_depth_;
  loop_outside_body = loop_outside_;
}

void emit_try_exits_for_return() {
  for (int32_t i = 0; i < try_depth; ++i) buf_emit_op(Op::CATCH);
}

// while -> "동안" "(" expression ")" block
// top: condition · [→end] · JMPIFN · body · [top] · JMP · end
void parse_while() {
  advance();
  SavedLoop saved = begin_loop(false);
  int32_t top = code_pos;
  expect(TK_LPAREN, "(");
  parse_expr();
  expect(TK_RPAREN, ")");
  int32_t exit_jump = emit_loop_test();
  int32_t first_break = break_count;
  parse_block();
  buf_emit_data(top);
  buf_emit_op(Op::JMP);
  finish_loop(exit_jump, first_break, saved);
}

// for-each -> "반복" name [ "안에서" ] expression block. The array and its length are read
// once into hidden variables; each pass loads the element at the hidden index.
void parse_foreach() {
  advance();
  const char* name = loop_variable_name();
  skip_word("안에서");
  parse_expr();
  int32_t depth = open_scope();
  ForEachVars v = declare_foreach_vars(name);
  SavedLoop saved = begin_loop(true);
  int32_t first_continue = continue_count;
  emit_var_load(v.idx);
  emit_var_load(v.len);
  buf_emit_op(Op::LT);
  int32_t exit_jump = emit_loop_test();
  emit_var_load(v.arr);
  emit_var_load(v.idx);
  buf_emit_op(Op::INDEX);
  emit_var_store(v.item);
  compile_counting_loop_rest(v.idx, exit_jump, first_continue, saved);
  close_scope(depth);
}

// counted -> "반복문" name [ "부터" ] expression [ "까지" ] expression block: the half-open range
// from the start up to the end, step 1. The end is evaluated once, after the variable holds the
// start.
void parse_counted_loop() {
  advance();
  const char* name = loop_variable_name();
  skip_word("부터");
  parse_expr();
  int32_t depth = open_scope();
  int counter = add_var(name);
  emit_var_store(counter);
  skip_word("까지");
  parse_expr();
  int end = add_var("__end__");
  emit_var_store(end);
  SavedLoop saved = begin_loop(true);
  int32_t first_continue = continue_count;
  emit_var_load(counter);
  emit_var_load(end);
  buf_emit_op(Op::LT);
  int32_t exit_jump = emit_loop_test();
  compile_counting_loop_rest(counter, exit_jump, first_continue, saved);
  close_scope(depth);
}

// break -> "반복끝" | "탈출" | "멈춰". Outside every loop it stops the program.
void parse_break() {
  const Token& keyword = cur();
  advance();
  if (current_loop_start < 0) {
    if (!report_jump_out_of_body(keyword.text, keyword.line)) buf_emit_op(Op::HALT);
    return;
  }
  emit_try_exits_for_loop_jump();
  emit_pending_jump(break_fixups, break_count);
}

// continue -> "계속": back to a while test, or to the increment of a for-each or counted loop.
// Outside every loop it compiles to nothing.
void parse_continue() {
  const Token& keyword = cur();
  advance();
  if (current_loop_start < 0) {
    report_jump_out_of_body(keyword.text, keyword.line);
    return;
  }
  emit_try_exits_for_loop_jump();
  if (current_loop_is_for) {
    emit_pending_jump(continue_fixups, continue_count);
    return;
  }
  buf_emit_data(current_loop_start);
  buf_emit_op(Op::JMP);
}

}  // namespace nurokc
