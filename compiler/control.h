#pragma once
#include <cstdint>
#include <cstring>

#include "compiler/lexer.h"

// The control context of the statement being compiled: which loop a break or continue belongs
// to, the jumps that still wait for a loop's end or continue point, and how many protected
// blocks of try statements are open, so that every jump or return out of them removes their
// try entries first.
namespace nurokc {

// Pending break and continue jumps, counted over all loops open at one point of the source.
constexpr int32_t LOOP_FIXUP_MAX = 256;

// Code position of the innermost loop's test, -1 outside every loop.
extern int32_t current_loop_start;
// The innermost loop is a for-each or counted loop, whose continue runs its increment.
extern bool current_loop_is_for;
extern int32_t break_count;
extern int32_t break_fixups[LOOP_FIXUP_MAX];
extern int32_t continue_count;
extern int32_t continue_fixups[LOOP_FIXUP_MAX];
// Protected blocks open in the body being compiled, and how many of them were open when the
// innermost loop began.
extern int32_t try_depth;
extern int32_t current_loop_try_depth;
// The body being compiled is a function, method or constructor body that stands inside a loop.
extern bool loop_outside_body;

// Held while a function, method or constructor body is compiled: the body starts outside every
// loop and every protected block (a jump out of it would land in another frame), and the
// enclosing context is back when it ends.
class BodyControlScope {
 public:
  BodyControlScope();
  ~BodyControlScope();
  BodyControlScope(const BodyControlScope&) = delete;
  BodyControlScope& operator=(const BodyControlScope&) = delete;

 private:
  int32_t loop_start_;
  bool loop_is_for_;
  int32_t loop_try_depth_;
  int32_t try_depth_;
  bool loop_outside_;
};

// A return leaves every protected block of its body: one CATCH for each.
void emit_try_exits_for_return();

// True when the current token is the identifier word, one of the non-keyword words that a
// statement recognises by its text.
inline bool at_word(const char* word) { return cur().kind == TK_IDENT && strcmp(cur().text, word) == 0; }

}  // namespace nurokc
