/*
 * Checks which cell sequences peephole_optimize rewrites and which it must leave alone. Each test
 * builds a short program as a vector of cubes, runs the pass in place over the vector's data, and
 * compares the cells left behind with those expected. Nearly all comparisons go through show and
 * show_all, which turn cells into short strings, so a failure prints opcodes and values. That form
 * drops most of a cube's trits, so one test reads the trits of a removed cell directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/peephole.h"
#include "vm_fixture.h"

namespace {

// A readable form of a cell: the value of a data cell, the opcode of an opcode cell,
// "T" before a T cube, "sep" for a separator.
std::string show(const Cube& c) {
  // Only the T layer gets a prefix; a cube on the float mark layer prints like a plain one.
  std::string t = c.t[HDR_LAYER] == LAYER_T ? "T" : "";
  if (c.t[HDR_KIND] == KIND_DATA) return t + "[" + std::to_string(cube_to_int(c)) + "]";
  if (c.t[HDR_KIND] == KIND_OPCODE) return t + "@" + std::to_string(cube_opcode(c));
  if (c.t[HDR_KIND] == KIND_U) return t + "sep";
  return t + "?";
}

std::vector<std::string> show_all(const std::vector<Cube>& cells) {
  std::vector<std::string> out;
  for (const Cube& c : cells) out.push_back(show(c));
  return out;
}

// Both vectors have the same length in each row, because a removed cell becomes a NOP and the
// cells after it keep their positions.
struct PeepCase {
  const char* name;
  std::vector<Cube> in, out;
};

TEST(Peephole, Patterns) {
  const Cube sep = with_kind(data(0), KIND_U);
  // Literal patterns need a cell after them: 5 0 ADD HALT becomes 5 NOP NOP HALT, while 5 0 ADD
  // alone is unchanged. Opcode pairs such as DUP POP fold even at the very end. Rewrites can
  // chain: in 9 LOAD 9 LOAD POP the second load turns into NOP DUP, then that DUP cancels with the
  // POP, leaving 9 LOAD and three NOPs.
  const std::vector<PeepCase> cases = {
      {"adding 0",
       {data(5), data(0), op(Op::ADD), op(Op::HALT)},
       {data(5), op(Op::NOP), op(Op::NOP), op(Op::HALT)}},
      {"the last cell starts no pattern", {data(5), data(0), op(Op::ADD)}, {data(5), data(0), op(Op::ADD)}},
      {"a literal times 0",
       {data(7), data(0), op(Op::MUL), op(Op::HALT)},
       {op(Op::NOP), data(0), op(Op::NOP), op(Op::HALT)}},
      {"an opcode result times 0 stays",
       {op(Op::DEPTH), data(0), op(Op::MUL), op(Op::HALT)},
       {op(Op::DEPTH), data(0), op(Op::MUL), op(Op::HALT)}},
      {"times 0 at the start stays",
       {data(0), op(Op::MUL), op(Op::HALT)},
       {data(0), op(Op::MUL), op(Op::HALT)}},
      {"multiplying by 1",
       {data(2), data(1), op(Op::MUL), op(Op::HALT)},
       {data(2), op(Op::NOP), op(Op::NOP), op(Op::HALT)}},
      {"adding 3 stays",
       {data(5), data(3), op(Op::ADD), op(Op::HALT)},
       {data(5), data(3), op(Op::ADD), op(Op::HALT)}},
      {"DUP POP at the end", {data(1), op(Op::DUP), op(Op::POP)}, {data(1), op(Op::NOP), op(Op::NOP)}},
      {"SWAP SWAP", {op(Op::SWAP), op(Op::SWAP)}, {op(Op::NOP), op(Op::NOP)}},
      {"NEG NEG", {op(Op::NEG), op(Op::NEG), data(1)}, {op(Op::NOP), op(Op::NOP), data(1)}},
      {"SWAP NEG stays", {op(Op::SWAP), op(Op::NEG)}, {op(Op::SWAP), op(Op::NEG)}},
      {"the second load of one address",
       {data(100), op(Op::LOAD), data(100), op(Op::LOAD)},
       {data(100), op(Op::LOAD), op(Op::NOP), op(Op::DUP)}},
      {"loads of two addresses",
       {data(100), op(Op::LOAD), data(101), op(Op::LOAD)},
       {data(100), op(Op::LOAD), data(101), op(Op::LOAD)}},
      {"the new DUP pairs with a POP",
       {data(9), op(Op::LOAD), data(9), op(Op::LOAD), op(Op::POP)},
       {data(9), op(Op::LOAD), op(Op::NOP), op(Op::NOP), op(Op::NOP)}},
      {"DUP DUP POP", {op(Op::DUP), op(Op::DUP), op(Op::POP)}, {op(Op::DUP), op(Op::NOP), op(Op::NOP)}},
      {"a removed literal is no operand",
       {data(4), data(0), op(Op::ADD), op(Op::ADD), op(Op::HALT)},
       {data(4), op(Op::NOP), op(Op::NOP), op(Op::ADD), op(Op::HALT)}},
      {"marked cells include separators",
       {sep, op(Op::DUP), op(Op::POP)},
       {op(Op::NOP), op(Op::NOP), op(Op::NOP)}},
      {"a separator stays when nothing is removed", {sep, op(Op::DUP)}, {sep, op(Op::DUP)}},
      {"one cell", {op(Op::DUP)}, {op(Op::DUP)}},
  };
  for (const PeepCase& c : cases) {
    std::vector<Cube> cells = c.in;
    // The returned count must equal the input count, since the pass overwrites cells and does not
    // shorten the program.
    EXPECT_EQ(peephole_optimize(cells.data(), static_cast<int>(cells.size())),
              static_cast<int>(cells.size()));
    EXPECT_EQ(show_all(cells), show_all(c.out)) << c.name;
  }
}

// A T cube never runs, so a pattern through one would change what the program does.
TEST(Peephole, TCubesTakeNoPart) {
  // Without the T marks each row holds a sequence the pass folds, so the mark alone must stop it,
  // whichever position it is in.
  const std::vector<std::vector<Cube>> cases = {
      {t_layer(op(Op::DUP)), op(Op::POP)},
      {op(Op::DUP), t_layer(op(Op::POP))},
      {op(Op::SWAP), t_layer(op(Op::SWAP))},
      {data(5), t_layer(data(0)), op(Op::ADD), op(Op::HALT)},
      {data(5), data(0), t_layer(op(Op::ADD)), op(Op::HALT)},
      {t_layer(data(7)), data(0), op(Op::MUL), op(Op::HALT)},
      {data(100), op(Op::LOAD), t_layer(data(100)), op(Op::LOAD)},
      {t_layer(data(100)), op(Op::LOAD), data(100), op(Op::LOAD)},
      {data(100), op(Op::LOAD), data(100), t_layer(op(Op::LOAD))},
  };
  for (const auto& in : cases) {
    std::vector<Cube> cells = in;
    peephole_optimize(cells.data(), static_cast<int>(cells.size()));
    EXPECT_EQ(show_all(cells), show_all(in));
  }
}

// A float literal 0.0 or 1.0 changes its partner's type, so it is no neutral operand.
TEST(Peephole, FloatLiteralsAreNotFolded) {
  Cube fzero = data(0), fone = data(1);
  // The value trits still read 0 and 1; only the header tells these from integer literals. The
  // layer mark is one way to flag a float, the type field set on tzero is another.
  fzero.t[HDR_LAYER] = fone.t[HDR_LAYER] = LAYER_FLOAT_MARK;
  Cube tzero = data(0);
  tzero.t[HDR_TYPE] = VT_TFLOAT;
  const std::vector<std::vector<Cube>> cases = {
      {data(5), fzero, op(Op::ADD), op(Op::HALT)},
      {data(5), fone, op(Op::MUL), op(Op::HALT)},
      {data(7), fzero, op(Op::MUL), op(Op::HALT)},
      {data(5), tzero, op(Op::ADD), op(Op::HALT)},
  };
  for (const auto& in : cases) {
    std::vector<Cube> cells = in;
    peephole_optimize(cells.data(), static_cast<int>(cells.size()));
    // A fold would show up as NOP opcodes, so comparing with the input is enough here.
    EXPECT_EQ(show_all(cells), show_all(in));
  }
}

TEST(Peephole, NopCellBytes) {
  std::vector<Cube> cells = {op(Op::DUP), op(Op::POP)};
  peephole_optimize(cells.data(), 2);
  // A NOP cell has -1 in its first six trits and 0 in all the others, which show would not reveal.
  for (int k = 0; k < CUBE_TRITS; ++k) EXPECT_EQ(cells[0].t[k], k < 6 ? -1 : 0) << k;
}

// The same three cells fold when all are passed. With a count of 2 the range ends between DUP (@4)
// and POP (@3), so the pass must not read the POP or pair the DUP with it.
TEST(Peephole, LooksOnlyAtTheFirstNCells) {
  std::vector<Cube> cells = {data(1), op(Op::DUP), op(Op::POP)};
  peephole_optimize(cells.data(), 2);
  EXPECT_EQ(show_all(cells), (std::vector<std::string>{"[1]", "@4", "@3"}));
}

}  // namespace
