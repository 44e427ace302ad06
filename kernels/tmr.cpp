// Triple-redundancy voter.
#include "kernels/tmr.h"

// Votes each trit by majority: b's trit wins only where b and c agree against a, so 1, 0, 0 gives
// value 0, agreement 0.
TmrVoteResult tmr_vote_cube(const Cube& a, const Cube& b, const Cube& c) {
  TmrVoteResult r{};
  cube_set_int_header(r.value);
  cube_set_int_header(r.agreement);
  for (int k = 0; k < VALUE_TRITS; ++k) {
    const bool ab = a.t[k] == b.t[k], ac = a.t[k] == c.t[k], bc = b.t[k] == c.t[k];
    r.value.t[k] = (ab || ac || !bc) ? a.t[k] : b.t[k];
    r.agreement.t[k] = static_cast<int8_t>(ab && ac ? 1 : (ab || ac || bc) ? 0 : -1);
  }
  return r;
}
