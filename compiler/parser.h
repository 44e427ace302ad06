#pragma once
#include <cstdint>

// The recursive-descent parser: one function per grammar rule, each emitting its cubes into
// the code buffer as it reads the tokens at pos. There is no syntax tree.
namespace nurokc {

// Statements and blocks.
void parse_statement();
void parse_block();
void parse_assign(const char* name);
void parse_function_def();
void parse_struct_def();
void parse_method_def();
// A circuit module, from "회로" through its end.
void parse_circuit();
// Steps over a type-parameter list "<" ... ">" with its nesting, when one stands at pos.
void skip_type_params();

// Control flow: conditionals, loops with their break and continue, match and try.
void parse_if();
void parse_elseif_chain();
void parse_while();
void parse_foreach();
void parse_counted_loop();
void parse_break();
void parse_continue();
void parse_match();
void parse_try();

// Expressions: the whole (lowest precedence) and the unary level; each leaves one value at
// run time.
void parse_expr();
void parse_unary();
void parse_primary();

// Compiles expressions separated by "," up to the current token ")" or "]" (which is not
// consumed); returns how many there were.
int32_t parse_expr_list(int32_t closing_kind);

// Bounds the parser's recursion: every rule that can nest (an expression, a prefix operator, a
// statement) holds one for its duration, and nesting past the limit is a fatal stop.
class NestGuard {
 public:
  NestGuard();
  ~NestGuard();
  NestGuard(const NestGuard&) = delete;
  NestGuard& operator=(const NestGuard&) = delete;
};

// Levels of nesting the parser accepts; deep enough for any written program, and far below
// what the stack of the parser's recursion can hold.
constexpr int32_t MAX_NESTING = 1000;

}  // namespace nurokc
