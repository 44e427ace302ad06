#include "platform/tempdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool zorvik_tempdir_create(const char* prefix, char* out, size_t cap) {
  if (cap > 0) out[0] = 0;
  int n = snprintf(out, cap, "/tmp/%sXXXXXX", prefix);
  if (n < 0 || static_cast<size_t>(n) >= cap) {
    if (cap > 0) out[0] = 0;
    return false;
  }
  // mkdtemp makes the directory with mode 0700 under a name nobody else can take first.
  if (!mkdtemp(out)) {
    out[0] = 0;
    return false;
  }
  return true;
}

void zorvik_tempdir_remove(const char* dir) {
  // Entries are removed relative to the opened directory, so a swapped path is never followed.
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return;
  }
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    unlinkat(fd, e->d_name, 0);
  }
  closedir(d);
  rmdir(dir);
}
