#pragma once
#include <regex.h>

#include <cstdint>

// POSIX extended regular expressions, matched in the "C" locale, with the last compiled
// patterns kept so that a program applying one pattern many times compiles it once.

constexpr int REGEX_CACHE_SIZE = 64;
// Most parts a compiled pattern may spell out (x+ is x x*, x{2,5} five copies, multiplied
// through nesting), and most of them optional (x?, x*, a branch), whose closure costs their
// square; a pattern asking for more is refused as not compiling.
constexpr uint64_t REGEX_EXPANSION_MAX = 1 << 16;
constexpr uint64_t REGEX_OPTIONAL_MAX = 256;
// Most groups nested one inside another.
constexpr int REGEX_NESTING_MAX = 1000;

struct RegexCacheEntry {
  char* pattern;  // owned copy, the key; null marks a free entry
  regex_t regex;
  uint64_t last_use;  // the clock at the entry's last hit or insertion
};

// Guarded by the cache's mutex; read them only where no other thread matches.
extern RegexCacheEntry g_regex_cache[REGEX_CACHE_SIZE];
extern uint64_t g_regex_cache_clock;

// 1 when subject (up to its first zero byte) holds a match of pattern, with the leftmost
// match's byte offsets in *match (start, one past the end); 0 when it holds none; -1 when
// the pattern does not compile or would expand past the limits above. A new pattern takes a
// free entry, else the one used longest ago. Matching has no time limit.
int32_t regex_cache_exec(const char* pattern, const char* subject, regmatch_t* match);
