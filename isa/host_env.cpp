// Time, environment, shell command and clipboard opcodes: the program's links to its host.
// Commands go to the shell as the program wrote them: running them is the point.
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/machine.h"
#include "core/program.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/host_text.h"
#include "platform/clipboard.h"

namespace {

constexpr int64_t SLEEP_MS_MAX = 59999;
constexpr int64_t SLEEP_S_MAX = 3599;
constexpr size_t SYSTEM_KEEP = 8191;      // bytes of output SYSTEM keeps
constexpr size_t SYSTEM_CAP_KEEP = 4095;  // SYSTEM_CAP and PASTE
constexpr size_t CLIP_PASTE_KEEP = 32767;
constexpr int64_t KIB_PER_MIB = 1024;

void op_time_now() { push_int(static_cast<int64_t>(time(nullptr))); }

// The monotonic clock: setting the wall clock back never makes it run backwards.
void op_time_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  push_int(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

// A signal that interrupts the sleep does not shorten it.
void sleep_for(struct timespec ts) {
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void op_sleep_ms() {
  int64_t ms = pop_int();
  if (ms >= 1 && ms <= SLEEP_MS_MAX)
    sleep_for({static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000});
}

void op_sleep_s() {
  int64_t s = pop_int();
  if (s >= 1 && s <= SLEEP_S_MAX) sleep_for({static_cast<time_t>(s), 0});
}

void op_env_get() {
  char* name = host_cstr(pop_int());
  const char* value = name ? getenv(name) : nullptr;
  free(name);
  push_int(value ? str_new_cstr(value) : -1);
}

void op_env_set() {
  char* value = host_cstr(pop_int());
  char* name = host_cstr(pop_int());
  bool ok = name && value && setenv(name, value, 1) == 0;
  free(name);
  free(value);
  push_int(ok ? 1 : -1);
}

void op_prog_argv() {
  int64_t i = pop_int();
  bool have = g_prog_argv && i >= 0 && i < g_prog_argc;
  push_int(str_new_cstr(have ? g_prog_argv[i] : ""));
}

void op_prog_argc() { push_int(g_prog_argc); }

// Starts the command text of v with its standard output on a pipe; nullptr when v is no
// string or the shell cannot start.
FILE* start_command(int64_t v, bool* is_string) {
  char* cmd = host_cstr(v);
  *is_string = cmd != nullptr;
  FILE* p = cmd ? popen(cmd, "r") : nullptr;
  free(cmd);
  return p;
}

// SYSTEM drops the trailing LF bytes and pushes "" when the shell cannot start; SYSTEM_CAP
// keeps the output as it came and pushes -1.
void run_captured(size_t keep, bool strip, bool empty_on_fail) {
  bool is_string;
  FILE* p = start_command(pop_int(), &is_string);
  if (!p) return is_string && empty_on_fail ? push_int(str_new("", 0)) : push_int(-1);
  static char out[SYSTEM_KEEP];
  size_t n = fread(out, 1, keep, p);
  pclose(p);
  while (strip && n > 0 && out[n - 1] == '\n') --n;
  push_int(str_new(out, static_cast<int64_t>(n)));
}

void op_system() { run_captured(SYSTEM_KEEP, true, true); }
void op_system_cap() { run_captured(SYSTEM_CAP_KEEP, false, false); }

// The root file system's space available to the program, in MiB, as df reports it.
void op_disk_free() {
  pop();
  struct statvfs vs;
  if (statvfs("/", &vs) != 0) return push_int(0);
  uint64_t kib = static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize / 1024;
  push_int(static_cast<int64_t>(kib / KIB_PER_MIB));
}

void op_paste() {
  static char text[SYSTEM_CAP_KEEP];
  long n = zorvik_clip_paste(text, sizeof text);
  push_int(n < 0 ? -1 : str_new(text, n));
}

// Empty text starts nothing; no clipboard tool, or one that failed, is reported as 0.
void op_clip_copy() {
  char* text = host_cstr(pop_int());
  size_t n = text ? strlen(text) : 0;
  bool ok = n > 0 && zorvik_clip_copy(text, n) == 0;
  free(text);
  push_int(ok ? 1 : 0);
}

void op_clip_paste() {
  static char text[CLIP_PASTE_KEEP];
  long n = zorvik_clip_paste(text, sizeof text);
  push_int(str_new(text, n < 0 ? 0 : static_cast<int64_t>(strnlen(text, static_cast<size_t>(n)))));
}

const OpReg ops[] = {
    {Op::TIME_NOW, op_time_now},     {Op::TIME_MS, op_time_ms},       {Op::SLEEP_MS, op_sleep_ms},
    {Op::SLEEP_S, op_sleep_s},       {Op::ENV_GET, op_env_get},       {Op::ENV_SET, op_env_set},
    {Op::PROG_ARGV, op_prog_argv},   {Op::PROG_ARGC, op_prog_argc},   {Op::SYSTEM, op_system},
    {Op::SYSTEM_CAP, op_system_cap}, {Op::DISK_FREE, op_disk_free},   {Op::PASTE, op_paste},
    {Op::CLIP_COPY, op_clip_copy},   {Op::CLIP_PASTE, op_clip_paste},
};

}  // namespace

const OpFamily family_host_env = make_family("host_env", ops);
