#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "media/regex_cache.h"

namespace {

// Entries holding pattern (0 or 1, or more on a fault).
int entries_of(const std::string& pattern) {
  int n = 0;
  for (const RegexCacheEntry& e : g_regex_cache) n += e.pattern && pattern == e.pattern;
  return n;
}

const RegexCacheEntry* entry_of(const std::string& pattern) {
  for (const RegexCacheEntry& e : g_regex_cache)
    if (e.pattern && pattern == e.pattern) return &e;
  return nullptr;
}

int free_entries() {
  int n = 0;
  for (const RegexCacheEntry& e : g_regex_cache) n += e.pattern == nullptr;
  return n;
}

// Fills the cache with 64 patterns of its own, oldest first: each new one takes the entry
// used longest ago, so afterwards the cache holds exactly these.
std::vector<std::string> fill(const std::string& tag) {
  std::vector<std::string> pats;
  regmatch_t m;
  for (int i = 0; i < REGEX_CACHE_SIZE; ++i) {
    pats.push_back(tag + std::to_string(i));
    EXPECT_EQ(regex_cache_exec(pats.back().c_str(), "", &m), 0);
  }
  return pats;
}

TEST(RegexCache, MatchesGiveTheLeftmostWholeMatch) {
  struct Case {
    const char* pat;
    const char* subject;
    int32_t result;
    regoff_t start, end;
  } cases[] = {
      {"b+", "abbbc", 1, 1, 4},
      {"^$", "", 1, 0, 0},
      {"x", "abc", 0, 0, 0},
      {"(", "abc", -1, 0, 0},
      {"Ab", "ab", 0, 0, 0},
      {"ab", "ab", 1, 0, 2},
      {"[[:alpha:]]+", "12한ab", 1, 5, 7},  // the "C" locale: Hangul bytes are no letters
      {"(a)\\1", "xaa", 1, 1, 3},           // back-references compile here
  };
  for (const Case& c : cases) {
    regmatch_t m{-1, -1};
    EXPECT_EQ(regex_cache_exec(c.pat, c.subject, &m), c.result) << c.pat;
    if (c.result == 1) {
      EXPECT_EQ(m.rm_so, c.start) << c.pat;
      EXPECT_EQ(m.rm_eo, c.end) << c.pat;
    }
  }
  EXPECT_NE(entry_of("Ab"), entry_of("ab"));  // patterns differing in case are two entries
}

TEST(RegexCache, APatternIsCompiledOnceAndStampedAtEachUse) {
  regmatch_t m;
  ASSERT_EQ(regex_cache_exec("re+use", "reeuse", &m), 1);
  const RegexCacheEntry* e = entry_of("re+use");
  ASSERT_NE(e, nullptr);
  const char* copy = e->pattern;
  const uint64_t stamp = e->last_use;
  ASSERT_EQ(regex_cache_exec("re+use", "xreuse", &m), 1);
  EXPECT_EQ(m.rm_so, 1);
  EXPECT_EQ(entries_of("re+use"), 1);
  EXPECT_EQ(entry_of("re+use")->pattern, copy);  // the same entry, not a new copy
  EXPECT_EQ(entry_of("re+use")->last_use, stamp + 1);
  EXPECT_EQ(g_regex_cache_clock, stamp + 1);
}

TEST(RegexCache, A65thPatternEvictsTheOneUsedLongestAgo) {
  std::vector<std::string> pats = fill("lru");
  regmatch_t m;
  EXPECT_EQ(regex_cache_exec(pats[0].c_str(), pats[0].c_str(), &m), 1);  // a hit renews it
  EXPECT_EQ(regex_cache_exec("lru-new", "", &m), 0);
  EXPECT_EQ(entries_of(pats[0]), 1);
  EXPECT_EQ(entries_of(pats[1]), 0);
  EXPECT_EQ(entries_of("lru-new"), 1);
  EXPECT_EQ(entries_of(pats[2]), 1);
}

// A pattern that does not compile still evicts, leaves its entry free and is compiled
// again at its next use; the free entry takes the next new pattern.
TEST(RegexCache, ABadPatternEvictsAndIsNotCached) {
  std::vector<std::string> pats = fill("bad");
  regmatch_t m;
  EXPECT_EQ(regex_cache_exec("(bad", "", &m), -1);
  EXPECT_EQ(entries_of(pats[0]), 0);
  EXPECT_EQ(free_entries(), 1);
  EXPECT_EQ(regex_cache_exec("(bad", "", &m), -1);
  EXPECT_EQ(free_entries(), 1);
  EXPECT_EQ(entries_of(pats[1]), 1);  // the free entry was used, nothing more evicted
  EXPECT_EQ(regex_cache_exec("bad-next", "", &m), 0);
  EXPECT_EQ(free_entries(), 0);
  EXPECT_EQ(entries_of(pats[1]), 1);
}

// Repeats that the compiler spells out copy by copy multiply through nesting, and optional
// parts cost their square: a short pattern past either limit is refused before it compiles.
TEST(RegexCache, PatternsThatExpandTooFarAreRefused) {
  struct Case {
    std::string pattern;
    int32_t want;
  } cases[] = {
      {"a" + std::string(40, '+') + "*", -1},  // each + doubles: 2^40 copies
      {"((a{100}){100}){100}", -1},
      {"(x|y{300}){300}", -1},
      {"(a{100}){100}", 0},
      {"a{3000}", 0},
      {"[0-9]{1,3}(\\.[0-9]{1,3}){3}", 0},
      {"[]{}[:alpha:]]{5}+", 0},
      {"a++++++", -1},  // stacked repeats nest like optional parts
      {"a+b+c+", 0},
      {"a??????????++++++", -1},  // each + doubles the optional parts too
      {"(a?){5000}", -1},
      {"(a?){1000}", -1},
      {"(a?){200}", 1},
      {"x{,19111}", -1},  // the copies past the minimum nest as optional parts
      {"x{,200}", 1},
      {"q???+????++", -1},
      {"[[]?+++++?", -1},
      {"(a?b)+", 0},
      {"1?{,}{,7}{8}", -1},
      {"(a?){3}", 1},
  };
  for (const Case& c : cases) {
    regmatch_t m;
    EXPECT_EQ(regex_cache_exec(c.pattern.c_str(), "aaaa", &m), c.want) << c.pattern;
  }
}

// Forms the compiler reads as repeats although they look like plain text or a bad bound:
// each is counted, so these are refused at once instead of taking gigabytes or minutes.
TEST(RegexCache, EveryFormTheCompilerRepeatsIsCounted) {
  struct Case {
    std::string pattern;
    int32_t want;
  } cases[] = {
      {"c)." + std::string(60, ')') + "{20000}{20000}{0}?{074,{0}{2", -1},  // ')' is a plain character
      {"a){300}{300}", -1},
      {"a)+b", 0},                             // and still compiles
      {"-,0}{200}{200\\00}{20}{2777,0}", -1},  // "\0" is a digit within a bound
      {"x{3\\00}{3\\00}", -1},
      {"a{200}{200}{5,2}", -1},         // built before the bad bound is seen
      {"c\xff:\xff:(){5444}+++*", -1},  // empty groups match empty
      {"(){300}", -1},
      {"(){500}+", -1},
      {"(()){100}", 1},
      {"^(ab|cd){3}$", 0},
      {"a{2,}b{,3}", 1},
      {"x{\\,}2" + std::string(30, '+'), -1},  // "\," is the comma: the bound reads, the copies count
      {"a\\{\\,}", 0},                         // an escaped brace opens no bound: plain text
      {"a{3,2}", -1},                          // a bound the compiler refuses
      {"a{x}", -1},
      {std::string(1000, '(') + "a" + std::string(1000, ')'), 1},
      {std::string(30000, '(') + "a" + std::string(30000, ')'), -1},  // would overflow the stack
      // Word constraints in a repeated part that can match empty: the compiler duplicates
      // closures for them.
      {"1`(\\b\\B#*+#**+)*)#*+)#*+#*1a\\a\\b\\Ba", -1},
      {"(\\b\\B#*+#*+)*", -1},
      {"(\\b\\B\\b\\B#*+)*", -1},
      {"(\\b(\\B#*)+)*", -1},
      {"((\\b)+\\b)++", -1},
      {"(\\b|x)*", 1},
      {"(\\Ba\\b)*", 1},  // the part matches no empty string
      {"(\\b\\w+\\b ?)+", 1},
      {"\\b\\B#*+#*+", 0},  // not repeated: compiles, and matches nowhere
  };
  for (const Case& c : cases) {
    regmatch_t m;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(regex_cache_exec(c.pattern.c_str(), "aaab", &m), c.want) << c.pattern;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.pattern;
  }
}

// An unbounded repeat of a part that can match empty and holds two back-references that can
// match empty sends the matcher's search into endless recursion (a crash or a match that
// never returns); such patterns are refused. The ones that crash come first, so a guard that
// lets them through fails at once.
TEST(RegexCache, BackReferencesTheMatcherCannotFinishAreRefused) {
  struct Case {
    const char* pattern;
    const char* subject;
    int32_t want;
  } cases[] = {
      // clang-format off
      {"(a*)b(\\1\\1)+", "abc", -1},
      {"(a*)b(\\1\\1)*", "b", -1},
      {"(a*)(b*)c(\\1\\2)+", "abc", -1},  // two groups
      {"(a*)b\\1{2}+", "abc", -1},
      {"(a|b*)c(\\1\\1)*", "c", -1},      // a branch that is empty
      {"(a*)b(\\1{0,2})*", "b", -1},
      {"(a*)b(\\1{1,3})*", "bb", -1},     // a bounded part under the repeat
      {"(a*)b\\1++", "abc", -1},          // stacked: \1+ is spelled \1\1*
      {"(a*)b\\1{1,}{1,}", "abc", -1},
      {"(a*)b(\\1)++", "abc", -1},
      {"(a*)b(x|\\1+)+", "abc", -1},
      {"()b\\1++", "abc", -1},
      {"(\\b)b\\1++", "b", -1},           // an anchor matches empty
      {"((a*)\\2\\2)*", "b", -1},         // the group inside the repeat
      {"(a*)b\\1+", "abc", 1},            // one reference under the repeat
      {"(a*)b\\1\\1+", "abc", 1},
      {"(a*)b\\1**", "b", 1},
      {"(a*)b(\\1*)*", "b", 1},
      {"(a*)b(\\1\\1){1,3}", "abc", 1},   // bounded
      {"(a*)b(\\1\\1)?", "b", 1},
      {"(a*)b(\\1c\\1)+", "abc", 1},      // the part cannot match empty
      {"(a+)+b\\1++", "abc", 0},          // nor can the group
      {"(a)?b\\1++", "abc", 0},
      // clang-format on
  };
  for (const Case& c : cases) {
    regmatch_t m;
    EXPECT_EQ(regex_cache_exec(c.pattern, c.subject, &m), c.want) << c.pattern;
  }
}

// Callers on several threads share the cache: each match is right and no entry is doubled.
TEST(RegexCache, ConcurrentCallersAgree) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 500; ++i) {
        std::string pat = "th" + std::to_string((i + t) % 80) + "x+";
        std::string subject = "--th" + std::to_string((i + t) % 80) + "xx";
        regmatch_t m;
        if (regex_cache_exec(pat.c_str(), subject.c_str(), &m) != 1 || m.rm_so != 2) ++wrong[t];
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << t;
  for (int k = 0; k < 80; ++k) EXPECT_LE(entries_of("th" + std::to_string(k) + "x+"), 1) << k;
}

}  // namespace
