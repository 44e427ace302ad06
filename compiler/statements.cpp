#include <cstdio>

#include "compiler/builtins.h"
#include "compiler/code_buf.h"
#include "compiler/control.h"
#include "compiler/diag.h"
#include "compiler/funcs.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"
#include "compiler/stages.h"
#include "compiler/structs.h"
#include "compiler/vars.h"

// Statements and blocks: the dispatch on the first token, declarations, assignments, field and
// indexed stores, expression statements, returns, and the parse stage itself.
namespace nurokc {

namespace {

int32_t nesting = 0;

// declaration -> "변수" name "=" expression. The entry is made after the initialiser, so the
// initialiser still sees the binding visible before the statement.
void parse_declaration() {
  advance();
  if (cur().kind != TK_IDENT) expected_stop("변수명");
  const char* name = cur().text;
  advance();
  if (cur().kind != TK_ASSIGN) expected_stop("=");
  advance();
  parse_expr();
  emit_var_store(add_var(name));
}

// return -> "반환" [ expression ]. The try entries of the protected blocks it leaves go first.
void parse_return() {
  advance();
  if (cur().kind == TK_RBRACE || cur().kind == TK_END) {
    buf_emit_data(0);
  } else {
    parse_expr();
  }
  emit_try_exits_for_return();
  buf_emit_op(Op::FRAME_LEAVE);
  buf_emit_op(Op::RET);
}

// import -> "가져오기" [ string ]: the file is already spliced in; nothing is emitted.
void parse_import_keyword() {
  advance();
  if (cur().kind == TK_STRING) advance();
}

// field-store -> name "." field "=" expression
void parse_field_store() {
  const char* name = cur().text;
  const char* field = peek(2).text;
  for (int k = 0; k < 4; ++k) advance();
  int v = find_var(name);
  if (v < 0) {
    report_undefined_var(cur().line, name);
    return;
  }
  emit_var_load(v);
  buf_emit_data(field_key(field));
  parse_expr();
  buf_emit_op(Op::HASH_SET);
  buf_emit_op(Op::POP);
}

// An indexed store to an unknown name: report it, step to its "=", and compile and drop the value.
void skip_undefined_indexed_store(const char* name) {
  report_undefined_var(cur().line, name);
  while (cur().kind != TK_ASSIGN && cur().kind != TK_END) advance();
  if (cur().kind == TK_END) return;
  advance();
  parse_expr();
  buf_emit_op(Op::POP);
}

// indexed-store -> name "[" expression "]" { "[" expression "]" } "=" expression. The cell is
// computed on the stack as container + last index, with the value above it: no fixed scratch
// cell is used, so a value that calls code running indexed stores of its own cannot disturb it.
void parse_indexed_store(const char* name) {
  int v = find_var(name);
  if (v < 0) {
    skip_undefined_indexed_store(name);
    return;
  }
  emit_var_load(v);
  for (bool first = true; cur().kind == TK_LBRACKET; first = false) {
    if (!first) buf_emit_op(Op::INDEX);
    advance();
    parse_expr();
    expect(TK_RBRACKET, "]");
  }
  buf_emit_op(Op::ADD);
  expect(TK_ASSIGN, "=");
  parse_expr();
  buf_emit_op(Op::SWAP);
  buf_emit_op(Op::STORE);
}

// True when the bracket groups from the "[" at pos + 1 are followed by "=".
bool brackets_end_in_assign() {
  int32_t i = pos + 2;
  int32_t depth = 1;
  for (; i < token_count; ++i) {
    int32_t k = tokens[i].kind;
    if (k == TK_LBRACKET) ++depth;
    if (k == TK_RBRACKET && --depth == 0) {
      int32_t next = tokens[i + 1].kind;
      if (next == TK_ASSIGN) return true;
      if (next != TK_LBRACKET) return false;
      depth = 1;
      ++i;
    }
  }
  return false;
}

// expression-statement -> expression [ "→" name ]
void parse_expression_statement() {
  int32_t start = code_pos;
  parse_expr();
  if (cur().kind != TK_ARROW) {
    emit_statement_drop(start);
    return;
  }
  advance();
  if (cur().kind != TK_IDENT) {
    fprintf(stderr, "줄(line) %d: → 뒤에 변수명 필요\n", cur().line);
    ++error_count;
    return;
  }
  const char* name = cur().text;
  advance();
  int v = find_var(name);
  emit_var_store(v >= 0 ? v : add_var(name));
}

// A statement that begins with a name: assignment, field store, indexed store or expression.
void parse_name_statement() {
  const char* name = cur().text;
  int32_t next = peek(1).kind;
  if (next == TK_ASSIGN) {
    advance();
    parse_assign(name);
  } else if (next == TK_DOT && peek(2).kind == TK_IDENT && peek(3).kind == TK_ASSIGN) {
    parse_field_store();
  } else if (next == TK_LBRACKET && brackets_end_in_assign()) {
    advance();
    parse_indexed_store(name);
  } else {
    parse_expression_statement();
  }
}

using StatementParser = void (*)();

struct StatementRule {
  int32_t kind;
  StatementParser parse;
};

// Statements by their first token; every kind not listed is an expression statement.
const StatementRule statement_rules[] = {
    {TK_IDENT, parse_name_statement}, {TK_VAR, parse_declaration},       {TK_FUNC, parse_function_def},
    {TK_RETURN, parse_return},        {TK_IMPORT, parse_import_keyword}, {TK_IF, parse_if},
    {TK_WHILE, parse_while},          {TK_BREAK, parse_break},           {TK_CONTINUE, parse_continue},
    {TK_FOREACH, parse_foreach},      {TK_MATCH, parse_match},           {TK_STRUCT, parse_struct_def},
    {TK_METHOD, parse_method_def},    {TK_FOR, parse_counted_loop},      {TK_TRY, parse_try},
    {TK_CIRCUIT, parse_circuit},
};

}  // namespace

NestGuard::NestGuard() {
  if (++nesting <= MAX_NESTING) return;
  fprintf(stderr, "줄(line) %d: 중첩이 너무 깊음 (nesting too deep): 최대 %d단계\n", cur().line, MAX_NESTING);
  fatal_stop();
}

NestGuard::~NestGuard() { --nesting; }

// statement -> declaration | function | return | import | name-statement | expression-statement
//            | the statements of the control-flow and definition forms
void parse_statement() {
  int32_t kind = cur().kind;
  if (kind == TK_END) return;
  NestGuard guard;
  for (const StatementRule& r : statement_rules) {
    if (r.kind != kind) continue;
    r.parse();
    return;
  }
  parse_expression_statement();
}

// assignment -> name "=" expression; an assignment never declares.
void parse_assign(const char* name) {
  expect(TK_ASSIGN, "=");
  parse_expr();
  int v = find_var(name);
  if (v >= 0) {
    emit_var_store(v);
  } else {
    report_undefined_var(cur().line, name);
  }
}

// block -> "{" { statement } "}", one scope level.
void parse_block() {
  if (cur().kind != TK_LBRACE) expected_stop("{");
  advance();
  int32_t depth = open_scope();
  while (cur().kind != TK_RBRACE) {
    if (cur().kind == TK_END) expected_stop("}");
    parse_statement();
  }
  advance();
  close_scope(depth);
}

// program -> { statement } HALT, then the arity and fixup passes.
void parse_program() {
  pos = 0;
  while (cur().kind != TK_END) parse_statement();
  buf_emit_op(Op::HALT);
  run_arity_pass();
  run_fixup_pass();
}

}  // namespace nurokc
