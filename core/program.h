#pragma once
#include <cstdint>

#include "core/cube.h"

// The program buffer and what the loop, the loaders and the opcodes that look at the
// running program share. Reserved once at full size, so it never moves.
constexpr int32_t PROG_CELL_LIMIT = 144000000;
constexpr int EXEC_DIR_SIZE = 1024;

extern "C" {
extern Cube* program;
extern int32_t prog_len;
// Directory of the running zorvikc, empty when unknown.
extern char g_exec_dir[EXEC_DIR_SIZE];
// Arguments the running program sees.
extern int g_prog_argc;
extern char** g_prog_argv;
}

// Reserves the program buffer (idempotent).
void program_init();
