#include "compiler/code_buf.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"
#include "compiler/vars.h"

// The three-way conditional: the then-block for a true condition, and for the rest either an
// else-block, a chain of else-if links, or the unknown branch with an optional else-block.
namespace nurokc {

namespace {

// [→?] followed by a jump opcode; returns the placeholder.
int32_t emit_jump(Op op) {
  int32_t at = buf_emit_placeholder();
  buf_emit_op(op);
  return at;
}

// After "아니면": a block, or a whole nested conditional (which may have its own unknown branch).
void parse_else_part() {
  if (cur().kind == TK_IF) {
    parse_statement();
  } else {
    parse_block();
  }
}

// The unknown branch, with pos after "모르면" and the condition's copy in the hidden variable
// three_way: a copy equal to -1 is false and goes on to the else-block (when there is one);
// every other value that is not true runs the unknown block.
void parse_unknown_branch(int three_way) {
  emit_var_load(three_way);
  buf_emit_data(-1);
  buf_emit_op(Op::EQ);
  int32_t to_else = emit_jump(Op::JMPIF);
  parse_block();
  if (cur().kind != TK_ELSE) {
    buf_patch(to_else, code_pos);
    return;
  }
  advance();
  int32_t over_else = emit_jump(Op::JMP);
  buf_patch(to_else, code_pos);
  parse_block();
  buf_patch(over_else, code_pos);
}

}  // namespace

// if -> "만약" "(" expression ")" block
//       [ "아니면" ( block | if ) | "혹시" elseif-chain | "모르면" block [ "아니면" block ] ]
void parse_if() {
  expect(TK_IF, "만약");
  expect(TK_LPAREN, "(");
  parse_expr();
  expect(TK_RPAREN, ")");
  buf_emit_op(Op::DUP);
  int three_way = add_var("__3way__");
  emit_var_store(three_way);
  int32_t not_true = emit_jump(Op::JMPIFN);
  parse_block();
  int32_t kind = cur().kind;
  if (kind != TK_ELSE && kind != TK_ELIF && kind != TK_IF_UNKNOWN) {
    buf_patch(not_true, code_pos);
    return;
  }
  advance();
  int32_t over_rest = emit_jump(Op::JMP);
  buf_patch(not_true, code_pos);
  if (kind == TK_ELIF) {
    parse_elseif_chain();
  } else if (kind == TK_ELSE) {
    parse_else_part();
  } else {
    parse_unknown_branch(three_way);
  }
  buf_patch(over_rest, code_pos);
}

// elseif-chain -> "(" expression ")" block [ "아니면" ( block | if ) | "혹시" elseif-chain ], with
// pos after "혹시". A link keeps no copy of its condition, so a chain has no unknown branch.
void parse_elseif_chain() {
  NestGuard guard;
  expect(TK_LPAREN, "(");
  parse_expr();
  expect(TK_RPAREN, ")");
  int32_t not_true = emit_jump(Op::JMPIFN);
  parse_block();
  int32_t kind = cur().kind;
  if (kind != TK_ELSE && kind != TK_ELIF) {
    buf_patch(not_true, code_pos);
    return;
  }
  advance();
  int32_t over_rest = emit_jump(Op::JMP);
  buf_patch(not_true, code_pos);
  if (kind == TK_ELIF) {
    parse_elseif_chain();
  } else {
    parse_else_part();
  }
  buf_patch(over_rest, code_pos);
}

}  // namespace nurokc
