/*
 * Checks that shell_safe gives 1 for the empty string, plain or Korean text, spaces and some
 * punctuation, and 0 once a quote, control character or shell operator appears.
 */
#include <gtest/gtest.h>

#include "core/shell_safe.h"

TEST(ShellSafe, Table) {
  struct Case {
    const char* s;
    int safe;
  } cases[] = {
      {"", 1},
      {"file name-1.txt", 1},
      {"a/b:c=d@e_f~g(h)+i,j", 1},
      {"한글 이름", 1},
      {"it's", 0},
      {"a;b", 0},
      {"$HOME", 0},
      {"a\tb", 0},
      {"a|b", 0},
      {"a&b", 0},
      {"back\\slash", 0},
      {"new\nline", 0},
      {"\"q\"", 0},
      {"`x`", 0},
      {"*", 0},
      {"a>b", 0},
  };
  for (auto& c : cases) EXPECT_EQ(shell_safe(c.s), c.safe) << c.s;
}
