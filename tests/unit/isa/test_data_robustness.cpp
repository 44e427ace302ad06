// The string, collection, record and exception opcodes on arbitrary operands: no crash and
// no undefined behaviour (the sanitizer build runs this too). Operands mix small numbers,
// live string, array, map and buffer handles, and cubes of any bytes, as a damaged program
// may hold. Values stay small so the loops they count end quickly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "core/buffers.h"
#include "op_fixture.h"

namespace {

using namespace op_fixture;

// Opcodes that read standard input, write files, run code given on the stack, end the
// process after repeated faults or walk a count of cells as large as memory (ZIP, SORT2) are
// left out; their own tests cover them.
const int data_ops[] = {
    // strings
    338, 339, 340, 341, 342, 343, 344, 345, 363, 461, 462, 750, 949,
    // arrays and maps
    405, 406, 408, 409, 410, 415, 412, 413, 414, 751, 852,
    // buffers and n-dicts
    390, 391, 392, 393, 394, 395, 396, 397, 398, 399, 850, 851, 858, 875, 876, 877, 878, 879,
    // records and exceptions
    36, 37, 38, 39, 40, 42, 43, 44, 51, 52, 558, 559, 560, 561, 562, 563, 564, 565, 567, 569, 663, 664, 665,
    666, 667, 668, 669, 670, 671, 673, 674, 678, 679, 681, 684, 685, 686, 687, 726,
    // console output
    327, 332, 333, 334, 335, 336, 337, 438, 447};

struct Handles {
  int64_t str[4];
  int64_t array, map, buffer, ndict;
};

Cube random_cube(std::mt19937_64& rng, const Handles& h) {
  switch (rng() % 6) {
    case 0:
      return int_to_cube(static_cast<int64_t>(rng() % 80) - 20);
    case 1:
      return int_to_cube(h.str[rng() % 4]);
    case 2: {
      const int64_t live[] = {h.array, h.map, h.buffer, h.ndict};
      return int_to_cube(live[rng() % 4]);
    }
    case 3:  // around the ends of memory
      return int_to_cube(static_cast<int64_t>(rng() % 10000) + (rng() % 2 ? MEM_MAX : 0) - 5000);
    case 4: {  // any bytes in the header and the low trits, so values stay small
      Cube c{};
      for (int k = 0; k < 6; ++k) c.t[k] = static_cast<int8_t>(rng());
      for (int k = VALUE_TRITS; k < CUBE_TRITS; ++k) c.t[k] = static_cast<int8_t>(rng());
      return c;
    }
    default:
      return int_to_cube(static_cast<int64_t>(rng() % 5000));
  }
}

TEST(DataOpcodes, ArbitraryOperandsAreSafe) {
  std::mt19937_64 rng(2024);
  reset_machine();
  Handles h{
      {new_str(""), new_str("ab|c\n"), new_str("한글abc\r\n"), new_str(std::string(300, 'x'))}, 0, 0, 0, 0};
  str_protect_count = str_count;
  exec_opcode(Op::ARRAY);
  exec_opcode(Op::HASH_NEW);
  push_int(16);
  exec_opcode(Op::BUF_NEW);
  exec_opcode(Op::NDICT_NEW);
  h.ndict = pop_int();
  h.buffer = pop_int();
  h.map = pop_int();
  h.array = pop_int();
  // Output opcodes write to a closed-off standard output so the test log stays readable.
  fflush(stdout);
  int saved_out = dup(1);
  FILE* sink = freopen("/dev/null", "w", stdout);
  ASSERT_NE(sink, nullptr);
  for (int op : data_ops) {
    for (int i = 0; i < 200; ++i) {
      sp = rsp = tsp = 0;
      running = 0;
      for (int k = 0; k < 5; ++k) push(random_cube(rng, h));
      exec_opcode(op);
      ASSERT_LE(sp, 8) << "op " << op;
    }
  }
  fflush(stdout);
  dup2(saved_out, 1);
  close(saved_out);
  sp = rsp = tsp = 0;
  // Counts drawn from string handles made buffers of 2 GB: kept, they would leave the process
  // too much memory committed for the tests after this one to fork.
  for (int slot = 0; slot < BUF_SLOTS; ++slot) buf_free(BUF_HANDLE_BASE + slot);
}

}  // namespace
