#pragma once
// What the fused runs of map accesses share between their build (fused_runs.cpp) and their
// running (map_steps.h): the plans of a struct's field assignments. Internal to engine/fast.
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
// operator, as the compiler lays out `a.f = b.g OP c.h` and `a.f = b.g OP k`.
struct FieldStorePlan {
  FieldRef target, first, second;
  bool two_fields;  // else the immediate k
  uint16_t op;      // ADD, SUB, MUL or a relation
  int64_t k;
};
// The field assignments of the current program, by RunMark::c.
[[gnu::visibility("hidden")]] extern std::vector<FieldStorePlan> field_store_plans;

}  // namespace fused
