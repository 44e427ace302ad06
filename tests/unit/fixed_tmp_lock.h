#pragma once
// The system writes a few files under fixed names in /tmp (the audio monitor's samples, the
// framebuffer's dumps, BUILD_NUROK's output). A test that goes through one holds this lock for
// its duration, so that two test processes running at once never share such a file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

class FixedTmpLock {
 public:
  FixedTmpLock() {
    // The lock file's own name is fixed too: opened without following a link, one per user.
    const std::string path = "/tmp/zorvik_tests_fixed_names_" + std::to_string(getuid()) + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FixedTmpLock() {
    if (fd_ >= 0) close(fd_);
  }
  FixedTmpLock(const FixedTmpLock&) = delete;
  FixedTmpLock& operator=(const FixedTmpLock&) = delete;

 private:
  int fd_ = -1;
};
