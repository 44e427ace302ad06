/*
 * Walks PATH in place, building each candidate in out, which may hold a rejected path after false.
 */
#include "engine/path_search.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool path_search(const char* name, char* out, size_t cap) {
  const char* path = getenv("PATH");
  while (path && *path) {
    const char* end = strchr(path, ':');
    size_t len = end ? static_cast<size_t>(end - path) : strlen(path);
    if (len > 0) {
      int n = snprintf(out, cap, "%.*s/%s", static_cast<int>(len), path, name);
      // snprintf returns the uncut length, so n >= cap means a truncated path.
      if (n >= 1 && static_cast<size_t>(n) < cap && access(out, X_OK) == 0) return true;
    }
    path = end ? end + 1 : nullptr;
  }
  return false;
}
