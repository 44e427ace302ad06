/*
 * Runs tables of texts and paths through two driver helpers: one classifies source text, the other
 * cuts a path at its last slash.
 */
#include <gtest/gtest.h>

#include "compiler/driver.h"

using namespace nurokc;

namespace {

// Comments and literals count too, and 출력 needs its parenthesis adjacent.
TEST(Driver, HighLevelWordsAnywhereInTheText) {
  struct Case {
    const char* text;
    bool high;
  } cases[] = {
      {"", false},
      {"넣어 1 넣어 2 더해 보여줘", false},
      {"출력 (1)", false},
      {"출력(1)", true},
      {"// 함수 in a comment", true},
      {"\"변수\"", true},
      {"동안에", true},
      {"셀생성", true},
      {"반환", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_high_level_source(c.text), c.high) << c.text;
}

// No slash gives ".", a root file the empty string.
TEST(Driver, SourceDirectoryOfTheInputPath) {
  struct Case {
    const char* path;
    const char* dir;
  } cases[] = {
      {"prog.nur", "."}, {"lib/prog.nur", "lib"}, {"/prog.nur", ""}, {"a/b/c.nur", "a/b"}, {"dir/", "dir"},
  };
  for (const Case& c : cases) EXPECT_EQ(source_dir_of(c.path), c.dir) << c.path;
  // A 3000-byte directory must come back uncut.
  std::string deep(3000, 'd');
  EXPECT_EQ(source_dir_of((deep + "/x.nur").c_str()), deep);
}

}  // namespace
