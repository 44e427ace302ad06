// The embedding interface's exit path and reset, seen from the machine's state.
#include <gtest/gtest.h>

#include <string>

#include "include/zorvik.h"
#include "isa/calls.h"
#include "tests/unit/engine/vm_fixture.h"

namespace {

// The cells as .toau text: a letter per trit, trit 0 first, and a separator after each cube.
std::string toau_text(const std::vector<Cube>& cells) {
  std::string s;
  for (const Cube& c : cells) {
    for (int k = 0; k < CUBE_TRITS; ++k) s += c.t[k] > 0 ? 'T' : c.t[k] < 0 ? 'A' : 'O';
    s += "U\n";
  }
  return s;
}

int run_cells(const std::vector<Cube>& cells) {
  const std::string text = toau_text(cells);
  return zorvik_embed_run_mem(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::vector<Cube> exit_with(int64_t status) {
  return {data(status), data(op_num(Op::PROC_EXIT)), op(Op::MACRO)};
}

struct Abandoned {
  const char* what;
  std::vector<Cube> program;
  int result;
};

// Each program ends the process while a function, a frame or a nested call is open.
std::vector<Abandoned> abandoned_runs() {
  std::vector<Cube> in_function = {data(3), op(Op::CALL), op(Op::HALT), data(2), op(Op::FRAME_ENTER)};
  for (const Cube& c : exit_with(5)) in_function.push_back(c);
  // COMPREHENSION over one cell, its predicate a function that exits.
  std::vector<Cube> in_callback = {data(1), data(20000), op(Op::STORE),         data(20000), data(1),
                                   data(9), data(9),     op(Op::COMPREHENSION), op(Op::HALT)};
  for (const Cube& c : exit_with(6)) in_callback.push_back(c);
  return {{"inside a function", in_function, -105}, {"inside a nested callback", in_callback, -106}};
}

TEST(Embed, ResetClearsWhatAnAbandonedRunLeaves) {
  for (const Abandoned& a : abandoned_runs()) {
    SCOPED_TRACE(a.what);
    zorvik_embed_reset();
    EXPECT_EQ(run_cells(a.program), a.result);
    EXPECT_EQ(g_zorvik_embed_active, 0);
    EXPECT_GT(callstack_depth + fsp + nested_depth, 0);
    zorvik_embed_reset();
    EXPECT_EQ(callstack_depth, 0);
    EXPECT_EQ(fsp, 0);
    EXPECT_EQ(nested_depth, 0);
    EXPECT_FALSE(nesting_refused);
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(rsp, 0);
  }
}

}  // namespace
