#include "media/regex_cache.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

RegexCacheEntry g_regex_cache[REGEX_CACHE_SIZE];
uint64_t g_regex_cache_clock = 0;

namespace {

std::mutex g_regex_cache_mtx;

// Patterns compile and match in the "C" locale whatever locale a host program has set.
class CLocale {
 public:
  CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    previous_ = c ? uselocale(c) : static_cast<locale_t>(0);
  }
  ~CLocale() {
    if (previous_) uselocale(previous_);
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;

 private:
  locale_t previous_;
};

// The entry holding pattern, stamped as used; else -1 with target the entry a new pattern
// takes: the first free one, or the one used longest ago (the lowest index among equals).
int find_entry(const char* pattern, int& target) {
  int free_entry = -1, oldest = -1;
  for (int i = 0; i < REGEX_CACHE_SIZE; ++i) {
    RegexCacheEntry& e = g_regex_cache[i];
    if (!e.pattern) {
      if (free_entry < 0) free_entry = i;
    } else if (strcmp(e.pattern, pattern) == 0) {
      e.last_use = ++g_regex_cache_clock;
      return i;
    } else if (oldest < 0 || e.last_use < g_regex_cache[oldest].last_use) {
      oldest = i;
    }
  }
  target = free_entry >= 0 ? free_entry : oldest;
  return -1;
}

void release(RegexCacheEntry& e) {
  if (!e.pattern) return;
  regfree(&e.regex);
  free(e.pattern);
  e.pattern = nullptr;
}

int32_t run_match(const regex_t& re, const char* subject, regmatch_t* match) {
  return regexec(&re, subject, 1, match, 0) == 0 ? 1 : 0;
}

}  // namespace

int32_t regex_cache_exec(const char* pattern, const char* subject, regmatch_t* match) {
  std::lock_guard<std::mutex> lock(g_regex_cache_mtx);
  CLocale c_locale;
  int target = 0;
  int hit = find_entry(pattern, target);
  if (hit >= 0) return run_match(g_regex_cache[hit].regex, subject, match);
  RegexCacheEntry& e = g_regex_cache[target];
  release(e);
  // Compiled in place: a regex_t is not moved once compiled. The entry stays free until it
  // holds the pattern's copy too.
  if (regcomp(&e.regex, pattern, REG_EXTENDED) != 0) return -1;
  char* copy = strdup(pattern);
  if (!copy) {  // not cached: this match only
    int32_t r = run_match(e.regex, subject, match);
    regfree(&e.regex);
    return r;
  }
  e.pattern = copy;
  e.last_use = ++g_regex_cache_clock;
  return run_match(e.regex, subject, match);
}
