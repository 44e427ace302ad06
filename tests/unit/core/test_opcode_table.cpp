#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/opcode_names.h"
#include "core/opcodes.h"

namespace {

// The assembler maps each spelling to one number, so no two rows may share one.
TEST(OpcodeTable, SpellingsNameOneNumberEach) {
  std::map<std::string, int> seen;
  for (int n = 0; n <= OPCODE_MAX; ++n) {
    std::istringstream in(opcode_info(n).spellings);
    for (std::string w; in >> w;) {
      auto [it, fresh] = seen.emplace(w, n);
      EXPECT_TRUE(fresh) << w << " names " << it->second << " and " << n;
    }
  }
}

TEST(OpcodeTable, EnglishNamesAreUnique) {
  std::set<std::string> seen;
  for (int n = 0; n <= OPCODE_MAX; ++n) {
    std::string en = opcode_info(n).en;
    if (en == "???") continue;
    EXPECT_TRUE(seen.insert(en).second) << en;
  }
}

// The name table the trace and the REPL read is expanded from the rows, nothing else.
TEST(OpcodeTable, NameTableIsTheRows) {
  for (int n = 0; n <= OPCODE_MAX; ++n) {
    EXPECT_STREQ(opcode_name(n), n <= OPCODE_NAMED_MAX ? opcode_info(n).en : "???") << n;
    EXPECT_STREQ(opcode_name_kr(n), n <= OPCODE_NAMED_MAX ? opcode_info(n).kr : "???") << n;
  }
}

TEST(OpcodeTable, StackEffectsAreWellFormed) {
  for (int n = 0; n <= OPCODE_MAX; ++n) {
    StackEffect e = opcode_info(n).effect;
    EXPECT_GE(e.taken, COUNTED) << n;
    EXPECT_GE(e.left, 0) << n;
    if (e.kind == Results::KEEPS) {
      EXPECT_GE(e.left, e.taken) << n;
    }
    if (e.kind == Results::IF_ONE || e.kind == Results::UNLESS_NEG) {
      EXPECT_GE(e.left, 2) << n;
    }
  }
}

// The reference pages show every opcode's effect and summary beside its words and mnemonics.
TEST(OpcodeTable, EveryRowIsDescribed) {
  for (int n = 0; n <= OPCODE_MAX; ++n) {
    EXPECT_NE(effect_text_values(opcode_effect_text(n), false), -2) << n;
    EXPECT_STRNE(opcode_summary(n), "") << n;
  }
}

// The reader's effect text and the compiler's effect column describe one stack effect: where
// the column fixes the counts, the text names as many values on each side.
TEST(OpcodeTable, EffectTextsAgreeWithTheEffectColumn) {
  for (int n = 0; n <= OPCODE_MAX; ++n) {
    const char* text = opcode_effect_text(n);
    int before = effect_text_values(text, false), after = effect_text_values(text, true);
    ASSERT_NE(before, -2) << n << ": " << text;
    StackEffect e = opcode_info(n).effect;
    if (e.kind == Results::DECIDED || e.taken == COUNTED) continue;
    EXPECT_EQ(before, e.taken) << n << ": " << text;
    if (e.kind == Results::PLAIN || e.kind == Results::KEEPS) {
      EXPECT_EQ(after, e.left) << n << ": " << text;
    }
  }
}

TEST(OpcodeTable, EffectTextsCountNamesAndRuns) {
  struct Case {
    const char* text;
    int before, after;
  } cases[] = {
      {"( a b -- r )", 2, 1},         {"( -- )", 0, 0},         {"(  s   n -- line )", 2, 1},
      {"( v1 .. vn n -- h )", -1, 1}, {"( x… n -- s )", -1, 1}, {"( a b -- q r )", 2, 2},
      {"a b -- r", -2, -2},           {"( a b )", -2, -2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(effect_text_values(c.text, false), c.before) << c.text;
    EXPECT_EQ(effect_text_values(c.text, true), c.after) << c.text;
  }
  EXPECT_STREQ(opcode_effect_text(-1), "");
  EXPECT_STREQ(opcode_summary(OPCODE_MAX + 1), "");
}

TEST(OpcodeTable, EnumIsTheNumber) {
  EXPECT_EQ(op_num(Op::NOP), 0);
  EXPECT_EQ(op_num(Op::ADD), 81);
  EXPECT_EQ(op_num(Op::MACRO), 727);
  EXPECT_EQ(op_num(Op::FILE_READ_LINES), OPCODE_MAX);
  EXPECT_STREQ(opcode_info(Op::STR_SLICE).en, "STR_SLICE");
}

}  // namespace
