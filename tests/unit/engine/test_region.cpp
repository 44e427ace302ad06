// Loops run as register code against the reference loop: with profiling on, the
// fast loop takes every cell on its own, so both runs of each program must leave the machine
// in exactly the same state, whichever operand makes the register code stop.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/maps.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "engine/fast/region.h"
#include "isa/arrays.h"
#include "isa/int_path.h"
#include "tests/unit/resident.h"
#include "vm_fixture.h"

namespace {

// Test loops as text (assemble_text), with T a T-layer cell.
std::vector<Cube> assemble(const std::string& text) {
  return assemble_text(text, TEXT_OPS, [](const std::string& t, std::vector<Cube>& cells) {
    if (t != "T") return false;
    cells.push_back(t_layer(data(5)));
    return true;
  });
}

// The random loops' globals with the block of the map at OVERLAP_MAP, whose value cells are
// the odd globals and whose link is the loop counter; their frame and array cells, the low
// cells the link leads to, and the heap map's blocks.
constexpr int32_t OVERLAP_MAP = 1000 + MAP_LINK_OFFSET;
constexpr int32_t HEAP_MAP_CELLS = 6 * MAP_BLOCK_CELLS;
constexpr int32_t WATCHED[][2] = {{0, OVERLAP_MAP + 1},
                                  {1100, 1180},
                                  {10000, 10016},
                                  {200000, 200032},
                                  {HEAP_TOP_INIT - HEAP_MAP_CELLS, HEAP_TOP_INIT + 1}};

using Snapshot = MachineSnapshot;
Snapshot snapshot() { return snapshot_machine(WATCHED); }

Cube str_cube(const char* s) { return int_to_cube(str_new(s, static_cast<int64_t>(strlen(s)))); }

enum class Mode { CELLS, REGISTER_CODE, MACHINE_CODE };

Snapshot run(const std::vector<Cube>& cells, const std::function<void()>& prepare, Mode mode) {
  fresh_machine(WATCHED, true, data(0));
  if (prepare) prepare();
  load_cells(cells);
  profile_mode = mode == Mode::CELLS ? 1 : 0;
  region_native = mode == Mode::MACHINE_CODE;
  execute();
  profile_mode = 0;
  region_native = true;
  return snapshot();
}

struct Case {
  const char* name;
  const char* text;
  std::function<void()> prepare;
};

void set_globals(std::initializer_list<Cube> cubes) {
  int32_t a = 1000;
  for (const Cube& c : cubes) memory[a++] = c;
}

// A map of the keys key(k) for k in from..to-1, holding value(k), looked up until it is
// indexed.
int64_t indexed_map(int from, int to, const std::function<Cube(int)>& key,
                    const std::function<Cube(int)>& value) {
  int64_t m = map_block_new();
  for (int k = from; k < to; ++k) map_store(m, key(k), value(k));
  for (int round = 0; round < 20 && !map_indexed(m); ++round)
    for (int k = from; k < to; ++k) map_lookup(m, key(k));
  return m;
}

// The map of five keys 0..4 holding value(k), too small to be indexed, in g1008.
void small_map(const std::function<Cube(int)>& value) {
  int64_t m = map_block_new();
  for (int k = 0; k < 5; ++k) map_store(m, data(k), value(k));
  set_globals({data(0)});
  memory[1008] = data(m);
}

// The counted loop every case builds on: g1000 counts to g1001.
// A loop naming more cells than the region's masks hold; with a string in the last one it
// stops at that ADD every time round.
std::string many_variables() {
  std::string s = "top: g1000 g1001 LT @end JMPIFN ";
  for (int k = 0; k < 70; ++k)
    s +=
        "g" + std::to_string(1100 + k) + " " + std::to_string(k) + " ADD =g" + std::to_string(1100 + k) + " ";
  return s + "g1000 1 ADD =g1000 @top JMP end: HALT";
}

// Integers on each side of sixteen trits' edges, at 200000 on, and the loop's bound.
void integers_of_every_width() {
  const int64_t widths[] = {0,
                            1,
                            -1,
                            SIXTEEN_TRITS_MAX,
                            -SIXTEEN_TRITS_MAX,
                            SIXTEEN_TRITS_MAX + 1,
                            -SIXTEEN_TRITS_MAX - 1,
                            94143178827,  // 3^23: the top value trit alone
                            CUBE_INT_MAX / 7,
                            -CUBE_INT_MAX};
  set_globals({data(0), data(std::size(widths)), data(0)});
  for (size_t a = 0; a < std::size(widths); ++a) memory[200000 + a] = data(widths[a]);
}

// Cubes a read must refuse: a value byte of 2 among the low sixteen, among the high eight,
// or beside a top trit that makes the value wide. Each is the last cell the loop reads, so
// its cube ends in g1002 as the cells copy it (a sum would read byte 2 as the trit 2 too).
std::vector<Case> refused_reads() {
  static const char* const text =
      "top: g1000 g1001 LT @end JMPIFN 200000 g1000 ADD LOAD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT";
  std::vector<Case> out;
  for (auto [name, value, byte] :
       {std::tuple{"a low value byte of 2 stops at the LOAD", int64_t{7}, 2},
        std::tuple{"a high value byte of 2 stops at the LOAD", int64_t{7}, 20},
        std::tuple{"a wide value with a byte of 2 stops at the LOAD", int64_t{94143178827}, 5}})
    out.push_back({name, text, [value, byte] {
                     set_globals({data(0), data(6), data(0)});
                     for (int32_t a = 0; a < 6; ++a) memory[200000 + a] = data(a);
                     memory[200005] = data(value);
                     memory[200005].t[byte] = 2;
                   }});
  return out;
}

std::vector<Case> cases() {
  Cube odd = data(7);
  odd.t[3] = 2;
  static const std::string many = many_variables();
  // HASH_HAS then the counted update of the same key, the update's own lookup taken from the
  // ask; between them (at X) what may move the key's cell.
  auto ask_then_update = [](const std::string& between) {
    return "top: g1000 g1001 LT @end JMPIFN g1008 g1003 " + std::to_string(op_num(Op::HASH_HAS)) +
           " MACRO 0 GT @skip JMPIFN " + between +
           " g1008 g1003 g1008 g1003 HASH_GET 1 ADD HASH_SET POP skip: g1003 1 ADD 7 MOD =g1003 g1000 1 ADD "
           "=g1000 "
           "@top JMP end: g1008 1 HASH_GET g1008 2 HASH_GET g1008 3 HASH_GET g1008 9 HASH_GET HALT";
  };
  static const std::string asked = ask_then_update("");
  static const std::string ask_over_globals = "top: g1000 g1001 LT @end JMPIFN g1009 g1003 " +
                                              std::to_string(op_num(Op::HASH_HAS)) +
                                              " MACRO 0 GT @skip JMPIFN g1009 g1003 g1009 g1003 HASH_GET 1 "
                                              "ADD HASH_SET POP skip: g1005 g1002 ADD =g1002 "
                                              "g1000 1 ADD =g1000 @top JMP end: HALT";
  static const std::string asked_key_moved = ask_then_update("g1003 g1004 =g1003 =g1004");
  static const std::string asked_cell_stored = ask_then_update("g1006 g1007 STORE");
  static const std::string bump_after_link = "top: g1000 g1001 LT @end JMPIFN g1009 g1003 " +
                                             std::to_string(op_num(Op::HASH_HAS)) +
                                             " MACRO g1002 ADD =g1002 g1000 3 LT @next JMPIF g1007 g1008 "
                                             "STORE 0 =g1006 g1009 g1003 g1009 g1003 HASH_GET 1 "
                                             "ADD HASH_SET POP next: g1000 1 ADD =g1000 @top JMP end: HALT";
  std::vector<Case> refused = refused_reads();
  std::vector<Case> all = {
      {"seventy variables", many.c_str(),
       [] {
         set_globals({data(0), data(4)});
       }},
      {"seventy variables, the last a string", many.c_str(),
       [] {
         set_globals({data(0), data(4)});
         memory[1169] = str_cube("s");
       }},
      {"counted sum",
       "top: g1000 g1001 LT @end JMPIFN g1002 3 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(1000), data(5)});
       }},
      {"sum wraps past the largest integer",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1003 ADD =g1002 g1002 g1003 SUB =g1004 g1000 1 ADD =g1000 "
       "@top JMP end: HALT",
       [] {
         set_globals({data(0), data(50), data(CUBE_INT_MAX - 7), data(CUBE_INT_MAX / 3)});
       }},
      // A variable that adds a constant to itself may be added to in place: the way out past
      // the cube range must take the add back, since the register code runs it again.
      {"a variable adding a constant to itself wraps past the largest integer",
       "top: g1000 g1001 LT @end JMPIFN g1002 5 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(6), data(CUBE_INT_MAX - 12)});
       }},
      // Less a constant is an add of its negation, in place too, past one side only.
      {"a variable less a constant wraps past the smallest integer",
       "top: g1000 g1001 LT @end JMPIFN g1002 5 SUB =g1002 g1002 7 SUB =g1003 g1000 1 ADD =g1000 @top JMP "
       "end: "
       "HALT",
       [] {
         set_globals({data(0), data(6), data(-CUBE_INT_MAX + 12)});
       }},
      {"variables stepped by one pass either end of the integers one step at a time",
       "top: g1000 g1001 LT @end JMPIFN g1002 1 SUB =g1002 g1003 -1 ADD =g1003 g1004 1 ADD =g1004 g1000 1 "
       "ADD "
       "=g1000 @top JMP end: HALT",
       [] {
         set_globals(
             {data(0), data(5), data(-CUBE_INT_MAX + 2), data(-CUBE_INT_MAX + 2), data(CUBE_INT_MAX - 2)});
       }},
      {"a variable less a negative constant wraps past the largest integer",
       "top: g1000 g1001 LT @end JMPIFN g1002 -5 SUB =g1002 g1002 -7 SUB =g1003 g1000 1 ADD =g1000 @top JMP "
       "end: HALT",
       [] {
         set_globals({data(0), data(6), data(CUBE_INT_MAX - 12)});
       }},
      {"a variable adding a negative constant to itself wraps past the smallest integer",
       "top: g1000 g1001 LT @end JMPIFN g1002 -5 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(6), data(-CUBE_INT_MAX + 12)});
       }},
      // The counter steps onto the handle of "a" and is compared with "a1" (the loop writes
      // its bound, so neither is taken for a small integer): the strings compare by their
      // text, and the way out takes the step back. The next step joins "a" and 1.
      {"a counter that steps onto a string's handle compares as a string",
       "top: g1000 g1001 LT @end JMPIFN g1001 =g1001 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         str_cube("a");
         set_globals({data(STR_HANDLE_BASE - 1), str_cube("a1")});
       }},
      // Strings in the variables the machine code keeps in machine registers, taken as the
      // second operand where they lie: the tests for a handle must read those registers.
      {"a string kept in a machine register joins as the second operand",
       "top: g1000 g1001 LT @end JMPIFN g1003 =g1003 g1002 g1003 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: "
       "HALT",
       [] {
         set_globals({data(0), data(3), data(5), str_cube("s")});
       }},
      // Each string is compared twice, so both are kept in machine registers; "b" has the
      // lower handle, so the handles and the texts order the two apart.
      {"strings kept in machine registers compare by their text",
       "top: g1000 g1001 LT @end JMPIFN g1002 =g1002 g1003 =g1003 g1002 g1003 LT @skip JMPIFN g1004 1 ADD "
       "=g1004 skip: g1003 g1002 LT @skip2 JMPIFN g1005 1 ADD =g1005 skip2: g1000 1 ADD =g1000 @top JMP end: "
       "HALT",
       [] {
         const Cube b = str_cube("b");
         set_globals({data(0), data(3), str_cube("a"), b, data(0), data(0)});
       }},
      {"products and every relation",
       "top: g1000 g1001 LT @end JMPIFN g1000 g1000 MUL =g1002 g1000 3 EQ g1000 3 NEQ ADD g1000 2 GT ADD "
       "g1000 2 GTE ADD g1000 4 LTE ADD =g1003 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(9)});
       }},
      {"product overflow stops at the opcode",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1002 MUL =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(8), data(7)});
       }},
      {"products by a constant, the variable's first or second, stop at the opcode past either end",
       "top: g1000 g1001 LT @end JMPIFN g1002 3 MUL =g1002 -2 g1003 MUL =g1003 g1000 1 ADD =g1000 @top JMP "
       "end: HALT",
       [] {
         set_globals({data(0), data(40), data(5), data(7)});
       }},
      {"a string joins in the loop",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1000 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(4), str_cube("ab")});
       }},
      // The joins run in place; the pool is all but full, so one of them collects the strings,
      // which renumbers the handles in the cubes: the register code leaves there.
      {"string joins that fill the pool",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1000 ADD =g1002 g1003 g1000 ADD =g1003 g1000 1 ADD =g1000 "
       "@top JMP end: HALT",
       [] {
         set_globals({data(0), data(12), str_cube("ab"), str_cube("cd")});
         str_pool_ptr = str_pool_size - 24;
       }},
      // A join asked again makes a second string, as the cells do.
      {"a string join asked again",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1000 ADD =g1004 g1002 g1000 ADD =g1005 g1000 1 ADD =g1000 "
       "@top "
       "JMP end: HALT",
       [] {
         set_globals({data(0), data(4), str_cube("ab")});
       }},
      {"a string made from cells and joined in the loop",
       "top: g1000 g1001 LT @end JMPIFN 3 200000 STR_NEW g1000 ADD g1002 ADD =g1002 g1000 1 ADD =g1000 @top "
       "JMP end: HALT",
       [] {
         set_globals({data(0), data(5), str_cube("")});
         for (int32_t a = 0; a < 3; ++a) memory[200000 + a] = data(65 + a);
       }},
      // STR_NEW puts a string operand back: the register code leaves after it.
      {"a string made from a string length",
       "top: g1000 g1001 LT @end JMPIFN g1003 200000 STR_NEW =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(3), data(0), str_cube("x")});
       }},
      // Strings read from memory, as the next instruction's operand: the machine code's reads
      // must leave them to the register code, whose join takes them for strings.
      {"strings read from memory join as the next operand",
       "top: g1000 g1001 LT @end JMPIFN g1002 200000 g1000 ADD LOAD ADD =g1002 g1000 1 ADD =g1000 @top JMP "
       "end: HALT",
       [] {
         set_globals({data(0), data(4), data(5)});
         for (int32_t a = 0; a < 4; ++a) memory[200000 + a] = a % 2 ? str_cube("x") : data(a);
       }},
      // Cell 1002 lies among the variables' cells without being one: its read is asked of
      // the register code's read, out of line.
      {"a string read from among the variables' cells joins as the next operand",
       "top: g1000 g1001 LT @end JMPIFN g1004 g1003 LOAD ADD =g1004 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(3), str_cube("y"), data(1002), data(7)});
       }},
      // The join after the read is also reached past it, with the string the loop started
      // with: only a read on every way there may spare it the test.
      {"a string that skips the read joins where the read's way meets it",
       "top: g1000 g1001 LT @end JMPIFN g1000 2 LT @skip JMPIF 200000 g1000 ADD LOAD =g1003 skip: g1004 "
       "g1003 "
       "ADD =g1004 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(4), data(0), str_cube("z"), data(7)});
         for (int32_t a = 0; a < 4; ++a) memory[200000 + a] = data(a);
       }},
      // The value read stays in a machine register for the next instruction only: the
      // relation between them writes that register.
      {"a value read is compared after another instruction",
       "top: g1000 g1001 LT @end JMPIFN 200000 g1000 ADD LOAD g1000 2 EQ =g1005 g1004 LT =g1006 g1006 g1002 "
       "ADD "
       "=g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(5), data(0), data(0), data(15)});
         for (int32_t a = 0; a < 5; ++a) memory[200000 + a] = data(10 * a);
       }},
      {"two strings compare by their bytes",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1003 LT =g1004 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(3), str_cube("b"), str_cube("a")});
       }},
      // g1002 is written only when g1000 reaches 3, and never read: a loop that stops before
      // leaves whatever it held.
      {"a string written on one path only, never reached",
       "top: g1000 g1001 LT @end JMPIFN g1000 3 EQ @skip JMPIFN 5 =g1002 skip: g1000 1 ADD =g1000 @top JMP "
       "end: HALT",
       [] {
         set_globals({data(0), data(3), str_cube("s")});
       }},
      {"a float written on one path only, reached",
       "top: g1000 g1001 LT @end JMPIFN g1000 3 EQ @skip JMPIFN 5 =g1002 skip: g1000 1 ADD =g1000 @top JMP "
       "end: HALT",
       [] {
         set_globals({data(0), data(6), tfloat_from_double(1.5)});
       }},
      {"a float is refused at the head",
       "top: g1000 g1001 LT @end JMPIFN g1002 2 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(5), tfloat_from_double(1.5)});
       }},
      {"odd trit bytes are refused at the head",
       "top: g1000 g1001 LT @end JMPIFN g1002 2 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [odd] {
         set_globals({data(0), data(5), odd});
       }},
      {"nested loops with break and continue",
       "outer: g1000 g1001 LT @done JMPIFN 0 =g1003 "
       "inner: g1003 g1001 LT @next JMPIFN g1003 1 ADD =g1003 g1003 2 EQ @inner JMPIF g1003 5 EQ @next JMPIF "
       "g1002 g1003 ADD =g1002 @inner JMP "
       "next: g1000 1 ADD =g1000 @outer JMP done: HALT",
       [] {
         set_globals({data(0), data(7), data(0), data(0)});
       }},
      {"three-way condition kept in a hidden global",
       "top: g1000 g1001 LT @end JMPIFN g1000 g1005 SUB DUP =g1004 @skip JMPIFN g1002 1 ADD =g1002 "
       "skip: T NOP g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(9), data(0), data(0), data(0), data(4)});
       }},
      // An if's condition: the truth kept in a hidden global, then branched on either way.
      {"a relation's truth kept in a hidden global and branched on",
       "top: g1000 g1001 LT @end JMPIFN g1000 g1005 EQ DUP =g1004 @skip JMPIFN g1002 1 ADD =g1002 "
       "skip: g1000 g1005 LTE DUP =g1003 @over JMPIF g1002 10 ADD =g1002 over: g1000 1 ADD =g1000 @top "
       "JMP end: HALT",
       [] {
         set_globals({data(0), data(9), data(0), data(0), data(0), data(4)});
       }},
      {"frame cells as variables", "top: l0 l1 LT @end JMPIFN l2 l0 ADD =l2 l0 1 ADD =l0 @top JMP end: HALT",
       [] {
         memory[10000] = data(0);
         memory[10001] = data(6);
         memory[10002] = data(100);
       }},
      {"a frame cell that is also a global is refused",
       "top: l0 g1001 LT @end JMPIFN g1000 2 ADD =g1000 l0 1 ADD =l0 @top JMP end: HALT",
       [] {
         frame_ptr = 1000;
         set_globals({data(0), data(6)});
       }},
      {"array fill by SWAP STORE and sum by LOAD",
       "fill: g1000 g1001 LT @sum JMPIFN g1003 g1000 ADD g1000 g1000 MUL SWAP STORE g1000 1 ADD =g1000 "
       "@fill JMP sum: 0 =g1000 top: g1000 g1001 LT @end JMPIFN g1002 g1003 g1000 ADD LOAD ADD =g1002 "
       "g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(20), data(0), data(200000)});
       }},
      {"exchanges read again the cells just read and stored",
       "top: g1000 g1001 LT @end JMPIFN g1003 g1000 ADD LOAD =g1002 g1003 g1000 ADD 1 ADD LOAD g1003 g1000 "
       "ADD "
       "SWAP STORE g1003 g1000 ADD 1 ADD g1002 SWAP STORE g1003 g1000 ADD LOAD g1003 g1000 ADD LOAD ADD "
       "g1003 g1000 ADD 1 ADD LOAD ADD =g1004 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(12), data(0), data(200000)});
         for (int32_t a = 0; a < 16; ++a) memory[200000 + a] = data(3 * a * a - 40);
       }},
      // A sum asked again is the register that holds it, until that or an operand changes.
      {"sums asked again after their holder or an operand changes",
       "top: g1000 g1001 LT @end JMPIFN g1003 g1000 ADD =g1004 g1004 5 ADD =g1004 g1003 g1000 ADD LOAD "
       "=g1002 "
       "g1000 1 ADD =g1000 g1002 g1003 g1000 ADD STORE @top JMP end: HALT",
       [] {
         set_globals({data(0), data(6), data(0), data(200000)});
         for (int32_t a = 0; a < 16; ++a) memory[200000 + a] = data(7 * a + 1);
       }},
      // Sums past the largest integer wrap below zero, outside memory; unwrapped, their low
      // 32 bits would name cells 200000 on. The loop writes the operands, so the machine code
      // takes them for no small integers and runs with them.
      {"indexed stores past the largest integer wrap outside memory",
       "top: g1000 g1001 LT @end JMPIFN g1003 =g1003 g1004 =g1004 g1000 g1003 g1004 ADD STORE g1003 1 ADD "
       "=g1003 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         const int64_t past = (int64_t{33} << 32) + 200000;  // above CUBE_INT_MAX
         set_globals({data(0), data(4), data(0), data(past - 100000000000 - 2), data(100000000000)});
       }},
      {"indexed stores below zero stay outside memory",
       "top: g1000 g1001 LT @end JMPIFN g1003 =g1003 g1000 g1003 g1000 ADD STORE g1000 1 ADD =g1000 @top JMP "
       "end: HALT",
       [] {
         set_globals({data(0), data(5), data(0), data(-3)});
       }},
      {"a sum asked again where a path that skipped it joins",
       "top: g1000 g1001 LT @end JMPIFN g1000 2 GT @late JMPIF g1003 g1000 ADD LOAD =g1002 "
       "late: g1002 1 ADD g1003 g1000 ADD STORE g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(6), data(0), data(200000)});
         for (int32_t a = 0; a < 16; ++a) memory[200000 + a] = data(10 * a);
       }},
      // The read after the scan is the scan's last one; the store goes through its sum.
      {"a read asked again after the scan that stopped at it",
       "top: g1000 g1001 LT @end JMPIFN scan: g1003 g1005 ADD LOAD g1006 LT @found JMPIFN g1005 1 ADD =g1005 "
       "@scan JMP found: g1003 g1005 ADD LOAD DUP g1002 ADD =g1002 1 ADD g1003 g1005 ADD STORE g1005 1 ADD "
       "=g1005 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(6), data(0), data(200000), data(0), data(0), data(5)});
         for (int32_t a = 0; a < 64; ++a) memory[200000 + a] = data(a * 7 % 10);
       }},
      {"a read asked again where a path that stored into its cell joins",
       "top: g1000 g1001 LT @end JMPIFN g1003 g1000 ADD LOAD =g1002 g1000 2 GT @keep JMPIF g1002 5 ADD g1003 "
       "g1000 ADD STORE keep: g1003 g1000 ADD LOAD g1004 ADD =g1004 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(6), data(0), data(200000), data(0)});
         for (int32_t a = 0; a < 16; ++a) memory[200000 + a] = data(10 * a);
       }},
      {"a read asked again where a path that moved its index joins",
       "top: g1000 g1001 LT @end JMPIFN g1003 g1000 ADD LOAD =g1002 g1000 3 EQ @same JMPIFN g1000 1 ADD "
       "=g1000 "
       "same: g1003 g1000 ADD LOAD g1004 ADD =g1004 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(8), data(0), data(200000), data(0)});
         for (int32_t a = 0; a < 16; ++a) memory[200000 + a] = data(10 * a + 1);
       }},
      {"an exchange whose second cell is a float stops there",
       "top: g1000 g1001 LT @end JMPIFN g1003 g1000 ADD LOAD =g1002 g1003 g1000 ADD 1 ADD LOAD g1003 g1000 "
       "ADD "
       "SWAP STORE g1003 g1000 ADD 1 ADD g1002 SWAP STORE g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(9), data(0), data(200000)});
         for (int32_t a = 0; a < 16; ++a) memory[200000 + a] = data(a - 5);
         memory[200006] = tfloat_from_double(0.5);
       }},
      {"a store into a loop variable stops at the STORE",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1003 g1000 ADD STORE g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(6), data(-3), data(1002)});
       }},
      {"a load of a loop variable reads its newest value",
       "top: g1000 g1001 LT @end JMPIFN g1002 1 ADD =g1002 1002 LOAD g1003 ADD =g1003 g1000 1 ADD =g1000 "
       "@top JMP end: HALT",
       [] {
         set_globals({data(0), data(6), data(10), data(0)});
       }},
      {"a load at a computed address of a loop variable reads its newest value",
       "top: g1000 g1001 LT @end JMPIFN g1002 1 ADD =g1002 1001 g1004 ADD LOAD g1003 ADD =g1003 g1000 1 ADD "
       "=g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(6), data(10), data(0), data(1)});
       }},
      {"a load of an integer of another layer stops at the LOAD",
       "top: g1000 g1001 LT @end JMPIFN 200000 g1000 ADD LOAD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(6), data(0)});
         for (int32_t a = 0; a < 6; ++a) memory[200000 + a] = data(a);
         memory[200005] = t_layer(data(5));  // the last one read, so it ends in g1002
       }},
      // Stores into the key cells of an indexed map must drop its index, or the sums of the
      // lookups after them would come from keys that are gone.
      {"stores into an indexed map's key cells",
       "top: g1000 12 LT @sum JMPIFN g1008 g1000 g1000 ADD SUB 5 SWAP STORE g1000 1 ADD =g1000 @top JMP "
       "sum: k: g1005 2000 LT @end JMPIFN g1008 g1005 7 MUL 3 SUB HASH_GET g1006 ADD =g1006 g1005 1 ADD "
       "=g1005 @k JMP end: HALT",
       [] {
         int64_t m = indexed_map(
             0, 2000, [](int k) { return data(7 * k - 3); }, [](int k) { return data(k); });
         set_globals({data(0), data(0), data(0), data(0), data(0), data(0), data(0)});
         memory[1008] = data(m);
       }},
      // New keys in order go into an indexed map's home slots without a call, the block that
      // fills up hands on to a new one, and the values grow wider than sixteen trits. The
      // lookups after them must find every key where the cells put it.
      {"new keys in order put into an indexed map",
       "top: g1000 g1001 LT @sum JMPIFN g1008 g1000 g1000 g1002 MUL HASH_SET POP g1000 1 ADD =g1000 @top JMP "
       "sum: k: g1005 g1001 LT @end JMPIFN g1008 g1005 HASH_GET g1006 ADD =g1006 g1005 1 ADD =g1005 @k JMP "
       "end: HALT",
       [] {
         int64_t m = indexed_map(
             1, 2001, [](int k) { return data(k); }, [](int k) { return data(k); });
         set_globals({data(2001), data(4000), data(9001), data(0), data(0), data(1), data(0)});
         memory[1008] = data(m);
       }},
      // The machine code decodes integers of sixteen trits apart from wider ones; both sums
      // must come out as the cells make them.
      {"reads of integers of every width",
       "top: g1000 g1001 LT @end JMPIFN g1002 200000 g1000 ADD LOAD ADD =g1002 g1000 1 ADD =g1000 @top JMP "
       "end: HALT",
       [] { integers_of_every_width(); }},
      // and writes them the same way: cells 200020 on must come out as the cells write them.
      {"stores of integers of every width",
       "top: g1000 g1001 LT @end JMPIFN 200000 g1000 ADD LOAD 200020 g1000 ADD STORE g1000 1 ADD =g1000 @top "
       "JMP end: HALT",
       [] { integers_of_every_width(); }},
      {"a load of a float stops at the LOAD",
       "top: g1000 g1001 LT @end JMPIFN g1002 200000 g1000 ADD LOAD ADD =g1002 g1000 1 ADD =g1000 @top JMP "
       "end: HALT",
       [] {
         set_globals({data(0), data(6), data(0)});
         memory[200003] = tfloat_from_double(2.5);
       }},
      // The sums pass the largest integer where their low 32 bits name cells 0, 1, 2 ...: only
      // the wrapped sums, far outside memory, are the addresses. Both operands are written, so
      // the machine code takes neither for small.
      {"an indexed read whose sum passes the largest integer",
       "top: g1000 g1001 LT @end JMPIFN g1003 g1004 ADD LOAD g1002 ADD =g1002 g1004 1 ADD =g1004 g1003 0 ADD "
       "=g1003 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(6), data(0), data(CUBE_INT_MAX - 5), data(519152531)});
         for (int32_t a = 0; a < 6; ++a) memory[a] = data(7);
       }},
      {"an address past memory stops at the LOAD",
       "top: g1000 g1001 LT @end JMPIFN g1003 LOAD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(3), data(0), data(MEM_CELL_LIMIT - 5)});
       }},
      // The compared variables are written in the loop, so the machine code tests them: two
      // strings compare by their text, which orders them unlike their handles.
      {"a relation of two strings the loop writes",
       "top: g1000 g1001 LT @end JMPIFN g1005 =g1002 g1006 =g1003 g1002 g1003 LT @skip JMPIF g1004 1 ADD "
       "=g1004 "
       "skip: g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(5), data(0), data(0), data(0)});
         memory[1005] = str_cube("b");
         memory[1006] = str_cube("a");
       }},
      {"stack values stay below the loop",
       "7 8 top: g1000 g1001 LT @end JMPIFN g1000 DUP ADD POP g1000 1 ADD =g1000 @top JMP end: HALT",
       nullptr},
      {"a nearly full stack is refused",
       "top: g1000 g1001 LT @end JMPIFN g1002 1 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(5)});
         for (sp = 0; sp < STACK_SIZE - 2; ++sp) stack[sp] = data(sp);
       }},
      {"a jump into the loop body from before it",
       "@mid JMP top: g1000 g1001 LT @end JMPIFN g1002 1 ADD =g1002 mid: g1000 1 ADD =g1000 @top JMP end: "
       "HALT",
       [] {
         set_globals({data(0), data(5)});
       }},
      // The statements before a loop run in its region: the variables they set need not hold
      // integers on entry, and the string in g1002 is overwritten before the loop reads it.
      {"straight-line code before the loop sets its variables",
       "0 =g1000 g1003 2 MUL =g1002 top: g1000 g1001 LT @end JMPIFN g1002 g1000 ADD =g1002 g1000 1 ADD "
       "=g1000 @top JMP end: HALT",
       [] {
         set_globals({str_cube("a"), data(6), str_cube("b"), data(21)});
       }},
      // The code before the loop takes a value pushed before FENTER: no region may start
      // inside that expression.
      {"straight-line code that finishes an expression begun before it",
       "g1001 2 FENTER 1 ADD =g1001 top: g1000 g1001 LT @end JMPIFN g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(5)});
       }},
      // The code before the loop is skipped by a jump into its middle: the store to g1003 never
      // runs, so the loop adds the 100 it started with.
      {"a jump past the start of the code before the loop",
       "@mid JMP 0 =g1003 mid: 4 =g1002 top: g1000 g1001 LT @end JMPIFN g1002 g1003 ADD =g1002 g1000 1 ADD "
       "=g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(5), data(0), data(100)});
       }},
      {"a branch out leaves the program", "top: g1000 g1001 LT 99999 JMPIFN g1000 1 ADD =g1000 @top JMP",
       [] {
         set_globals({data(0), data(4)});
       }},
      // The key 364 hashes to the last slot, whose key cell holds it: the store's value lands
      // in the cube of the variable g1001.
      {"a map store writes a variable's cube",
       "top: g1000 12 LT @end JMPIFN g1009 g1002 g1000 HASH_SET POP g1001 1 ADD =g1001 g1000 1 ADD =g1000 "
       "@top JMP end: HALT",
       [] {
         set_globals({data(0), data(50), data(364)});
         memory[1009] = data(OVERLAP_MAP);
       }},
      // The same key cell 1002, the lowest variable's cube: the store writes g1002's value.
      {"a map store writes the lowest variable's cube",
       "top: g1003 12 LT @end JMPIFN g1009 g1004 g1003 HASH_SET POP g1002 1 ADD =g1002 g1003 1 ADD =g1003 "
       "@top JMP end: HALT",
       [] {
         set_globals({data(0), data(50), data(5), data(0), data(364)});
         memory[1009] = data(OVERLAP_MAP);
       }},
      // The same key in the second block of a chain, over the globals: the walk goes there.
      {"a map store writes a variable's cube in the chain's second block",
       "top: g1000 12 LT @end JMPIFN g1009 g1002 g1000 HASH_SET POP g1001 1 ADD =g1001 g1000 1 ADD =g1000 "
       "@top JMP end: HALT",
       [] {
         set_globals({data(0), data(50), data(364)});
         const int64_t m = map_block_new();
         memory[m - MAP_LINK_OFFSET] = data(OVERLAP_MAP);
         memory[1009] = data(m);
       }},
      // Reads by address of the cubes at both ends of the variables' cells.
      {"a read by address of the lowest variable's cube",
       "top: g1000 g1001 LT @end JMPIFN g1003 LOAD g1002 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(5), data(0), data(1000)});
       }},
      {"a read by address of the highest variable's cube",
       "top: g1000 g1001 LT @end JMPIFN g1002 LOAD g1003 ADD =g1003 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(5), data(1003), data(1)});
       }},
      // Key cell 1012 is the key's home slot in the map over the globals: the store writes the
      // cell 1011 that the loop reads, at an address it computes, before and after it.
      {"a map store writes a cell the loop reads",
       "top: g1000 12 LT @end JMPIFN 1010 g1005 ADD LOAD g1002 ADD =g1002 g1009 g1003 g1000 HASH_SET POP "
       "1010 g1005 ADD LOAD g1004 ADD =g1004 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         const int slot = (OVERLAP_MAP - 1012) / 2;
         int64_t key = 1;
         while (trit_hash_cube(data(key)) != slot) ++key;
         set_globals({data(0), data(0), data(0), data(key), data(0), data(1)});
         memory[1009] = data(OVERLAP_MAP);
         memory[1012] = data(key);
         memory[1011] = data(5);
       }},
      // A string found is the next operand: it must reach the join as a string, from a map the
      // register code's helper looks up and from one the machine code's index answers for.
      {"a map lookup finds a string, joined as the next operand",
       "top: g1000 12 LT @end JMPIFN g1008 g1000 3 DIV HASH_GET g1004 ADD =g1004 g1000 1 ADD =g1000 @top JMP "
       "end: HALT",
       [] { small_map([](int k) { return k == 2 ? str_cube("w") : data(10 * k); }); }},
      {"a map lookup's value is compared as the next operand",
       "top: g1000 12 LT @end JMPIFN g1008 g1000 3 DIV HASH_GET 15 LT g1006 ADD =g1006 g1000 1 ADD =g1000 "
       "@top "
       "JMP end: HALT",
       [] { small_map([](int k) { return data(10 * k); }); }},
      {"an indexed map lookup finds a string, joined as the next operand",
       "top: g1000 12 LT @end JMPIFN g1008 g1000 HASH_GET g1004 ADD =g1004 g1000 1 ADD =g1000 @top JMP end: "
       "HALT",
       [] {
         int64_t m = indexed_map(
             0, 2000, [](int k) { return data(k); }, [](int k) { return k == 7 ? str_cube("w") : data(k); });
         set_globals({data(0)});
         memory[1008] = data(m);
       }},
      {"a map lookup finds a float",
       "top: g1000 12 LT @end JMPIFN g1008 g1000 3 DIV HASH_GET g1004 ADD =g1004 g1000 1 ADD =g1000 @top JMP "
       "end: HALT",
       [] { small_map([](int k) { return k == 2 ? tfloat_from_double(0.5) : data(10 * k); }); }},
      // The counted update m[k] = m[k] + 1 looks its key up once; a key not there, a string
      // value (which the ADD joins) and a walk over the variables' cubes leave for the cells.
      {"counted updates of keys there and not, a string value, a value at the limit",
       "top: g1000 g1001 LT @end JMPIFN g1000 7 MOD =g1003 g1008 g1003 g1008 g1003 HASH_GET 1 ADD HASH_SET "
       "POP "
       "g1000 1 ADD =g1000 @top JMP end: g1008 2 HASH_GET g1008 3 HASH_GET g1008 6 HASH_GET HALT",
       [] {
         small_map([](int k) { return k == 2 ? str_cube("w") : k == 3 ? data(CUBE_INT_MAX) : data(10 * k); });
         set_globals({data(0), data(30)});
       }},
      {"counted updates by string keys",
       "top: g1000 g1001 LT @end JMPIFN g1008 g1003 g1008 g1003 HASH_GET 1 ADD HASH_SET POP g1003 g1004 "
       "=g1003 "
       "=g1004 g1000 1 ADD =g1000 @top JMP end: g1008 g1003 HASH_GET g1008 g1004 HASH_GET HALT",
       [] {
         const int64_t m = map_block_new();
         map_store(m, str_cube("ka"), data(1));
         set_globals({data(0), data(9), data(0), str_cube("ka"), str_cube("zeze")});
         memory[1008] = data(m);
       }},
      // Key cell 1006 is the key's home slot in the map over the globals: the update's value
      // cell is g1005's cube, which the loop reads.
      {"counted updates of a variable's cube",
       "top: g1000 g1001 LT @end JMPIFN g1009 g1003 g1009 g1003 HASH_GET 1 ADD HASH_SET POP g1005 g1002 ADD "
       "=g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         const int slot = (OVERLAP_MAP - 1006) / 2;
         int64_t key = 1;
         while (trit_hash_cube(data(key)) != slot) ++key;
         set_globals({data(0), data(8), data(0), data(key), data(0), data(5), data(key)});
         memory[1009] = data(OVERLAP_MAP);
       }},
      // A map of one block whose walk was found clear, then linked to the block over the
      // globals from the fourth round on, where the update's key is in g1006's cube: that cube
      // goes back before the walk (the key is gone from it).
      {"counted updates after a map's link is stored", bump_after_link.c_str(),
       [] {
         const int slot = (OVERLAP_MAP - 1006) / 2;
         int64_t key = 1;
         while (trit_hash_cube(data(key)) != slot) ++key;
         const int64_t m = map_block_new();
         set_globals({data(0), data(6), data(0), data(key), data(0), data(5), data(key), data(OVERLAP_MAP),
                      data(m - MAP_LINK_OFFSET), data(m)});
       }},
      {"counted updates of keys just asked", asked.c_str(),
       [] {
         small_map([](int k) { return data(10 * k); });
         set_globals({data(0), data(20)});
       }},
      {"counted updates of another key after asking one", asked_key_moved.c_str(),
       [] {
         small_map([](int k) { return data(10 * k); });
         set_globals({data(0), data(20), data(0), data(0), data(3)});
       }},
      // Key 2's cell takes the key 9 between the ask and the update.
      {"counted updates after a store into the asked key's cell", asked_cell_stored.c_str(),
       [] {
         small_map([](int k) { return data(10 * k); });
         const int64_t m = cube_to_int(memory[1008]);
         int64_t cell = 0;
         for (int64_t a = m - MAP_LINK_OFFSET + 1; a <= m; ++a)
           if (same_cube(memory[a], data(2)) && same_cube(memory[a - 1], data(20))) cell = a;
         set_globals({data(0), data(20), data(0), data(2), data(0), data(0), data(9), data(cell)});
       }},
      // The ask walks the block over the globals, on the cubes: the update looks again.
      {"counted updates of a variable's cube just asked", ask_over_globals.c_str(),
       [] {
         const int slot = (OVERLAP_MAP - 1006) / 2;
         int64_t key = 1;
         while (trit_hash_cube(data(key)) != slot) ++key;
         set_globals({data(0), data(8), data(0), data(key), data(0), data(5), data(key)});
         memory[1009] = data(OVERLAP_MAP);
       }},
      // The remainder by every sign of both operands, near the wrap limit too; the divisor
      // passes zero, where MOD pushes nothing and the cells take over.
      {"remainders of both signs, and a zero divisor",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1000 ADD g1003 g1000 3 TSHL SUB MOD g1004 3 TSHL ADD =g1004 "
       "g1005 g1000 4 SUB 7 MUL MOD =g1006 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(9), data(-23), data(52), data(0), data(CUBE_INT_MAX - 3)});
       }},
      {"quotients and remainders by a divisor that passes zero",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1003 g1000 SUB DIV g1004 ADD =g1004 g1002 NEG g1000 3 SUB MOD "
       "g1005 ADD =g1005 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(7), data(CUBE_INT_MAX - 5), data(2), data(0), data(0)});
       }},
      {"remainders of the largest integers by small and large divisors",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1003 MOD g1002 NEG g1003 MOD ADD g1002 g1000 3 ADD MOD ADD "
       "=g1004 g1003 g1003 ADD =g1003 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(30), data(CUBE_INT_MAX), data(7), data(0)});
       }},
      // Counts from -2 to 25: 0 and everything past 23 shift nothing.
      {"shifts by every count, of values near the wrap limit",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1000 2 SUB TSHL g1003 g1000 2 SUB TSHR ADD g1004 ADD =g1004 "
       "g1003 g1000 2 SUB TSHL =g1005 g1002 g1000 2 SUB TSHR =g1006 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(28), data(CUBE_INT_MAX - 40), data(-CUBE_INT_MAX / 3 - 5), data(0)});
       }},
      // What the compiler makes of * and / by powers of three: constant counts. g1002 grows
      // past a third of the range and g1008 past 3^-15 of it, where the products drop their
      // top trits; g1009 counts the signs they then take.
      {"shifts by constant counts as products and quotients by powers of three",
       "top: g1000 g1001 LT @end JMPIFN g1002 1 TSHL DUP =g1003 0 LT g1008 15 TSHL 0 GT ADD g1009 ADD =g1009 "
       "g1008 15 TSHL =g1004 g1008 16 TSHL =g1005 g1002 "
       "23 TSHL g1002 2 TSHR ADD g1002 24 TSHL ADD g1008 0 TSHR ADD =g1006 g1002 9 TSHR g1007 ADD =g1007 "
       "g1002 1234567891 ADD =g1002 g1008 401 ADD =g1008 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(60), data(30000000000), data(0), data(0), data(0), data(0), data(0),
                      data(-12000)});
       }},
      {"negations at both ends of the range",
       "top: g1000 g1001 LT @end JMPIFN g1002 NEG =g1002 g1003 NEG g1000 NEG ADD =g1003 g1004 g1002 ADD "
       "=g1004 "
       "g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(7), data(-CUBE_INT_MAX), data(CUBE_INT_MAX - 3), data(5)});
       }},
      // Every pair of signs (the operands run from -4 up and from 4 down, through zero), the
      // truths stored, summed and branched on, as the compiler makes of &&, || and !; a truth
      // just set joined with a variable's value, either side, and negated (g1010).
      {"truth operators on every pair of signs",
       "top: g1000 g1001 LT @end JMPIFN g1000 4 SUB =g1002 4 g1000 SUB 2 TSHL =g1003 g1002 g1003 AND =g1004 "
       "g1002 g1003 OR =g1005 g1002 NOT =g1006 g1002 0 GT g1003 0 LT AND g1002 NOT OR DUP =g1007 @skip "
       "JMPIFN g1008 g1000 ADD =g1008 skip: g1004 g1005 ADD g1006 ADD g1009 ADD =g1009 g1002 0 GT g1003 AND "
       "g1003 0 LT g1002 OR ADD g1002 1 GT NOT ADD g1003 g1002 0 EQ OR ADD g1010 ADD =g1010 g1000 1 ADD "
       "=g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(9)});
       }},
      // A string's handle is a number to these opcodes, as to the cells.
      {"a string's handle taken as a number by MOD, NEG, the shifts and the truths",
       "top: g1000 g1001 LT @end JMPIFN g1002 7 MOD g1002 NEG ADD g1002 1 TSHR ADD g1002 2 TSHL ADD g1002 "
       "NOT "
       "ADD g1002 g1000 AND ADD g1003 ADD =g1003 g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(4), str_cube("s"), data(0)});
       }},
      // A float read from memory is no register's value: the read stops before the MOD.
      {"a float read from memory stops before the remainder",
       "top: g1000 g1001 LT @end JMPIFN 200000 g1000 ADD LOAD 3 MOD g1002 ADD =g1002 g1000 1 ADD =g1000 @top "
       "JMP end: HALT",
       [] {
         set_globals({data(0), data(6), data(0)});
         for (int32_t a = 0; a < 6; ++a) memory[200000 + a] = a == 4 ? tfloat_from_double(7.5) : data(a * a);
       }},
      {"a float is refused at the head of a loop of shifts and truths",
       "top: g1000 g1001 LT @end JMPIFN g1002 1 TSHL NEG g1002 NOT AND =g1003 g1000 1 ADD =g1000 @top JMP "
       "end: "
       "HALT",
       [] {
         set_globals({data(0), data(5), tfloat_from_double(-2.5)});
       }},
  };
  all.insert(all.end(), refused.begin(), refused.end());
  return all;
}

TEST(Region, RegisterCodeLeavesTheStateOfTheCellsOneByOne) {
  for (const Case& c : cases()) {
    std::vector<Cube> cells = assemble(c.text);
    Snapshot ref = run(cells, c.prepare, Mode::CELLS);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      Snapshot got = run(cells, c.prepare, mode);
      EXPECT_TRUE(got == ref) << c.name << " (mode " << static_cast<int>(mode)
                              << "): " << first_difference(got, ref);
    }
    EXPECT_GT(region_count(), 0) << c.name;
  }
}

// Loops of the remainder, the shifts, negation and the truth operators stay in their region
// from the first entry to the end: one entry, in either mode.
TEST(Region, RemaindersShiftsAndTruthsStayInTheRegion) {
  const struct {
    const char* name;
    const char* text;
  } loops[] = {
      {"remainders",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1000 7 MOD ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT"},
      {"shifts by constants",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1000 1 TSHL ADD g1000 2 TSHR SUB =g1002 g1000 1 ADD =g1000 "
       "@top JMP "
       "end: HALT"},
      {"shifts by a variable count",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1000 g1000 TSHL ADD =g1002 g1000 1 ADD =g1000 @top JMP end: "
       "HALT"},
      {"negation",
       "top: g1000 g1001 LT @end JMPIFN g1002 NEG g1000 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT"},
      {"truths branched on",
       "top: g1000 g1001 LT @end JMPIFN g1000 3 GT g1000 7 LT AND g1000 5 EQ NOT OR @skip JMPIFN g1002 1 ADD "
       "=g1002 skip: g1000 1 ADD =g1000 @top JMP end: HALT"},
  };
  for (const auto& l : loops)
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      run(
          assemble(l.text),
          [] {
            set_globals({data(0), data(40), data(0)});
          },
          mode);
      EXPECT_EQ(region_entries, 1u) << l.name << " (mode " << static_cast<int>(mode) << ")";
      EXPECT_EQ(cube_to_int(memory[1000]), 40) << l.name;
    }
}

// The machine code's own division for MOD and DIV of two registers: every sign, the largest
// integers, quotients past 32 bits and the exact halves, which stay toward zero. Each loop
// stays in its region, and its remainder and quotient are the opcodes' and int_path's.
TEST(Region, RemaindersAndQuotientsOfRegistersMatchTheOpcodes) {
  constexpr int64_t M = CUBE_INT_MAX;
  const struct {
    int64_t x, y;
  } pairs[] = {
      {7, 3},
      {-7, 3},
      {7, -3},
      {-7, -3},
      {5, 2},
      {-5, 2},
      {5, -2},
      {-5, -2},
      {3, 6},
      {-3, 6},
      {4, 6},
      {-4, -6},
      {9, 6},
      {-9, 6},
      {0, 5},
      {0, -1},
      {1, 1},
      {-1, 1},
      {M, 1},
      {-M, -1},
      {M, 2},
      {-M, 2},
      {M, -3},
      {M, M},
      {-M, M},
      {M - 1, M},
      {M / 2, M},
      {M / 2 + 1, M},
      {-(M / 2), M},
      {-(M / 2) - 1, -M},
      {1, M},
      {M, 1000003},
      {-M, 1000003},
      {M, 4294967296},
      {-M, 4294967297},
      {4294967296, 3},
      {-2147483648, -1},
      {2147483647, -2},
      {M, 2 * 4294967296 + 1},
  };
  for (const auto& p : pairs)
    for (Mode mode : {Mode::CELLS, Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      SCOPED_TRACE(std::to_string(p.x) + " by " + std::to_string(p.y) + " (mode " +
                   std::to_string(static_cast<int>(mode)) + ")");
      run(
          assemble(
              "top: g1000 g1001 LT @end JMPIFN g1002 g1003 MOD =g1004 g1002 g1003 DIV =g1005 g1002 7 MOD "
              "=g1006 g1000 1 ADD =g1000 @top JMP end: HALT"),
          [&] {
            set_globals({data(0), data(3), data(p.x), data(p.y), data(0), data(0), data(0)});
          },
          mode);
      int64_t q, r;
      int_divmod_nearest(p.x, p.y, q, r);
      EXPECT_EQ(cube_to_int(memory[1004]), int_path::mod_int(p.x, p.y));
      EXPECT_EQ(cube_to_int(memory[1004]), r);
      EXPECT_EQ(cube_to_int(memory[1005]), q);
      EXPECT_EQ(cube_to_int(memory[1006]), int_path::mod_int(p.x, 7));
      EXPECT_EQ(cube_to_int(memory[1000]), 3);
      if (mode != Mode::CELLS) {
        EXPECT_EQ(region_entries, 1u);
      }
    }
}

// Opcodes whose effect on the stack the body decides, and those a region cannot follow (they
// switch tracing or stop the machine, which the fast loop notices only after bodies it ran),
// keep their loops with the cells.
TEST(Region, LoopsWithOtherOpcodesStayWithTheCells) {
  for (const char* text : {
           "top: g1000 g1001 LT @end JMPIFN DEPTH POP g1000 1 ADD =g1000 @top JMP end: HALT",
           "top: g1000 g1001 LT @end JMPIFN g1000 ASSERT g1000 1 ADD =g1000 @top JMP end: HALT",
           "top: g1000 g1001 LT @end JMPIFN TRACE_ON g1000 1 ADD =g1000 @top JMP end: HALT",
           // MACRO runs the opcode whose number is on the stack: only a constant one is known.
           "top: g1000 g1001 LT @end JMPIFN g1002 g1000 MACRO g1000 1 ADD =g1000 @top JMP end: HALT",
       }) {
    fresh_machine(WATCHED, true, data(0));
    load_cells(assemble(text));
    EXPECT_EQ(region_count(), 0) << text;
  }
}

// An array at base holding elems, its length cell saying len (elems' count by default).
void array_at(int64_t base, const std::vector<Cube>& elems, int64_t len = -1) {
  for (size_t k = 0; k < elems.size(); ++k) memory[base + static_cast<int64_t>(k)] = elems[k];
  memory[base + ARRAY_LEN_CELL] = data(len < 0 ? static_cast<int64_t>(elems.size()) : len);
}

// The length cell of an array at base, and its first cells, which the machine's snapshot
// does not hold.
std::vector<std::string> array_cells(int64_t base, int n) {
  std::vector<std::string> out{cube_bytes(memory[base + ARRAY_LEN_CELL])};
  for (int k = 0; k < n; ++k) out.push_back(cube_bytes(memory[base + k]));
  return out;
}

// How a loop runs: in its region from its first entry to its end, in its region that leaves
// for the cells on the way, or with the cells alone.
enum class Runs { IN_REGION, LEAVING, WITH_THE_CELLS };

// Opcodes the translator has no instruction for run their own bodies from inside the region:
// the machine ends as the cells leave it, whatever the body does (a result that is no plain
// integer, a write into a variable's cube, a collection, a stop), output included.
TEST(Region, BodiesRunInsideTheRegionLeaveTheStateOfTheCells) {
  // Opcodes from 729 up are their number and MACRO, as the compiler emits them.
  const std::string find_loop = "top: g1000 g1001 LT @end JMPIFN g1002 g1003 g1000 " +
                                std::to_string(op_num(Op::STR_FIND_FROM)) +
                                " MACRO g1004 ADD =g1004 g1000 1 ADD =g1000 @top JMP end: HALT";
  const std::string has_loop = "top: g1000 g1001 LT @end JMPIFN g1008 g1000 " +
                               std::to_string(op_num(Op::HASH_HAS)) +
                               " MACRO g1002 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT";
  const std::string has_strings =
      "top: g1000 g1001 LT @end JMPIFN g1008 g1003 " + std::to_string(op_num(Op::HASH_HAS)) +
      " MACRO g1002 ADD =g1002 g1003 g1004 =g1003 =g1004 g1000 1 ADD =g1000 @top JMP "
      "end: HALT";
  const std::string has_overlap = "top: g1000 g1001 LT @end JMPIFN 364 =g1002 g1008 g1004 " +
                                  std::to_string(op_num(Op::HASH_HAS)) +
                                  " MACRO g1006 ADD =g1006 g1000 1 ADD =g1000 @top JMP end: HALT";
  const char* record_loop =
      "top: g1000 g1001 LT @end JMPIFN g1000 g1002 g1000 g1000 MUL 3 TUPLE =g1002 "
      "g1000 1 ADD =g1000 @top JMP end: HALT";
  const struct {
    Case c;
    Runs runs;
  } loops[] = {
      {{"output in the loop",
        "top: g1000 g1001 LT @end JMPIFN g1000 g1000 MUL PRINT g1002 TOSTR PRINT g1000 1 ADD =g1000 @top JMP "
        "end: HALT",
        [] {
          set_globals({data(0), data(6), data(-42)});
        }},
       Runs::IN_REGION},
      {{"an array grown in the loop",
        "top: g1000 g1001 LT @end JMPIFN 200000 g1000 g1000 MUL APPEND POP g1000 1 ADD =g1000 @top JMP end: "
        "HALT",
        [] {
          set_globals({data(0), data(9)});
          array_at(200000, {data(5)});
        }},
       Runs::IN_REGION},
      // The array's cells are the variables' own from 1003 on: the first append writes the
      // cube of g1003, which the loop holds in a register and whose value stacked before the
      // append stays as it was; the later ones write g1004 and g1005, which the loop
      // computes.
      {{"appends that write the variables' cubes",
        "top: g1000 g1001 LT @end JMPIFN g1003 1000 g1000 7 ADD APPEND POP g1003 ADD g1002 ADD =g1002 g1000 "
        "g1000 MUL =g1004 g1000 1 ADD =g1000 @top JMP end: HALT",
        [] {
          set_globals({data(0), data(5), data(0), data(50), data(60)});
          memory[1000 + ARRAY_LEN_CELL] = data(3);
        }},
       Runs::IN_REGION},
      // A body that leaves a variable's cube no plain integer: the cells go on after it.
      {{"a body that spoils a variable's cube",
        "top: g1000 g1001 LT @end JMPIFN g1000 3 EQ @skip JMPIFN 1003 24 1 CUBE_SET skip: g1003 g1000 ADD "
        "=g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
        [] {
          set_globals({data(0), data(6), data(0), data(5)});
        }},
       Runs::LEAVING},
      {{"a map's keys asked in the loop", has_loop.c_str(),
        [] {
          small_map([](int k) { return data(k * 3); });
          set_globals({data(0), data(9), data(0)});
        }},
       Runs::IN_REGION},
      // HASH_HAS is a lookup of its own: by strings, which the index does not answer, and
      // over a map whose cells are the loop's variables, whose registers go back first.
      {{"string keys asked of a map", has_strings.c_str(),
        [] {
          const int64_t m = map_block_new();
          map_store(m, str_cube("ka"), data(1));
          set_globals({data(0), data(9), data(0), str_cube("ka"), str_cube("zeze")});
          memory[1008] = data(m);
        }},
       Runs::IN_REGION},
      // Key 364's home slot is the last, whose key cell is g1002's cube.
      {{"a map over the loop's variables asked", has_overlap.c_str(),
        [] {
          set_globals({data(0), data(9), data(0), data(0), data(364)});
          memory[1008] = data(OVERLAP_MAP);
        }},
       Runs::IN_REGION},
      {{"a search from each place of a string", find_loop.c_str(),
        [] {
          set_globals({data(0), data(8), str_cube("abcabcab"), str_cube("ca"), data(0)});
        }},
       Runs::IN_REGION},
      {{"string lengths and joins",
        "top: g1000 g1001 LT @end JMPIFN g1002 g1000 ADD =g1002 g1002 STR_LEN g1003 ADD =g1003 g1000 1 ADD "
        "=g1000 @top JMP end: HALT",
        [] {
          set_globals({data(0), data(5), str_cube("x"), data(0)});
        }},
       Runs::IN_REGION},
      // The letters STR_NEW reads are variables the loop writes, as a string literal's are:
      // they go back to their cubes before it, the others need not.
      {{"strings made from the variables' cells",
        "top: g1000 g1001 LT @end JMPIFN g1000 65 ADD =g1011 66 =g1012 2 1011 STR_NEW g1002 SWAP ADD =g1002 "
        "g1000 1 ADD =g1000 @top JMP end: g1002 PRINT HALT",
        [] {
          set_globals({data(0), data(5), str_cube("")});
        }},
       Runs::IN_REGION},
      // Records linked through their second cell (g1002 the newest), made from the registers;
      // where the block would cover the variables' cubes, or the heap has no room, the body
      // makes them.
      {{"records made in the loop", record_loop,
        [] {
          set_globals({data(0), data(7), data(0)});
        }},
       Runs::IN_REGION},
      {{"records over the variables' cubes", record_loop,
        [] {
          set_globals({data(0), data(7), data(0)});
          mem_count = 900;
          heap_ptr = 1003;
        }},
       Runs::IN_REGION},
      {{"records with no room left", record_loop,
        [] {
          set_globals({data(0), data(7), data(0)});
          heap_ptr = mem_count + 4;
        }},
       Runs::IN_REGION},
      // An opcode cube is no integer the registers can hold.
      {{"a body that pushes an opcode",
        "top: g1000 g1001 LT @end JMPIFN g1000 ISA_ENCODE =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
        [] {
          set_globals({data(0), data(4), data(0)});
        }},
       Runs::LEAVING},
      // A collection renumbers the handles in the cubes: the cells go on after it.
      {{"a string collection in the loop",
        "top: g1000 g1001 LT @end JMPIFN g1002 g1000 ADD =g1003 STR_GC g1000 1 ADD =g1000 @top JMP end: HALT",
        [] {
          set_globals({data(0), data(4), str_cube("ab"), data(0)});
        }},
       Runs::LEAVING},
      // A failed assertion stops the machine: the loop stays with the cells.
      {{"an assertion that fails in the loop",
        "top: g1000 g1001 LT @end JMPIFN 2 g1000 SUB ASSERT g1000 1 ADD =g1000 @top JMP end: HALT",
        [] {
          set_globals({data(0), data(6)});
        }},
       Runs::WITH_THE_CELLS},
  };
  for (const auto& l : loops) {
    const std::vector<Cube> cells = assemble(l.c.text);
    testing::internal::CaptureStdout();
    const Snapshot ref = run(cells, l.c.prepare, Mode::CELLS);
    const std::vector<std::string> ref_arrays[] = {array_cells(200000, 12), array_cells(1000, 12)};
    fflush(stdout);
    const std::string ref_out = testing::internal::GetCapturedStdout();
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      testing::internal::CaptureStdout();
      const Snapshot got = run(cells, l.c.prepare, mode);
      fflush(stdout);
      const std::string out = testing::internal::GetCapturedStdout();
      const std::string name =
          std::string(l.c.name) + " (mode " + std::to_string(static_cast<int>(mode)) + ")";
      EXPECT_TRUE(got == ref) << name << ": " << first_difference(got, ref);
      EXPECT_EQ(out, ref_out) << name;
      EXPECT_TRUE(array_cells(200000, 12) == ref_arrays[0]) << name;
      EXPECT_TRUE(array_cells(1000, 12) == ref_arrays[1]) << name;
      if (l.runs == Runs::IN_REGION) {
        EXPECT_EQ(region_entries, 1u) << name;
      }
      EXPECT_EQ(region_count() > 0, l.runs != Runs::WITH_THE_CELLS) << name;
    }
  }
}

// [STR_FIND_FROM] MACRO answered from the registers: the body's answers for every kind of
// operand. g1004 sums where g1003 occurs in g1002 from each start g1000 below g1001; the
// last row slices g1002 through MACRO instead, an opcode with as many operands and its own
// body, and sums the lengths.
TEST(Region, SearchesFromTheRegistersLeaveTheStateOfTheCells) {
  const auto through_macro = [](Op o, const char* operands, const char* then) {
    return assemble(std::string("top: g1000 g1001 LT @end JMPIFN ") + operands + " " +
                    std::to_string(op_num(o)) + " MACRO " + then +
                    "g1004 ADD =g1004 g1000 1 ADD =g1000 @top JMP end: HALT");
  };
  const std::vector<Cube> finds = through_macro(Op::STR_FIND_FROM, "g1002 g1003 g1000", "");
  const std::vector<Cube> slices = through_macro(Op::STR_SLICE, "g1002 g1003 g1000", "STR_LEN ");
  const auto text = [](const char* s) { return [s] { return str_cube(s); }; };
  const auto value = [](int64_t v) { return [v] { return data(v); }; };
  const struct {
    const char* name;
    int64_t from, to;
    std::function<Cube()> text, pattern;
    const std::vector<Cube>* cells = nullptr;
  } rows[] = {
      {"letters", 0, 9, text("abcabcab"), text("ca")},
      {"starts below zero and past the end", -3, 12, text("abcabcab"), text("bc")},
      {"code points of several bytes", 0, 12, text("가ca나다ca라"), text("ca")},
      {"a pattern of several bytes", 0, 8, text("가나가나가"), text("나가")},
      {"an empty pattern", 0, 4, text("abc"), text("")},
      {"a pattern longer than the text", 0, 4, text("ab"), text("abc")},
      {"a text that is no string", 0, 4, value(77), text("a")},
      {"a pattern that is no string", 0, 4, text("abc"), value(5)},
      {"a slice through MACRO", 0, 7, text("abcdef"), value(1), &slices},
  };
  for (const auto& r : rows) {
    const std::vector<Cube>& cells = r.cells ? *r.cells : finds;
    const auto prepare = [&] { set_globals({data(r.from), data(r.to), r.text(), r.pattern(), data(0)}); };
    const Snapshot ref = run(cells, prepare, Mode::CELLS);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const Snapshot got = run(cells, prepare, mode);
      const std::string name = std::string(r.name) + " (mode " + std::to_string(static_cast<int>(mode)) + ")";
      EXPECT_TRUE(got == ref) << name << ": " << first_difference(got, ref);
      EXPECT_EQ(region_entries, 1u) << name;
    }
  }
}

// Every string of the pool by index, where the pool ends, the facts that follow stores (the
// epoch's rise, the highest index used, the failure streak), and the pool's own lines on
// standard error, after a run of cells in mode.
Snapshot run_keeping_the_pool(const std::vector<Cube>& cells, const std::function<void()>& prepare,
                              Mode mode) {
  testing::internal::CaptureStderr();
  uint64_t epoch = 0;
  Snapshot s = run(
      cells,
      [&] {
        prepare();
        epoch = str_epoch;
      },
      mode);
  fflush(stderr);
  const std::string err = testing::internal::GetCapturedStderr();
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("[STR]", 0) == 0) s.messages += line + "\n";
  for (int32_t k = 0; k < str_count; ++k)
    s.messages += std::to_string(k) + ":" + std::string(str_pool + str_offsets[k], str_lengths[k]) + "\n";
  s.scalars.insert(s.scalars.end(), {str_pool_ptr, static_cast<int64_t>(str_epoch - epoch), str_used_top,
                                     str_fail_streak, str_warn90_fired});
  return s;
}

// A string of n letters a, b, c ...
Cube letters(int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += static_cast<char>('a' + k % 26);
  return str_cube(s.c_str());
}

// Code points and slices made from the registers (STR_GETC, STR_SLICE): the bodies' answers
// for every kind of operand, each slice a string of its own in the pool as the cells make
// it, and the body itself where the pool cannot store a slice on its plain path. g1004 sums
// what each index g1000 below g1001 gives of the text g1002 (g1003: a slice's end).
TEST(Region, CodePointsAndSlicesFromTheRegistersLeaveThePoolOfTheCells) {
  const auto loop = [](const char* body) {
    return assemble(std::string("top: g1000 g1001 LT @end JMPIFN ") + body +
                    " g1004 ADD =g1004 g1000 1 ADD =g1000 @top JMP end: HALT");
  };
  // A character's code point as the compiler writes it (the slice of one, then its first).
  const std::vector<Cube> code_of_char = loop("g1002 g1000 DUP 1 ADD STR_SLICE 0 STR_GETC");
  const std::vector<Cube> code_at = loop("g1002 g1000 STR_GETC");
  // The slice before is kept (g1008): only its register holds it until a write-back.
  const std::vector<Cube> slice_to = loop("g1006 =g1008 g1002 g1000 g1003 STR_SLICE =g1006 g1006 STR_LEN");
  const auto text = [](const char* s) { return [s] { return str_cube(s); }; };
  const auto value = [](int64_t v) { return [v] { return data(v); }; };
  const struct {
    const char* name;
    const std::vector<Cube>& cells;
    int64_t from, to;
    std::function<Cube()> text;
    int64_t end = 0;
    Runs runs = Runs::IN_REGION;
    bool fill_pool = false;
  } rows[] = {
      {"characters of letters, from below the start to past the end", code_of_char, -2, 9, text("abc+12*x")},
      {"characters of several bytes", code_of_char, -1, 8, text("가a나bc다")},
      {"a text that is no string", code_of_char, 0, 4, value(77)},
      {"code points by index", code_at, -2, 9, text("x가y나")},
      {"slices to an end, empty past it", slice_to, -1, 8, text("ab가cd나"), 4},
      {"slices of no string", slice_to, 0, 3, value(-5), 2},
      // Near the pool's end: the slice that does not fit collects, renumbering the handles (the
      // kept slice's too).
      {"a collection in the middle of the slices", slice_to, 0, 60,
       text("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789"), 40, Runs::LEAVING,
       true},
  };
  for (const auto& r : rows) {
    const auto prepare = [&] {
      set_globals(
          {data(r.from), data(r.to), r.text(), data(r.end), data(0), data(0), data(0), data(0), data(0)});
      if (r.fill_pool) str_pool_ptr = str_pool_size - 400;
    };
    const Snapshot ref = run_keeping_the_pool(r.cells, prepare, Mode::CELLS);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const Snapshot got = run_keeping_the_pool(r.cells, prepare, mode);
      const std::string name = std::string(r.name) + " (mode " + std::to_string(static_cast<int>(mode)) + ")";
      EXPECT_TRUE(got == ref) << name << ": " << first_difference(got, ref);
      EXPECT_EQ(got.messages, ref.messages) << name;
      if (r.runs == Runs::IN_REGION) {
        EXPECT_EQ(region_entries, 1u) << name;
      }
      EXPECT_GT(region_count(), 0) << name;
    }
  }
}

// Joins and string literals inside a region: whether the pool stores them on its own (most
// of them) or they take the whole body (a collection, a warning, a cut, a literal that reads
// a variable's cube), every string, handle and counter ends as the cells leave them.
TEST(Region, StringJoinsAndLiteralsLeaveThePoolOfTheCells) {
  const struct {
    Case c;
    Runs runs;
  } loops[] = {
      // Strings and numbers on either side, a small constant first and second, and the
      // widest integers; SWAP before ADD puts the constant first on the stack.
      {{"joins of strings and numbers",
        "top: g1000 g1001 LT @end JMPIFN g1002 g1000 ADD 7 SWAP ADD -5 ADD g1003 ADD =g1002 g1004 g1003 ADD "
        "g1005 ADD =g1006 g1000 g1003 ADD =g1007 g1000 1 ADD =g1000 @top JMP end: HALT",
        [] {
          set_globals(
              {data(0), data(6), str_cube(""), str_cube("|"), data(CUBE_INT_MAX), data(-CUBE_INT_MAX)});
        }},
       Runs::IN_REGION},
      // As a literal's code leaves them: its letters stored, then read back by STR_NEW; some
      // letters only the cubes hold (set before the loop), one past the 64th, and lengths of
      // zero and below.
      {{"literals of letters the loop stores",
        "top: g1000 g1001 LT @end JMPIFN 104 =g1100 g1000 48 ADD =g1101 105 =g1170 72 1100 STR_NEW g1002 "
        "SWAP "
        "ADD =g1002 0 1100 STR_NEW g1002 ADD -2 1101 STR_NEW ADD =g1003 g1000 1 ADD =g1000 @top JMP end: "
        "HALT",
        [] {
          set_globals({data(0), data(5), str_cube(""), data(0)});
          for (int32_t a = 1102; a < 1172; ++a) memory[a] = data('A' + a % 26);
        }},
       Runs::IN_REGION},
      // The pool fills up in the middle of the loop: the join that does not fit collects,
      // renumbering the handles in the cubes, and the cells go on from there.
      {{"a collection in the middle of a join loop",
        "top: g1000 g1001 LT @end JMPIFN 3 1010 STR_NEW =g1003 g1002 g1003 ADD g1000 ADD =g1002 g1000 1 ADD "
        "=g1000 @top JMP end: HALT",
        [] {
          set_globals({data(0), data(40), str_cube("")});
          for (int32_t a = 1010; a < 1013; ++a) memory[a] = data('x');
          str_pool_ptr = str_pool_size - 400;
        }},
       Runs::LEAVING},
      // The same with a variable that held a string on entry and holds numbers since: its cube
      // must not keep that string alive through the collection, or every handle after it moves.
      {{"a collection after a string's variable took numbers",
        "top: g1000 g1001 LT @end JMPIFN g1000 2 MUL =g1004 3 1010 STR_NEW =g1003 g1002 g1003 ADD g1000 ADD "
        "=g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
        [] {
          set_globals({data(0), data(40), str_cube(""), data(0), str_cube("dead")});
          for (int32_t a = 1010; a < 1013; ++a) memory[a] = data('x');
          str_pool_ptr = str_pool_size - 400;
        }},
       Runs::LEAVING},
      // Past the early warning every store takes the pool's full path, which warns once; at
      // the handle limit it collects.
      {{"the pool at its handle limit",
        "top: g1000 g1001 LT @end JMPIFN g1002 g1000 ADD =g1002 2 1010 STR_NEW g1002 ADD =g1003 g1000 1 ADD "
        "=g1000 @top JMP end: HALT",
        [] {
          set_globals({data(0), data(8), str_cube("")});
          memory[1010] = data('o');
          memory[1011] = data('k');
          str_warn90_fired = 1;  // the strings made here warn of nothing
          while (str_count < STR_HANDLE_LIMIT - 5) str_new("", 0);
          str_warn90_fired = 0;
        }},
       Runs::LEAVING},
      // A sum computed again from the same operands makes a string of its own; a result
      // copied joins with itself.
      {{"a join whose result is used twice",
        "top: g1000 g1001 LT @end JMPIFN g1002 g1000 ADD DUP ADD =g1003 g1002 g1000 ADD g1002 g1000 ADD ADD "
        "=g1004 g1000 1 ADD =g1000 @top JMP end: HALT",
        [] {
          set_globals({data(0), data(5), str_cube("ab")});
        }},
       Runs::LEAVING},
      // Joins longer than the pool stores directly, and past the join's cut.
      {{"long joins",
        "top: g1000 g1001 LT @end JMPIFN g1002 g1000 ADD =g1003 g1002 g1002 ADD =g1004 g1000 1 ADD =g1000 "
        "@top "
        "JMP end: HALT",
        [] {
          set_globals({data(0), data(4), letters(40000)});
        }},
       Runs::IN_REGION},
  };
  for (const auto& l : loops) {
    const std::vector<Cube> cells = assemble(l.c.text);
    const Snapshot ref = run_keeping_the_pool(cells, l.c.prepare, Mode::CELLS);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const Snapshot got = run_keeping_the_pool(cells, l.c.prepare, mode);
      const std::string name =
          std::string(l.c.name) + " (mode " + std::to_string(static_cast<int>(mode)) + ")";
      EXPECT_TRUE(got == ref) << name << ": " << first_difference(got, ref);
      EXPECT_EQ(got.messages, ref.messages) << name;
      if (l.runs == Runs::IN_REGION) {
        EXPECT_EQ(region_entries, 1u) << name;
      }
      EXPECT_GT(region_count(), 0) << name;
    }
  }
}

// The bound faults' lines of what a run wrote to standard error (the cells' run adds its
// profile).
std::string fault_lines(const std::string& err) {
  std::istringstream in(err);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (line.find("index") != std::string::npos || line.find("PC:") != std::string::npos) out += line + "\n";
  return out;
}

// A run that also keeps the bound faults it reported, from a fresh count of them.
Snapshot run_reporting(const std::vector<Cube>& cells, const std::function<void()>& prepare, Mode mode) {
  testing::internal::CaptureStderr();
  Snapshot s = run(
      cells,
      [&] {
        array_guard_reset();
        prepare();
      },
      mode);
  fflush(stderr);
  s.messages = fault_lines(testing::internal::GetCapturedStderr());
  return s;
}

// The loop that sums a[i] for i from g1000 up to g1001 into g1002, a at g1008, keeping each
// element in g1003 and adding up LEN a in g1004.
constexpr const char* INDEXED_SUM =
    "top: g1000 g1001 LT @end JMPIFN g1008 g1000 INDEX DUP =g1003 g1002 ADD =g1002 g1008 LEN g1004 ADD "
    "=g1004 g1000 1 ADD =g1000 @top JMP end: HALT";

// The loop that adds up LEN g1008 in g1004 while g1000 counts to g1001.
constexpr const char* LEN_SUM =
    "top: g1000 g1001 LT @end JMPIFN g1008 LEN g1004 ADD =g1004 g1000 1 ADD =g1000 @top JMP end: HALT";

TEST(Region, ArrayReadsLeaveTheStateOfTheCells) {
  constexpr int64_t A = 200000;
  Cube odd = data(3);
  odd.t[2] = 2;
  const Case cases[] = {
      {"the elements, bounded by the array's length",
       "top: g1000 g1008 LEN LT @end JMPIFN g1002 g1008 g1000 INDEX ADD =g1002 g1000 1 ADD =g1000 @top JMP "
       "end: HALT",
       [] {
         set_globals({data(0), data(0), data(0)});
         memory[1008] = data(A);
         array_at(A,
                  {data(4), data(-9), data(CUBE_INT_MAX / 3), data(SIXTEEN_TRITS_MAX + 1), data(0), data(7)});
       }},
      // Each fault is reported with the cell after its INDEX and pushes 0.
      {"indexes from below zero to past the length", INDEXED_SUM,
       [] {
         set_globals({data(-3), data(9), data(0), data(0), data(0)});
         memory[1008] = data(A);
         array_at(A, {data(10), data(20), data(30), data(40), data(50)});
       }},
      {"an empty array", INDEXED_SUM,
       [] {
         set_globals({data(0), data(3), data(0), data(0), data(0)});
         memory[1008] = data(A);
         array_at(A, {});
       }},
      {"a negative length", INDEXED_SUM,
       [] {
         set_globals({data(0), data(3), data(0), data(0), data(0)});
         memory[1008] = data(A);
         array_at(A, {data(1), data(2)}, -2);
       }},
      // A float, an odd trit byte and a cell never written leave for the opcode; a string's
      // handle is an integer to INDEX, joined by the ADD.
      {"elements of every kind", INDEXED_SUM,
       [odd] {
         set_globals({data(0), data(7), data(0), data(0), data(0)});
         memory[1008] = data(A);
         array_at(A, {data(1), tfloat_from_double(2.5), data(3), odd, data(5), Cube{}, str_cube("e")});
       }},
      {"a length cell that holds a float", INDEXED_SUM,
       [] {
         set_globals({data(0), data(3), data(0), data(0), data(0)});
         memory[1008] = data(A);
         array_at(A, {data(1), data(2)});
         memory[A + ARRAY_LEN_CELL] = tfloat_from_double(2.0);
       }},
      // No array: no report, INDEX pushes 0 and LEN 0, or a string's byte count.
      {"a negative base", INDEXED_SUM,
       [] {
         set_globals({data(0), data(3), data(0), data(0), data(0)});
         memory[1008] = data(-1);
       }},
      {"a base whose length cell is past memory", INDEXED_SUM,
       [] {
         set_globals({data(0), data(3), data(0), data(0), data(0)});
         memory[1008] = data(MEM_MAX - ARRAY_LEN_CELL);
       }},
      {"a base whose length cell is memory's last", INDEXED_SUM,
       [] {
         set_globals({data(0), data(3), data(0), data(0), data(0)});
         memory[1008] = data(MEM_MAX - ARRAY_LEN_CELL - 1);
         memory[MEM_MAX - 1] = data(2);
       }},
      {"a string", INDEXED_SUM,
       [] {
         set_globals({data(0), data(3), data(0), data(0), data(0)});
         memory[1008] = str_cube("한글");
       }},
      {"a string's length", LEN_SUM,
       [] {
         set_globals({data(0), data(3), data(0), data(0), data(0)});
         memory[1008] = str_cube("한글");
       }},
      // LEN's string test reads the low 32 bits alone: this negative value names the string.
      {"a negative value whose low half is a string's handle", LEN_SUM,
       [] {
         set_globals({data(0), data(3), data(0), data(0), data(0)});
         memory[1008] = data(cube_to_int(str_cube("abcd")) - (int64_t{1} << 32));
       }},
      // The line grows by joins in place, its length read after each, as string building does.
      {"the length of a string joined inside the loop",
       "top: g1000 g1001 LT @end JMPIFN g1008 g1009 ADD =g1008 g1008 LEN g1004 ADD =g1004 g1008 LEN 7 GT "
       "@k JMPIFN g1009 =g1008 k: g1000 1 ADD =g1000 @top JMP end: HALT",
       [] {
         set_globals({data(0), data(9), data(0), data(0), data(0)});
         memory[1008] = str_cube("");
         memory[1009] = str_cube("ab");
       }},
      // Elements 4.. are the globals the loop holds in registers, the sum among them: read
      // as the cells would, with their values at that moment.
      {"elements in the loop's own variables",
       "top: g1005 g1006 LT @end JMPIFN g1002 g1009 g1005 INDEX ADD =g1002 g1005 1 ADD =g1005 @top JMP end: "
       "HALT",
       [] {
         set_globals({data(100), data(200), data(1), data(400), data(500), data(0), data(9)});
         memory[1009] = data(996);
         array_at(996, {data(1), data(2), data(3), data(4)}, 9);
       }},
      // Each round writes a[i + 1] := a[i] + 1, and at i = 2 the length grows from 4 to 8.
      {"an array written inside the loop",
       "top: g1000 g1008 LEN LT @end JMPIFN g1008 g1000 INDEX 1 ADD g1008 g1000 1 ADD ADD STORE g1000 2 EQ "
       "@k JMPIFN 8 g1008 4096 ADD STORE k: g1002 g1008 g1000 INDEX ADD =g1002 g1000 1 ADD =g1000 @top JMP "
       "end: HALT",
       [] {
         set_globals({data(0), data(0), data(0)});
         memory[1008] = data(A);
         array_at(A, {data(5), data(0), data(0), data(0)});
       }},
  };
  for (const Case& c : cases) {
    const std::vector<Cube> cells = assemble(c.text);
    const Snapshot ref = run_reporting(cells, c.prepare, Mode::CELLS);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const Snapshot got = run_reporting(cells, c.prepare, mode);
      EXPECT_TRUE(got == ref) << c.name << " (mode " << static_cast<int>(mode)
                              << "): " << first_difference(got, ref) << "\n"
                              << got.messages << "vs\n"
                              << ref.messages;
      EXPECT_GT(region_entries, 0u) << c.name;
    }
  }
}

// A loop over an array's elements, bounded by its length, stays in its region from the first
// entry to the end.
TEST(Region, ArrayLoopsStayInTheRegion) {
  for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
    run(
        assemble("top: g1000 g1008 LEN LT @end JMPIFN g1002 g1008 g1000 INDEX ADD =g1002 g1000 1 ADD =g1000 "
                 "@top JMP end: HALT"),
        [] {
          set_globals({data(0), data(0), data(0)});
          memory[1008] = data(200000);
          std::vector<Cube> elems;
          for (int k = 0; k < 40; ++k) elems.push_back(data(k * k));
          array_at(200000, elems);
        },
        mode);
    EXPECT_EQ(region_entries, 1u) << "mode " << static_cast<int>(mode);
    EXPECT_EQ(cube_to_int(memory[1002]), 39 * 40 * 79 / 6);
  }
}

// Random loops over globals that hold integers near the edges, strings, floats and odd bytes.
// The arithmetic of the random loops: each takes two operands and leaves one.
using Ariths = std::vector<const char*>;
const Ariths FOUR_OPERATIONS = {"ADD", "SUB", "MUL", "DIV"};
const Ariths REMAINDERS_SHIFTS_TRUTHS = {"MOD", "TSHL", "TSHR", "AND", "OR", "NEG ADD", "NOT SUB", "MOD NEG"};
// Opcodes whose bodies run inside the region: string joins and lengths, appends (to arrays
// low in memory, or past the end of one), a trit set in g1003's cube (which may leave it no
// plain integer), and a result that is no integer.
const Ariths CALL_OUTS = {"STR_CAT",        "APPEND", "STR_LEN ADD", "TOSTR ADD", "1003 SWAP 1 CUBE_SET",
                          "ISA_ENCODE SUB", "ADD",    "SUB"};

// Joins of strings and numbers either way round, a join with its own result, and literals
// read from anywhere the values point and from the globals' own cells, which the loop
// writes.
const Ariths JOINS_AND_LITERALS = {"ADD",     "SWAP ADD",         "DUP ADD SWAP ADD",
                                   "STR_NEW", "POP 1001 STR_NEW", "POP 1004 STR_NEW DUP ADD"};

std::string random_loop(std::mt19937& rng, const Ariths& ariths_of = FOUR_OPERATIONS) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* rels[] = {"EQ", "NEQ", "LT", "GT", "LTE", "GTE"};
  const int n_ariths = static_cast<int>(ariths_of.size());
  const char* const* ariths = ariths_of.data();
  auto operand = [&]() -> std::string {
    switch (pick(4)) {
      case 0:
        return std::to_string(pick(7) - 3);
      case 1:
        return "l" + std::to_string(pick(3));
      default:
        return "g" + std::to_string(1001 + pick(6));
    }
  };
  // The heap map, or a map whose slots are the globals.
  auto map = [&]() -> std::string { return pick(4) ? "g1008 " : "g1009 "; };
  auto target = [&]() {
    return pick(2) ? "=g" + std::to_string(1001 + pick(6)) : "=l" + std::to_string(pick(3));
  };
  // Straight-line statements before the loop run in the region entered ahead of its head.
  std::string s;
  for (int k = pick(3); k > 0; --k) {
    switch (pick(3)) {
      case 0:
        s += "200000 " + operand() + " ADD LOAD " + target() + " ";
        break;
      case 1:
        s += operand() + " 200000 ADD " + operand() + " SWAP STORE ";
        break;
      default:
        s += operand() + " " + operand() + " " + ariths[pick(n_ariths)] + " " + target() + " ";
    }
  }
  s += "top: g1000 12 LT @end JMPIFN ";
  int stmts = 1 + pick(6);
  for (int k = 0; k < stmts; ++k) {
    switch (pick(10)) {
      case 7: {
        // The same cell read again past a test that may store into memory or move the index.
        const std::string x = operand(), k_ = std::to_string(k);
        s += "200000 " + x + " ADD LOAD " + target() + " " + operand() + " " + operand() + " " +
             rels[pick(6)] + " @r" + k_ + " JMPIF " +
             (pick(2) ? operand() + " 200000 ADD " + operand() + " SWAP STORE "
                      : operand() + " " + target() + " ") +
             "r" + k_ + ": 200000 " + x + " ADD LOAD " + target() + " ";
        break;
      }
      case 5:
        s += map() + operand() + " " + operand() + " HASH_SET POP ";
        break;
      case 6:
        s += map() + operand() + " HASH_GET " + target() + " ";
        break;
      case 0:
        s += operand() + " " + operand() + " " + rels[pick(6)] + " @s" + std::to_string(k) + " JMPIF " +
             operand() + " " + target() + " s" + std::to_string(k) + ": ";
        break;
      case 1:
        s += operand() + " 200000 ADD " + operand() + " SWAP STORE ";
        break;
      case 2:
        s += "200000 " + operand() + " ADD LOAD " + target() + " ";
        break;
      case 3:
        s += operand() + " DUP " + ariths[pick(n_ariths)] + " " + operand() + " SWAP POP " + target() + " ";
        break;
      case 4: {
        // An inner loop on a counter of its own, its test copied onto its back edge.
        std::string k_ = std::to_string(k);
        s += "0 =g1007 i" + k_ + ": 200000 g1007 ADD LOAD " + operand() + " " + rels[pick(6)] + " @x" + k_ +
             " JMPIF g1007 3 LT @x" + k_ + " JMPIFN " + operand() + " " + operand() + " " +
             ariths[pick(n_ariths)] + " " + target() + " g1007 1 ADD =g1007 @i" + k_ + " JMP x" + k_ + ": ";
        break;
      }
      default:
        s += operand() + " " + operand() + " " + ariths[pick(n_ariths)] + " " + target() + " ";
    }
  }
  s += "g1000 1 ADD =g1000 @top JMP end: HALT";
  return s;
}

// Operands near the integer edges, strings, floats and odd trit bytes, made inside the run
// so both runs number their strings alike.
Cube value_of(int kind) {
  switch (kind % 8) {
    case 0:
      return data(CUBE_INT_MAX - kind / 8);
    case 1:
      return data(-CUBE_INT_MAX + kind / 8);
    case 2:
      return str_cube(kind / 8 % 2 ? "z" : "y");
    case 3:
      return tfloat_from_double(0.5);
    case 4: {
      Cube c = data(3);
      c.t[2] = -2;
      return c;
    }
    default:
      return data(kind / 8 - 20);
  }
}

// Runs count random loops of the arithmetic given in both modes against the cells (and
// their pools' strings where pool says so); returns how many of them built a region.
int random_loops_agree(uint32_t seed, int count, const Ariths& ariths, bool pool = false) {
  std::mt19937 rng(seed);
  int built = 0;
  for (int n = 0; n < count; ++n) {
    std::string text = random_loop(rng, ariths);
    // Half the programs hold integers only, so most of them run as register code to the end.
    bool mixed = n % 2;
    std::vector<int> kinds;
    for (int k = 0; k < 9; ++k) {
      int kind = static_cast<int>(rng() % 320);
      if (!mixed && (kind % 8 >= 2 && kind % 8 <= 4)) kind += 3;
      kinds.push_back(kind);
    }
    auto prepare = [&] {
      // A map big enough to be indexed, and one over the globals. Half the programs index
      // the keys 0, 1, 2 ... by key, with a float and a string among the values.
      int64_t m = map_block_new();
      auto key = [&](int k) { return data(mixed ? k : 7 * k - 3); };
      for (int k = 0; k < 2000; ++k) map_store(m, key(k), data(k));
      if (mixed) {
        map_store(m, key(2), tfloat_from_double(0.5));
        map_store(m, key(5), str_cube("v"));
      }
      for (int round = 0; round < 20 && !map_indexed(m); ++round)
        for (int k = 0; k < 2000; ++k) map_lookup(m, key(k));
      memory[1008] = data(m);
      memory[1009] = data(OVERLAP_MAP);
      memory[1000] = data(0);
      for (int k = 0; k < 6; ++k) memory[1001 + k] = value_of(kinds[k]);
      for (int k = 0; k < 3; ++k) memory[10000 + k] = value_of(kinds[6 + k]);
    };
    std::vector<Cube> cells = assemble(text);
    auto run_in = [&](Mode mode) {
      return pool ? run_keeping_the_pool(cells, prepare, mode) : run(cells, prepare, mode);
    };
    Snapshot ref = run_in(Mode::CELLS);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      Snapshot got = run_in(mode);
      EXPECT_TRUE(got == ref) << text << " (mode " << static_cast<int>(mode) << ")\n"
                              << first_difference(got, ref);
      if (!(got == ref)) return built;
    }
    built += region_count() > 0;
  }
  return built;
}

TEST(Region, RandomLoopsAgreeWithTheCells) {
  EXPECT_GT(random_loops_agree(20261218, 2000, FOUR_OPERATIONS), 1500);
}

TEST(Region, RandomLoopsOfRemaindersShiftsAndTruthsAgreeWithTheCells) {
  EXPECT_GT(random_loops_agree(20261224, 1000, REMAINDERS_SHIFTS_TRUTHS), 750);
}
TEST(Region, RandomLoopsThatCallOutAgreeWithTheCells) {
  EXPECT_GT(random_loops_agree(20261225, 1000, CALL_OUTS), 750);
}
TEST(Region, RandomLoopsOfJoinsAndLiteralsAgreeWithTheCells) {
  EXPECT_GT(random_loops_agree(20261226, 1000, JOINS_AND_LITERALS, true), 750);
}

// The machine code announces its first write into each chunk as the cells do: its fill
// through two spans brings the third in before it gets there.
TEST(Region, MachineCodeFillsBringTheNextSpanIn) {
  fresh_machine(WATCHED, true, data(0));
  if (const std::string why = pages_unwatchable(memory); !why.empty()) GTEST_SKIP() << why;
  constexpr size_t SPAN = size_t{1} << MEM_HUGE_SHIFT;
  const size_t from = 300 * SPAN;  // bytes from mem_origin(), far from every other cell in use
  const int64_t first = static_cast<int64_t>((from - MEM_LEAD + sizeof(Cube) - 1) / sizeof(Cube));
  const int64_t end = static_cast<int64_t>((from + 2 * SPAN - MEM_LEAD) / sizeof(Cube)) - 1;
  run(
      assemble("top: g1000 g1001 LT @end JMPIFN 1 g1000 STORE g1000 1 ADD =g1000 @top JMP end: HALT"),
      [&] {
        set_globals({data(first), data(end)});
      },
      Mode::MACHINE_CODE);
  ASSERT_GT(region_count(), 0);
  EXPECT_EQ(cube_to_int(memory[end - 1]), 1);
  EXPECT_EQ(resident_pages(mem_origin() + from + 2 * SPAN, SPAN),
            SPAN / static_cast<size_t>(sysconf(_SC_PAGESIZE)));
}

// With the chunks on both sides written already, a store that looked its own chunk up in
// the wrong entry would take it for written and never announce it.
TEST(Region, MachineCodeStoresAnnounceTheirOwnChunk) {
  constexpr size_t CHUNK = size_t{1} << MEM_CHUNK_SHIFT;
  const size_t from = 3000 * CHUNK;  // bytes from mem_origin(), far from every other cell in use
  const int64_t first = static_cast<int64_t>((from - MEM_LEAD + sizeof(Cube) - 1) / sizeof(Cube));
  const size_t chunk = mem_chunk_of(first);
  run(
      assemble("top: g1000 g1001 LT @end JMPIFN 1 g1000 STORE g1000 1 ADD =g1000 @top JMP end: HALT"),
      [&] {
        set_globals({data(first + 10), data(first + 20)});
        for (const size_t c : {chunk - 1, chunk + 1}) {
          const int64_t cell = static_cast<int64_t>((c * CHUNK - MEM_LEAD) / sizeof(Cube)) + 1;
          mem_will_write_range(cell, cell);
          ASSERT_EQ(mem_chunk_written[c], 1);
        }
        ASSERT_EQ(mem_chunk_written[chunk], 0);
      },
      Mode::MACHINE_CODE);
  ASSERT_GT(region_count(), 0);
  EXPECT_EQ(cube_to_int(memory[first + 19]), 1);
  EXPECT_EQ(mem_chunk_written[chunk], 1);
}

// A head whose entry is refused time after time (a float read before it is written) stops
// asking: the loop takes the mark off its head and the head's own run goes on, with the
// state of the cells. A few refusals leave the mark in place.
TEST(Region, AHeadRefusedTooOftenLosesItsMark) {
  const std::vector<Cube> cells =
      assemble("top: g1000 g1001 LT @end JMPIFN g1002 2 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT");
  const struct {
    int64_t rounds;
    bool marked;
  } cases[] = {{10, true}, {200, false}};
  for (const auto& c : cases) {
    // A float with a kind byte of 2, which no register holds: far above 2, so the sum is the
    // float unchanged and every entry refuses.
    Cube odd = tfloat_from_double(1e30);
    odd.t[HDR_KIND] = 2;
    const auto prepare = [&] { set_globals({data(0), data(c.rounds), odd}); };
    const Snapshot ref = run(cells, prepare, Mode::CELLS);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const Snapshot got = run(cells, prepare, mode);
      EXPECT_TRUE(got == ref) << c.rounds << " rounds: " << first_difference(got, ref);
      ASSERT_EQ(region_count(), 1) << c.rounds << " rounds";
      EXPECT_EQ(precomp[0].super == SUPER_REGION, c.marked) << c.rounds << " rounds";
      EXPECT_EQ(precomp[0].region != 0, c.marked) << c.rounds << " rounds";
    }
  }
}

// A product or difference of the same integer registers, with neither stored between, is
// taken from the first; an operand stored between (on any path) computes it again, and a way
// out past a value taken leaves the cells' state.
TEST(Region, RepeatedProductsAreTakenOnceAndLeaveTheStateOfTheCells) {
  const struct {
    const char* name;
    const char* text;
    bool reused;
  } loops[] = {
      {"products either way round and differences",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1003 MUL g1000 ADD =g1004 g1003 g1002 MUL g1002 g1003 SUB ADD "
       "=g1005 g1002 g1003 SUB =g1006 g1002 g1000 ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT",
       true},
      {"an operand stored between",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1003 MUL =g1004 g1000 =g1002 g1002 g1003 MUL =g1005 g1000 1 "
       "ADD "
       "=g1000 @top JMP end: HALT",
       false},
      {"an operand stored on one path between",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1003 MUL =g1004 g1000 5 LT @same JMPIFN g1000 =g1003 same: "
       "g1002 "
       "g1003 MUL =g1005 g1000 1 ADD =g1000 @top JMP end: HALT",
       false},
      // At 3 the division by zero leaves with the product taken on the stack.
      {"a value taken crossing a way out",
       "top: g1000 g1001 LT @end JMPIFN g1002 g1003 MUL =g1004 g1002 g1003 MUL g1000 3 SUB DIV =g1005 g1003 "
       "g1000 "
       "ADD =g1003 g1000 1 ADD =g1000 @top JMP end: HALT",
       true},
  };
  for (const auto& l : loops) {
    const std::vector<Cube> cells = assemble(l.text);
    auto prepare = [] { set_globals({data(0), data(9), data(-7), data(11)}); };
    const Snapshot ref = run(cells, prepare, Mode::CELLS);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const uint64_t reused = region_results_reused;
      const Snapshot got = run(cells, prepare, mode);
      EXPECT_TRUE(got == ref) << l.name << " (mode " << static_cast<int>(mode)
                              << "): " << first_difference(got, ref);
      EXPECT_GT(region_entries, 0u) << l.name;
      EXPECT_EQ(region_results_reused > reused, l.reused)
          << l.name << " (mode " << static_cast<int>(mode) << ")";
    }
  }
}

}  // namespace
