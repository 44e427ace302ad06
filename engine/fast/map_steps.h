#pragma once
// The fused runs of map accesses as the fast loop runs them (see fused_steps.h): each does its
// whole run or declines with nothing changed. Included by the fast loop alone.
#include <cstdint>

#include "core/machine.h"
#include "core/maps.h"
#include "engine/exec_loop.h"
#include "engine/fast/fast_tiers.h"
#include "engine/fast/fused_steps.h"

namespace fused {
namespace {

// (local load) [k] HASH_GET: the local's map is read from its frame cell and the key from the
// program, neither from the stack cells the reference loop would have just pushed, and a key
// at its home slot is found with one compare.
bool run_field_get(const PrecompEntry& e, const Cube* cells, int32_t i, FastState& st) {
  int32_t addr;
  int64_t m;
  const Cube* local;
  if (sp > STACK_SIZE - 2 || !frame_cell(e.a, addr) || !(local = plain_cell(addr)) ||
      !cube_valid_int(*local, m))
    return false;
  const Cube* v = map_field_lookup(m, e.b, cells[i + e.c]);
  Cube& top = stack[sp++];
  if (v)
    cube_copy_fresh(top, *v);
  else
    cube_store_int_near(top, -1);
  finish_run(e, i, st);
  return true;
}

// HASH_SET POP: a store made as a statement (a struct's field assignment) drops the map HASH_SET
// leaves, so it is never written.
bool run_map_set_pop(const PrecompEntry& e, int32_t i, FastState& st) {
  if (sp < 3) return false;
  const Cube* top = stack + sp;
  map_store(cube_to_int_fresh(top[-3]), top[-2], top[-1]);
  sp -= 3;
  finish_run(e, i, st);
  return true;
}

}  // namespace
}  // namespace fused
