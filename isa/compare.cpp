// Comparison and truth opcodes: relations over strings (by content), floats (in the order of
// their doubles) and integers, the three-way trit comparison, and ternary logic on truth values.
#include <cstring>

#include "core/cube.h"
#include "core/machine.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "isa/dispatch.h"
#include "isa/family.h"
#include "isa/int_path.h"
#include "isa/numeric.h"

namespace {

// Byte order of two strings: the common prefix as unsigned bytes, then the shorter first.
// Equal only for equal lengths and bytes, which is what EQ and NEQ test.
int string_order(int64_t a, int64_t b) {
  int32_t la = str_len(a), lb = str_len(b);
  int c = memcmp(str_ptr(a), str_ptr(b), la < lb ? la : lb);
  if (c != 0) return c < 0 ? -1 : 1;
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

// Strings when both are strings, doubles when either is a float, else integers.
int value_order(const Cube& a, const Cube& b) {
  int64_t x = cube_to_int(a), y = cube_to_int(b);
  if (str_is_handle_strict(x) && str_is_handle_strict(y)) return string_order(x, y);
  if (tfloat_is_float(a) || tfloat_is_float(b)) {
    double dx = real_value(a), dy = real_value(b);
    return dx < dy ? -1 : (dx > dy ? 1 : 0);
  }
  return x < y ? -1 : (x > y ? 1 : 0);
}

enum class Rel { EQ, NEQ, GT, LT, GTE, LTE };

constexpr bool holds(Rel r, int order) {
  switch (r) {
    case Rel::EQ:
      return order == 0;
    case Rel::NEQ:
      return order != 0;
    case Rel::GT:
      return order > 0;
    case Rel::LT:
      return order < 0;
    case Rel::GTE:
      return order >= 0;
    case Rel::LTE:
      return order <= 0;
  }
  return false;
}

constexpr int rel_opcode(Rel r) {
  switch (r) {
    case Rel::EQ:
      return op_num(Op::EQ);
    case Rel::NEQ:
      return op_num(Op::NEQ);
    case Rel::GT:
      return op_num(Op::GT);
    case Rel::LT:
      return op_num(Op::LT);
    case Rel::GTE:
      return op_num(Op::GTE);
    case Rel::LTE:
      return op_num(Op::LTE);
  }
  return 0;
}

// The order of value_order when either operand is a float and both have valid trits, from
// their integer values; false when value_order must decide (other bytes, two strings).
bool float_order(const Cube& a, const Cube& b, int& order) {
  const bool fa = tfloat_is_float(a), fb = tfloat_is_float(b);
  int64_t x, y;
  if (!(fa || fb) || !cube_valid_int(a, x) || !cube_valid_int(b, y)) return false;
  if (str_is_handle_strict(x) && str_is_handle_strict(y)) return false;
  order = tfloat_order_valid(x, fa, y, fb);
  return true;
}

// The plain-integer path of the relations is isa/int_path.h, which every fast tier calls;
// the float path here orders without doubles.
template <Rel R>
void op_relation() {
  int64_t r;
  if (sp >= 2 && int_path::relation_binop(rel_opcode(R), stack[sp - 2], stack[sp - 1], r)) {
    --sp;
    return cube_store_int(stack[sp - 1], r);
  }
  int order;
  if (sp >= 2 && float_order(stack[sp - 2], stack[sp - 1], order)) {
    --sp;
    return cube_store_int(stack[sp - 1], holds(R, order) ? 1 : -1);
  }
  Cube b = pop();
  Cube a = pop();
  push_int(holds(R, value_order(a, b)) ? 1 : -1);
}

void op_cmp() {
  Cube b = pop();
  Cube a = pop();
  push_int(cube_trit_compare(a, b));
}

// NOT, AND and OR on plain integers are restated in isa/int_path.h, which the regions
// (engine/fast/region_run.cpp) call: a change of meaning here goes there too.
void op_not() { push_int(-cube_to_trit(pop())); }

// AND (Max false) takes the smaller truth, OR (Max true) the larger; in place on the two top
// cells when the stack has them.
template <bool Max>
int truth_join(int a, int b) {
  return Max ? (a > b ? a : b) : (a < b ? a : b);
}

template <bool Max>
void op_truth_join() {
  if (sp >= 2) {
    int b = cube_to_trit(stack[sp - 1]), a = cube_to_trit(stack[sp - 2]);
    --sp;
    return cube_store_int(stack[sp - 1], truth_join<Max>(a, b));
  }
  int b = cube_to_trit(pop());
  int a = cube_to_trit(pop());
  push_int(truth_join<Max>(a, b));
}

template <int Truth>
void op_push_truth() {
  push_int(Truth);
}

const OpReg ops[] = {
    {Op::EQ, op_relation<Rel::EQ>},
    {Op::NEQ, op_relation<Rel::NEQ>},
    {Op::GT, op_relation<Rel::GT>},
    {Op::LT, op_relation<Rel::LT>},
    {Op::NOT, op_not},
    {Op::AND, op_truth_join<false>},
    {Op::CMP, op_cmp},
    {Op::TRUE, op_push_truth<1>},
    {Op::FALSE, op_push_truth<-1>},
    {Op::UNKNOWN, op_push_truth<0>},
    {Op::OR, op_truth_join<true>},
    {Op::GTE, op_relation<Rel::GTE>},
    {Op::LTE, op_relation<Rel::LTE>},
};

}  // namespace

const OpFamily family_compare = make_family("compare", ops);
