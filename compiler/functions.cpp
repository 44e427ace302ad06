#include <cstdio>
#include <cstring>

#include "compiler/code_buf.h"
#include "compiler/control.h"
#include "compiler/funcs.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"
#include "compiler/vars.h"

// Function definitions: the body compiled in place behind a jump over it, with a frame for its
// parameters and locals and an implicit return of 0.
namespace nurokc {

// The skip ends after the ">" that closes the list, or at the end token.
void skip_type_params() {
  if (cur().kind != TK_LT) return;
  advance();
  for (int32_t depth = 1; depth > 0 && cur().kind != TK_END; advance()) {
    if (cur().kind == TK_LT) ++depth;
    if (cur().kind == TK_GT) --depth;
  }
}

namespace {

// Both are source-unit buffers of the same size, NUL-terminated.
void copy_source(char* dst, const char* unit) { memcpy(dst, unit, SOURCE_NAME_SIZE); }

// The record the definition fills: the first of its name, or a new one.
int definition_record(const char* name, const char* unit) {
  int f = find_func(name);
  if (f < 0) {
    f = add_func(name, 0);
    copy_source(funcs[f].source, unit);
  } else if (!funcs[f].defined) {
    copy_source(funcs[f].source, unit);
  } else if (strcmp(funcs[f].source, unit) != 0) {
    fprintf(stderr,
            "[경고/warn] 함수 (function) '%s' 이름 충돌 (name conflict): '%s'에서 정의됨, '%s'에서 재정의\n",
            name, funcs[f].source, unit);
  }
  return f;
}

// Gives record f the entry address, and every other record of its name that has none yet.
void set_entry(int f, int32_t entry) {
  funcs[f].addr = entry;
  funcs[f].defined = 1;
  for (int32_t i = 0; i < func_count; ++i) {
    if (funcs[i].addr < 0 && strncmp(funcs[i].name, funcs[f].name, NAME_BYTES) == 0) funcs[i].addr = entry;
  }
}

// params -> "(" [ name { "," name } ] ")": slots 0, 1, ... in order. Returns the index of the
// first parameter's entry in vars.
int parse_params(FuncEntry& rec) {
  if (cur().kind != TK_LPAREN) expected_stop("(");
  advance();
  open_scope();
  int first = var_count;
  int32_t n = 0;
  while (cur().kind != TK_RPAREN) {
    if (cur().kind != TK_IDENT) expected_stop("인자명");
    add_var(cur().text, VAR_PARAM);
    if (n < FUNC_PARAM_NAMES) {
      strncpy(rec.params[n], cur().text, NAME_BYTES);
      rec.params[n][NAME_BYTES] = 0;
    }
    ++n;
    advance();
    if (cur().kind != TK_COMMA) break;
    advance();
    if (cur().kind != TK_IDENT) expected_stop("인자명");
  }
  if (cur().kind != TK_RPAREN) expected_stop(")");
  advance();
  rec.nparams = n;
  return first;
}

// The last argument lies on top, so the last parameter is bound first. Each name is looked up
// as the body will look it up, so a repeated name binds the slot its uses read.
void bind_params(int first, int32_t n) {
  for (int32_t i = n - 1; i >= 0; --i) emit_var_store(find_var(vars[first + i].name));
}

// The frame, parameters, body and implicit return of record f, compiled at the entry address:
// [size] FRAME_ENTER, the parameter stores, the block, FRAME_LEAVE [0] RET. The enclosing body's
// frame counting and control context are saved around it, so a nested definition gets a frame of
// its own and starts outside the enclosing loops and protected blocks.
void compile_function_body(int f) {
  BodyControlScope control;
  bool saved_in_function = in_function;
  int32_t saved_frame_offset = frame_offset;
  in_function = true;
  frame_offset = 0;
  int32_t param_depth = scope_depth + 1;
  int first = parse_params(funcs[f]);
  int32_t frame_size = buf_emit_placeholder();
  buf_emit_op(Op::FRAME_ENTER);
  bind_params(first, funcs[f].nparams);
  parse_block();
  buf_emit_op(Op::FRAME_LEAVE);
  buf_emit_data(0);
  buf_emit_op(Op::RET);
  buf_patch(frame_size, frame_offset);
  in_function = saved_in_function;
  frame_offset = saved_frame_offset;
  close_scope(param_depth);
}

}  // namespace

// function -> "함수" name [ "<" ... ">" ] "(" [ name { "," name } ] ")" block, compiled in place
// behind a jump over it.
void parse_function_def() {
  advance();
  if (cur().kind != TK_IDENT) expected_stop("함수명");
  const Token& name_tok = cur();
  advance();
  skip_type_params();
  int32_t end_jump = buf_emit_placeholder();
  buf_emit_op(Op::JMP);
  int f = definition_record(name_tok.text, name_tok.source);
  set_entry(f, code_pos);
  compile_function_body(f);
  buf_patch(end_jump, code_pos);
}

}  // namespace nurokc
