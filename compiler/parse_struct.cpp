#include <cstdio>
#include <cstring>

#include "compiler/code_buf.h"
#include "compiler/control.h"
#include "compiler/diag.h"
#include "compiler/funcs.h"
#include "compiler/lexer.h"
#include "compiler/opcodes.h"
#include "compiler/parser.h"
#include "compiler/structs.h"
#include "compiler/vars.h"

// Struct and method definitions. A struct compiles to its constructor, a function named like the
// struct that takes one argument per field and returns a new instance (a map holding each field
// under its key and the struct's index under TYPE_TAG_KEY); a method compiles to the function
// "struct_method" whose parameter 0 is the receiver 자기. Both bodies stand where the definition
// stands, behind a jump over them.
namespace nurokc {

namespace {

// "%s_%s" of a struct and a method name, as the method calls form it.
constexpr int32_t METHOD_NAME_SIZE = 512;
const char RECEIVER_NAME[] = "자기";

// The flag of a privacy word: 1 for 비공개, 0 for 공개, -1 for any other text.
int32_t privacy_flag(const char* text) {
  if (strcmp(text, "비공개") == 0) return 1;
  if (strcmp(text, "공개") == 0) return 0;
  return -1;
}

void copy_name(char* dst, const char* name) {
  strncpy(dst, name, NAME_BYTES);
  dst[NAME_BYTES] = 0;
}

// A struct holds at most STRUCT_FIELD_MAX fields, inherited ones included; one more is refused
// rather than written outside its record.
void add_field(StructDef& s, const char* name, int32_t is_private) {
  if (s.nfields >= STRUCT_FIELD_MAX) {
    fprintf(stderr, "줄(line) %d: 구조체 필드 초과 (too many struct fields) '%s': 최대 %d\n", cur().line,
            s.name, STRUCT_FIELD_MAX);
    fatal_stop();
  }
  copy_name(s.field_names[s.nfields], name);
  s.field_private[s.nfields] = is_private;
  ++s.nfields;
}

// Lists a method name once, with the flag of its first definition, while there is room.
void list_method(int si, const char* name, int32_t is_private) {
  StructDef& s = struct_defs[si];
  if (s.nmethods >= STRUCT_METHOD_MAX || struct_has_method(si, name)) return;
  copy_name(s.method_names[s.nmethods], name);
  s.method_private[s.nmethods] = is_private;
  ++s.nmethods;
}

// The record keeps the first FUNC_PARAM_NAMES names; the frame binds every parameter by its
// variable entry, so nothing reads the names beyond.
void set_param_name(FuncEntry& f, int32_t i, const char* name) {
  if (i < FUNC_PARAM_NAMES) copy_name(f.params[i], name);
}

// parent -> "상속" name; -1 when there is none or the parent is not defined before.
int32_t parse_parent() {
  if (cur().kind != TK_IDENT || strcmp(cur().text, "상속") != 0) return -1;
  advance();
  if (cur().kind != TK_IDENT) expected_stop("부모구조체명");
  const char* name = cur().text;
  advance();
  int32_t parent = find_struct(name);
  if (parent < 0) {
    fprintf(stderr, "줄(line) %d: 미정의 부모 구조체 (undefined parent struct) '%s'\n", cur().line, name);
    ++error_count;
  }
  return parent;
}

// field -> [ "비공개" | "공개" ] name; false, consuming at most the privacy word, when the token
// there is no name.
bool parse_field(StructDef& s) {
  if (cur().kind != TK_IDENT) return false;
  int32_t flag = privacy_flag(cur().text);
  if (flag >= 0) {
    advance();
    if (cur().kind != TK_IDENT) return false;
  }
  add_field(s, cur().text, flag > 0 ? 1 : 0);
  advance();
  return true;
}

// fields -> "{" [ field { "," field } ] [ "," ] "}"
void parse_fields(StructDef& s) {
  if (cur().kind != TK_LBRACE) expected_stop("{");
  do {
    advance();
  } while (parse_field(s) && cur().kind == TK_COMMA);
  if (cur().kind != TK_RBRACE) expected_stop("}");
  advance();
}

// The enclosing body's frame counting, kept while a constructor or method body is compiled in
// the middle of it, so the enclosing body goes on counting its slots where it left off.
struct EnclosingBody {
  bool in_function;
  int32_t frame_offset;
  int32_t method_si;
  int32_t depth;  // scope of the parameters
};

EnclosingBody open_body(int32_t method_si) {
  EnclosingBody saved{in_function, frame_offset, current_method_si, 0};
  in_function = true;
  frame_offset = 0;
  current_method_si = method_si;
  saved.depth = open_scope();
  return saved;
}

void close_body(const EnclosingBody& saved) {
  in_function = saved.in_function;
  frame_offset = saved.frame_offset;
  current_method_si = saved.method_si;
  close_scope(saved.depth);
}

// The last argument lies on top, so the last parameter is bound first; each is looked up as the
// body looks it up, so a repeated name binds the slot its uses read.
void bind_params(int first, int32_t n) {
  for (int32_t i = n - 1; i >= 0; --i) emit_var_store(find_var(vars[first + i].name));
}

// [n] FRAME_ENTER, the field stores, HASH_NEW [TYPE_TAG_KEY] [si] HASH_SET, then
// [key] field HASH_SET per field, FRAME_LEAVE RET: the map is the one value left.
void compile_constructor(int si) {
  const StructDef& s = struct_defs[si];
  int32_t end_jump = buf_emit_placeholder();
  buf_emit_op(Op::JMP);
  int f = add_func(s.name, s.nfields);
  funcs[f].addr = code_pos;
  funcs[f].defined = 1;
  EnclosingBody saved = open_body(current_method_si);
  int first = var_count;
  for (int32_t i = 0; i < s.nfields; ++i) {
    add_var(s.field_names[i], VAR_PARAM);
    set_param_name(funcs[f], i, s.field_names[i]);
  }
  buf_emit_data(s.nfields);
  buf_emit_op(Op::FRAME_ENTER);
  bind_params(first, s.nfields);
  buf_emit_op(Op::HASH_NEW);
  buf_emit_data(TYPE_TAG_KEY);
  buf_emit_data(si);
  buf_emit_op(Op::HASH_SET);
  for (int32_t i = 0; i < s.nfields; ++i) {
    buf_emit_data(field_key(s.field_names[i]));
    emit_var_load(find_var(s.field_names[i]));
    buf_emit_op(Op::HASH_SET);
  }
  buf_emit_op(Op::FRAME_LEAVE);
  buf_emit_op(Op::RET);
  close_body(saved);
  buf_patch(end_jump, code_pos);
}

// method-params -> "(" [ name { "," name } ] ")", after the receiver in slot 0. Returns the
// index of the receiver's entry in vars.
int parse_method_params(FuncEntry& rec) {
  if (cur().kind != TK_LPAREN) expected_stop("(");
  advance();
  int first = var_count;
  add_var(RECEIVER_NAME, VAR_PARAM);
  set_param_name(rec, 0, RECEIVER_NAME);
  int32_t n = 1;
  while (cur().kind != TK_RPAREN) {
    if (cur().kind != TK_IDENT) expected_stop("매개변수");
    add_var(cur().text, VAR_PARAM);
    set_param_name(rec, n++, cur().text);
    advance();
    if (cur().kind != TK_COMMA) break;
    advance();
    if (cur().kind != TK_IDENT) expected_stop("매개변수");
  }
  if (cur().kind != TK_RPAREN) expected_stop(")");
  advance();
  rec.nparams = n;
  return first;
}

// [size] FRAME_ENTER, the parameter stores, the block, [0] FRAME_LEAVE RET; the size counts the
// receiver, the parameters and every local of the body.
void compile_method_body(int f, int32_t si) {
  // A method body starts outside the enclosing loops and protected blocks.
  BodyControlScope control;
  EnclosingBody saved = open_body(si);
  int first = parse_method_params(funcs[f]);
  int32_t frame_size = buf_emit_placeholder();
  buf_emit_op(Op::FRAME_ENTER);
  bind_params(first, funcs[f].nparams);
  parse_block();
  buf_emit_data(0);
  buf_emit_op(Op::FRAME_LEAVE);
  buf_emit_op(Op::RET);
  buf_patch(frame_size, frame_offset);
  close_body(saved);
}

// The struct a method names; -1, with the counted error, when it is not defined before.
int32_t method_struct(const char* name) {
  int32_t si = find_struct(name);
  if (si < 0) {
    fprintf(stderr, "줄(line) %d: 미정의 구조체 (undefined struct) '%s'\n", cur().line, name);
    ++error_count;
  }
  return si;
}

}  // namespace

// struct -> "구조체" name [ "<" ... ">" ] [ "상속" parent ] fields, compiled to its constructor.
void parse_struct_def() {
  advance();
  if (cur().kind != TK_IDENT) expected_stop("구조체명");
  const char* name = cur().text;
  advance();
  skip_type_params();
  int32_t parent = parse_parent();
  int si = add_struct(name, parent);
  StructDef& s = struct_defs[si];
  if (parent >= 0) {
    const StructDef& p = struct_defs[parent];
    for (int32_t i = 0; i < p.nfields; ++i) add_field(s, p.field_names[i], p.field_private[i]);
  }
  parse_fields(s);
  compile_constructor(si);
}

// method -> "메서드" [ "비공개" | "공개" ] struct "." name [ "<" ... ">" ] method-params block,
// compiled to the function "struct_name"; a method of an unknown struct is compiled all the same.
void parse_method_def() {
  advance();
  int32_t flag = cur().kind == TK_IDENT ? privacy_flag(cur().text) : -1;
  if (flag >= 0) advance();
  if (cur().kind != TK_IDENT) expected_stop("구조체명");
  const char* struct_name = cur().text;
  advance();
  int32_t si = method_struct(struct_name);
  if (cur().kind != TK_DOT) expected_stop(".");
  advance();
  if (cur().kind != TK_IDENT) expected_stop("메서드명");
  const char* method = cur().text;
  advance();
  skip_type_params();
  if (si >= 0) list_method(si, method, flag > 0 ? 1 : 0);
  char name[METHOD_NAME_SIZE];
  snprintf(name, sizeof name - 1, "%s_%s", struct_name, method);
  int32_t end_jump = buf_emit_placeholder();
  buf_emit_op(Op::JMP);
  int f = find_func(name);
  if (f < 0) f = add_func(name, 0);
  funcs[f].addr = code_pos;
  funcs[f].defined = 1;
  compile_method_body(f, si);
  buf_patch(end_jump, code_pos);
}

}  // namespace nurokc
