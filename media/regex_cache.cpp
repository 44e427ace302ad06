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
// x x*, x{m,n} n copies, so nested and stacked repeats multiply and a pattern of forty bytes
// can ask for gigabytes, built before any later error is seen. Its closure pass then costs
// far more than the square of the parts that can match empty (x?, x*, a branch, an empty
// group, an anchor), the more so when such parts are repeated again. This walks the pattern
// as the compiler reads it and counts both: copies as the product of every repeat over the
// whole nesting and stacking, empty-matching parts likewise. It refuses, as a pattern that
// does not compile, one spelling out more than REGEX_EXPANSION_MAX parts or more than
// REGEX_OPTIONAL_MAX empty-matching ones. Where the compiler reads bytes as a repeat, so
// does the walk: an unmatched ')' is a plain character that a bound may follow, "\0"
// counts as a digit within a bound, and a '{' after a part is always a bound, its
// copies counted as the larger of its two numbers; a bound the compiler cannot read ends
// the pattern there, since the compiler stops at it too; "\," is the comma.
// The matcher's back-reference search recurses without end (a stack overflow, or a match
// that never returns) where an unbounded repeat of a part that can match empty holds, as
// spelled out, two or more back-references that can match empty: (a*)b\1++, (a*)b(\1\1)*,
// (a*)(b*)(\1\2)*. The walk refuses those too; one such reference under a repeat, or two
// under a bounded one, match normally.
struct Size {
  uint64_t nodes, optional;
  uint32_t words = 0;  // the word constraints inside (\b, \B, \<, \>)
  bool empty = false;  // the part can match the empty string
  uint32_t refs = 0;   // back-references inside to groups that can match empty
};

struct Expansion {
  const char* p;
  bool stop = false;  // at a bound the compiler reports as malformed: nothing after it is built
  bool too_deep = false;
  bool endless = false;  // an unbounded repeat the matcher cannot finish
  // Groups in the order of their '(', as back-references number them; a reference to a
  // group still open counts as one that can match empty.
  int groups = 0;
  bool closed[10] = {};
  bool group_empty[10] = {};

  static constexpr uint64_t DUP_MAX = RE_DUP_MAX;  // larger bounds are refused by the compiler
  static uint64_t cap(uint64_t v) { return v > REGEX_EXPANSION_MAX ? REGEX_EXPANSION_MAX + 1 : v; }
  static Size times(Size a, uint64_t k) {
    auto mul = [](uint64_t x, uint64_t y) {
      return x != 0 && y > REGEX_EXPANSION_MAX / x ? REGEX_EXPANSION_MAX + 1 : x * y;
    };
    return {cap(mul(a.nodes, k) + 1), cap(mul(a.optional, k)), 0, false,
            a.refs * k > 64 ? 64u : static_cast<uint32_t>(a.refs * k)};
  }
  static uint32_t count(uint32_t a, uint32_t b) { return a + b > 64 ? 64 : a + b; }
  // One part after the other.
  static Size plus(Size a, Size b) {
    return {cap(a.nodes + b.nodes), cap(a.optional + b.optional), count(a.words, b.words), a.empty && b.empty,
            count(a.refs, b.refs)};
  }
  void unbounded(const Size& part) {
    if (part.empty && part.refs >= 2) endless = true;
  }
  // A repeated part that can match empty and holds word constraints has its closures
  // duplicated for the constraints they pass through: each constraint costs its empty-matching
  // parts some sixteen times over (((\b)+\b)++ and (\b\B#*+#*+)* alone took minutes).
  static Size repeated(Size a, const Size& part, bool empty) {
    a.words = part.words;
    a.empty = empty;
    if (!part.empty) return a;
    for (uint32_t k = 0; k < part.words && k < 8; ++k) a.optional = cap(16 * a.optional);
    return a;
  }
  bool at_end() const { return stop || !*p; }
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
  // The digits of one number of a bound at q, plain or escaped ("\0" reads as 0 there);
  // digits is set to whether there were any.
  static uint64_t number(const char*& q, bool& digits) {
    uint64_t v = 0;
    digits = false;
    for (;;) {
      const char* d = *q == '\\' ? q + 1 : q;
      if (*d < '0' || *d > '9') return v;
      if (v <= DUP_MAX) v = v * 10 + static_cast<uint64_t>(*d - '0');
      digits = true;
      q = d + 1;
    }
  }
  // The copy count of the bound at p ({m}, {m,}, {,n}, {m,n}), at least 1; extra is set to
  // the copies past m, which the compiler nests one inside the other as optional. A bound
  // the compiler refuses ({}, {x}, an unclosed one, more than RE_DUP_MAX) sets stop; one
  // with n below m is counted all the same.
  uint64_t extra = 0;
  bool open_ended = false;  // {m,}
  uint64_t bound() {
    const char* q = p + 1;
    bool m_digits = false, n_digits = false;
    uint64_t m = number(q, m_digits), n = 0;
    // The compiler takes an escaped comma for the comma too.
    const bool comma = *q == ',' || (q[0] == '\\' && q[1] == ',');
    if (comma) {
      q += *q == ',' ? 1 : 2;
      n = number(q, n_digits);
    }
    if (*q != '}' || (!m_digits && !comma) || m > DUP_MAX || n > DUP_MAX) {
      stop = true;
      return 1;
    }
    p = q + 1;
    open_ended = comma && !n_digits;
    const uint64_t k = open_ended ? m + 1 : (n > m ? n : m);
    extra = k - m;
    return k > 0 ? k : 1;
  }
  Size atom(int depth) {
    char c = *p++;
    if (c == '(') {
      // The compiler reads groups by recursion, and some thousands of them nested overflow
      // its stack; the walk recurses likewise. Deeper nesting is refused.
      if (depth >= REGEX_NESTING_MAX) {
        stop = too_deep = true;
        return {0, 0};
      }
      const int group = ++groups;
      Size inner = alternation(depth + 1);
      if (*p == ')') ++p;
      if (group < 10) {
        closed[group] = true;
        group_empty[group] = inner.empty;
      }
      // An empty group is two steps that match nothing; around a part that already may
      // match empty it adds no closure of its own.
      return {cap(inner.nodes + 3),
              inner.optional     ? inner.optional
              : inner.nodes == 0 ? 1
                                 : 0,
              inner.words, inner.empty, inner.refs};
    }
    if (c == '^' || c == '$') return {1, 1, 0, true};
    if (c == '[') bracket();
    if (c == '\\' && *p) {
      const char e = *p++;
      if (e == 'b' || e == 'B' || e == '<' || e == '>') return {1, 1, 1, true};
      if (e == '`' || e == '\'') return {1, 1, 0, true};
      if (e >= '1' && e <= '9') {
        const int g = e - '0';
        const bool empty = !closed[g] || group_empty[g];
        return {1, 0, 0, empty, empty ? 1u : 0u};
      }
    }
    return {1, 0};
  }
  Size sequence(int depth) {
    Size total{0, 0, 0, true};
    while (!at_end() && *p != '|' && (depth == 0 || *p != ')')) {
      Size a = atom(depth);
      for (bool stacked = false; !at_end(); stacked = true) {
        const Size part = a;
        if (*p == '*' || *p == '?') {
          if (*p == '*') unbounded(part);
          ++p;
          // An optional part around optional parts (x??, (a?b*)*) nests their closures: the
          // compiler's cost grows far faster than their count.
          a = a.optional ? Size{cap(a.nodes + 1), cap(2 * a.optional + 2)} : Size{cap(a.nodes + 1), 1};
          a = repeated(a, part, true);
          a.refs = part.refs;
        } else if (*p == '+') {
          unbounded(part);
          ++p;
          // Repeating optional parts nests their closures as well, and more steeply.
          a = a.optional ? Size{cap(2 * a.nodes + 1), cap(4 * (a.optional + 1))}
                         : Size{cap(2 * a.nodes + 1), 1};
          a = repeated(a, part, part.empty);
          a.refs = count(part.refs, part.refs);  // spelled x x*
        } else if (*p == '{') {
          uint64_t k = bound();
          if (stop) break;
          if (open_ended) unbounded(part);
          // Bounds stacked on an operator (x?{,}{,7}) nest like stacked optional parts.
          uint64_t nested = stacked && a.optional ? Expansion::times({0, a.optional + 1}, 4 * k).optional : 0;
          a = times(a, k);
          a.optional = cap((nested > a.optional ? nested : a.optional) + extra);
          a = repeated(a, part, part.empty || extra == k);
        } else {
          break;
        }
      }
      total = plus(total, a);
    }
    return total;
  }
  Size alternation(int depth) {
    Size total = sequence(depth);
    while (!at_end() && *p == '|') {
      ++p;
      const Size branch = sequence(depth);
      const bool empty = total.empty || branch.empty;
      total = plus(plus(total, branch), {1, 1});
      total.empty = empty;
    }
    return total;
  }
};

bool expansion_ok(const char* pattern) {
  Expansion e{pattern};
  // At the outer level an unmatched ')' is a plain character, so one pass reads it all.
  const Size total = e.alternation(0);
  return !e.too_deep && !e.endless && total.nodes <= REGEX_EXPANSION_MAX &&
         total.optional <= REGEX_OPTIONAL_MAX;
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
