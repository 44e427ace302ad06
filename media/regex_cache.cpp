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

// The compiler copies a repeated part once per repetition it must spell out: x+ becomes
// x x*, x{m,n} n copies, so nested repeats multiply and a pattern of forty bytes can ask for
// gigabytes. Its closure pass then costs the square of the optional parts (x?, x*, a
// branch). This walks the pattern as the compiler reads it and counts both; a pattern past
// REGEX_EXPANSION_MAX or REGEX_OPTIONAL_MAX is refused as a pattern that does not compile.
struct Size {
  uint64_t nodes, optional;
};

struct Expansion {
  const char* p;

  static uint64_t cap(uint64_t v) { return v > REGEX_EXPANSION_MAX ? REGEX_EXPANSION_MAX + 1 : v; }
  static Size times(Size a, uint64_t k) {
    auto mul = [](uint64_t x, uint64_t y) {
      return x != 0 && y > REGEX_EXPANSION_MAX / x ? REGEX_EXPANSION_MAX + 1 : x * y;
    };
    return {cap(mul(a.nodes, k) + 1), cap(mul(a.optional, k))};
  }
  static Size plus(Size a, Size b) { return {cap(a.nodes + b.nodes), cap(a.optional + b.optional)}; }
  // A bracket expression from just after its '['.
  void bracket() {
    if (*p == '^') ++p;
    if (*p == ']') ++p;
    while (*p && *p != ']') {
      if (p[0] == '[' && (p[1] == ':' || p[1] == '.' || p[1] == '=')) {
        const char close[3] = {p[1], ']', 0};
        const char* end = strstr(p + 2, close);
        p = end ? end + 2 : p + strlen(p);
      } else {
        ++p;
      }
    }
    if (*p) ++p;
  }
  static uint64_t number(const char*& q) {
    uint64_t v = 0;
    for (; *q >= '0' && *q <= '9'; ++q)
      if (v < 1000000) v = v * 10 + static_cast<uint64_t>(*q - '0');
    return v;
  }
  // The copy count of a {m}, {m,} or {m,n} bound at p, or 0 when it is not one; extra is
  // set to the copies past m, which the compiler nests one inside the other as optional.
  uint64_t extra = 0;
  uint64_t bound() {
    const char* q = p + 1;
    uint64_t m = number(q), n = 0;
    bool comma = *q == ',';
    if (comma) n = number(++q);
    if (*q != '}' || q == p + 1) return 0;
    p = q + 1;
    uint64_t k = comma && n == 0 ? m + 1 : (n > m ? n : m);
    extra = k - m;
    return k > 0 ? k : 1;
  }
  Size atom() {
    char c = *p++;
    if (c == '(') {
      Size inner = alternation();
      if (*p == ')') ++p;
      return plus(inner, {1, 0});
    }
    if (c == '[') bracket();
    if (c == '\\' && *p) ++p;
    return {1, 0};
  }
  Size sequence() {
    Size total{0, 0};
    while (*p && *p != '|' && *p != ')') {
      Size a = atom();
      for (bool stacked = false;; stacked = true) {
        if (*p == '*' || *p == '?') {
          ++p;
          // An optional part around optional parts (x??, (a?b*)*) nests their closures: the
          // compiler's cost grows far faster than their count.
          a = a.optional ? Size{cap(a.nodes + 1), cap(2 * a.optional + 2)} : Size{cap(a.nodes + 1), 1};
        } else if (*p == '+') {
          ++p;
          // Repeating optional parts nests their closures as well, and more steeply.
          a = a.optional ? Size{cap(2 * a.nodes + 1), cap(4 * (a.optional + 1))}
                         : Size{cap(2 * a.nodes + 1), 1};
        } else if (*p == '{') {
          uint64_t k = bound();
          if (k == 0) break;
          // Bounds stacked on an operator (x?{,}{,7}) nest like stacked optional parts.
          uint64_t nested = stacked && a.optional ? Expansion::times({0, a.optional + 1}, 4 * k).optional : 0;
          a = times(a, k);
          a.optional = cap((nested > a.optional ? nested : a.optional) + extra);
        } else {
          break;
        }
      }
      total = plus(total, a);
    }
    return total;
  }
  Size alternation() {
    Size total = sequence();
    while (*p == '|') {
      ++p;
      total = plus(plus(total, sequence()), {1, 1});
    }
    return total;
  }
};

bool expansion_ok(const char* pattern) {
  Expansion e{pattern};
  Size total{0, 0};
  while (*e.p) {
    total = Expansion::plus(total, e.alternation());
    if (*e.p) ++e.p;  // an unmatched ')': the compiler reports it
  }
  return total.nodes <= REGEX_EXPANSION_MAX && total.optional <= REGEX_OPTIONAL_MAX;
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
  if (!expansion_ok(pattern)) return -1;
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
