// Loops that call functions run as register code with each call one instruction: the callee
// runs in the fast loop until it returns, and the region goes on. Each loop runs with the
// fast tiers off (the reference) and with them on, as register code and as machine code; all
// leave the same machine state and the same messages, whatever the callee does.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/maps.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "engine/fast/region.h"
#include "engine/fast/region_code.h"
#include "isa/arrays.h"
#include "vm_fixture.h"

namespace {

// Test programs as text (assemble_text).
std::vector<Cube> assemble(const std::string& text) { return assemble_text(text, TEXT_OPS); }

// Globals from 1000 on, the frames from the bump base on.
constexpr int32_t WATCHED[][2] = {{1000, 1020}, {BUMP_BASE, BUMP_BASE + 400}};

enum class Mode { REFERENCE, REGISTER_CODE, MACHINE_CODE };

struct Case {
  const char* name;
  std::string text;
  std::function<void()> prepare;
  uint64_t entries;  // the region entries of the runs with the fast tiers, 0 for any number
  int64_t calls;     // the calls that came back to a region in those runs, -1 for some
};

// in_place: callees that write only their own locals are translated in place of their calls.
MachineSnapshot run(const Case& c, Mode mode, bool in_place = false) {
  fresh_machine(WATCHED, true, data(0));
  // Nor a field store the last run kept: a way out that put back bytes it never kept would
  // find the same bytes there.
  memset(region_code::callee_stores, 0, sizeof region_code::callee_stores);
  if (c.prepare) c.prepare();
  region_inline = in_place;
  load_cells(assemble(c.text));
  region_inline = true;
  fast_tiers_enabled = mode != Mode::REFERENCE;
  region_native = mode == Mode::MACHINE_CODE;
  testing::internal::CaptureStderr();
  execute();
  const std::string messages = testing::internal::GetCapturedStderr();
  fast_tiers_enabled = true;
  region_native = true;
  trace_mode = 0;
  MachineSnapshot s = snapshot_machine(WATCHED);
  s.messages = messages;
  return s;
}

void globals(std::initializer_list<Cube> cubes) {
  int32_t a = 1000;
  for (const Cube& c : cubes) memory[a++] = c;
}

// The loop of most cases: g1000 counts to g1001 and g1002 sums what CALLS leaves, the
// callee's result; the callees follow the HALT.
std::string loop(const std::string& calls, const std::string& callees) {
  return "top: g1000 g1001 LT @end JMPIFN g1002 " + calls +
         " ADD =g1002 g1000 1 ADD =g1000 @top JMP end: HALT " + callees;
}

// square(x); f0() = 7; sub2(a, b) = a - b; mix3(a, b, c) = a * b + c.
const std::string SQUARE = "sq: 1 FENTER =l0 l0 l0 MUL FLEAVE RET ";
const std::string CALLEES = SQUARE +
                            "f0: 0 FENTER 7 FLEAVE RET "
                            "sub2: 2 FENTER =l1 =l0 l0 l1 SUB FLEAVE RET "
                            "mix3: 3 FENTER =l2 =l1 =l0 l0 l1 MUL l2 ADD FLEAVE RET ";

void ten() { globals({data(0), data(10), data(0)}); }

// rec(n): 1 when n < 1, else the sum over j < 2 of rec(n - 1): its loop is a region that
// calls the function it is in.
const std::string REC =
    "rec: 1 FENTER =l0 l0 1 LT @base JMPIF 0 =l1 0 =l2 rtop: l2 2 LT @rdone JMPIFN l1 l0 1 SUB @rec CALL "
    "ADD =l1 l2 1 ADD =l2 @rtop JMP rdone: l1 FLEAVE RET base: 1 FLEAVE RET ";
// chain(n): n when n < 1, else chain(n - 1) + 1 through a loop of one round: as deep as n.
const std::string CHAIN =
    "chain: 1 FENTER =l0 l0 1 LT @cbase JMPIF 0 =l1 0 =l2 ctop: l2 1 LT @cdone JMPIFN l1 l0 1 SUB @chain "
    "CALL 1 ADD ADD =l1 l2 1 ADD =l2 @ctop JMP cdone: l1 FLEAVE RET cbase: l0 FLEAVE RET ";

const Case CASES[] = {
    {"a call of one argument", loop("g1000 @sq CALL", SQUARE), ten, 1, 10},
    {"calls of no, two and three arguments",
     loop("@f0 CALL g1000 3 @sub2 CALL ADD g1000 g1000 2 @mix3 CALL ADD", CALLEES), ten, 1, 30},
    // The sum below the argument is the callee's to change: the value stacked stays.
    {"a callee that writes the global the loop sums into",
     loop("g1000 @bump CALL", "bump: 1 FENTER =l0 g1002 100 ADD =g1002 l0 FLEAVE RET "), ten, 1, 10},
    {"a callee that moves the loop's bound",
     loop("g1000 @shrink CALL", "shrink: 1 FENTER =l0 g1001 1 SUB =g1001 l0 FLEAVE RET "),
     [] {
       globals({data(0), data(30), data(0)});
     },
     1, 15},
    // By 3^16: the bound's cube changes in its high trits only.
    {"a callee that moves the loop's bound in its high trits",
     loop("g1000 @far CALL", "far: 1 FENTER =l0 g1001 43046721 SUB =g1001 l0 FLEAVE RET "),
     [] {
       globals({data(0), data(30 + 43046721), data(0)});
     },
     1, 2},
    {"a callee returning a string, joined to the sum",
     loop("g1000 @str CALL", "str: 1 FENTER =l0 g1010 FLEAVE RET "),
     [] {
       ten();
       memory[1010] = int_to_cube(str_new("ab", 2));
     },
     1, 10},
    // The sum turns float: the second entry takes it as one, its call's result still as an
    // integer, which leaves at the first return.
    {"a callee returning a float", loop("g1000 @flt CALL", "flt: 1 FENTER =l0 g1011 FLEAVE RET "),
     [] {
       ten();
       memory[1011] = tfloat_from_double(2.5);
     },
     2, 0},
    {"a callee that stops the machine half-way",
     loop("g1000 @stop CALL", "stop: 1 FENTER =l0 l0 4 EQ @h JMPIF l0 FLEAVE RET h: HALT "), ten, 1, 4},
    {"a callee that never comes back",
     loop("g1000 @away CALL", "away: 1 FENTER =l0 l0 3 EQ @gone JMPIF l0 FLEAVE RET gone: 9999 JMP "), ten, 1,
     3},
    {"a callee that returns without leaving its frame",
     loop("g1000 @noleave CALL", "noleave: 1 FENTER =l0 l0 RET "), ten, 0, -1},
    {"a callee that returns without its call record",
     loop("g1000 @none CALL", "none: 1 FENTER =l0 FLEAVE RET_NONE "), ten, 1, 10},
    {"a callee that takes a value more than its prologue says",
     loop("g1000 @greedy CALL", "greedy: 1 FENTER =l0 POP l0 FLEAVE RET "), ten, 0, 0},
    {"a callee that prints and divides by zero",
     loop("g1000 @noisy CALL",
          "noisy: 1 FENTER =l0 l0 PRINT l0 5 EQ @z JMPIF l0 FLEAVE RET z: 1 0 DIV FLEAVE RET "),
     ten, 1, 10},
    {"a callee whose loop is its own region",
     loop("g1000 @sum CALL",
          "sum: 1 FENTER =l0 0 =l1 0 =l2 stop: l2 l0 LT @sdone JMPIFN l1 l2 ADD =l1 l2 1 ADD =l2 @stop JMP "
          "sdone: l1 "
          "FLEAVE RET "),
     ten, 11, 10},
    {"recursion through a region that calls", loop("3 @rec CALL", REC),
     [] {
       globals({data(0), data(3), data(0)});
     },
     0, -1},
    // Past the nesting limit the calls go to the cells: the innermost levels run as cells.
    {"recursion deeper than the calls a region nests", loop("g1000 40 ADD @chain CALL", CHAIN),
     [] {
       globals({data(0), data(2), data(0)});
     },
     0, -1},
    {"tracing switched on and off inside a callee",
     loop("g1000 @tr CALL",
          "tr: 1 FENTER =l0 l0 2 EQ @on JMPIF l0 4 EQ @off JMPIF l0 FLEAVE RET on: TRACE_ON l0 FLEAVE "
          "RET off: TRACE_OFF l0 FLEAVE RET "),
     ten, 0, -1},
    {"a full table of call records", loop("g1000 @sq CALL", SQUARE),
     [] {
       ten();
       callstack_depth = CALLSTACK_SIZE;
     },
     1, 10},
    // More calls than the region samples, with few cells of its own around them: it gives
    // them up to the cells half-way.
    {"many calls among few cells", loop("g1000 @sq CALL", SQUARE),
     [] {
       globals({data(0), data(300), data(0)});
     },
     1, 63},
    // The handler lies outside the loop: the throw unwinds the callee's records and the
    // loop's values at once.
    {"a callee that throws past the loop",
     "@caught TRY_V2 " +
         loop("g1000 @thrower CALL",
              "thrower: 1 FENTER =l0 l0 5 EQ @t JMPIF l0 FLEAVE RET t: l0 THROW2 caught: =g1009 HALT "),
     ten, 1, 5},
    // The loop's head is the push of the call's target.
    {"a call at the loop's head",
     "top: @f0 CALL g1002 ADD =g1002 g1000 1 ADD =g1000 g1000 g1001 LT @top JMPIF HALT " + CALLEES, ten, 1,
     10},
    // Calls through a function value: the translation takes the most arguments after which
    // the loop's code still translates, and each call checks that its callee takes them.
    {"a call through a function value", loop("g1000 g1012 CALL", SQUARE),
     [] {
       ten();
       memory[1012] = data(static_cast<int64_t>(assemble(loop("g1000 g1012 CALL", "")).size()));
     },
     1, 10},
    // Translated taking one argument; the callee takes two: the cells make the call, and the
    // loop (which translates no other way) is given up.
    {"a call through a value whose callee takes more than the translation gave it",
     loop("g1000 g1000 g1012 CALL SWAP POP", CALLEES),
     [] {
       ten();
       const std::string before =
           loop("g1000 g1000 g1012 CALL SWAP POP", SQUARE + "f0: 0 FENTER 7 FLEAVE RET ");
       memory[1012] = data(static_cast<int64_t>(assemble(before).size()));
     },
     1, 0},
    // Calls the regions leave to the cells: whose callee they cannot tell, and those of a
    // loop holding a loop of its own (which has its region).
    {"a callee without a prologue", loop("g1000 @bare CALL", "bare: 2 MUL RET "), ten, 0, 0},
    {"a call beside an inner loop",
     "top: g1000 g1001 LT @end JMPIFN g1000 @sq CALL =g1002 0 =g1003 in: g1003 3 LT @next JMPIFN g1003 1 ADD "
     "=g1003 @in JMP next: g1000 1 ADD =g1000 @top JMP end: HALT " +
         SQUARE,
     ten, 0, 0},
};

TEST(RegionCalls, LoopsThatCallLeaveTheStateOfTheReferenceLoop) {
  for (const Case& c : CASES) {
    const MachineSnapshot ref = run(c, Mode::REFERENCE);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const MachineSnapshot got = run(c, mode);
      EXPECT_TRUE(got == ref) << c.name << " (mode " << static_cast<int>(mode)
                              << "): " << first_difference(got, ref);
      if (c.calls != 0) {
        EXPECT_GT(region_count(), 0) << c.name;
      }
      if (c.entries) {
        EXPECT_EQ(region_entries, c.entries) << c.name << " (mode " << static_cast<int>(mode) << ")";
      }
      if (c.calls >= 0) {
        EXPECT_EQ(region_calls, static_cast<uint64_t>(c.calls))
            << c.name << " (mode " << static_cast<int>(mode) << ")";
      } else {
        EXPECT_GT(region_calls, 0u) << c.name << " (mode " << static_cast<int>(mode) << ")";
      }
      EXPECT_EQ(region_call_depth, 0) << c.name;
    }
  }
}

// Callees translated in place of their calls. The calls counted are those that ran to their
// return in place (region_inlined); any way out of a callee finds the machine as it was before
// the call, which the region then makes as a call (a zero divisor's callee leaves the stack
// short, so the cells go on after it), so the state, counts and messages stay the reference
// loop's.
const std::string GCD =
    "gcd: 2 FENTER =l1 =l0 gtop: l1 0 EQ @gdone JMPIF l0 l1 MOD =l2 l1 =l0 l2 =l1 @gtop JMP gdone: l0 FLEAVE "
    "RET ";

// wg3(x) stores 3x into g1005; nx() steps g1005 as wordfreq's generator does, made
// non-negative, its test kept in a local; syl() is nx() % 8 made non-negative, the element of the array in
// g1007 there; ov(x) bumps g1005, then squares g1006 when x is 4; rc(n) calls itself n deep.
const std::string WG3 = "wg3: 1 FENTER =l0 l0 3 MUL =g1005 l0 FLEAVE RET ";
const std::string NEXT =
    "nx: 1 FENTER g1005 75 MUL 74 ADD 65537 MOD =g1005 g1005 0 LT =l0 l0 @npos JMPIFN g1005 65537 ADD =g1005 "
    "npos: g1005 FLEAVE RET ";
const std::string SYLLABLE =
    "syl: 1 FENTER @nx CALL 8 MOD =l0 l0 0 LT @spos JMPIFN l0 8 ADD =l0 spos: g1007 l0 INDEX FLEAVE RET ";
const std::string OVERFLOW =
    "ov: 1 FENTER =l0 g1005 1 ADD =g1005 l0 4 EQ @big JMPIF l0 FLEAVE RET big: g1006 g1006 MUL FLEAVE RET ";
const std::string RECURSIVE =
    "rc: 1 FENTER =l0 l0 1 LT @rz JMPIF l0 1 SUB @rc CALL 1 ADD FLEAVE RET rz: 0 FLEAVE RET ";

// run() twice: each time g1012 starts as g1014 (poly) and becomes g1013 (twice) after the
// call at g1000 == g1004.
const std::string THROUGH_VALUE_LOOP =
    "@run CALL POP @run CALL POP HALT run: 0 FENTER 0 =g1000 g1014 =g1012 top: g1000 g1001 LT @end JMPIFN "
    "g1002 g1000 g1012 CALL ADD =g1002 g1000 g1004 EQ @keep JMPIFN g1013 =g1012 keep: g1000 1 ADD =g1000 "
    "@top JMP end: 0 FLEAVE RET ";
// poly(x), the first, of many steps: taken in place it needs more registers than the loop
// had, which its next entry must make room for.
const std::string POLY = "poly: 1 FENTER =l0 l0" + [] {
  std::string steps;
  for (int k = 1; k <= 24; ++k) steps += " l0 MUL " + std::to_string(k) + " ADD 1000003 MOD";
  return steps;
}() + " FLEAVE RET ";
const std::string THROUGH_VALUE = THROUGH_VALUE_LOOP + POLY + "tw: 1 FENTER =l0 l0 2 MUL FLEAVE RET ";

// Ten rounds, g1005 seeded and an array at 2000 (below the frames) of 8 elements, its
// length cell saying len: past it INDEX reports a bound fault.
std::function<void()> wordfreq(int64_t len) {
  return [len] {
    ten();
    memory[1005] = data(4321);
    memory[1007] = data(2000);
    for (int k = 0; k < 8; ++k) memory[2000 + k] = data(100 + k);
    memory[2000 + ARRAY_LEN_CELL] = data(len);
  };
}

// mv(p), a method of the map p: p.1 = p.1 + 1, then p.2 = p.2 + p.1, returning p.2; the loop
// sums what it returns and the fields are read back after it. A way out after the first store
// must find the field as it was before the call.
const std::string MOVE =
    "mv: 1 FENTER =l0 l0 1 l0 1 HASH_GET 1 ADD HASH_SET POP l0 2 l0 2 HASH_GET l0 1 HASH_GET ADD HASH_SET "
    "POP "
    "l0 2 HASH_GET FLEAVE RET ";
// p.1 * p.1 + (p.2 = p.2 + 1): the second read of p.1 is the first one's value, p.2's read after
// its store is not.
const std::string SQUARE_AND_STEP =
    "mv: 1 FENTER =l0 l0 1 HASH_GET l0 1 HASH_GET MUL l0 2 l0 2 HASH_GET 1 ADD HASH_SET POP l0 2 HASH_GET "
    "ADD "
    "FLEAVE RET ";
std::string method_loop(const std::string& method = MOVE) {
  return "top: g1000 g1001 LT @end JMPIFN g1002 g1009 @mv CALL ADD =g1002 g1000 1 ADD =g1000 @top JMP "
         "end: g1009 1 HASH_GET =g1003 g1009 2 HASH_GET =g1004 HALT " +
         method;
}

// A map in g1009 holding key 1 (5) and key 2 (what second gives, none for nullptr).
std::function<void()> receiver(std::function<Cube()> second) {
  return [second] {
    ten();
    const int64_t m = map_block_new();
    map_store(m, data(1), data(5));
    if (second) map_store(m, data(2), second());
    memory[1009] = data(m);
  };
}

// A map laid by hand whose keys 1 and 2 lie in their home slots, the value cell of key 2 at
// value_cell (key 1's lies two cells up).
std::function<void()> laid_over(std::function<int64_t()> value_cell) {
  return [value_cell] {
    ten();
    const int64_t m = value_cell() + 1 + 2 * map_field_hash(data(2));
    for (int k = 1; k <= 2; ++k) {
      const int64_t at = m - 2 * map_field_hash(data(k));
      memory[at] = data(k);
      memory[at - 1] = data(5);
    }
    memory[1009] = data(m);
  };
}

// rd2(p) = p.2, a method that only reads.
const std::string READ_SECOND = "mv: 1 FENTER =l0 l0 2 HASH_GET FLEAVE RET ";
// p.1 = i for i below 70, then p.1: more stores in one call than a way out can put back.
const std::string STORE_SEVENTY =
    "mv: 1 FENTER =l0 0 =l1 mtop: l1 70 LT @mdone JMPIFN l0 1 l1 HASH_SET POP l1 1 ADD =l1 @mtop JMP mdone: "
    "l0 1 HASH_GET FLEAVE RET ";

// g1009 holding cube v, no map.
std::function<void()> receiver_value(std::function<Cube()> v) {
  return [v] {
    ten();
    memory[1009] = v();
  };
}

const Case IN_PLACE[] = {
    // Methods whose fields are map lookups and stores on their receiver.
    {"a method storing fields of its receiver", method_loop(), receiver([] { return data(3); }), 1, 10},
    {"a field read twice between its stores", method_loop(SQUARE_AND_STEP), receiver([] { return data(3); }),
     1, 10},
    {"a receiver that is not a map", method_loop(),
     [] {
       ten();
       memory[1009] = data(5);
     },
     0, 0},
    {"a field absent: the first call adds it", method_loop(), receiver(nullptr), 0, 9},
    {"a field holding a string after a field store", method_loop(),
     receiver([] { return int_to_cube(str_new("ab", 2)); }), 0, 0},
    {"a field holding a float after a field store", method_loop(),
     receiver([] { return tfloat_from_double(2.5); }), 0, 0},
    {"a map whose value cell is the loop's sum", method_loop(), laid_over([] { return int64_t{1002}; }), 0,
     0},
    // The sum's cube lags its register: a read of it as a field would find an old sum.
    {"a field read whose value cell is the loop's sum", method_loop(READ_SECOND),
     laid_over([] { return int64_t{1002}; }), 0, 0},
    {"more field stores in one call than are kept", method_loop(STORE_SEVENTY),
     receiver([] { return data(3); }), 0, 0},
    // The field stored holds more than sixteen trits, the way out puts all its bytes back.
    {"a wide field stored before a way out", method_loop(),
     [] {
       ten();
       const int64_t m = map_block_new();
       map_store(m, data(1), data(3486784401));
       map_store(m, data(2), int_to_cube(str_new("ab", 2)));
       memory[1009] = data(m);
     },
     0, 0},
    // Its cells are watched: the stores must be reported to its index.
    {"a receiver with an index", method_loop(),
     [] {
       ten();
       const int64_t m = map_block_new();
       for (int64_t k = 1; k <= 2 * MAP_SLOTS; ++k) map_store(m, data(k), data(k + 1));
       for (int round = 0; round < 20 && !map_indexed(m); ++round)
         for (int64_t k = 1; k <= 2 * MAP_SLOTS; ++k) map_lookup(m, data(k));
       ASSERT_TRUE(map_indexed(m));
       memory[1009] = data(m);
     },
     1, 10},
    {"a receiver below its home slots", method_loop(READ_SECOND), receiver_value([] { return data(1); }), 0,
     0},
    {"a receiver past memory", method_loop(READ_SECOND), receiver_value([] { return data(3486784401); }), 0,
     0},
    {"a negative receiver", method_loop(READ_SECOND), receiver_value([] { return data(-40); }), 0, 0},
    // Key 1's value cell is the frame cell of w, which the callee in place holds in a register.
    {"a map whose value cell is an argument's frame cell",
     "top: g1000 g1001 LT @end JMPIFN g1002 g1009 7 @mw CALL ADD =g1002 g1000 1 ADD =g1000 @top JMP end: "
     "HALT "
     "mw: 2 FENTER =l1 =l0 l0 1 l0 1 HASH_GET l1 ADD HASH_SET POP l0 1 HASH_GET l1 ADD FLEAVE RET ",
     laid_over([] { return int64_t{mem_count} - 1; }), 0, 0},

    {"a callee with a loop of its own", loop("g1000 7 @gcd CALL", GCD), ten, 1, 10},
    {"two calls in one expression", loop("g1000 3 @gcd CALL g1000 5 @gcd CALL ADD", GCD), ten, 1, 20},
    {"a loop of calls inside a loop: one region for the nest",
     "top: g1000 g1001 LT @end JMPIFN 0 =g1003 in: g1003 3 LT @next JMPIFN g1002 g1000 g1003 @gcd CALL ADD "
     "=g1002 g1003 1 ADD =g1003 @in JMP next: g1000 1 ADD =g1000 @top JMP end: HALT " +
         GCD,
     ten, 1, 30},
    // The back edge's copy of the loop's test stops at the call.
    {"a call in the loop's test",
     "top: g1000 5 @gcd CALL g1000 ADD g1001 LT @end JMPIFN g1002 g1000 ADD =g1002 g1000 1 ADD =g1000 @top "
     "JMP "
     "end: HALT " +
         GCD,
     ten, 1, 6},
    {"a zero divisor inside the callee",
     loop("g1000 g1000 5 SUB @md CALL", "md: 2 FENTER =l1 =l0 l0 l1 MOD FLEAVE RET "), ten, 2, 9},
    // From the third round on the product passes the cube range: the callee leaves half-way
    // through its loop, with the count back at its call.
    {"a product past the range half-way through the callee's loop",
     loop("g1000 @pw CALL",
          "pw: 1 FENTER =l0 1 =l1 0 =l2 ptop: l2 l0 LT @pdone JMPIFN l1 1000000 MUL =l1 l2 1 ADD =l2 @ptop "
          "JMP "
          "pdone: l1 FLEAVE RET "),
     ten, 0, 2},
    // The join is made in place only where nothing can leave after it: a way out would make
    // the cells join again.
    {"a string the callee joins before a zero divisor",
     loop("g1010 g1000 @cat CALL POP 1",
          "cat: 2 FENTER =l1 =l0 l0 l1 ADD =l2 l1 0 EQ @z JMPIF l2 FLEAVE RET z: l2 l1 DIV FLEAVE RET "),
     [] {
       ten();
       memory[1010] = int_to_cube(str_new("ab", 2));
     },
     1, 0},
    {"a local written on some paths only",
     loop("g1000 @some CALL", "some: 1 FENTER =l0 l0 5 LT @s JMPIF l0 3 MUL =l1 s: l0 FLEAVE RET "), ten, 1,
     10},
    // A global the callee stores is held in a register of its own until it returns.
    {"a callee that writes a global", loop("g1000 @wg CALL", "wg: 1 FENTER =l0 l0 =g1005 l0 FLEAVE RET "),
     ten, 1, 10},
    {"a callee that writes a global its caller reads", loop("g1000 @wg3 CALL g1005 ADD", WG3), ten, 1, 10},
    // Three calls a round in place, two of them holding a call of their own.
    {"nested callees writing a global, negative remainders, an array read",
     loop("@syl CALL @syl CALL ADD @nx CALL 3 MOD ADD", NEXT + SYLLABLE), wordfreq(8), 1, 50},
    // Ways out half-way through a callee, after its global store: the call is made as a call
    // from the state before it.
    {"a product past the range after the callee's global store", loop("g1000 @ov CALL g1005 ADD", OVERFLOW),
     [] {
       ten();
       memory[1006] = data(CUBE_INT_MAX);
     },
     0, -1},
    {"a zero divisor after the nested callee's global store",
     loop("g1000 @zd CALL", NEXT + "zd: 1 FENTER =l0 @nx CALL POP 100 l0 5 SUB DIV FLEAVE RET "),
     [] {
       ten();
       memory[1005] = data(4321);
     },
     0, -1},
    {"a bad index after the nested callee's global store", loop("@syl CALL", NEXT + SYLLABLE), wordfreq(4), 0,
     -1},
    // The stored global is a value cell of a map the loop reads.
    {"a callee's global among a map's value cells", loop("g1000 @wg3 CALL g1009 g1000 HASH_GET ADD", WG3),
     [] {
       ten();
       memory[1009] = data(1000 + MAP_LINK_OFFSET);
     },
     0, -1},
    // A call through a value: the second run of the loop takes the callee the first one found
    // in place while the value holds it (poly), and calls the other one it holds from half-way.
    {"a call through a value, the callee its first run found in place", THROUGH_VALUE,
     [] {
       const int64_t sq = static_cast<int64_t>(assemble(THROUGH_VALUE_LOOP).size());
       globals({data(0), data(10), data(0), data(0), data(4)});
       memory[1012] = memory[1014] = data(sq);
       memory[1013] = data(sq + static_cast<int64_t>(assemble(POLY).size()));
     },
     2, 5},
    // Not in place: each of them stays a call.
    {"a recursive callee", loop("g1000 @rc CALL", RECURSIVE), ten, 1, 0},
    {"a callee that reads a local it never wrote",
     loop("g1000 @rd CALL", "rd: 1 FENTER =l0 l1 l0 ADD FLEAVE RET "),
     [] {
       ten();
       memory[BUMP_BASE + 1] = data(40);
     },
     1, 0},
    {"a callee that calls", loop("g1000 @outer CALL", "outer: 1 FENTER =l0 l0 @sq CALL FLEAVE RET " + SQUARE),
     ten, 1, 20},
    // Each call made as a call may leave the call records fuller: the frame is tested again
    // after it, and from the fourth round on there is no room for the record.
    {"a callee in place after calls that keep their records",
     loop("g1000 @none CALL POP g1000 @sq CALL", SQUARE + "none: 1 FENTER =l0 FLEAVE RET_NONE "),
     [] {
       ten();
       callstack_depth = CALLSTACK_SIZE - 4;
     },
     1, 3},
    // The frame the call would open: below the bump base (FRAME_LEAVE then keeps its cells),
    // over a variable of the loop, or past memory's end.
    {"a frame below the bump base", loop("g1000 @sq CALL", SQUARE),
     [] {
       ten();
       mem_count = 1004;
     },
     1, 0},
    {"a frame over a variable of the loop",
     "top: g1000 g1001 LT @end JMPIFN g10001 g1000 @sq1 CALL ADD =g10001 g1000 1 ADD =g1000 @top JMP end: "
     "HALT "
     "sq1: 2 FENTER =l1 l1 l1 MUL FLEAVE RET ",
     ten, 1, 0},
    // A global far above the frame: the frame lies inside the variables' span, clear of them.
    {"a frame among the variables, over none of them",
     "top: g1000 g1001 LT @end JMPIFN g" + std::to_string(BUMP_BASE + 300) + " g1000 @sq CALL ADD =g" +
         std::to_string(BUMP_BASE + 300) + " g1000 1 ADD =g1000 @top JMP end: HALT " + SQUARE,
     ten, 1, 10},
    {"a frame past memory's end", loop("g1000 @sq CALL", SQUARE),
     [] {
       ten();
       mem_count = MEM_MAX - 1;
     },
     1, 0},
};

TEST(RegionCalls, CalleesInPlaceLeaveTheStateOfTheReferenceLoop) {
  for (const Case& c : IN_PLACE) {
    const MachineSnapshot ref = run(c, Mode::REFERENCE);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const MachineSnapshot got = run(c, mode, true);
      const std::string where =
          std::string(c.name) + " (mode " + std::to_string(static_cast<int>(mode)) + ")";
      EXPECT_TRUE(got == ref) << where << ": " << first_difference(got, ref);
      if (c.entries) {
        EXPECT_EQ(region_entries, c.entries) << where;
      }
      if (c.calls >= 0) {
        EXPECT_EQ(region_inlined, static_cast<uint64_t>(c.calls)) << where;
      } else {
        EXPECT_GT(region_inlined, 0u) << where;
      }
    }
  }
  // The loops of calls made as calls, with their callees in place where they can be.
  for (const Case& c : CASES) {
    const MachineSnapshot ref = run(c, Mode::REFERENCE);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const MachineSnapshot got = run(c, mode, true);
      EXPECT_TRUE(got == ref) << c.name << " in place (mode " << static_cast<int>(mode)
                              << "): " << first_difference(got, ref);
      EXPECT_EQ(region_call_depth, 0) << c.name;
    }
  }
}

// A loop of a frame that also names globals: its reads and stores by address run from the
// globals, over the cells between them and the frame, into the frame's own locals. Those that
// meet a variable's cube (a global's, a local's) leave for the cells; the others do not.
TEST(RegionCalls, ReadsAndStoresBetweenTheGlobalsAndTheFrameLeaveTheStateOfTheReferenceLoop) {
  // The variables change before the reads, so a read of a cube behind its register would show.
  const std::string gap =
      "2 FENTER 0 =l0 0 =l1 top: g1000 g1001 LT @end JMPIFN g1002 1 ADD =g1002 l0 1 ADD =l0 l1 "
      "g1000 LOAD ADD =l1 l0 g1000 1 SUB STORE g1000 1 ADD =g1000 @top JMP end: HALT";
  const Case c{"reads and stores from the globals into the frame", gap,
               [] {
                 globals({data(1000), data(BUMP_BASE + 4), data(0)});
                 for (int32_t a = 1003; a < BUMP_BASE; ++a) memory[a] = data(a % 7);
               },
               0, 0};
  const MachineSnapshot ref = run(c, Mode::REFERENCE);
  for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
    const MachineSnapshot got = run(c, mode);
    EXPECT_TRUE(got == ref) << c.name << " (mode " << static_cast<int>(mode)
                            << "): " << first_difference(got, ref);
    EXPECT_GT(region_entries, 0u) << c.name;
  }
}

}  // namespace
