/*
 * Exercises the byte buffer operations, from creation and growth to searching, hashing and writing
 * to disk. A buffer handle is BUF_HANDLE_BASE plus a slot number, and the slots are shared by the
 * whole process, so the fixture frees them before and after each test. Operations go through
 * run_on, while contents and capacities are read straight from the slot arrays to check what the
 * operations really stored. The file tests extend the fixture with a temporary directory of their
 * own.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/buffers.h"
#include "op_fixture.h"

namespace {

using namespace op_fixture;

class BufferOps : public testing::Test {
 protected:
  void SetUp() override {
    reset_machine();
    // Tests expect the first new buffer to take the lowest slot, which holds only if no slot is
    // still in use.
    free_all();
  }
  void TearDown() override { free_all(); }
  static void free_all() {
    for (int s = 0; s < BUF_SLOTS; ++s) buf_free(BUF_HANDLE_BASE + s);
  }
  // For operations that leave exactly one value. The size check does not stop the test, so -999
  // stands in when there is no value to read. BUF_FREE leaves nothing and must be called through
  // run_on instead.
  static int64_t one(Op op, std::initializer_list<int64_t> in) {
    std::vector<int64_t> out = run_on(op, in);
    EXPECT_EQ(out.size(), 1u) << op;
    return out.empty() ? -999 : out[0];
  }
  static int64_t buffer_of(const std::string& s) { return one(Op::BUF_FROMSTR, {new_str(s)}); }
  // Copies by stored length, so zero bytes survive. The slot number is used as an index unchecked;
  // pass only the handle of a live buffer.
  static std::string bytes_of(int64_t h) {
    int slot = buf_slot_of(h);
    return std::string(reinterpret_cast<const char*>(buf_data[slot]), buf_len[slot]);
  }
  static uint32_t cap_of(int64_t h) { return buf_cap[buf_slot_of(h)]; }
};

// A capacity of zero or less selects the default 4096, and an empty string does the same. Freeing
// inside the loop is what lets each round expect BUF_HANDLE_BASE again.
TEST_F(BufferOps, NewAndFromString) {
  struct Case {
    int64_t cap;
    uint32_t want;
  } cases[] = {{0, 4096}, {-1, 4096}, {10, 10}};
  for (const Case& c : cases) {
    int64_t h = one(Op::BUF_NEW, {c.cap});
    EXPECT_EQ(h, BUF_HANDLE_BASE) << c.cap;
    EXPECT_EQ(cap_of(h), c.want);
    EXPECT_EQ(one(Op::BUF_LEN, {h}), 0);
    run_on(Op::BUF_FREE, {h});
  }
  // The explicit length is needed, since building from the literal alone would stop at the zero
  // byte.
  int64_t h = buffer_of(std::string("a\0b", 3));
  EXPECT_EQ(bytes_of(h), std::string("a\0b", 3));
  EXPECT_EQ(cap_of(h), 3u);
  EXPECT_EQ(cap_of(buffer_of("")), 4096u);
  EXPECT_EQ(one(Op::BUF_FROMSTR, {5}), -1);
  // The low 32 bits of this capacity are all zero, so cutting it to 32 bits would wrongly turn it
  // into a request for the default size.
  EXPECT_EQ(one(Op::BUF_NEW, {int64_t{1} << 33}), -1);
}

TEST_F(BufferOps, NewRefusesWhenSlotsRunOut) {
  for (int i = 0; i < BUF_SLOTS; ++i) ASSERT_EQ(one(Op::BUF_NEW, {16}), BUF_HANDLE_BASE + i);
  EXPECT_EQ(one(Op::BUF_NEW, {16}), -1);
  EXPECT_EQ(one(Op::BUF_FROMSTR, {new_str("x")}), -1);
  // The range 0 to 0 is valid for an empty buffer, so the lack of a slot is the only cause for
  // refusal.
  EXPECT_EQ(one(Op::BUF_SLICE, {BUF_HANDLE_BASE, 0, 0}), -1);
}

TEST_F(BufferOps, WriteAtOffsetsAndGrowth) {
  int64_t h = one(Op::BUF_NEW, {0});
  // Writing 3 bytes at offset 10 of an empty buffer gives length 13, with offsets 0 to 9 filled
  // with zeros.
  EXPECT_EQ(one(Op::BUF_WRITE, {h, new_str("abc"), 10}), 3);
  EXPECT_EQ(bytes_of(h), std::string(10, '\0') + "abc");
  EXPECT_EQ(one(Op::BUF_WRITE, {h, new_str("XY"), 1}), 2);  // inside: the length stays
  EXPECT_EQ(bytes_of(h), std::string("\0XY", 3) + std::string(7, '\0') + "abc");
  // The write ends at 5000 + 10 = 5010, past 4096, so the capacity becomes 8192. The gap to check
  // runs from the old length 13 up to 5000, which is 4987 bytes.
  EXPECT_EQ(one(Op::BUF_WRITE, {h, new_str("0123456789"), 5000}), 10);
  EXPECT_EQ(cap_of(h), 8192u);
  EXPECT_EQ(one(Op::BUF_LEN, {h}), 5010);
  EXPECT_EQ(bytes_of(h).substr(13, 4987), std::string(4987, '\0'));
  // Refusals change nothing.
  struct Case {
    int64_t buf, s, off;
  } bad[] = {
      {h, new_str("z"), -1},
      {h, 77, 0},
      {h + 1, new_str("z"), 0},
      {h, new_str("z"), int64_t{1} << 32},  // would end past the 32-bit length
      {h, new_str("zz"), (int64_t{1} << 32) - 2},
  };
  for (const Case& c : bad) EXPECT_EQ(one(Op::BUF_WRITE, {c.buf, c.s, c.off}), -1) << c.off;
  EXPECT_EQ(one(Op::BUF_LEN, {h}), 5010);
  EXPECT_EQ(cap_of(h), 8192u);
}

TEST_F(BufferOps, AppendAndSetByte) {
  int64_t h = one(Op::BUF_NEW, {2});
  EXPECT_EQ(one(Op::BUF_APPEND, {h, new_str("hello")}), 5);
  EXPECT_EQ(one(Op::BUF_APPEND, {h, new_str("")}), 5);
  EXPECT_EQ(one(Op::BUF_APPEND, {h, new_str("!")}), 6);
  EXPECT_EQ(bytes_of(h), "hello!");
  // Five bytes do not fit in capacity 2; doubling goes 2, 4, 8, and the sixth byte then fits
  // without further growth.
  EXPECT_EQ(cap_of(h), 8u);
  EXPECT_EQ(one(Op::BUF_APPEND, {h, 3}), -1);
  struct Case {
    int64_t idx, byte, result;
  } cases[] = {{0, 72, 1}, {1, 256, -1}, {1, -1, -1}, {-1, 1, -1}, {100, 200, 1}, {int64_t{1} << 32, 1, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(one(Op::BUF_SETBYTE, {h, c.idx, c.byte}), c.result) << c.idx << " " << c.byte;
  EXPECT_EQ(one(Op::BUF_LEN, {h}), 101);
  EXPECT_EQ(one(Op::BUF_GETBYTE, {h, 100}), 200);  // bytes read unsigned
  EXPECT_EQ(one(Op::BUF_GETBYTE, {h, 0}), 72);
  EXPECT_EQ(one(Op::BUF_GETBYTE, {h, 50}), 0);
  // Index 101 equals the length, so it is the first one out of range.
  for (int64_t idx : {int64_t{101}, int64_t{-1}}) EXPECT_EQ(one(Op::BUF_GETBYTE, {h, idx}), -1) << idx;
}

TEST_F(BufferOps, ReadRanges) {
  int64_t h = buffer_of("abcdef");
  struct Case {
    int64_t off, len;
    std::string want;  // "-1" for a refusal
  } cases[] = {
      {0, 6, "abcdef"}, {2, 4, "cdef"}, {2, 5, "-1"}, {6, 0, ""}, {7, 0, "-1"}, {-1, 2, "-1"}, {0, -1, "-1"},
  };
  for (const Case& c : cases) {
    int64_t r = one(Op::BUF_READ, {h, c.off, c.len});
    // For a refusal the raw result is compared as text, because -1 is not a handle that str_of
    // could turn into a string.
    EXPECT_EQ(c.want == "-1" ? std::to_string(r) : str_of(r), c.want) << c.off << " " << c.len;
  }
  EXPECT_EQ(one(Op::BUF_READ, {h + 5, 0, 0}), -1);
}

// "ab" occurs at 0, 3 and 7, and the lowest must win. An empty needle is found at 0 even in an
// empty buffer, and needles longer than the buffer must give -1 rather than match on their common
// start.
TEST_F(BufferOps, FindLowestOffset) {
  int64_t h = buffer_of(std::string("abcab\0cab", 9));
  int64_t empty = one(Op::BUF_NEW, {0});
  struct Case {
    int64_t buf;
    std::string needle;
    int64_t at;
  } cases[] = {
      {h, "ab", 0},   {h, "cab", 2},    {h, std::string("\0c", 2), 5},           {h, "abd", -1}, {h, "", 0},
      {empty, "", 0}, {empty, "a", -1}, {h, std::string("abcab\0cab!", 10), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(one(Op::BUF_FIND, {c.buf, new_str(c.needle)}), c.at) << c.needle;
  int64_t one_byte = buffer_of("a");
  EXPECT_EQ(one(Op::BUF_FIND, {one_byte, new_str("ab")}), -1);
  EXPECT_EQ(one(Op::BUF_FIND, {h, 12}), -1);
}

TEST_F(BufferOps, SliceToStringAndFree) {
  int64_t h = buffer_of("0123456789");
  // The operands are start and end, with the end left out: 2 to 5 copies 3 bytes. An empty slice
  // is valid and gets the default capacity.
  int64_t s = one(Op::BUF_SLICE, {h, 2, 5});
  EXPECT_EQ(bytes_of(s), "234");
  EXPECT_EQ(cap_of(s), 3u);
  int64_t e = one(Op::BUF_SLICE, {h, 4, 4});
  EXPECT_EQ(one(Op::BUF_LEN, {e}), 0);
  EXPECT_EQ(cap_of(e), 4096u);
  for (auto [a, b] : {std::pair{5, 4}, {-1, 2}, {0, 11}})
    EXPECT_EQ(one(Op::BUF_SLICE, {h, a, b}), -1) << a << b;
  int64_t z = one(Op::BUF_NEW, {0});
  // Setting index 2 of an empty buffer makes length 3, with two zero bytes before the "A".
  run_on(Op::BUF_SETBYTE, {z, 2, 65});
  EXPECT_EQ(str_of(one(Op::BUF_TOSTR, {z})), std::string("\0\0A", 3));
  EXPECT_EQ(run_on(Op::BUF_FREE, {z}), std::vector<int64_t>{});
  // The handle of a freed buffer must be refused until its slot is taken again.
  for (Op op : {Op::BUF_LEN, Op::BUF_TOSTR, Op::BUF_SHA256}) EXPECT_EQ(one(op, {z}), -1) << op;
  EXPECT_EQ(run_on(Op::BUF_FREE, {12345}), std::vector<int64_t>{});
}

TEST_F(BufferOps, Sha256OfTheLengthBytes) {
  int64_t empty = one(Op::BUF_NEW, {0});
  EXPECT_EQ(str_of(one(Op::BUF_SHA256, {empty})),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  int64_t abc = one(Op::BUF_NEW, {0});
  run_on(Op::BUF_APPEND, {abc, new_str("abc")});  // capacity 4096: only the length counts
  EXPECT_EQ(str_of(one(Op::BUF_SHA256, {abc})),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(one(Op::BUF_SHA256, {29999}), -1);
}

class BufferFiles : public BufferOps {
 protected:
  std::string dir;
  // The base set-up must run as well, since overriding it would otherwise skip the machine reset
  // and the freeing of slots.
  void SetUp() override {
    BufferOps::SetUp();
    char tmpl[] = "/tmp/zorvik_buf_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    BufferOps::TearDown();
  }
  // Names starting with a dot are left out, "." and ".." among them. The order is whatever readdir
  // gives, so compare against a single name or sort first.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    return names;
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(BufferFiles, WriteReplacesTheFileWhole) {
  const std::string path = dir + "/out.bin";
  // The old content is longer than the 5 new bytes, so overwriting in place without truncation
  // would leave a visible tail.
  std::ofstream(path) << "old content that is longer";
  int64_t h = buffer_of(std::string("new\0!", 5));
  EXPECT_EQ(one(Op::BUF_FILE_WRITE, {new_str(path), h}), 5);
  EXPECT_EQ(contents(path), std::string("new\0!", 5));
  EXPECT_EQ(entries(), std::vector<std::string>{"out.bin"});
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask can be read only by setting it, so it is put back at once. With a mask of 022, for
  // example, the expected mode is 0644.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  int64_t empty = one(Op::BUF_NEW, {0});
  EXPECT_EQ(one(Op::BUF_FILE_WRITE, {new_str(path), empty}), 0);
  EXPECT_EQ(contents(path), "");
}

TEST_F(BufferFiles, FailuresLeaveNoTemporaryFile) {
  int64_t h = buffer_of("data");
  EXPECT_EQ(one(Op::BUF_FILE_WRITE, {new_str(dir + "/missing/out.bin"), h}), -1);
  const std::string sub = dir + "/taken";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::ofstream(sub + "/keep") << "x";
  EXPECT_EQ(one(Op::BUF_FILE_WRITE, {new_str(sub), h}), -1);  // a non-empty directory is not replaced
  EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
  EXPECT_EQ(one(Op::BUF_FILE_WRITE, {new_str(dir + "/x"), 30127}), -1);
  EXPECT_EQ(one(Op::BUF_FILE_WRITE, {5, h}), -1);
  // Neither an unknown buffer nor a path that is not a string may create anything, so "x" must not
  // appear.
  EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
}

}  // namespace
