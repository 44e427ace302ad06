/*
 * Defines the shared program state; program_init reserves the buffer only while the pointer is
 * null.
 */
#include "core/program.h"

#include "core/machine.h"

extern "C" {
Cube* program = nullptr;
int32_t prog_len = 0;
char g_exec_dir[EXEC_DIR_SIZE];
int g_prog_argc = 0;
char** g_prog_argv = nullptr;
}

void program_init() {
  if (!program) program = reserve_cells(PROG_CELL_LIMIT);
}
