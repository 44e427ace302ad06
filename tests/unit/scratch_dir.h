#pragma once
// A private directory for a test's files: the tests' files never go under a shared name.
#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

// A fresh directory under /tmp, mode 0700, removed with all it holds.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/zorvik_host_XXXXXX";
    char* d = mkdtemp(tmpl);
    if (d) dir_ = d;
  }
  ~ScratchDir() {
    if (!dir_.empty())
      nftw(
          dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
          FTW_DEPTH | FTW_PHYS);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return dir_; }
  std::string operator/(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// One such directory for the whole test process, removed at its end.
inline const ScratchDir& process_scratch() {
  static const ScratchDir dir;
  return dir;
}
