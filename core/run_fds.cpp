/*
 * Maps each noted descriptor number to its device and inode, which are read again and compared
 * before the bulk close.
 */
#include "core/run_fds.h"

#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>

namespace {

struct FileId {
  dev_t dev;
  ino_t ino;
};

std::unordered_map<int, FileId> noted;

bool file_of(int fd, FileId* id) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *id = FileId{st.st_dev, st.st_ino};
  return true;
}

}  // namespace

void run_fd_opened(int fd) {
  FileId id;
  // Noting a number again replaces its old identity; a descriptor that fstat rejects changes
  // nothing.
  if (fd >= 0 && file_of(fd, &id)) noted[fd] = id;
}

void run_fd_closed(int fd) { noted.erase(fd); }

void run_fds_close_all() {
  for (const auto& [fd, id] : noted) {
    FileId now;
    if (file_of(fd, &now) && now.dev == id.dev && now.ino == id.ino) close(fd);
  }
  noted.clear();
}

int run_fds_open_count() { return static_cast<int>(noted.size()); }
