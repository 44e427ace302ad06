#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/ndict.h"
#include "op_fixture.h"

namespace {

using namespace op_fixture;

int64_t one(Op op, std::initializer_list<int64_t> in) {
  std::vector<int64_t> out = run_on(op, in);
  EXPECT_EQ(out.size(), 1u) << op;
  return out.empty() ? -999 : out[0];
}

class NDictOps : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
  int64_t get(int64_t d, const std::string& k) { return one(Op::NDICT_GET, {d, new_str(k)}); }
  int64_t has(int64_t d, const std::string& k) { return one(Op::NDICT_HAS, {d, new_str(k)}); }
};

TEST_F(NDictOps, SetGetHasSize) {
  int64_t d = one(Op::NDICT_NEW, {});
  ASSERT_GE(d, 0);
  EXPECT_EQ(one(Op::NDICT_SET, {d, new_str("apple"), 5}), d);
  EXPECT_EQ(one(Op::NDICT_SET, {d, new_str("minus"), -1}), d);
  EXPECT_EQ(one(Op::NDICT_SET, {d, new_str("big"), CUBE_INT_MAX}), d);
  EXPECT_EQ(one(Op::NDICT_SET, {d, new_str("apple"), 6}), d);
  struct Case {
    std::string key;
    int64_t get, has;
  } cases[] = {{"apple", 6, 1}, {"minus", -1, 1}, {"big", CUBE_INT_MAX, 1}, {"pear", -1, -1}, {"", -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(get(d, c.key), c.get) << c.key;
    EXPECT_EQ(has(d, c.key), c.has) << c.key;
  }
  EXPECT_EQ(one(Op::NDICT_SIZE, {d}), 3);
}

TEST_F(NDictOps, InvalidIndexOrKey) {
  int64_t d = one(Op::NDICT_NEW, {});
  for (int64_t bad : {int64_t{-1}, int64_t{ndict_count}, int64_t{9999}}) {
    EXPECT_EQ(one(Op::NDICT_SET, {bad, new_str("k"), 1}), bad);
    EXPECT_EQ(one(Op::NDICT_GET, {bad, new_str("k")}), -1);
    EXPECT_EQ(one(Op::NDICT_HAS, {bad, new_str("k")}), -1);
    EXPECT_EQ(one(Op::NDICT_SIZE, {bad}), 0);
  }
  EXPECT_EQ(one(Op::NDICT_SET, {d, 42, 1}), d);  // a key that is no string stores nothing
  EXPECT_EQ(one(Op::NDICT_SIZE, {d}), 0);
  EXPECT_EQ(one(Op::NDICT_GET, {d, 42}), -1);
}

class PsvLoad : public NDictOps {
 protected:
  std::string dir;
  void SetUp() override {
    NDictOps::SetUp();
    char tmpl[] = "/tmp/zorvik_psv_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string file(const std::string& name, const std::string& body) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << body;
    return path;
  }
  int64_t load(const std::string& path, int64_t keycol, int64_t valcol) {
    return one(Op::NDICT_LOAD_PSV, {new_str(path), keycol, valcol});
  }
  std::string value_text(int64_t d, const std::string& key) { return str_of(get(d, key)); }
};

TEST_F(PsvLoad, SampleTable) {
  std::string path = file("t.psv", "# comment\n\napple|red\ncherry|red|x\nplum||blue\napple|green\n");
  int64_t d = load(path, 0, 1);
  ASSERT_GE(d, 0);
  EXPECT_EQ(one(Op::NDICT_SIZE, {d}), 2);
  EXPECT_EQ(value_text(d, "apple"), "green");
  EXPECT_EQ(value_text(d, "cherry"), "red");
  EXPECT_EQ(has(d, "plum"), -1);
  // Equal value texts share the handle made first; the interning table is the next index.
  EXPECT_EQ(get(d + 1, "red"), get(d, "cherry"));
  EXPECT_EQ(value_text(d + 1, "green"), "green");
  EXPECT_EQ(one(Op::NDICT_SIZE, {d + 1}), 2);
}

TEST_F(PsvLoad, FieldSplitting) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += (i ? "|f" : "f") + std::to_string(i);
  std::string path = file("f.psv", twenty + "\nk|a\rb|c\r\nq|v\r\n\r\nz|last");
  struct Case {
    int64_t keycol, valcol;
    std::string key, value;  // value "" when the key is absent
    int64_t size;
  } cases[] = {
      {0, 15, "f0", "f15|f16|f17|f18|f19", 1},  // the sixteenth field takes the rest
      {0, 16, "f0", "", 0},
      {0, 1, "k", "a", 4},  // a field ends at its first CR
      {0, 1, "q", "v", 4},  // CR LF is no part of the last field
      {0, 1, "z", "last", 4},
      {-1, 1, "k", "", 0},
      {1, -1, "k", "", 0},
      {2, 0, "c", "k", 2},
  };
  for (const Case& c : cases) {
    int64_t d = load(path, c.keycol, c.valcol);
    ASSERT_GE(d, 0);
    EXPECT_EQ(one(Op::NDICT_SIZE, {d}), c.size) << c.keycol << " " << c.valcol;
    if (c.value.empty())
      EXPECT_EQ(has(d, c.key), -1) << c.key;
    else
      EXPECT_EQ(value_text(d, c.key), c.value) << c.key;
  }
}

TEST_F(PsvLoad, LongLinesAreReadInPieces) {
  std::string path = file("long.psv", "a|" + std::string(8189, 'x') + "b|c\n");
  int64_t d = load(path, 0, 1);
  EXPECT_EQ(value_text(d, "a"), std::string(8189, 'x'));  // the first 8,191 bytes
  EXPECT_EQ(value_text(d, "b"), "c");                     // the rest is a line of its own
}

TEST_F(PsvLoad, MissingFileOrPathNoString) {
  int64_t d = load(dir + "/absent.psv", 0, 1);
  EXPECT_GE(d, 0);
  EXPECT_EQ(one(Op::NDICT_SIZE, {d}), 0);
  int64_t e = one(Op::NDICT_LOAD_PSV, {12, 0, 1});
  EXPECT_EQ(e, d + 2);  // both tables are taken all the same
  EXPECT_EQ(one(Op::NDICT_SIZE, {e}), 0);
}

// The strings of a load survive a collection that runs in the middle of it, keep their
// numbers consistent in both tables, and the heap is as it was afterwards.
TEST_F(PsvLoad, HandlesSurviveCollectionDuringLoad) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "k" + std::to_string(i) + "|v" + std::to_string(i % 10) + "\n";
  std::string path = file("gc.psv", body);
  int64_t path_h = new_str(path);
  sp = 0;
  push_int(path_h);
  push_int(0);
  push_int(1);
  // Garbage up to the handle limit, so the load's fifth string collects it.
  setenv("ZORVIK_NO_STRWARN", "1", 1);
  while (str_count < STR_HANDLE_LIMIT - 4) str_new("g", 1);
  const int32_t heap_before = heap_ptr;
  memory[heap_before] = int_to_cube(-77);
  memory[heap_before - 3] = int_to_cube(-78);
  const int32_t runs = gc_runs;
  exec_opcode(Op::NDICT_LOAD_PSV);
  EXPECT_GT(gc_runs, runs);
  EXPECT_LT(str_count, STR_HANDLE_LIMIT / 2);
  ASSERT_EQ(sp, 1);
  int64_t d = cube_to_int(stack[0]);
  EXPECT_EQ(one(Op::NDICT_SIZE, {d}), 40);
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(value_text(d, "k" + std::to_string(i)), "v" + std::to_string(i % 10)) << i;
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(get(d + 1, "v" + std::to_string(i)), get(d, "k" + std::to_string(i))) << i;
  EXPECT_EQ(heap_ptr, heap_before);
  EXPECT_EQ(int_at(heap_before), -77);
  EXPECT_EQ(int_at(heap_before - 3), -78);
}

// Last in the file: n-dicts are never released.
TEST_F(PsvLoad, EveryLoadTakesTwoTables) {
  std::string path = file("t.psv", "a|b\n");
  while (ndict_count < NDICT_MAX - 1) ASSERT_GE(one(Op::NDICT_NEW, {}), 0);
  EXPECT_EQ(load(path, 0, 1), NDICT_MAX - 1);  // the interning table cannot be made
  EXPECT_EQ(one(Op::NDICT_SIZE, {NDICT_MAX - 1}), 0);
  EXPECT_EQ(load(path, 0, 1), -1);
  EXPECT_EQ(one(Op::NDICT_NEW, {}), -1);
}

}  // namespace
