#pragma once
// What the fused runs of map accesses share between their build (fused_runs.cpp) and their
// running (map_steps.inc): the plans of a struct's field assignments. Internal to engine/fast.
#include <cstdint>
#include <vector>

namespace fused {

// A field read from a local: the local's slot, the cell of its key and the key's home slot.
struct FieldRef {
  int32_t slot;
  int32_t key_at;
  int32_t hash;
};
// A field assignment whose value is two fields or a field and a plain immediate through one
// operator, as the compiler lays out `a.f = b.g OP c.h`, `a.f = b.g OP k` and `a.f = k OP b.g`.
struct FieldStorePlan {
  FieldRef target, first, second;
  bool two_fields;       // else the immediate k
  bool k_first;          // k OP the field
  bool first_is_target;  // the first field read is the assigned one (`a.f = a.f OP ...`)
  uint16_t op;           // ADD, SUB, MUL or a relation
  int64_t k;
};
// The field assignments of the current program, by RunMark::c.
[[gnu::visibility("hidden")]] extern std::vector<FieldStorePlan> field_store_plans;

// A field against a plain immediate k or the local in slot local, by the relation op.
struct FieldRelation {
  FieldRef field;
  bool imm;
  uint16_t op;
  int32_t local;
  int64_t k;
};
// Two field relations joined by truth_op (AND or OR), the truth kept (into the global or frame
// cell store, when keep) and branched on by branch_op to target.
struct FieldTestPlan {
  FieldRelation side[2];
  bool same_field;  // both relations read one field (`a.f < 0 || a.f > w`)
  uint16_t truth_op;
  uint16_t branch_op;
  int32_t target;
  bool keep;
  bool store_local;
  int32_t store;
};
// The field tests of the current program, by RunMark::c.
[[gnu::visibility("hidden")]] extern std::vector<FieldTestPlan> field_test_plans;

}  // namespace fused
