#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/replace_file.h"
#include "tests/unit/file_size_limit.h"

namespace {

class ReplaceFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorvik_replace_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    for (const std::string& name : names()) unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
  }
  std::string at(const std::string& name) const { return dir + "/" + name; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr)
      if (std::string n = e->d_name; n != "." && n != "..") out.insert(n);
    if (d) closedir(d);
    return out;
  }
  static void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Writes bytes as path's new content; the errno of a failure, 0 for success.
  static int replace(const std::string& path, const std::string& bytes) {
    static ReplaceFile r;
    if (!zorvik_replace_open(r, path.c_str())) return errno;
    zorvik_replace_write(r, bytes.data(), bytes.size());
    return zorvik_replace_commit(r) ? 0 : r.err;
  }

  std::string dir;
};

TEST_F(ReplaceFileTest, NewAndReplacedFilesKeepTheirPermissions) {
  EXPECT_EQ(replace(at("new"), "fresh"), 0);
  EXPECT_EQ(get(at("new")), "fresh");
  mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(at("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);  // as a file the program created itself

  put(at("old"), "old content");
  chmod(at("old").c_str(), 0640);
  EXPECT_EQ(replace(at("old"), "new"), 0);
  EXPECT_EQ(get(at("old")), "new");
  ASSERT_EQ(stat(at("old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names(), (std::set<std::string>{"new", "old"}));  // no temporary file left
}

// A failed write anywhere keeps the old content whole and leaves no temporary file.
TEST_F(ReplaceFileTest, AFailedWriteKeepsTheOldFile) {
  put(at("target"), "old content");
  {
    FileSizeLimit limit(4096);
    EXPECT_EQ(replace(at("target"), std::string(10000, 'n')), EFBIG);
    EXPECT_EQ(replace(at("fresh"), std::string(10000, 'n')), EFBIG);
  }
  EXPECT_EQ(get(at("target")), "old content");
  EXPECT_EQ(names(), std::set<std::string>{"target"});
  EXPECT_EQ(replace("/dev/full", "x"), ENOSPC);
  EXPECT_EQ(replace(at("no/such/file"), "x"), ENOENT);
}

// What a rename would change the meaning of is written in place: the link stays a link, both
// names of a hard-linked file see the new content, a device is written, not replaced.
TEST_F(ReplaceFileTest, LinksAndDevicesAreWrittenInPlace) {
  put(at("real"), "old");
  ASSERT_EQ(symlink("real", at("link").c_str()), 0);
  EXPECT_EQ(replace(at("link"), "via link"), 0);
  struct stat st;
  ASSERT_EQ(lstat(at("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(get(at("real")), "via link");

  ASSERT_EQ(link(at("real").c_str(), at("second").c_str()), 0);
  EXPECT_EQ(replace(at("second"), "both"), 0);
  EXPECT_EQ(get(at("real")), "both");

  EXPECT_EQ(replace("/dev/null", "gone"), 0);
  EXPECT_EQ(names(), (std::set<std::string>{"link", "real", "second"}));
}

// A name as long as a name may be leaves no room for a suffix: the temporary file then takes
// a short name in the same directory.
TEST_F(ReplaceFileTest, LongestNameIsReplacedToo) {
  std::string name(NAME_MAX, 'n');
  put(at(name), "old");
  EXPECT_EQ(replace(at(name), "new"), 0);
  EXPECT_EQ(get(at(name)), "new");
  EXPECT_EQ(names(), std::set<std::string>{name});
}

}  // namespace
