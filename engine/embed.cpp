// The embedding interface: a host process runs bytecode inside itself. Every way the VM
// would end the process (zorvik_safe_exit) jumps back here instead and becomes a result of
// -100 - status (-99 for status 0). The jump crosses only plain-data frames and the fast
// tiers' machine code; see docs/design.md, "Embedding and the exit path".
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/machine.h"
#include "core/program.h"
#include "core/reports.h"
#include "core/run_fds.h"
#include "core/strpool.h"
#include "engine/cli.h"
#include "engine/exec_loop.h"
#include "engine/jit_selftest.h"
#include "engine/loader.h"
#include "engine/peephole.h"
#include "include/zorvik.h"
#include "isa/arrays.h"
#include "isa/calls.h"
#include "isa/sockets.h"
#include "platform/tls_client.h"
// The host interface's own declarations: compiled together with the public header, any
// difference between the two is an error here.
#include "media/draw.h"
#include "media/font.h"
#include "media/framebuffer.h"
#include "media/image.h"
#include "media/text.h"

static_assert(ZORVIK_FB_PIXELS == FB_PIXEL_LIMIT);

namespace {

constexpr int RESULT_NOT_LOADED = -1;
constexpr int RESULT_NO_CAPTURE = -2;
constexpr int RESULT_EXIT_BASE = -100;
constexpr int FIRST_CLOSED_SLOT = 2;  // file slots 0 and 1 are standard input and output

uint8_t g_embed_inited = 0;
// Where zorvik_embed_reset gives the bump region and the heap back to, taken at its first call.
uint8_t g_embed_reset_inited = 0;
int32_t g_embed_base_mem_count = 0;
int32_t g_embed_base_heap_ptr = 0;

// What zorvikc's start-up does, once; the program's directory stays unknown. A failure
// leaves through the exit path and the next call tries again: each step is idempotent.
void embed_init() {
  if (g_embed_inited) return;
  zj_init();
  mem_init();  // VM memory and the string pool
  str_init();
  zorvik_rand_seed();
  signal(SIGPIPE, SIG_IGN);
  program_init();
  file_handles[0] = stdin;
  file_handles[1] = stdout;
  g_embed_inited = 1;
}

// The stages every runner shares after a load of n cubes.
int run_loaded(int n) {
  if (n < 1) return RESULT_NOT_LOADED;
  prog_len = peephole_optimize(program, n);
  precompile_program();
  execute();
  return 0;
}

// Runs load (a function of nothing that returns the cubes loaded) under the exit path. Its
// captures and this frame hold plain data only, so the jump back skips no destructor.
template <class Load>
int run_guarded(Load load) {
  const int jumped = setjmp(g_zorvik_embed_jmp);
  if (jumped != 0) {
    g_zorvik_embed_active = 0;
    return RESULT_EXIT_BASE - jumped;
  }
  g_zorvik_embed_active = 1;
  embed_init();
  const int result = run_loaded(load());
  g_zorvik_embed_active = 0;
  return result;
}

// Copies what the capture file fd holds into out, as zorvik_embed_run_capture describes.
void copy_capture(int fd, char* out, size_t capacity) {
  if (capacity == 0) return;
  size_t have = 0;
  while (have < capacity - 1) {
    const ssize_t got = pread(fd, out + have, capacity - 1 - have, static_cast<off_t>(have));
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  out[have] = 0;
}

void restore_bump_and_heap() {
  if (!g_embed_reset_inited) {
    g_embed_base_mem_count = mem_count;
    g_embed_base_heap_ptr = heap_ptr;
    g_embed_reset_inited = 1;
    return;
  }
  if (g_embed_base_mem_count >= BUMP_BASE && g_embed_base_mem_count <= mem_count)
    mem_count = g_embed_base_mem_count;
  if (g_embed_base_heap_ptr >= heap_ptr && g_embed_base_heap_ptr <= MEM_MAX &&
      g_embed_base_heap_ptr > mem_count)
    heap_ptr = g_embed_base_heap_ptr;
}

void close_file_slots() {
  for (int s = FIRST_CLOSED_SLOT; s < FILE_SLOTS; ++s) {
    FILE* f = file_handles[s];
    if (f && f != stdin && f != stdout && f != stderr) fclose(f);
    file_handles[s] = nullptr;
  }
}

}  // namespace

extern "C" {

int zorvik_embed_run(const char* path) {
  return run_guarded([path] { return load_toau(path); });
}

int zorvik_embed_run_mem(const uint8_t* data, size_t len) {
  return run_guarded([data, len] {
    // A null buffer would make the stream allocate one of its own.
    FILE* f = data && len > 0 ? fmemopen(const_cast<uint8_t*>(data), len, "rb") : nullptr;
    return f ? load_toau_stream(f, "<mem>") : 0;
  });
}

// The capture file is removed as soon as it is made: it is read through its descriptor, so
// nothing is left in /tmp whatever becomes of the host.
int zorvik_embed_run_capture(const char* path, char* out, size_t capacity) {
  if (!out) capacity = 0;
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  char name[] = "/tmp/zorvik_embed_out_XXXXXX";
  const int fd = saved < 0 ? -1 : mkstemp(name);
  if (fd < 0) {
    if (saved >= 0) close(saved);
    if (capacity != 0) out[0] = 0;
    return RESULT_NO_CAPTURE;
  }
  unlink(name);
  dup2(fd, STDOUT_FILENO);
  const int result = zorvik_embed_run(path);
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  copy_capture(fd, out, capacity);
  close(fd);
  return result;
}

void zorvik_embed_reset(void) {
  if (setjmp(g_zorvik_embed_jmp) != 0) return;  // set-up failed: the next run reports it
  g_zorvik_embed_active = 1;
  embed_init();
  g_zorvik_embed_active = 0;
  restore_bump_and_heap();
  str_count = 0;
  str_pool_ptr = 0;
  str_protect_count = 0;
  str_fail_streak = 0;
  sock_close_all();
  run_fds_close_all();
  tls_close_all();
  close_file_slots();
  sp = 0;
  rsp = 0;
  tsp = 0;
  frame_ptr = BUMP_BASE;
  // A run that ended inside a function left its call records, frames and nesting levels:
  // kept, they would fill up over repeated runs until calls stop being made.
  callstack_depth = 0;
  fsp = 0;
  nested_reset();
  array_guard_reset();
  report_kinds_reset();
  g_prog_argc = 0;
  g_prog_argv = nullptr;
}

int zorvik_embed_run_argv(const char* path, int argc, char** argv, char* out, size_t capacity) {
  zorvik_embed_reset();
  g_prog_argc = argc;
  g_prog_argv = argv;
  const int result = zorvik_embed_run_capture(path, out, capacity);
  // The vector is the host's: no later run may read it once this call has returned.
  g_prog_argc = 0;
  g_prog_argv = nullptr;
  return result;
}

}  // extern "C"
