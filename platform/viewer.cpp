#include "platform/viewer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

extern char** environ;

namespace {

void write_to_file(void* context, void* data, int size) {
  fwrite(data, 1, static_cast<size_t>(size), static_cast<FILE*>(context));
}

bool display_present() {
  const char* x = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The shell puts the opener in the background and returns at once, as the desktop's own
// opener does; the path travels as an argument, never inside the command text.
void open_on_desktop(const char* path) {
  char sh[] = "/bin/sh", flag[] = "-c", name[] = "sh";
  char cmd[] = "xdg-open \"$1\" >/dev/null 2>&1 </dev/null &";
  char* argv[] = {sh, flag, cmd, name, const_cast<char*>(path), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0) return;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

FILE* fixed_tmp_open(const char* path) {
  // Non-blocking so that a FIFO planted at the path fails instead of waiting for a reader.
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  // A second name means someone linked one of our files here: writing would truncate it.
  bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
  if (!ours || fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

bool viewer_show(const uint8_t* rgb, int32_t w, int32_t h, const char* png_path) {
  if (!rgb || w < 1 || h < 1 || static_cast<int64_t>(w) * h > VIEWER_MAX_PIXELS) return false;
  FILE* f = fixed_tmp_open(png_path);
  if (!f) return false;
  bool ok = stbi_write_png_to_func(write_to_file, f, w, h, 3, rgb, w * 3) != 0;
  ok = fclose(f) == 0 && ok;
  if (ok && display_present()) open_on_desktop(png_path);
  return ok;
}
