// What the loop and the tiers share while the program runs (fast_tiers.h), on the tiers' side.
#include "engine/fast/fast_tiers.h"

#include "core/strpool.h"
#include "core/tfloat.h"

extern "C" {
PrecompEntry* precomp = nullptr;
uint8_t precomp_ready = 0;
}
uint32_t precomp_builds = 0;
void (*run_until_return)(int32_t returns) = nullptr;

bool frame_slot_literal(const Cube& c, int32_t& s) {
  int64_t v;
  if (!cube_valid_int(c, v) || tfloat_is_float(c) || v <= -STR_HANDLE_FLOOR || v >= STR_HANDLE_FLOOR)
    return false;
  s = static_cast<int32_t>(v);
  return true;
}
