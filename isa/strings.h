#pragma once
// What string opcodes answer, for the fast tiers that run them on registers.
#include <cstdint>

// STR_FIND_FROM: the code point where pattern next occurs in text at or after code point
// from (0 for a negative one), or -1: none, either no string, or an empty pattern.
int64_t str_find_from(int64_t text, int64_t pattern, int64_t from);

// STR_GETC: the code point at code point i of text, or -1 (no string, i outside it).
int64_t str_getc_at(int64_t text, int64_t i);

// STR_SLICE's bytes: those of code points start to end of text (clamped to it; none where
// start is not below end), pointing into the pool until the next str_new. False for a value
// that is no string, whose slice is -1.
bool str_slice_bytes(int64_t text, int64_t start, int64_t end, const char*& bytes, int64_t& len);
