#include "platform/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

mode_t current_umask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// "<path>.tmp<pid>XXXXXX" for mkstemp; when that name would pass the file system's limit on one
// name, ".tmp<pid>XXXXXX" in the same directory, since a rename must stay on the one device.
bool temp_name(const char* path, char* out, size_t cap) {
  char suffix[32];
  snprintf(suffix, sizeof suffix, ".tmp%dXXXXXX", static_cast<int>(getpid()));
  const char* slash = strrchr(path, '/');
  size_t dir_len = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  size_t base_len = strlen(path) - dir_len;
  int n = base_len + strlen(suffix) <= NAME_MAX
              ? snprintf(out, cap, "%s%s", path, suffix)
              : snprintf(out, cap, "%.*s%s", static_cast<int>(dir_len), path, suffix);
  return n >= 0 && static_cast<size_t>(n) < cap;
}

// The temporary file beside the target, with the owner (where we may give it) and the
// permissions of the file it replaces, or those of a file the program created itself.
bool open_beside(ReplaceFile& r, const struct stat* old) {
  if (!temp_name(r.target, r.tmp, sizeof r.tmp)) {
    r.tmp[0] = 0;
    errno = ENAMETOOLONG;
    return false;
  }
  int fd = mkstemp(r.tmp);
  if (fd < 0) {
    r.tmp[0] = 0;
    return false;
  }
  if (old && fchown(fd, old->st_uid, old->st_gid) != 0) {
    // only root, or a member of the file's group, may give it away; the mode is kept anyway
  }
  mode_t mode = old ? old->st_mode & 07777 : 0666 & ~current_umask();
  r.f = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
  if (r.f) return true;
  int e = errno;
  close(fd);
  unlink(r.tmp);
  r.tmp[0] = 0;
  errno = e;
  return false;
}

}  // namespace

bool zorvik_replace_open(ReplaceFile& r, const char* path) {
  r.f = nullptr;
  r.err = 0;
  r.tmp[0] = 0;
  if (static_cast<size_t>(snprintf(r.target, sizeof r.target, "%s", path)) >= sizeof r.target) {
    errno = ENAMETOOLONG;
    return false;
  }
  struct stat st;
  bool exists = lstat(path, &st) == 0;
  bool replace = exists ? S_ISREG(st.st_mode) && st.st_nlink == 1 : errno == ENOENT;
  if (replace) {
    if (open_beside(r, exists ? &st : nullptr)) return true;
    // A file we may write in a directory we may not: written in place as before, checked.
    if (!exists || (errno != EACCES && errno != EPERM)) return false;
  }
  r.f = fopen(path, "wb");
  return r.f != nullptr;
}

bool zorvik_replace_write(ReplaceFile& r, const void* p, size_t n) {
  if (r.err != 0) return false;
  errno = 0;
  if (n > 0 && fwrite(p, 1, n, r.f) != n) r.err = errno != 0 ? errno : EIO;
  return r.err == 0;
}

bool zorvik_replace_commit(ReplaceFile& r) {
  if (r.f && fclose(r.f) != 0 && r.err == 0) r.err = errno != 0 ? errno : EIO;
  r.f = nullptr;
  if (r.tmp[0]) {
    if (r.err == 0 && rename(r.tmp, r.target) != 0) r.err = errno;
    if (r.err != 0) unlink(r.tmp);
    r.tmp[0] = 0;
  }
  errno = r.err;
  return r.err == 0;
}
