#pragma once
#include "core/cube.h"

// The voted value of three copies and, per trit, how far the copies agreed.
struct TmrVoteResult {
  Cube value;      // voted trits 0..23, integer header
  Cube agreement;  // per trit: +1 all three equal, 0 exactly two, -1 all differ; integer header
};

// Votes trits 0..23 of a, b and c by plain byte equality; headers take no part. Where no two
// copies agree the trit of a is kept.
TmrVoteResult tmr_vote_cube(const Cube& a, const Cube& b, const Cube& c);
