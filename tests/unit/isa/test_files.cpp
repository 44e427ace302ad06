/*
 * Runs the file opcodes against real files in a scratch directory and checks both the value left
 * on the stack and the state on disk. Operands are integers: P and S turn paths and text into
 * string handles, while small plain numbers serve as operands that are not strings. Most tests go
 * through one(), which gives the single result; tables of steps push operands and call exec_opcode
 * themselves. The later tests cover descriptors, heap cells, buffers and replacing a file from
 * standard input, including a write that fails partway.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/buffers.h"
#include "host_fixture.h"
#include "tests/unit/file_size_limit.h"

namespace {

using namespace host_fixture;

class FileOps : public testing::Test {
 protected:
  void SetUp() override {
    reset_machine();
    ASSERT_FALSE(dir.path().empty());
  }
  // Makes a string handle for a path inside the scratch directory; the name need not exist.
  int64_t P(const std::string& name) { return S(dir / name); }
  ScratchDir dir;
};

TEST_F(FileOps, WriteAppendAndReadBack) {
  // The explicit length keeps the 0 byte; building from the literal alone would stop after "a".
  std::string bin("a\0b", 3);
  EXPECT_EQ(one(Op::FILE_WRITE, {P("f"), S(bin)}), 1);
  EXPECT_EQ(str_of(one(Op::FILE_READ, {P("f")})), bin);
  EXPECT_EQ(one(Op::FILE_APPEND, {P("f"), S("cd")}), 1);
  EXPECT_EQ(one(Op::FILE_APPEND, {P("new"), S("x")}), 1);  // created when missing
  EXPECT_EQ(read_bytes(dir / "new"), "x");
  EXPECT_EQ(one(Op::FILE_WRITE, {P("e"), S("")}), 1);
  struct Case {
    Op op;
    const char* name;
    std::string want;
  } cases[] = {
      {Op::FILE_READ, "f", bin + "cd"},
      {Op::FREADALL, "f", bin + "cd"},
      {Op::FREADALL, "e", ""},
      {Op::FILE_READ, "e", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(str_of(one(c.op, {P(c.name)})), c.want) << c.name;
  EXPECT_EQ(one(Op::FILE_EXISTS, {P("f")}), 1);
  EXPECT_EQ(one(Op::FILE_EXISTS, {P("none")}), -1);
}

TEST_F(FileOps, FailedWritesPushMinusOne) {
  // A C call would cut this path at the 0 byte and write to "a" instead, which the last check of
  // the test rules out.
  std::string with_nul = dir / "a";
  with_nul += std::string("\0b", 2);
  struct Case {
    const char* what;
    int64_t path, data;
  } cases[] = {
      {"data no string", P("f"), 5},
      {"path no string", 7, S("x")},
      {"missing directory", P("no/such"), S("x")},
      {"a 0 byte in the path", S(with_nul), S("x")},
      {"a full device", S("/dev/full"), S("x")},
  };
  // On Linux each write to /dev/full fails with a no-space error, though opening it works, so that
  // case reaches the write or close step.
  for (Op op : {Op::FILE_WRITE, Op::FILE_APPEND})
    for (const Case& c : cases) EXPECT_EQ(one(op, {c.path, c.data}), -1) << c.what;
  EXPECT_FALSE(exists(dir / "a"));  // the cut name was not written either
}

TEST_F(FileOps, ReadLimits) {
  write_bytes(dir / "big", std::string(70000, 'q'));
  // FILE_READ cuts the 70000 bytes at 65535, while FREADALL returns them all.
  EXPECT_EQ(str_len(one(Op::FILE_READ, {P("big")})), 65535);
  EXPECT_EQ(str_len(one(Op::FREADALL, {P("big")})), 70000);
  for (Op op : {Op::FILE_READ, Op::FREADALL}) {
    EXPECT_EQ(one(op, {P("none")}), -1);
    EXPECT_EQ(one(op, {12}), -1);
  }
}

TEST_F(FileOps, FreadallCapsAt64MiB) {
  int fd = open((dir / "huge").c_str(), O_CREAT | O_WRONLY, 0600);
  // 104857600 is 100 * 1024 * 1024, above the cap of 64 * 1024 * 1024 = 67108864. Going over the
  // cap still yields a string, plus a message on stderr.
  ASSERT_EQ(ftruncate(fd, 104857600), 0);  // sparse: nothing is written
  close(fd);
  testing::internal::CaptureStderr();
  int64_t h = one(Op::FREADALL, {P("huge")});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(str_len(h), 67108864);
  EXPECT_EQ(err, "[FREADALL] 파일이 안전상한(64MB) 초과(104857600B) — 앞부분만 읽음: " + dir / "huge" + "\n");
}

// A pipe has no size to go by: it is read to its end, whatever the first buffer held.
TEST_F(FileOps, FifoIsReadToItsEnd) {
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // This is more than a Linux pipe holds by default (65536 bytes), so the writer blocks until the
  // reader drains it and has to be a separate process.
  std::string data(200000, 'z');
  for (Op op : {Op::FREADALL, Op::BUF_FILE_READ}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);  // else the read below would wait for a writer for ever
    if (pid == 0) {
      int fd = open((dir / "fifo").c_str(), O_WRONLY);
      ssize_t w = write(fd, data.data(), data.size());
      // _exit skips the exit handlers and stdio flushing that the child inherited from the test
      // process.
      _exit(w == static_cast<ssize_t>(data.size()) ? 0 : 1);
    }
    int64_t r = one(op, {P("fifo")});
    // Reaping the child before the next round makes sure that the old writer is gone before the
    // same FIFO is opened again.
    waitpid(pid, nullptr, 0);
    if (op == Op::FREADALL) {
      EXPECT_EQ(str_of(r), data);
    } else {
      int slot = buf_slot_of(r);
      ASSERT_GE(slot, 0);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf_data[slot]), buf_len[slot]), data);
      buf_free(r);
    }
  }
}

TEST_F(FileOps, FreadallReadsTheRestOfASlot) {
  write_bytes(dir / "s", "header\nrest of it");
  FILE* f = fopen((dir / "s").c_str(), "rb");
  // fgets takes "header\n" from the stream, so the slot read below must start from the stream's
  // position, not from the start of the file.
  char line[16];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  file_handles[9] = f;
  EXPECT_EQ(str_of(one(Op::FREADALL, {9})), "rest of it");
  EXPECT_EQ(file_handles[9], f);  // the slot stays open
  // At the end of the stream the result is an empty string; -1 is left for a slot that holds no
  // stream.
  EXPECT_EQ(str_of(one(Op::FREADALL, {9})), "");
  // The test owns f, so the slot is cleared before fclose to keep the table from pointing at a
  // closed stream.
  file_handles[9] = nullptr;
  fclose(f);
  EXPECT_EQ(one(Op::FREADALL, {9}), -1);
  EXPECT_EQ(one(Op::FREADALL, {32}), -1);
}

TEST_F(FileOps, ReadLines) {
  // A line ends at \n and loses one \r before it, so "p\r\r\nq" keeps one \r in "p\r". The last
  // line loses its \r even without a \n, and a final \n does not add an empty line.
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"x\r\ny", {"x", "y"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"", {}},
      {"z\r", {"z"}},
      {"p\r\r\nq", {"p\r", "q"}},
      {std::string("n\0ul\n", 5), {std::string("n\0ul", 4)}},
      {"\n", {""}},
  };
  for (const Case& c : cases) {
    write_bytes(dir / "l", c.text);
    int64_t base = one(Op::FILE_READ_LINES, {P("l")});
    // The result takes 4097 cells at the old mem_count: handles of lines from base on, and the
    // number of lines at base + 4096.
    ASSERT_EQ(base, mem_count - 4097);
    ASSERT_EQ(int_at(base + 4096), static_cast<int64_t>(c.lines.size())) << c.text;
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(str_of(int_at(base + i)), c.lines[i]) << c.text;
  }
  EXPECT_EQ(one(Op::FILE_READ_LINES, {P("none")}), -1);
  EXPECT_EQ(one(Op::FILE_READ_LINES, {3}), -1);
}

TEST_F(FileOps, ReadLinesKeeps4095AndNeedsRoom) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += std::to_string(i) + "\n";
  write_bytes(dir / "many", text);
  // The block will start at the present mem_count, so this plants a marker in its cell 4095, the
  // one between the last line kept and the count.
  cell_write(mem_count + 4095, int_to_cube(77));
  int64_t base = one(Op::FILE_READ_LINES, {P("many")});
  EXPECT_EQ(int_at(base + 4096), 4095);
  EXPECT_EQ(str_of(int_at(base + 4094)), "4094");
  EXPECT_EQ(int_at(base + 4095), 77);  // never written
  // Only 100 cells are left where 4097 are needed. The result is then 0, not the -1 of an
  // unreadable file, and mem_count must not move.
  mem_count = MEM_MAX - 100;
  EXPECT_EQ(one(Op::FILE_READ_LINES, {P("many")}), 0);
  EXPECT_EQ(mem_count, MEM_MAX - 100);
}

TEST_F(FileOps, ListSortedWithoutDotFiles) {
  write_bytes(dir / "b", "");
  write_bytes(dir / "a", "");
  write_bytes(dir / ".hidden", "");
  mkdir((dir / "B").c_str(), 0700);
  // Names sort by byte value, so "B" (0x42) comes before "a" (0x61). Directories appear like
  // files, and each name ends with a newline.
  EXPECT_EQ(str_of(one(Op::LS, {S(dir.path())})), "B\na\nb\n");
  mkdir((dir / "empty").c_str(), 0700);
  EXPECT_EQ(str_of(one(Op::LS, {P("empty")})), "");
  EXPECT_EQ(one(Op::LS, {P("none")}), -1);
  EXPECT_EQ(one(Op::LS, {0}), -1);
}

TEST_F(FileOps, Copy) {
  write_bytes(dir / "src", std::string("bytes\0and more", 14) + std::string(10000, 'm'));
  write_bytes(dir / "keep", "kept");
  EXPECT_EQ(one(Op::CP, {P("src"), P("dst")}), 1);
  EXPECT_EQ(read_bytes(dir / "dst"), read_bytes(dir / "src"));
  // Two of these cases name "keep" as the destination of a copy that must fail, and one copies it
  // onto itself, so it must not be emptied before the source is known to be usable.
  struct Case {
    const char* what;
    int64_t src, dst;
  } fails[] = {
      {"missing source", P("none"), P("keep")},
      {"onto itself", P("keep"), P("keep")},
      {"a full device", P("src"), S("/dev/full")},
      {"missing directory", P("src"), P("no/dst")},
      {"no string", 4, P("keep")},
  };
  for (const Case& c : fails) EXPECT_EQ(one(Op::CP, {c.src, c.dst}), -1) << c.what;
  EXPECT_EQ(read_bytes(dir / "keep"), "kept");
}

TEST_F(FileOps, DirectoryAndNameChanges) {
  // The steps depend on their order: d/f is moved out to g and then renamed to h, so d is empty
  // when RM takes it, and the second RENAME fails because g is gone. The name of 300 bytes is over
  // the usual limit of 255.
  struct Step {
    Op op;
    std::vector<std::string> names;
    int64_t want;
  } steps[] = {
      {Op::MKDIR, {"d"}, 1},       {Op::MKDIR, {"d"}, -1},
      {Op::CREATE, {"d/f"}, 1},    {Op::MV, {"d/f", "g"}, 1},
      {Op::RENAME, {"g", "h"}, 1}, {Op::RENAME, {"g", "i"}, -1},
      {Op::RM, {"d"}, 1},          {Op::RM, {"d"}, -1},
      {Op::CREATE, {"no/f"}, -1},  {Op::MKDIR, {std::string(300, 'x')}, -1},
  };
  for (const Step& s : steps) {
    // Drops the result of the step before, so that the stack holds just this step's value when it
    // is compared.
    sp = 0;
    for (const std::string& n : s.names) push_int(P(n));
    exec_opcode(s.op);
    EXPECT_EQ(stack_ints(), std::vector<int64_t>{s.want}) << opcode_info(s.op).en << " " << s.names[0];
  }
  EXPECT_TRUE(exists(dir / "h"));
  write_bytes(dir / "h", "data");
  EXPECT_EQ(one(Op::CREATE, {P("h")}), 1);  // truncates
  EXPECT_EQ(read_bytes(dir / "h"), "");
  struct stat st;
  EXPECT_EQ(one(Op::MKDIR, {P("m")}), 1);
  stat((dir / "m").c_str(), &st);
  // The mask can only be read by setting it, so it is set to 0 and put back at once. With 022 the
  // wanted mode is 0755.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);
}

TEST_F(FileOps, PathSizeAndCwd) {
  write_bytes(dir / "real", "12345");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  char real[PATH_MAX];
  // The wanted path is resolved too, because the scratch directory may itself lie behind a
  // symbolic link.
  ASSERT_NE(realpath((dir / "real").c_str(), real), nullptr);
  EXPECT_EQ(str_of(one(Op::PATH, {P("link")})), real);
  int64_t missing = P("none");
  EXPECT_EQ(one(Op::PATH, {missing}), missing);  // the same handle comes back
  EXPECT_EQ(one(Op::PATH, {5}), -1);
  // 5 is the length of "12345", so the link is followed. A missing file counts as 0, and only an
  // operand that is no string gives -1.
  EXPECT_EQ(one(Op::DISK_USAGE, {P("link")}), 5);
  EXPECT_EQ(one(Op::DISK_USAGE, {P("none")}), 0);
  EXPECT_EQ(one(Op::DISK_USAGE, {5}), -1);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(str_of(one(Op::GETCWD, {})), cwd);
  EXPECT_EQ(run_on(Op::FENC, {99}), std::vector<int64_t>{0});
}

TEST_F(FileOps, Descriptors) {
  write_bytes(dir / "d", "0123456789");
  int fd = open((dir / "d").c_str(), O_RDWR);
  // A second open, unlike dup, gets its own open file description, so the two descriptors compete
  // for the lock even inside one process.
  int other = open((dir / "d").c_str(), O_RDWR);
  // Positions in the 10-byte file: 3 back from the end is 7, then 2 forward is 9. The unknown
  // origin 7 acts as the start, giving 4. FLOCK 0 takes the lock without waiting and 1 releases
  // it. The low 32 bits of 1LL << 40 are 0, so cutting the value would hit descriptor 0.
  struct Step {
    Op op;
    std::vector<int64_t> in;
    int64_t want;
  } steps[] = {
      {Op::FSEEK, {fd, -3, 2}, 1},  {Op::FTELL, {fd}, 7},         {Op::FSEEK, {fd, 2, 1}, 1},
      {Op::FTELL, {fd}, 9},         {Op::FSEEK, {fd, 4, 7}, 1},   {Op::FTELL, {fd}, 4},
      {Op::FSEEK, {fd, -1, 0}, -1}, {Op::FTRUNC, {fd, 6}, 1},     {Op::FTRUNC, {fd, -1}, -1},
      {Op::FLOCK, {fd, 0}, 1},      {Op::FLOCK, {other, 0}, -1},  {Op::FLOCK, {fd, 1}, 1},
      {Op::FLOCK, {other, 0}, 1},   {Op::FSYNC, {fd}, 1},         {Op::FSYNC, {-5}, 1},
      {Op::FSEEK, {-1, 0, 0}, -1},  {Op::FTELL, {-1}, -1},        {Op::FTRUNC, {-2, 0}, -1},
      {Op::FLOCK, {-3, 0}, -1},     {Op::FTELL, {1LL << 40}, -1},
  };
  for (const Step& s : steps) {
    sp = 0;
    for (int64_t v : s.in) push_int(v);
    exec_opcode(s.op);
    EXPECT_EQ(stack_ints(), std::vector<int64_t>{s.want}) << opcode_info(s.op).en << " " << s.in[0];
  }
  EXPECT_EQ(read_bytes(dir / "d"), "012345");
  close(fd);
  close(other);
}

TEST_F(FileOps, BinaryIntoHeapCells) {
  write_bytes(dir / "b", std::string("\x01\xff\x00\x7f", 4));
  int32_t before = heap_ptr;
  int64_t h = one(Op::FBIN, {P("b")});
  EXPECT_EQ(h, before);
  // The heap grows downwards: the byte count sits at h and the bytes follow at h - 1, h - 2 and so
  // on, so 4 bytes use 5 cells. Byte 0xff must come out as 255, not -1.
  EXPECT_EQ(heap_ptr, before - 5);
  std::vector<int64_t> cells;
  for (int i = 0; i <= 4; ++i) cells.push_back(int_at(h - i));
  EXPECT_EQ(cells, (std::vector<int64_t>{4, 1, 255, 0, 127}));
  write_bytes(dir / "long", std::string(70000, 'a'));
  h = one(Op::FBIN, {P("long")});
  // The 70000 bytes are cut to 65536, and with the count cell the heap moves by 65537.
  EXPECT_EQ(int_at(h), 65536);
  EXPECT_EQ(heap_ptr, h - 65537);
  EXPECT_EQ(one(Op::FBIN, {P("none")}), -1);
  EXPECT_EQ(one(Op::FBIN, {P("b") - (1LL << 32)}), -1);  // the low 32 bits alone are not enough
  heap_ptr = mem_count + 3;                              // no room for five cells
  EXPECT_EQ(one(Op::FBIN, {P("b")}), -1);
  EXPECT_EQ(heap_ptr, mem_count + 3);
}

TEST_F(FileOps, BufferFromFile) {
  write_bytes(dir / "b", std::string("x\0y", 3));
  write_bytes(dir / "e", "");
  int64_t h = one(Op::BUF_FILE_READ, {P("b")});
  int slot = buf_slot_of(h);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf_data[slot]), buf_len[slot]), std::string("x\0y", 3));
  int64_t e = one(Op::BUF_FILE_READ, {P("e")});
  // An empty file still gives a valid buffer, of length 0; -1 means that reading failed.
  EXPECT_EQ(buf_len[buf_slot_of(e)], 0u);
  buf_free(h);
  buf_free(e);
  EXPECT_EQ(one(Op::BUF_FILE_READ, {P("none")}), -1);
  EXPECT_EQ(one(Op::BUF_FILE_READ, {S(std::string(1100, 'p'))}), -1);
}

// Standard input comes from a file for the run of fn.
template <class Fn>
void with_stdin(const std::string& path, Fn fn) {
  fflush(stdin);
  // Keeps the real standard input on a spare descriptor, since dup2 below closes what descriptor 0
  // refers to.
  int saved = dup(0);
  int fd = open(path.c_str(), O_RDONLY);
  dup2(fd, 0);
  close(fd);
  // An end-of-file mark left on stdin would otherwise make stdio reads stop before they reach the
  // new file.
  clearerr(stdin);
  fn();
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
}

TEST_F(FileOps, SaveStandardInput) {
  std::string input = std::string("in\0put", 6) + std::string(150000, 'i');
  write_bytes(dir / "input", input);
  write_bytes(dir / "target", "old");
  // The result is the number of bytes saved, 6 + 150000; the 0 byte near the start does not end
  // the input.
  with_stdin(dir / "input", [&] { EXPECT_EQ(one(Op::STDIN_SAVE, {P("target")}), 150006); });
  EXPECT_EQ(read_bytes(dir / "target"), input);
  EXPECT_EQ(str_of(one(Op::LS, {S(dir.path())})), "input\ntarget\n");  // no temporary file left
  struct stat st;
  stat((dir / "target").c_str(), &st);
  mode_t mask = umask(0);
  umask(mask);
  // mkstemp would leave a file at 0600, so this shows that the target has the usual mode instead:
  // 0644 with a mask of 022.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  with_stdin(dir / "input", [&] { EXPECT_EQ(one(Op::STDIN_SAVE, {P("no/target")}), -1); });
  EXPECT_EQ(one(Op::STDIN_SAVE, {8}), -1);
}

int64_t stdin_save(const std::string& input, int64_t target) {
  int64_t r = 0;
  with_stdin(input, [&] { r = one(Op::STDIN_SAVE, {target}); });
  return r;
}

// A replacement that cannot finish (a file-size limit stands in for a full disk) gives -1 and
// leaves the old file whole, with no temporary file beside it; one that can keeps its mode.
TEST_F(FileOps, ReplacingWritersKeepTheOldFileOnFailure) {
  std::string big(10000, 'n');
  write_bytes(dir / "input", big);
  int64_t buf = one(Op::BUF_FROMSTR, {S(big)});
  // Success differs by opcode: FILE_WRITE gives 1, while the other two give the number of bytes
  // written.
  struct Case {
    Op op;
    int64_t data;  // the content's operand (STDIN_SAVE reads the file input)
    int64_t done;
  } cases[] = {{Op::FILE_WRITE, S(big), 1}, {Op::BUF_FILE_WRITE, buf, 10000}, {Op::STDIN_SAVE, 0, 10000}};
  auto run = [&](const Case& c) {
    return c.op == Op::STDIN_SAVE ? stdin_save(dir / "input", P("target")) : one(c.op, {P("target"), c.data});
  };
  for (const Case& c : cases) {
    write_bytes(dir / "target", "old content");
    // 0640 is neither the 0600 of a private temporary file nor the 0644 of a new file under mask
    // 022, so a mode that was not carried over shows up.
    chmod((dir / "target").c_str(), 0640);
    {
      // 4096 is less than the 10000 bytes to write, so the write breaks off partway. The inner
      // block ends the limit before the same case runs again and must succeed.
      FileSizeLimit full(4096);
      EXPECT_EQ(run(c), -1) << opcode_info(c.op).en;
    }
    EXPECT_EQ(read_bytes(dir / "target"), "old content") << opcode_info(c.op).en;
    EXPECT_EQ(str_of(one(Op::LS, {S(dir.path())})), "input\ntarget\n") << opcode_info(c.op).en;
    EXPECT_EQ(run(c), c.done) << opcode_info(c.op).en;
    EXPECT_EQ(read_bytes(dir / "target"), big) << opcode_info(c.op).en;
    struct stat st;
    ASSERT_EQ(stat((dir / "target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << opcode_info(c.op).en;
  }
}

}  // namespace
