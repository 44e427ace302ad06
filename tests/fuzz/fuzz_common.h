#pragma once
// Shared pieces of the fuzz targets: a private scratch directory, files written from the input,
// a clean machine, and exit() turned into a return to the harness.
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/machine.h"
#include "core/program.h"
#include "core/strpool.h"
#include "isa/calls.h"
#include "isa/dispatch.h"

namespace fuzz {

// Where exit() lands while a reader runs: the harness sets it with setjmp before each call.
inline jmp_buf g_exit_jmp;
inline bool g_exit_armed = false;

// A private directory (mkdtemp) made once per process; every file of a target lives in it.
inline const std::string& scratch() {
  static std::string dir = [] {
    const char* t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/zorvik_fuzz_XXXXXX";
    char* d = mkdtemp(tmpl.data());
    if (!d) abort();
    return std::string(d);
  }();
  return dir;
}

inline std::string put_file(const char* name, const uint8_t* data, size_t size) {
  std::string path = scratch() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  return path;
}

// Memory and program buffer once, then only the stacks and counters for each input: a fresh
// mem_init per input would cost far more than the reader itself.
inline void reset_machine() {
  static bool done = false;
  if (!done) {
    mem_init();
    program_init();
    done = true;
  }
  sp = rsp = callstack_depth = tsp = fsp = 0;
  stack_overflow_count = stack_underflow_count = 0;
  pc = 0;
  running = 0;
  prog_len = 0;
  nested_reset();
  if (str_count > str_protect_count) {  // the strings of the last input, as STR_REWIND drops them
    int32_t k = str_protect_count;
    str_count = k;
    str_pool_ptr = k == 0 ? 0 : str_offsets[k - 1] + str_lengths[k - 1] + 1;
  }
}

inline int64_t push_str(const void* p, size_t n) {
  int64_t h = str_new(static_cast<const char*>(p), static_cast<int64_t>(n));
  push_int(h);
  return h;
}

}  // namespace fuzz

// exit() from a reader or an opcode: back to the harness when it is armed, else a real exit.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (fuzz::g_exit_armed) {
    fuzz::g_exit_armed = false;
    longjmp(fuzz::g_exit_jmp, 1);
  }
  __real_exit(status);
}

// Runs the statement with exit() armed.
#define FUZZ_GUARDED(stmt)               \
  do {                                   \
    if (setjmp(fuzz::g_exit_jmp) == 0) { \
      fuzz::g_exit_armed = true;         \
      stmt;                              \
    }                                    \
    fuzz::g_exit_armed = false;          \
  } while (0)
