// Random operands through the picture, sound, cell-network and 729-vector opcodes: none may
// crash, read or write outside its buffers, or leave the stack outside its bounds. Operands
// come from the values where these opcodes change course (limits of lanes, handles, memory
// regions and 32-bit ranges) mixed with live strings, handles and plain random numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "op_fixture.h"

namespace {

using op_fixture::reset_machine;

// The opcodes under test. The dumps and viewers (355 to 357), the raw-file recorder (416)
// and the monitor (430) reach files and players and are left to their own tests.
std::vector<int> fuzzed_opcodes() {
  std::vector<int> ops;
  for (int op = 347; op <= 354; ++op) ops.push_back(op);
  for (int op = 400; op <= 404; ++op) ops.push_back(op);
  for (int op = 417; op <= 440; ++op)
    if (op != 430) ops.push_back(op);
  for (int op = 696; op <= 709; ++op) ops.push_back(op);
  for (int op = 820; op <= 845; ++op) ops.push_back(op);
  // True-colour drawing, shadows, input and images on pixel cells; EVT_WAIT waits for a
  // host that is not there.
  for (Op o : {Op::FB_RGB_RECT,
               Op::FB_RGB_ROUND,
               Op::MOUSE_POS,
               Op::MOUSE_CLICK,
               Op::KEY_PRESSED,
               Op::FB_RGB_TEXT,
               Op::FB_RGB_LINE,
               Op::FB_RGB_CIRCLE,
               Op::FB_COMPOSE,
               Op::FB_RGB_TRI,
               Op::FB_RGB_RECT_ALPHA,
               Op::FB_RGB_SHADOW,
               Op::FB_RGB_BOXBLUR_SHADOW,
               Op::EVT_POLL,
               Op::EVT_X,
               Op::EVT_Y,
               Op::REDRAW,
               Op::EVT_DATA,
               Op::KEY_DEQUEUE,
               Op::TEXT_DEQUEUE,
               Op::MARKED_TEXT,
               Op::FB_PRESENT})
    ops.push_back(op_num(o));
  for (int op = op_num(Op::IMG_BLUR); op <= op_num(Op::IMG_ALPHA_OVER); ++op) ops.push_back(op);
  return ops;
}

std::vector<int64_t> edge_values() {
  const int64_t mem_max = MEM_MAX;
  return {0,
          1,
          -1,
          2,
          3,
          4,
          -2,
          7,
          8,
          364,
          365,
          -365,
          729,
          9999,
          10000,
          40000,
          40003,
          40007,
          40008,
          39999,
          48000,
          50000,
          mem_max - 1,
          mem_max,
          mem_max + 7,
          INT32_MAX,
          INT32_MIN,
          int64_t{1} << 31,
          int64_t{1} << 32,
          -(int64_t{1} << 40),
          141214768240,
          -141214768240,
          2147000000,
          int64_t{2147000000} + 999999};
}

// A memory of this many cells keeps every walk over a vector, a matrix or the pixel cells
// short, while the edges of memory still lie among the operands.
constexpr int64_t FUZZ_MEMORY_CELLS = 200000;

// Gives the machine a small memory for one test and its full memory back afterwards.
struct SmallMemory {
  int32_t full = MEM_MAX;
  explicit SmallMemory(int64_t cells) { mem_replace(static_cast<int32_t>(cells)); }
  ~SmallMemory() { mem_replace(full); }
};

TEST(MediaFuzz, RandomOperandsNeverCrash) {
  reset_machine();
  SmallMemory small(FUZZ_MEMORY_CELLS);
  std::mt19937_64 rng(20240601);
  const std::vector<int> ops = fuzzed_opcodes();
  std::vector<int64_t> values = edge_values();
  values.push_back(op_fixture::new_str("META:000-2 TI:-1 OM:-1 TA:-1"));
  values.push_back(op_fixture::new_str("1 2 3 -4 5"));
  values.push_back(op_fixture::new_str("ab"));
  // A small picture and a few live sounds and cells, so the handles above name something.
  op_fixture::run_on(Op::FB_INIT, {32, 24});
  for (int i = 0; i < 3; ++i) values.push_back(op_fixture::run_on(Op::AUD_INIT, {8000, 1 + i % 2}).back());
  for (int i = 0; i < 3; ++i) values.push_back(op_fixture::run_on(Op::CELL_NEW, {}).back());
  constexpr int ROUNDS = 5000;
  constexpr int MAX_OPERANDS = 12;  // the widest stack effect among these opcodes (FB_RGB_TRI)
  for (int round = 0; round < ROUNDS; ++round) {
    sp = 0;
    int op = ops[rng() % ops.size()];
    // A convolution costs its output count times its kernel length and the image opcodes
    // work over w x h cells, so their operands stay small enough for them to end in time;
    // lines, circles and discs visit only what can reach the picture, so they take the full
    // range of operands.
    bool walks =
        op == op_num(Op::VEC729_CONV) || (op >= op_num(Op::IMG_BLUR) && op <= op_num(Op::IMG_ALPHA_OVER));
    int n = static_cast<int>(rng() % (MAX_OPERANDS + 1));
    for (int i = 0; i < n; ++i) {
      uint64_t pick = rng();
      if (walks) {
        push_int(static_cast<int64_t>(pick % 2001) - 1000);
      } else if (pick % 4 == 0) {
        push_int(static_cast<int64_t>(rng() % 200000) - 100000);
      } else {
        push_int(values[rng() % values.size()]);
      }
    }
    exec_opcode(op);
    ASSERT_GE(sp, 0) << "opcode " << op;
    ASSERT_LE(sp, STACK_SIZE) << "opcode " << op;
  }
}

}  // namespace
