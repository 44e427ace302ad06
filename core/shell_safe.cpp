/*
 * Checks bytes up to the terminating zero, stopping at the first refusal.
 */
#include "core/shell_safe.h"

#include <cstring>

int shell_safe(const char* s) {
  // Unsigned, since a signed char never reaches 128.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    unsigned char c = *p;
    bool ok = c >= 128 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              strchr(" ()+,-./:=@_~", c) != nullptr;
    if (!ok) return 0;
  }
  return 1;
}
