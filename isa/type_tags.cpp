// Type tags: the value-type byte of a cube serves the language's generic and cast words as the
// tag of a value, read and rewritten here; the value trits are left alone.
#include "core/machine.h"
#include "isa/family.h"

namespace {

// GENERIC and COERCE: the tag is the low 8 bits of t, so -1 reads back as -1.
void op_retag() {
  int64_t t = pop_int();
  Cube v = pop();
  v.t[HDR_TYPE] = static_cast<int8_t>(static_cast<uint8_t>(t & 0xff));
  push(v);
}

void op_typevar() { push_int(0); }

void op_constraint() {
  int64_t hi = pop_int();
  int64_t lo = pop_int();
  int64_t v = pop_int();
  if (v < lo) v = lo;
  push_int(v > hi ? hi : v);
}

void op_instance_of() {
  int64_t t = pop_int();
  Cube v = pop();
  push_int(v.t[HDR_TYPE] == t ? 1 : -1);
}

void op_newtype() {
  Cube v = pop();
  v.t[HDR_LAYER] = v.t[HDR_TYPE];
  push(v);
}

// 1 when the tags agree; asking for a number from a string gives -1, for a string from a
// number 1, any other mismatch 0.
void op_cast_check() {
  int64_t t = pop_int();
  int8_t tag = pop().t[HDR_TYPE];
  if (tag == t) return push_int(1);
  if (t == VT_NUMBER && tag == VT_CHAR) return push_int(-1);
  push_int(t == VT_CHAR && tag == VT_NUMBER ? 1 : 0);
}

void op_type_eq() {
  int64_t b = pop_int();
  int64_t a = pop_int();
  push_int(a == b ? 1 : -1);
}

const OpReg ops[] = {
    {Op::GENERIC, op_retag},           {Op::TYPEVAR, op_typevar}, {Op::CONSTRAINT, op_constraint},
    {Op::INSTANCE_OF, op_instance_of}, {Op::COERCE, op_retag},    {Op::NEWTYPE, op_newtype},
    {Op::CAST_CHECK, op_cast_check},   {Op::TYPE_EQ, op_type_eq}, {Op::TYPECHECK, op_instance_of},
    {Op::ISINSTANCE, op_instance_of},
};

}  // namespace

const OpFamily family_type_tags = make_family("type_tags", ops);
