/*
 * Flushes stderr and ends the process with status 1, and turns a failed zero-filled allocation
 * into that same stop.
 */
#include "compiler/diag.h"

#include <cstdio>
#include <cstdlib>

namespace nurokc {

int32_t error_count = 0;

void fatal_stop() {
  fflush(stderr);
  exit(1);
}

void out_of_memory() {
  fprintf(stderr, "[nurokc] 메모리 부족\n");
  fatal_stop();
}

void* table_alloc(size_t count, size_t size) {
  void* p = calloc(count, size);
  if (!p) out_of_memory();
  return p;
}

}  // namespace nurokc
