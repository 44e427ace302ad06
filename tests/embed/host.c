/* A host process that runs programs through the installed zorvik.h and libzorvik.so and
 * checks every result. argv[1]: the directory holding the compiled programs. */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zorvik.h>

static const char* dir;
static int failures;

static const char* path_of(const char* name) {
  static char buf[4][4096];
  static int next;
  char* p = buf[next++ % 4];
  snprintf(p, sizeof buf[0], "%s/%s", dir, name);
  return p;
}

static void check(const char* what, int got, int want, const char* out, const char* want_out) {
  if (got != want) {
    fprintf(stderr, "FAIL %s: result %d, expected %d\n", what, got, want);
    ++failures;
  }
  if (want_out && strcmp(out, want_out) != 0) {
    fprintf(stderr, "FAIL %s: output \"%s\", expected \"%s\"\n", what, out, want_out);
    ++failures;
  }
}

/* The whole file, or NULL. */
static unsigned char* read_file(const char* path, size_t* len) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  unsigned char* b = malloc(1 << 20);
  *len = fread(b, 1, 1 << 20, f);
  fclose(f);
  return b;
}

/* Set-up fails when the address space cannot hold the VM's memory: the first call returns
 * as a failed allocation, the host lives on, and a later call with room sets up. */
static void first_setup_fails(void) {
  struct rlimit saved, low;
  getrlimit(RLIMIT_AS, &saved);
  long pages = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f || fscanf(f, "%ld", &pages) != 1) {
    fprintf(stderr, "FAIL cannot read /proc/self/statm\n");
    exit(1);
  }
  fclose(f);
  low = saved;
  low.rlim_cur = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + ((rlim_t)512 << 20);
  setrlimit(RLIMIT_AS, &low);
  check("first set-up without room", zorvik_embed_run(path_of("hello.toau")), -101, "", NULL);
  zorvik_embed_reset(); /* fails the same way, silently */
  const unsigned char text[] = "T";
  check("set-up without room, from memory", zorvik_embed_run_mem(text, 1), -101, "", NULL);
  setrlimit(RLIMIT_AS, &saved);
}

enum how { FROM_FILE, FROM_MEMORY, CAPTURED, WITH_ARGS };

struct run_case {
  const char* what;
  enum how how;
  const char* file;
  size_t capacity; /* of the capture buffer */
  int want;
  const char* want_out; /* NULL: not compared */
  int reset_first;
};

static const struct run_case cases[] = {
    {"a program file", FROM_FILE, "hello.toau", 0, 0, NULL, 0},
    {"a missing file", FROM_FILE, "no_such.toau", 0, -1, NULL, 0},
    {"an empty file", FROM_FILE, "empty.toau", 0, -1, NULL, 0},
    {"a .toaub with a short header", FROM_FILE, "short_header.toaub", 0, -1, NULL, 0},
    {"a .toaub with a short body", FROM_FILE, "short_body.toaub", 0, -1, NULL, 0},
    {"an exit with status 3", FROM_FILE, "exit_status.toau", 0, -103, NULL, 0},
    {"an exit with status 0", FROM_FILE, "exit_zero.toau", 0, -99, NULL, 0},
    {"an exit inside a function", FROM_FILE, "exit_in_call.toau", 0, -105, NULL, 0},
    {"an exhausted string pool", FROM_FILE, "string_pool.toau", 0, -143, NULL, 0},
    {"the hundredth bound fault", FROM_FILE, "bound_faults.toau", 0, -101, NULL, 0},
    {"the bound guard again after a reset", FROM_FILE, "bound_faults.toau", 0, -101, NULL, 1},
    {"a run after the pool ran out", CAPTURED, "hello.toau", 64, 0, "42\n", 1},
    {"text from memory", FROM_MEMORY, "hello.toau", 64, 0, NULL, 0},
    {"a short .toaub header from memory", FROM_MEMORY, "short_header.toaub", 0, -1, NULL, 0},
    {"captured output", CAPTURED, "hello.toau", 64, 0, "42\n", 0},
    {"output cut to the buffer", CAPTURED, "hello.toau", 2, 0, "4", 0},
    {"a buffer of one byte", CAPTURED, "hello.toau", 1, 0, "", 0},
    {"a buffer of no bytes is left alone", CAPTURED, "hello.toau", 0, 0, "untouched", 0},
    {"output before an exit is captured", CAPTURED, "exit_status.toau", 64, -103, "7\n", 0},
    {"a capture of a missing file", CAPTURED, "no_such.toau", 64, -1, "", 0},
    {"program arguments", WITH_ARGS, "args.toau", 64, 0, "2\nalpha\n두 번째\n", 0},
    {"arguments again, from a clean machine", WITH_ARGS, "args.toau", 64, 0, "2\nalpha\n두 번째\n", 0},
};

static void run_one(const struct run_case* c) {
  char out[64] = "untouched";
  char* args[] = {"alpha", "두 번째", NULL};
  int got = 0;
  if (c->reset_first) zorvik_embed_reset();
  switch (c->how) {
    case FROM_FILE:
      got = zorvik_embed_run(path_of(c->file));
      break;
    case FROM_MEMORY: {
      size_t len = 0;
      unsigned char* bytes = read_file(path_of(c->file), &len);
      got = zorvik_embed_run_mem(bytes, len);
      free(bytes);
      break;
    }
    case CAPTURED:
      got = zorvik_embed_run_capture(path_of(c->file), out, c->capacity);
      break;
    case WITH_ARGS:
      got = zorvik_embed_run_argv(path_of(c->file), 2, args, out, c->capacity);
      break;
  }
  check(c->what, got, c->want, out, c->want_out);
}

/* With no descriptor left for the capture, the run is not made: -2 and an empty buffer. */
static void capture_without_descriptors(void) {
  struct rlimit saved, none;
  getrlimit(RLIMIT_NOFILE, &saved);
  const int lowest_free = dup(STDERR_FILENO);
  close(lowest_free);
  none = saved;
  none.rlim_cur = (rlim_t)lowest_free;
  setrlimit(RLIMIT_NOFILE, &none);
  char out[8] = "full";
  const int got = zorvik_embed_run_capture(path_of("hello.toau"), out, sizeof out);
  setrlimit(RLIMIT_NOFILE, &saved);
  check("a capture without descriptors", got, -2, out, "");
}

/* The descriptors open in the host. */
static int open_descriptors(void) {
  DIR* d = opendir("/proc/self/fd");
  int n = 0;
  if (!d) return -1;
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

/* Runs that each leave a listening socket, a pipe, a socket of the table and a
 * pseudo-terminal open, every one followed by a reset, leave no descriptor behind. The
 * pseudo-terminal's child is a copy of the host: it ends where its run returns. */
static void resets_close_what_runs_opened(void) {
  const pid_t host = getpid();
  const int before = open_descriptors();
  setenv("ZORVIK_TCP_LOOPBACK", "1", 1);
  for (int i = 0; i < 1000; ++i) {
    const int got = zorvik_embed_run(path_of("leaves_open.toau"));
    if (getpid() != host) _exit(0);
    while (waitpid(-1, NULL, WNOHANG) > 0) {
    }
    if (got != 0) {
      check("a run that leaves descriptors open", got, 0, "", NULL);
      break;
    }
    zorvik_embed_reset();
  }
  while (wait(NULL) > 0) {
  }
  check("descriptors after 1000 runs and resets", open_descriptors(), before, "", NULL);
  /* A descriptor the program closed itself may be the host's by the reset: it stays open. */
  check("a run that closes what it opened", zorvik_embed_run(path_of("closes_listener.toau")), 0, "", NULL);
  const int mine = open("/dev/null", O_RDONLY);
  zorvik_embed_reset();
  check("the host's descriptor after the reset", fcntl(mine, F_GETFD) >= 0, 1, "", NULL);
  close(mine);
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  dir = argv[1];
  first_setup_fails();
  zorvik_embed_reset(); /* marks the bump region and the heap as the runs' base */
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) run_one(&cases[i]);
  capture_without_descriptors();
  resets_close_what_runs_opened();
  /* Repeated runs that end inside a function, each followed by a reset, leave calls working. */
  for (int i = 0; i < 17000; ++i) {
    int got = zorvik_embed_run(path_of("exit_in_call.toau"));
    if (got != -105) {
      check("repeated exits inside a function", got, -105, "", NULL);
      break;
    }
    zorvik_embed_reset();
  }
  char out[64];
  check("a call after many exits inside calls",
        zorvik_embed_run_capture(path_of("call_local.toau"), out, sizeof out), 0, out, "41\n");
  /* The host's own standard output is back after every capture. */
  printf("host done: %d failures\n", failures);
  return failures ? 1 : 0;
}
