#include <cstdio>

#include "compiler/code_buf.h"
#include "compiler/control.h"
#include "compiler/diag.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"
#include "compiler/vars.h"

// The match statement (the first arm equal to the subject runs, else the default) and the try
// statement (a protected block under a try entry, and a handler for a thrown value).
namespace nurokc {

namespace {

// Arms of one match statement whose end jumps can wait for the statement's end.
constexpr int32_t MATCH_ARM_MAX = 256;

struct ArmEnds {
  int32_t at[MATCH_ARM_MAX];
  int32_t count = 0;
};

// Records the end jump of an arm; an arm past the list's room is a counted error (its jump is
// complete, only never written out).
void add_arm_end(ArmEnds& ends, int32_t at) {
  if (ends.count < MATCH_ARM_MAX) {
    ends.at[ends.count++] = at;
    return;
  }
  fprintf(stderr, "줄(line) %d: 선택문의 갈래가 너무 많음 (too many match arms): 최대 %d\n", current_line(),
          MATCH_ARM_MAX);
  ++error_count;
}

// arm -> expression [ "이면" ] block: value · load subject · EQ · [→next] · JMPIFN · block ·
// [→end] · JMP · next.
void parse_match_arm(int subject, ArmEnds& ends) {
  parse_expr();
  if (at_word("이면")) advance();
  emit_var_load(subject);
  buf_emit_op(Op::EQ);
  int32_t next = buf_emit_placeholder();
  buf_emit_op(Op::JMPIFN);
  parse_block();
  add_arm_end(ends, buf_emit_placeholder());
  buf_emit_op(Op::JMP);
  buf_patch(next, code_pos);
}

// The handler after the protected block: the thrown value goes into the error variable, whose
// scope is the handler block alone, or is dropped.
void parse_handler() {
  if (cur().kind != TK_CATCH) {
    buf_emit_op(Op::POP);
    return;
  }
  advance();
  if (cur().kind != TK_IDENT) {
    buf_emit_op(Op::POP);
    parse_block();
    return;
  }
  const char* name = cur().text;
  advance();
  int32_t depth = open_scope();
  emit_var_store(add_var(name));
  parse_block();
  close_scope(depth);
}

}  // namespace

// match -> "선택" expression "{" { arm } [ "아니면" block ] "}". The subject is evaluated once
// into a hidden variable; each arm value only when no earlier arm matched.
void parse_match() {
  advance();
  parse_expr();
  int32_t depth = open_scope();
  int subject = add_var("__match__");
  emit_var_store(subject);
  if (cur().kind != TK_LBRACE) expected_stop("{");
  advance();
  ArmEnds ends;
  for (;;) {
    int32_t kind = cur().kind;
    if (kind == TK_END || kind == TK_RBRACE) break;
    if (kind == TK_ELSE) {
      advance();
      parse_block();
      break;
    }
    parse_match_arm(subject, ends);
  }
  if (cur().kind != TK_RBRACE) expected_stop("}");
  advance();
  for (int32_t i = 0; i < ends.count; ++i) buf_patch(ends.at[i], code_pos);
  close_scope(depth);
}

// try -> "시도" block [ "오류" [ name ] block ]
// [→handler] · TRY_V2 · block · CATCH · [→end] · JMP · handler: store or POP · handler block · end
void parse_try() {
  advance();
  int32_t handler = buf_emit_placeholder();
  buf_emit_op(Op::TRY_V2);
  ++try_depth;
  parse_block();
  --try_depth;
  buf_emit_op(Op::CATCH);
  int32_t over_handler = buf_emit_placeholder();
  buf_emit_op(Op::JMP);
  buf_patch(handler, code_pos);
  parse_handler();
  buf_patch(over_handler, code_pos);
}

}  // namespace nurokc
