/*
 * Checks how fixed_tmp_open opens a file at a set path and how viewer_show writes a PNG and passes
 * it to an opener program. Each test works in its own directory from mkdtemp, reaches files
 * through at(), and TearDown deletes the whole tree. The display tests steer viewer_show through
 * environment variables, which belong to the whole test process, so their values matter to
 * whatever runs next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/viewer.h"

namespace {

// A file that cannot be opened reads as an empty string, so tests for a missing file use access()
// instead.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class Viewer : public testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so the template must be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/fbviewer.XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
  std::string at(const char* name) const { return dir + "/" + name; }
};

TEST_F(Viewer, FixedFileIsCreatedPrivate) {
  FILE* f = fixed_tmp_open(at("new").c_str());
  ASSERT_NE(f, nullptr);
  fputs("abc", f);
  fclose(f);
  struct stat st;
  ASSERT_EQ(stat(at("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(slurp(at("new")), "abc");
}

TEST_F(Viewer, OwnRegularFileIsTruncatedAndMadePrivate) {
  { std::ofstream(at("old")) << "a much longer old content"; }
  // Starting at 0644 makes the 0600 check below prove that an existing file's mode is tightened,
  // not just set at creation.
  chmod(at("old").c_str(), 0644);
  FILE* f = fixed_tmp_open(at("old").c_str());
  ASSERT_NE(f, nullptr);
  fputs("new", f);
  fclose(f);
  EXPECT_EQ(slurp(at("old")), "new");
  struct stat st;
  ASSERT_EQ(stat(at("old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Viewer, RefusesWhatIsNotAPlainFileOfOurs) {
  { std::ofstream(at("target")) << "keep"; }
  ASSERT_EQ(symlink(at("target").c_str(), at("link").c_str()), 0);
  ASSERT_EQ(symlink(at("nowhere").c_str(), at("dangling").c_str()), 0);
  // A blocking open for writing would hang on a FIFO without a reader, so the refusal also has to
  // come without waiting.
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(at("dir").c_str(), 0700), 0);
  { std::ofstream(at("own")) << "keep"; }
  // Both names are regular files of this user; only the link count of 2 sets them apart, and
  // truncating one would empty the other.
  ASSERT_EQ(link(at("own").c_str(), at("hardlink").c_str()), 0);
  for (const char* name : {"link", "dangling", "fifo", "dir", "hardlink"})
    EXPECT_EQ(fixed_tmp_open(at(name).c_str()), nullptr) << name;
  EXPECT_EQ(slurp(at("target")), "keep");
  EXPECT_EQ(slurp(at("own")), "keep");
  EXPECT_NE(access(at("nowhere").c_str(), F_OK), 0);  // the dangling link made nothing
}

// A small PNG reader for the header: signature, then the IHDR chunk's width and height.
void png_size(const std::string& png, uint32_t& w, uint32_t& h) {
  // 24 bytes cover the signature (8), chunk length (4), type (4), width (4) and height (4). A
  // failed ASSERT leaves only this helper, so the caller goes on with its own w and h.
  ASSERT_GE(png.size(), 24u);
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  ASSERT_EQ(png.substr(12, 4), "IHDR");
  // The uint8_t casts stop a byte such as 0x89 from being sign-extended over the higher bits.
  // Bytes 0, 0, 0, 5 give 5.
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
  };
  w = be32(16), h = be32(20);
}

TEST_F(Viewer, WritesThePngWithoutADisplay) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::vector<uint8_t> rgb(3 * 5 * 2, 0x7F);
  EXPECT_TRUE(viewer_show(rgb.data(), 5, 2, at("live.png").c_str()));
  uint32_t w = 0, h = 0;
  png_size(slurp(at("live.png")), w, h);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(h, 2u);
  EXPECT_FALSE(viewer_show(nullptr, 5, 2, at("none.png").c_str()));
  EXPECT_FALSE(viewer_show(rgb.data(), 0, 2, at("none.png").c_str()));
  // 65536 * 65536 is 2^32 pixels, which wraps to 0 in 32 bits, while rgb holds only 30 bytes.
  EXPECT_FALSE(viewer_show(rgb.data(), 65536, 65536, at("none.png").c_str()));  // too big to convert
  EXPECT_NE(access(at("none.png").c_str(), F_OK), 0);
}

// With a display, the PNG goes to xdg-open; a stand-in on PATH records what it was given.
TEST_F(Viewer, HandsThePngToTheOpenerWhenADisplayIsPresent) {
  std::string fake = at("xdg-open"), record = at("opened");
  {
    std::ofstream f(fake);
    // The script writes one argument per line to a .tmp file and then renames it, so the polling
    // loop cannot see a half-written record.
    f << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record << ".tmp' && mv '" << record << ".tmp' '" << record
      << "'\n";
  }
  chmod(fake.c_str(), 0700);
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir + ":" + old_path).c_str(), 1);
  setenv("DISPLAY", ":99", 1);
  std::vector<uint8_t> rgb(3 * 4, 0);
  // The space and single quotes would split or break the name if it reached a shell unquoted; the
  // record must hold it as one argument.
  std::string png = at("shown 'quoted'.png");
  EXPECT_TRUE(viewer_show(rgb.data(), 2, 2, png.c_str()));
  // The opener may still be running when viewer_show returns, so wait up to 500 * 10 ms, or about
  // 5 seconds.
  for (int i = 0; i < 500 && access(record.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(slurp(record), png + "\n");
  unsetenv("DISPLAY");
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
