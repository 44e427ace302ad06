#include "core/program.h"

#include <sys/mman.h>

#include <cstdio>

#include "core/machine.h"

extern "C" {
Cube* program = nullptr;
int32_t prog_len = 0;
char g_exec_dir[EXEC_DIR_SIZE];
int g_prog_argc = 0;
char** g_prog_argv = nullptr;
}

void program_init() {
  if (program) return;
  size_t bytes = static_cast<size_t>(PROG_CELL_LIMIT) * sizeof(Cube);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    fprintf(stderr, "[3진VM/Orbamach] 메모리 할당 실패 (memory allocation failed)\n");
    zorvik_safe_exit(1);
  }
  program = static_cast<Cube*>(p);
}
