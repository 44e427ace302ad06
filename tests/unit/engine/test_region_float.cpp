// Loops of floats run as register code against the reference loop: both runs of each loop
// must leave the machine in exactly the same state, the float cubes written back and pushed
// byte for byte (headers and kind byte included), whichever way the loop leaves.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/strpool.h"
#include "core/tfloat.h"
#include "engine/fast/region.h"
#include "isa/arrays.h"
#include "vm_fixture.h"

namespace {

// A float literal as the compiler writes it: the float's trits with the layer marking it.
Cube literal(double d) {
  Cube c = tfloat_from_double(d);
  c.t[HDR_LAYER] = LAYER_FLOAT_MARK;
  c.t[HDR_TYPE] = VT_NUMBER;
  c.t[HDR_KIND] = KIND_DATA;
  return c;
}

Cube flt(double d) { return tfloat_from_double(d); }

constexpr int64_t POW3_17 = static_cast<int64_t>(tfloat_quick::pow3(17));  // 1.0's mantissa
constexpr int64_t TOP_PLUS_TEN_DIGITS = tfloat_quick::TOP_TRIT_FLOOR + 1 + tfloat_quick::below_place(10);

// Test loops as text (assemble_text), with fX a float literal of X.
std::vector<Cube> assemble(const std::string& text) {
  return assemble_text(text, TEXT_OPS, [](const std::string& t, std::vector<Cube>& cells) {
    if (t[0] != 'f') return false;
    cells.push_back(literal(std::stod(t.substr(1))));
    return true;
  });
}

constexpr int32_t WATCHED[][2] = {{1000, 1016}, {10000, 10008}};

enum class Mode { CELLS, REGISTER_CODE, MACHINE_CODE };

// strings: whether a string exists while the loop runs (the machine code compares floats
// inline only while none does).
MachineSnapshot run(const std::vector<Cube>& cells, const std::vector<Cube>& globals, Mode mode,
                    bool strings = true, const std::function<void()>& prepare = {}) {
  reset_vm();
  str_count = str_protect_count = 0;
  str_pool_ptr = 0;
  for (const auto& r : WATCHED)
    for (int32_t a = r[0]; a < r[1]; ++a) memory[a] = data(0);
  if (strings) memory[1015] = int_to_cube(str_new("s", 1));  // a string whose handle a float may hold
  for (size_t k = 0; k < globals.size(); ++k) memory[1000 + k] = globals[k];
  if (prepare) prepare();
  load_cells(cells);
  profile_mode = mode == Mode::CELLS ? 1 : 0;
  region_native = mode == Mode::MACHINE_CODE;
  testing::internal::CaptureStderr();
  execute();
  testing::internal::GetCapturedStderr();
  profile_mode = 0;
  region_native = true;
  return snapshot_machine(WATCHED);
}

// The counted loop the cases build on: g1000 counts to g1001 around body.
std::string counted(const std::string& body) {
  return "top: g1000 g1001 LT @end JMPIFN " + body + " g1000 1 ADD =g1000 @top JMP end: HALT";
}

// A float cube whose value trits are those of the integer v (a string's handle, say).
Cube float_of_value(int64_t v) {
  Cube c = data(v);
  c.t[HDR_TYPE] = VT_TFLOAT;
  c.t[HDR_KIND] = TF_KIND;
  return c;
}

struct Case {
  const char* name;
  std::string text;
  std::vector<Cube> globals;
  bool stays = false;  // the loop runs in its region from its second visit to its end
  bool strings = true;
};

std::vector<Case> cases() {
  Cube bad = flt(1.5);
  bad.t[4] = 2;  // a value byte outside one trit
  return {
      {"escape times: products, sums and differences against a literal bound",
       counted("g1000 20 LT g1002 g1002 MUL g1003 g1003 MUL ADD f4.0 LTE AND @skip JMPIFN g1002 g1002 MUL "
               "g1003 g1003 MUL SUB g1004 ADD =g1006 f2.0 g1002 MUL g1003 MUL g1005 ADD =g1003 g1006 =g1002 "
               "g1007 1 ADD =g1007 skip:"),
       {data(0), data(60), flt(0.0), flt(0.0), flt(-0.7), flt(0.27), data(0), data(0)},
       true},
      {"integer and float operands on either side of every operation",
       counted("g1000 g1002 ADD =g1003 g1002 g1000 SUB =g1004 g1000 g1002 MUL =g1005 g1000 g1002 DIV =g1006 "
               "g1002 g1000 1 ADD DIV =g1007 g1002 f1.25 ADD =g1002"),
       {data(0), data(12), flt(-3.5)},
       true},
      {"relations of floats with integers and with floats",
       counted("g1002 g1000 LT g1000 g1002 GTE ADD g1002 g1000 EQ ADD g1002 f3.0 NEQ ADD g1002 g1003 GT ADD "
               "=g1004 g1002 f0.5 ADD =g1002 g1000 g1003 LTE g1004 ADD =g1005"),
       {data(0), data(12), flt(-2.0), flt(1.0)},
       true},
      {"zero: sums that give an operand unchanged keep its header",
       counted("f0.0 g1002 MUL =g1003 g1003 g1004 ADD =g1005 g1004 f0.0 SUB =g1006 f0.0 g1004 SUB =g1007 "
               "g1000 f0.0 ADD =g1008"),
       {data(0), data(4), flt(2.5), flt(0.0), literal(-2.1)},
       true},
      {"a literal stored into a variable is written back as the literal",
       counted("f0.0 =g1002 f-1.5 =g1003 g1003 =g1004"),
       {data(0), data(3)},
       true},
      {"negative values and a far smaller operand",
       counted("g1002 f-3.0 MUL =g1002 g1002 g1003 ADD =g1004 g1003 g1002 SUB =g1005"),
       {data(0), data(30), flt(-1.0), flt(-1e-12)},
       true},
      {"products past the largest float wrap the exponent, quotients saturate",
       counted("g1002 g1002 MUL =g1002 g1003 f1e-40 DIV =g1003 g1004 f1e-60 MUL =g1004"),
       {data(0), data(9), flt(1e10), flt(1e40), flt(1e-60)},
       true},
      {"a variable changing kind inside the loop",
       counted("g1000 3 GT @skip JMPIFN f0.5 =g1002 skip: g1002 g1002 ADD =g1003"),
       {data(0), data(6), data(1)}},
      {"a float that enters with invalid trits", counted("g1002 f2.0 MUL =g1003"), {data(0), data(5), bad}},
      {"a branch out of the loop writes the floats back",
       counted("g1002 f1.5 MUL =g1002 g1002 f100.0 GT @end JMPIF"),
       {data(0), data(40), flt(1.0)}},
      // The zero divisors come in the last round, so what the cells make of the stack they are
      // left with ends in g1004.
      {"a zero divisor leaves with a float on the stack",
       counted("g1002 g1003 g1000 3 SUB DIV ADD =g1004 g1002 f0.5 ADD =g1002"),
       {data(0), data(4), flt(0.25), flt(9.0)}},
      {"quotients whose operands come again, change sign between rounds or are the last one's",
       counted(
           "g1002 g1003 DIV =g1004 g1002 g1003 DIV g1004 ADD =g1005 f0.0 g1003 SUB =g1003 g1002 g1003 DIV "
           "=g1006 g1004 g1006 DIV =g1007 g1000 g1003 DIV =g1008"),
       {data(0), data(7), flt(2.8), flt(400.0)},
       true},
      {"a float divided by a float zero leaves",
       counted("g1002 g1003 DIV =g1004 g1003 f0.5 SUB =g1003"),
       {data(0), data(3), flt(1.0), flt(1.0)}},
      // g1015 holds a string; g1003 a float whose value is that string's handle.
      {"a sum with a float whose value is a string's handle joins in the cells",
       counted("g1003 g1015 EQ =g1006 g1003 g1002 SUB =g1005 g1002 g1003 ADD =g1004 g1002 g1015 ADD =g1007"),
       {data(0), data(3), flt(1.0), data(0)}},
      {"integers past the mantissa's reach meet floats by their lowest trits",
       counted("g1002 g1003 ADD =g1004 g1003 g1002 MUL =g1005 g1002 g1003 LT =g1006 g1003 1 ADD =g1003"),
       {data(0), data(5), flt(2.5), data(10000000000)},
       true},
      {"a call among floats leaves the loop to the cells",
       counted("@fn CALL =g1004 g1002 f0.5 ADD =g1002") + " fn: 1 FENTER g1000 g1002 ADD FLEAVE RET",
       {data(0), data(5), flt(1.5)}},
      {"an integer instruction on a float declines",
       counted("g1002 NEG =g1003"),
       {data(0), data(3), flt(1.5)}},
      {"floats in frame slots",
       "3 FENTER f0.5 =l0 top: g1000 g1001 LT @end JMPIFN l0 l0 MUL f0.25 ADD =l0 l0 g1000 ADD =l1 g1000 1 "
       "ADD "
       "=g1000 @top JMP end: HALT",
       {data(0), data(7)},
       true},
      // Each round's truths are kept as digits of g1004..g1007, so a wrong one in any round shows.
      {"relations of floats with no string: signs, exponents, equal values and zeros",
       counted(
           "g1004 3 MUL g1002 g1003 LT ADD =g1004 g1005 3 MUL g1002 g1003 GTE ADD f-2.5 g1008 GT ADD =g1005 "
           "g1006 3 MUL g1002 g1003 EQ ADD g1002 g1008 NEQ ADD =g1006 g1007 3 MUL g1008 g1002 LTE ADD "
           "g1002 f0.0 GT ADD =g1007 g1002 g1008 GT @skip JMPIFN g1009 1 ADD =g1009 skip: "
           "g1002 f1.0 ADD =g1002 g1008 f-3.0 MUL =g1008"),
       {data(0), data(18), flt(-6.0), flt(3.0), data(0), data(0), data(0), data(0), flt(0.25), data(0)},
       true,
       false},
      // g1005 grows towards the largest exponent and g1006 falls towards the smallest.
      {"sums with no string: carries, cancellations, operands far apart and the exponent's limits",
       counted(
           "g1002 g1002 ADD =g1002 g1003 g1002 SUB =g1004 g1011 g1004 ADD =g1011 g1005 f10.0 MUL =g1005 "
           "g1005 g1005 ADD =g1007 g1006 f0.1 MUL =g1006 g1006 f1.5 MUL g1006 SUB =g1008 g1006 g1006 "
           "f-0.9999 MUL ADD =g1014 g1009 g1010 ADD =g1009 g1002 g1002 SUB =g1012 g1002 f-1.0 ADD g1003 ADD "
           "=g1013 g1010 g1009 SUB =g1010"),
       {data(0), data(18), flt(1.0), flt(5000.0), data(0), flt(1e155), flt(1e-150), data(0), data(0),
        flt(7.0), flt(1e-20), flt(0.0)},
       true,
       false},
      // A chaotic orbit: mantissas of every digit pattern, so products of 34, 35 and 36
      // digits, sums that carry or cancel and operands of either order of exponents.
      {"chaotic products and sums with no string: constants on either side, every size",
       counted("f3.9 g1002 MUL f1.0 g1002 SUB MUL =g1002 g1003 f-1.3 MUL g1002 ADD =g1003 g1003 g1002 MUL "
               "g1004 SUB =g1004 g1002 g1003 SUB g1004 ADD =g1005"),
       {data(0), data(200), flt(0.3), flt(0.1), flt(0.0), data(0)},
       true,
       false},
      // g1002 * g1002 has 36 digits, g1003 * g1003 34 and g1002 * g1003 35; the signs alternate.
      {"products of the largest and the smallest normal mantissas with no string",
       counted("g1002 g1002 MUL =g1005 g1003 g1003 MUL =g1006 g1002 g1003 MUL =g1007 g1004 g1002 MUL =g1008 "
               "g1002 f-1.0 MUL =g1002 g1005 g1006 ADD =g1009 g1007 g1008 SUB =g1010"),
       {data(0), data(5), tfloat_new(TF_MANT_MAX, -17), tfloat_new(-(tfloat_quick::TOP_TRIT_FLOOR + 1), -16),
        flt(-0.7)},
       true,
       false},
      // g1002 and g1003 keep the literal's header: operands with a header code of their own.
      {"literals in variables, zeros and integers meet products and sums with no string",
       counted("g1002 g1003 ADD =g1006 g1002 g1003 MUL =g1007 g1002 g1004 SUB =g1008 g1004 g1002 MUL =g1009 "
               "g1005 g1002 ADD =g1010 g1002 g1005 MUL =g1011 g1003 g1000 MUL =g1012 g1004 g1000 ADD =g1013"),
       {data(0), data(5), literal(1.5), literal(-2.25), flt(0.75), flt(0.0)},
       true,
       false},
      // 1.0 and floats 18 and 17 places below it, and 1.0 - 0.85, which cancels two digits;
      // products whose exponent lands on either end of its field or just past the top.
      {"sums and products at the edges of their inline forms with no string",
       counted("g1002 g1003 ADD =g1006 g1002 g1004 SUB =g1007 g1002 g1005 SUB =g1008 g1009 f3.0 MUL =g1010 "
               "g1009 f1.0 MUL =g1011 g1012 f1.0 MUL =g1013 g1012 g1014 MUL =g1015 g1012 g1012 MUL =g1016"),
       {data(0), data(3), flt(1.0), tfloat_new(POW3_17, -35), tfloat_new(-POW3_17, -34), flt(0.85), data(0),
        data(0), data(0), tfloat_new(TF_MANT_MAX, TF_EXP_MAX), data(0), data(0),
        tfloat_new(tfloat_quick::TOP_TRIT_FLOOR + 1, -TF_EXP_MAX), data(0),
        tfloat_new(tfloat_quick::TOP_TRIT_FLOOR + 1, -16)},
       true,
       false},
      {"differences that leave exactly the ten digits of (3^10 - 1) / 2, one at the lowest exponent",
       counted("g1002 g1003 SUB =g1006 g1004 g1005 SUB =g1007 g1003 g1002 SUB =g1008"),
       {data(0), data(3), tfloat_new(TOP_PLUS_TEN_DIGITS, -17),
        tfloat_new(tfloat_quick::TOP_TRIT_FLOOR + 1, -17), tfloat_new(TOP_PLUS_TEN_DIGITS, -TF_EXP_MAX),
        tfloat_new(tfloat_quick::TOP_TRIT_FLOOR + 1, -TF_EXP_MAX)},
       true,
       false},
      // g1004 is a zero with an exponent: a sum gives an operand back as it is, a product
      // the zero float.
      {"zeros on either side of sums, differences and products with no string",
       counted("g1002 g1003 ADD =g1005 g1003 g1002 ADD =g1006 g1002 g1003 SUB =g1007 g1003 g1002 SUB =g1008 "
               "g1004 g1003 SUB =g1009 g1003 g1004 MUL =g1010 g1004 f2.0 MUL =g1011 g1002 g1004 SUB =g1012 "
               "g1003 f0.5 MUL =g1003"),
       {data(0), data(4), flt(0.0), flt(-1.75), float_of_value(5 * 387420489)},
       true,
       false},
      // g1002 climbs past the largest exponent, g1003 falls to the smallest.
      {"products and sums at the exponent's limits with no string",
       counted("g1002 f3.0 MUL =g1002 g1002 g1002 ADD =g1004 g1003 f0.3333 MUL =g1003 g1003 g1003 SUB g1003 "
               "ADD =g1005 g1002 g1003 MUL =g1006 g1003 f-1.0 MUL g1003 ADD =g1007 g1003 g1003 f0.5 MUL SUB "
               "=g1008"),
       {data(0), data(14), flt(1e176), flt(1e-160)},
       true,
       false},
  };
}

TEST(RegionFloat, LoopsOfFloatsLeaveTheStateOfTheCells) {
  for (Case c : cases()) {
    if (std::string(c.name).find("string's handle") != std::string::npos) {
      // g1003 holds a float whose value is the handle of the string run makes first.
      reset_vm();
      str_count = 0;
      str_pool_ptr = 0;
      c.globals[3] = float_of_value(str_new("s", 1));
    }
    const std::vector<Cube> cells = assemble(c.text);
    const MachineSnapshot ref = run(cells, c.globals, Mode::CELLS, c.strings);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const MachineSnapshot got = run(cells, c.globals, mode, c.strings);
      EXPECT_TRUE(got == ref) << c.name << " (mode " << static_cast<int>(mode)
                              << "): " << first_difference(got, ref);
      if (c.stays) {
        EXPECT_EQ(region_entries, 1u) << c.name << " (mode " << static_cast<int>(mode) << ")";
      }
    }
  }
}

// TOFLT of an integer register is a float register: the terms of a spectral norm's matrix run
// in the region; an integer past a mantissa's reach, a float operand (whose header decides
// what TOFLT makes of it) and a way out with a made float on the stack are the cells' state.
TEST(RegionFloat, IntegersMadeFloatsLeaveTheStateOfTheCells) {
  const struct {
    const char* name;
    std::string text;
    std::vector<Cube> globals;
    bool stays;
  } loops[] = {
      {"the terms 1 / ((i + j) (i + j + 1) / 2 + i + 1)",
       counted("f1.0 g1000 g1003 ADD g1000 g1003 ADD 1 ADD MUL 2 DIV g1000 ADD 1 ADD TOFLT DIV g1002 ADD "
               "=g1002"),
       {data(0), data(40), flt(0.0), data(3)},
       true},
      {"zero, negatives and both ends of a mantissa's reach",
       counted("g1004 g1000 SUB TOFLT =g1005 g1009 TOFLT =g1006 g1009 NEG TOFLT g1005 ADD =g1007 f0.5 g1000 "
               "TOFLT MUL =g1008"),
       {data(0), data(5), data(0), data(0), data(2), data(0), data(0), data(0), data(0), data(TF_MANT_MAX)},
       true},
      {"an integer past a mantissa's reach leaves for TOFLT's body",
       counted("g1003 g1000 ADD TOFLT =g1004"),
       {data(0), data(6), data(0), data(TF_MANT_MAX - 2)},
       false},
      {"a zero divisor leaves with a float made of an integer on the stack",
       counted("g1002 g1000 TOFLT g1000 3 SUB DIV ADD =g1004 g1002 f0.5 ADD =g1002"),
       {data(0), data(5), flt(0.25)},
       false},
      {"TOFLT of a literal stays with the cells",
       counted("g1002 TOFLT =g1003"),
       {data(0), data(3), literal(2.0)},
       false},
  };
  for (const auto& l : loops) {
    const std::vector<Cube> cells = assemble(l.text);
    const MachineSnapshot ref = run(cells, l.globals, Mode::CELLS);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const MachineSnapshot got = run(cells, l.globals, mode);
      EXPECT_TRUE(got == ref) << l.name << " (mode " << static_cast<int>(mode)
                              << "): " << first_difference(got, ref);
      if (l.stays) {
        EXPECT_EQ(region_entries, 1u) << l.name << " (mode " << static_cast<int>(mode) << ")";
      }
    }
  }
}

// A product, sum or difference of the same float registers, with neither stored between, is
// taken from the first: the state is the cells' whichever way the loop leaves, a value taken
// so included, and an operand stored between (on any path) computes it again.
TEST(RegionFloat, RepeatedProductsAreTakenOnceAndLeaveTheStateOfTheCells) {
  const struct {
    const char* name;
    std::string text;
    std::vector<Cube> globals;
    bool reused;
  } loops[] = {
      {"the escape test's squares again in the body",
       counted(
           "g1002 g1002 MUL g1003 g1003 MUL ADD f4.0 LTE @skip JMPIFN g1002 g1002 MUL g1003 g1003 MUL SUB "
           "=g1006 f2.0 g1002 MUL g1003 MUL f0.1 ADD =g1003 g1006 f-0.5 ADD =g1002 skip:"),
       {data(0), data(30), flt(0.0), flt(0.0)},
       true},
      {"sums and differences either way round",
       counted(
           "g1002 g1003 ADD =g1004 g1003 g1002 ADD g1002 g1003 SUB MUL =g1005 g1002 g1003 SUB =g1006 g1002 "
           "f1.5 MUL =g1002"),
       {data(0), data(12), flt(0.25), flt(-3.0)},
       true},
      {"an operand stored between",
       counted("g1002 g1003 MUL =g1004 g1002 f0.5 ADD =g1002 g1002 g1003 MUL =g1005"),
       {data(0), data(12), flt(0.25), flt(-3.0)},
       false},
      {"an operand stored on one path between",
       counted("g1002 g1003 MUL =g1004 g1000 5 LT @same JMPIFN g1002 f0.5 ADD =g1002 same: g1002 g1003 MUL "
               "=g1005"),
       {data(0), data(12), flt(0.25), flt(-3.0)},
       false},
      // At 3 the division by zero leaves with the product taken on the stack, the first
      // product's store not yet in its cube.
      {"a value taken crossing a way out",
       counted("g1002 g1003 MUL =g1004 g1002 g1003 MUL g1000 3 SUB DIV =g1005 g1003 f0.75 ADD =g1003"),
       {data(0), data(8), flt(1.25), flt(-2.0)},
       true},
  };
  for (const auto& l : loops) {
    const std::vector<Cube> cells = assemble(l.text);
    const MachineSnapshot ref = run(cells, l.globals, Mode::CELLS);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const uint64_t reused = region_results_reused;
      const MachineSnapshot got = run(cells, l.globals, mode);
      EXPECT_TRUE(got == ref) << l.name << " (mode " << static_cast<int>(mode)
                              << "): " << first_difference(got, ref);
      EXPECT_GT(region_entries, 0u) << l.name;
      EXPECT_EQ(region_results_reused > reused, l.reused)
          << l.name << " (mode " << static_cast<int>(mode) << ")";
    }
  }
}

// Arrays of floats: the first run of an INDEX that meets a float leaves and the loop is
// translated again reading that INDEX's elements as floats (an entry more for each). An element of the
// other kind, past the length, or a variable's own cube leaves for the cells.
TEST(RegionFloat, FloatElementsLeaveTheStateOfTheCells) {
  constexpr int64_t BASE = 3000;
  const auto floats = [](int n, bool mixed) {
    return [n, mixed] {
      for (int k = 0; k < n; ++k) memory[BASE + k] = mixed && k % 3 == 2 ? data(k) : flt(0.5 * k - 3.0);
      memory[BASE + ARRAY_LEN_CELL] = data(n);
    };
  };
  const std::string sum = counted("g1002 g1003 g1000 INDEX f0.5 MUL ADD =g1002 g1003 g1000 INDEX =g1004");
  const struct {
    const char* name;
    std::string text;
    std::vector<Cube> globals;
    std::function<void()> prepare;
    uint64_t entries;  // 0: any number
  } loops[] = {
      {"a sum of float elements and an element stored",
       sum,
       {data(0), data(40), flt(0.0), data(BASE)},
       floats(40, false),
       3},
      {"elements of both kinds", sum, {data(0), data(40), flt(0.0), data(BASE)}, floats(40, true), 0},
      {"an index past the length reports the bound fault",
       sum,
       {data(0), data(12), flt(0.0), data(BASE)},
       floats(8, false),
       0},
      // The array's elements 2 and 4 are the loop's sum and the element it stores.
      {"elements that are the loop's own variables",
       sum,
       {data(0), data(6), flt(1.0), data(1000), flt(2.0)},
       [] { memory[1000 + ARRAY_LEN_CELL] = data(6); },
       0},
  };
  for (const auto& l : loops) {
    const std::vector<Cube> cells = assemble(l.text);
    const MachineSnapshot ref = run(cells, l.globals, Mode::CELLS, true, l.prepare);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      const MachineSnapshot got = run(cells, l.globals, mode, true, l.prepare);
      EXPECT_TRUE(got == ref) << l.name << " (mode " << static_cast<int>(mode)
                              << "): " << first_difference(got, ref);
      if (l.entries) {
        EXPECT_EQ(region_entries, l.entries) << l.name << " (mode " << static_cast<int>(mode) << ")";
      }
    }
  }
}

// Callees in place computing floats, their result a float register: the terms of a spectral
// norm's matrix. A return of the other kind, a float local and a zero divisor inside the
// callee (which makes the call as a call, from the state before it) leave the cells' state.
TEST(RegionFloat, CalleesInPlaceComputingFloatsLeaveTheStateOfTheCells) {
  constexpr int64_t BASE = 3000;
  const auto elements = [] {
    for (int k = 0; k < 30; ++k) memory[BASE + k] = flt(1.0 + 0.25 * k);
    memory[BASE + ARRAY_LEN_CELL] = data(30);
  };
  const std::string loop = counted("g1002 g1000 g1000 @term CALL g1003 g1000 INDEX MUL ADD =g1002");
  const struct {
    const char* name;
    std::string text;
    bool in_place;
  } loops[] = {
      {"1 / ((i + j) (i + j + 1) / 2 + i + 1) times an element",
       loop + " term: 2 FENTER =l1 =l0 f1.0 l0 l1 ADD l0 l1 ADD 1 ADD MUL 2 DIV l0 ADD 1 ADD TOFLT DIV "
              "FLEAVE RET",
       true},
      {"a return of an integer on one path",
       loop + " term: 2 FENTER =l1 =l0 l0 5 EQ @int JMPIF f1.0 l0 TOFLT DIV "
              "FLEAVE RET int: 7 FLEAVE RET",
       false},
      {"a float kept in the callee's frame",
       loop + " term: 2 FENTER =l1 =l0 f0.5 l0 TOFLT MUL =l1 l1 FLEAVE RET", false},
      {"a zero divisor in the callee", loop + " term: 2 FENTER =l1 =l0 f1.0 l0 7 SUB TOFLT DIV FLEAVE RET",
       true},
  };
  for (const auto& l : loops) {
    const std::vector<Cube> cells = assemble(l.text);
    const std::vector<Cube> globals{data(0), data(20), flt(0.0), data(BASE)};
    const MachineSnapshot ref = run(cells, globals, Mode::CELLS, true, elements);
    for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
      region_inlined = 0;
      const MachineSnapshot got = run(cells, globals, mode, true, elements);
      EXPECT_TRUE(got == ref) << l.name << " (mode " << static_cast<int>(mode)
                              << "): " << first_difference(got, ref);
      EXPECT_EQ(region_inlined > 0, l.in_place) << l.name << " (mode " << static_cast<int>(mode) << ")";
    }
  }
}

// A callee that keeps a float in its frame is made as a call; the first float it returns
// leaves, and the loop is translated again taking its result as a float: the later calls come
// back to the region.
TEST(RegionFloat, CallsReturningFloatsComeBackToTheRegion) {
  const std::vector<Cube> cells = assemble(counted("g1002 g1000 @half CALL ADD =g1002") +
                                           " half: 2 FENTER =l0 f0.5 l0 TOFLT MUL =l1 l1 FLEAVE RET");
  const std::vector<Cube> globals{data(0), data(20), flt(0.0)};
  const MachineSnapshot ref = run(cells, globals, Mode::CELLS);
  for (Mode mode : {Mode::REGISTER_CODE, Mode::MACHINE_CODE}) {
    const MachineSnapshot got = run(cells, globals, mode);
    EXPECT_TRUE(got == ref) << "mode " << static_cast<int>(mode) << ": " << first_difference(got, ref);
    EXPECT_GT(region_calls, 10u) << "mode " << static_cast<int>(mode);
  }
}

}  // namespace
