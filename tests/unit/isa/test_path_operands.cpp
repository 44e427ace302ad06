// Every opcode that turns a string into a file name refuses a name that does not fit its
// buffer, or holds a 0 byte, as it refuses a missing file: a cut name opens another file.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "core/buffers.h"
#include "host_fixture.h"
#include "media/audio.h"
#include "media/image.h"
#include "tests/unit/media/font_fixture.h"
#include "tests/unit/media/image_fixture.h"

namespace {

using namespace host_fixture;

// A name of more than cap - 1 bytes whose first cap - 1 bytes name a file of dir: "./" steps
// keep that part a name in the same directory.
struct LongName {
  std::string full, cut;
};
LongName long_name(const std::string& dir, size_t cap) {
  std::string steps = dir + "/";
  while (steps.size() + 20 < cap) steps += "./";
  std::string full = steps + std::string(cap - 1 - steps.size() + 13, 'x');
  return {full, full.substr(0, cap - 1)};
}

// An opcode with its operands around the path, the name buffer it takes (terminator included)
// and what it gives for a missing file.
struct Case {
  Op op;
  size_t cap;
  std::vector<int64_t> before, after;
  int64_t refused;
};

// The opcode's result on the path; NDICT_LOAD_PSV's is the size of the table it loaded.
int64_t run_path(const Case& c, int64_t path) {
  sp = 0;
  for (int64_t v : c.before) push_int(v);
  push_int(path);
  for (int64_t v : c.after) push_int(v);
  exec_opcode(c.op);
  int64_t r = sp == 1 ? pop_int() : -999;
  return c.op == Op::NDICT_LOAD_PSV ? one(Op::NDICT_SIZE, {r}) : r;
}

class PathOperands : public testing::Test {
 protected:
  void SetUp() override {
    reset_machine();
    aud_sys_init();
    for (int s = 0; s < AUD_SLOTS; ++s) aud_release(s);
    ASSERT_EQ(pipe(sink), 0);
  }
  void TearDown() override {
    for (int s = 0; s < AUD_SLOTS; ++s) aud_release(s);
    for (uint32_t h = 0; h < IMAGE_SLOTS; ++h) zorvik_image_handle_free(h);
    close(sink[0]);
    close(sink[1]);
  }
  // The two bad names of a case: too long for cap (whose first cap - 1 bytes give cut), and a
  // short one whose 0 byte ends it, for C, at zero_cut.
  struct BadNames {
    LongName longer;
    std::string zero, zero_cut;
  };
  BadNames bad_names(size_t cap) {
    return {long_name(dir.path(), cap), dir / std::string("z\0.more", 7), dir / "z"};
  }
  int sink[2];  // a pipe that takes what the streaming opcodes send
  ScratchDir dir;
};

TEST_F(PathOperands, CutOrZeroByteNamesAreRefused) {
  auto bmp = image_fixture::bmp(1, 1, image_fixture::Bytes(3, 7));
  struct Read {
    Case c;
    std::string content;  // put at the name the cut or 0-byte name gives
  } reads[] = {
      {{Op::FILE_SOCKET_SEND, 1024, {sink[1]}, {}, -1}, "data"},
      {{Op::FILE_SOCKET_SEND_RANGE, 1024, {sink[1]}, {1, 2}, -1}, "data"},
      {{Op::NDICT_LOAD_PSV, 1024, {}, {0, 1}, 0}, "k|v\n"},
      {{Op::AUD_RECORD, 256, {}, {}, -1}, std::string(44, 'h') + std::string("\x01\x00\x02\x00", 4)},
      {{Op::IMAGE_LOAD, PATH_MAX, {}, {}, -1}, std::string(bmp.begin(), bmp.end())},
      {{Op::FONT_LOAD, PATH_MAX, {}, {}, -1}, read_bytes(font_fixture::SANS)},
  };
  for (const Read& r : reads) {
    const char* name = opcode_info(r.c.op).en;
    BadNames n = bad_names(r.c.cap);
    write_bytes(n.longer.cut, r.content);
    write_bytes(n.zero_cut, r.content);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_path(r.c, S(n.longer.full)), r.c.refused)
        << name << ": " << n.longer.full.size() << " bytes";
    EXPECT_EQ(run_path(r.c, S(n.zero)), r.c.refused) << name << ": a 0 byte";
    // The name that fits reads the file (font slots are never given back: not spent here).
    if (r.c.op != Op::FONT_LOAD) {
      EXPECT_NE(run_path(r.c, S(n.longer.cut)), r.c.refused) << name;
    }
    testing::internal::GetCapturedStderr();
    unlink(n.longer.cut.c_str());
    unlink(n.zero_cut.c_str());
  }

  int64_t buf = one(Op::BUF_FROMSTR, {S("data")});
  int64_t sound = AUD_HANDLE_BASE + aud_alloc(8000, 1, 2);
  const Case writes[] = {
      {Op::BUF_FILE_WRITE, 1024, {}, {buf}, -1},
      {Op::AUD_SAVE2, 1024, {sound}, {}, 1},  // 1 whatever happened to the file
  };
  for (const Case& c : writes) {
    const char* name = opcode_info(c.op).en;
    BadNames n = bad_names(c.cap);
    EXPECT_EQ(run_path(c, S(n.longer.full)), c.refused) << name;
    EXPECT_EQ(run_path(c, S(n.zero)), c.refused) << name;
    EXPECT_FALSE(exists(n.longer.cut)) << name << " wrote the file a cut name gives";
    EXPECT_FALSE(exists(n.zero_cut)) << name << " wrote the file named up to the 0 byte";
    run_path(c, S(n.longer.cut));
    EXPECT_TRUE(exists(n.longer.cut)) << name;
    unlink(n.longer.cut.c_str());
  }
}

}  // namespace
