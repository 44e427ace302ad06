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

TEST(OpcodeTable, EnumIsTheNumber) {
  EXPECT_EQ(op_num(Op::NOP), 0);
  EXPECT_EQ(op_num(Op::ADD), 81);
  EXPECT_EQ(op_num(Op::MACRO), 727);
  EXPECT_EQ(op_num(Op::FILE_READ_LINES), OPCODE_MAX);
  EXPECT_STREQ(opcode_info(Op::STR_SLICE).en, "STR_SLICE");
}

}  // namespace
