#pragma once
// What string opcodes answer, for the fast tiers that run them on registers.
#include <cstdint>

// STR_FIND_FROM: the code point where pattern next occurs in text at or after code point
// from (0 for a negative one), or -1: none, either no string, or an empty pattern.
int64_t str_find_from(int64_t text, int64_t pattern, int64_t from);
