// File and directory opcodes: whole-file reads and writes, directory listing and changes,
// copies, a snapshot of standard input, and raw descriptors (lock, sync, truncate, seek).
// Paths are string handles; a path holding a 0 byte or too long for its buffer fails like a
// missing file, because the C library would silently name another one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/buffers.h"
#include "core/machine.h"
#include "core/strpool.h"
#include "isa/arrays.h"
#include "isa/family.h"
#include "isa/host_text.h"
#include "platform/replace_file.h"

namespace {

constexpr int64_t FREADALL_CAP = 67108864;  // 64 MiB: a whole-file read stops there
constexpr int64_t FREADALL_CAP_MB = FREADALL_CAP >> 20;
constexpr int64_t READ_CHUNK = 65536;     // first buffer of a read of unknown size
constexpr int64_t FBIN_MAX = 65536;       // bytes of a file FBIN copies into cells
constexpr int64_t FILE_READ_MAX = 65535;  // bytes FILE_READ keeps
constexpr size_t MKDIR_PATH_CAP = 256;    // 255 bytes of path
constexpr size_t SHORT_PATH_CAP = 1024;   // 1023 bytes: BUF_FILE_READ and STDIN_SAVE
constexpr size_t CWD_CAP = 1024;
constexpr size_t COPY_BLOCK = 4096;
constexpr size_t STDIN_BLOCK = 65536;
constexpr int64_t LINES_MAX = 4095;  // lines of a line block; cell base + 4095 stays unwritten
constexpr mode_t MKDIR_MODE = 0755;

struct Bytes {
  char* p;  // malloc'd, one spare byte past len
  int64_t len;
};

// The size of a regular file; -1 for anything else (a pipe, a FIFO, a terminal), whose size
// must never size a buffer.
int64_t regular_size(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

// Reads f up to its end or cap bytes: a known size is read at once, an unknown one into a
// buffer that doubles, keeping what was read when it cannot grow. False when no buffer at all.
bool read_stream(FILE* f, int64_t known, int64_t cap, Bytes* out) {
  int64_t room = std::min(known >= 0 ? known : READ_CHUNK, cap);
  char* buf = static_cast<char*>(malloc(room + 1));
  if (!buf) return false;
  int64_t len = 0;
  for (;;) {
    if (len == room) {
      if (known >= 0 || room >= cap) break;
      int64_t grown = std::min(room * 2, cap);
      char* p = static_cast<char*>(realloc(buf, grown + 1));
      if (!p) break;
      buf = p;
      room = grown;
    }
    size_t got = fread(buf + len, 1, room - len, f);
    len += static_cast<int64_t>(got);
    if (got == 0 || len < room) break;
  }
  buf[len] = 0;
  *out = Bytes{buf, len};
  return true;
}

void push_bytes(Bytes b) {
  int64_t h = str_new(b.p, b.len);
  free(b.p);
  push_int(h);
}

// Reads the open stream, closes it, then pushes the bytes as a string (or -1).
void push_read_and_close(FILE* f, int64_t known, int64_t cap) {
  Bytes b;
  bool ok = read_stream(f, known, cap, &b);
  fclose(f);
  if (!ok) return push_int(-1);
  push_bytes(b);
}

FILE* open_path(int64_t v, const char* mode, char* path, size_t cap) {
  return host_path(v, path, cap) ? fopen(path, mode) : nullptr;
}

void push_status(bool ok) { push_int(ok ? 1 : -1); }

void freadall_path(int64_t v) {
  char path[PATH_MAX];
  FILE* f = open_path(v, "rb", path, sizeof path);
  if (!f) return push_int(-1);
  int64_t size = regular_size(f);
  if (size > FREADALL_CAP)
    fprintf(stderr, "[FREADALL] 파일이 안전상한(%ldMB) 초과(%ldB) — 앞부분만 읽음: %s\n",
            static_cast<long>(FREADALL_CAP_MB), static_cast<long>(size), path);
  push_read_and_close(f, size, FREADALL_CAP);
}

// A file slot is read to its end and stays open.
void op_freadall() {
  int64_t v = pop_int();
  if (str_is_handle(v)) return freadall_path(v);
  FILE* slot = v >= 0 && v < FILE_SLOTS ? file_handles[v] : nullptr;
  Bytes b;
  if (!slot || !read_stream(slot, -1, FREADALL_CAP, &b)) return push_int(-1);
  push_bytes(b);
}

// Byte i of the file goes into cell h-1-i below its count in cell h; a heap without room
// for the block refuses it and nothing changes.
void op_fbin() {
  int64_t v = pop_int();
  char path[PATH_MAX];
  FILE* f = v >= STR_HANDLE_BASE ? open_path(v, "rb", path, sizeof path) : nullptr;
  if (!f) return push_int(-1);
  int64_t size = regular_size(f);
  int64_t n = std::min(size, FBIN_MAX);
  int64_t h = size < 0 ? heap_ptr : heap_reserve(n + 1);
  if (h >= 0) cell_write(h, int_to_cube(size < 0 ? -1 : n));
  static uint8_t bytes[FBIN_MAX];
  size_t got = h >= 0 && n > 0 ? fread(bytes, 1, static_cast<size_t>(n), f) : 0;
  fclose(f);
  for (size_t i = 0; i < got; ++i) cell_write(h - 1 - static_cast<int64_t>(i), int_to_cube(bytes[i]));
  push_int(h);
}

void op_fenc() {
  pop();
  push_int(0);
}

void op_mkdir() {
  char path[MKDIR_PATH_CAP];
  push_status(host_path(pop_int(), path, sizeof path) && mkdir(path, MKDIR_MODE) == 0);
}

// An unresolvable path comes back as the very cube that was given.
void op_path() {
  Cube c = pop();
  int64_t v = cube_to_int(c);
  if (!str_is_handle(v)) return push_int(-1);
  char path[PATH_MAX], real[PATH_MAX];
  if (!host_path(v, path, sizeof path) || !realpath(path, real)) return push(c);
  push_int(str_new_cstr(real));
}

void op_rename() {
  int64_t dst = pop_int();
  int64_t src = pop_int();
  char from[PATH_MAX], to[PATH_MAX];
  push_status(host_path(src, from, sizeof from) && host_path(dst, to, sizeof to) && rename(from, to) == 0);
}

int compare_names(const void* a, const void* b) {
  return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// The names not beginning with '.', in byte order, each followed by "\n", as one malloc'd
// text; nullptr when it cannot be allocated.
char* join_sorted(char** names, size_t count, size_t* len) {
  qsort(names, count, sizeof *names, compare_names);
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += strlen(names[i]) + 1;
  char* out = static_cast<char*>(malloc(total + 1));
  *len = 0;
  for (size_t i = 0; out && i < count; ++i) {
    size_t n = strlen(names[i]);
    memcpy(out + *len, names[i], n);
    out[*len + n] = '\n';
    *len += n + 1;
  }
  return out;
}

// Reading stops where the name list cannot grow; the names so far are listed.
size_t read_names(DIR* d, char*** names) {
  size_t count = 0, cap = 32;
  *names = static_cast<char**>(malloc(cap * sizeof **names));
  while (*names) {
    struct dirent* e = readdir(d);
    if (!e) break;
    if (e->d_name[0] == '.') continue;
    if (count == cap) {
      char** grown = static_cast<char**>(realloc(*names, cap * 2 * sizeof **names));
      if (!grown) break;
      *names = grown;
      cap *= 2;
    }
    if (!((*names)[count] = strdup(e->d_name))) break;
    ++count;
  }
  return count;
}

void op_ls() {
  char path[PATH_MAX];
  DIR* d = host_path(pop_int(), path, sizeof path) ? opendir(path) : nullptr;
  if (!d) return push_int(-1);
  char** names;
  size_t count = read_names(d, &names);
  closedir(d);
  size_t len = 0;
  char* text = names ? join_sorted(names, count, &len) : nullptr;
  for (size_t i = 0; i < count; ++i) free(names[i]);
  free(names);
  push_int(str_new(text ? text : "", static_cast<int64_t>(len)));
  free(text);
}

void op_create() {
  char path[PATH_MAX];
  FILE* f = open_path(pop_int(), "w", path, sizeof path);
  push_status(f && fclose(f) == 0);
}

void op_rm() {
  char path[PATH_MAX];
  push_status(host_path(pop_int(), path, sizeof path) && remove(path) == 0);
}

bool same_file(FILE* in, const char* dst) {
  struct stat a, b;
  return fstat(fileno(in), &a) == 0 && stat(dst, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The destination is opened only once the source is: a missing source leaves it untouched, and
// so does a copy onto the source itself, which truncating would destroy.
bool copy_file(const char* src, const char* dst) {
  FILE* in = fopen(src, "rb");
  if (!in) return false;
  FILE* out = same_file(in, dst) ? nullptr : fopen(dst, "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  char block[COPY_BLOCK];
  bool ok = true;
  size_t n;
  while (ok && (n = fread(block, 1, sizeof block, in)) > 0) ok = fwrite(block, 1, n, out) == n;
  ok = ok && !ferror(in);
  fclose(in);
  return fclose(out) == 0 && ok;
}

void op_cp() {
  int64_t dst = pop_int();
  int64_t src = pop_int();
  char from[PATH_MAX], to[PATH_MAX];
  push_status(host_path(src, from, sizeof from) && host_path(dst, to, sizeof to) && copy_file(from, to));
}

void op_disk_usage() {
  int64_t v = pop_int();
  if (!str_is_handle(v)) return push_int(-1);
  char path[PATH_MAX];
  struct stat st;
  push_int(host_path(v, path, sizeof path) && stat(path, &st) == 0 ? st.st_size : 0);
}

// --- raw descriptors -----------------------------------------------------------------

bool fd_ok(int64_t fd) { return fd >= 0 && fd <= INT_MAX; }

void op_flock() {
  int64_t op = pop_int();
  int64_t fd = pop_int();
  push_status(fd_ok(fd) && flock(static_cast<int>(fd), op == 0 ? LOCK_EX | LOCK_NB : LOCK_UN) == 0);
}

void op_fsync() {
  int64_t fd = pop_int();
  if (fd_ok(fd)) fsync(static_cast<int>(fd));
  push_int(1);
}

void op_ftrunc() {
  int64_t len = pop_int();
  int64_t fd = pop_int();
  push_status(fd_ok(fd) && ftruncate(static_cast<int>(fd), len) == 0);
}

void op_ftell() {
  int64_t fd = pop_int();
  push_int(fd_ok(fd) ? lseek(static_cast<int>(fd), 0, SEEK_CUR) : -1);
}

void op_fseek() {
  int64_t whence = pop_int();
  int64_t off = pop_int();
  int64_t fd = pop_int();
  int how = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
  push_status(fd_ok(fd) && lseek(static_cast<int>(fd), off, how) >= 0);
}

// --- whole files -----------------------------------------------------------------------

void op_file_read() {
  char path[PATH_MAX];
  FILE* f = open_path(pop_int(), "r", path, sizeof path);
  if (!f) return push_int(-1);
  push_read_and_close(f, -1, FILE_READ_MAX);
}

// A short write or a failed close (a full disk) is a failure. An append keeps what reached the
// file; a whole new content replaces the old one only once it is all written.
void op_file_append() {
  int64_t data = pop_int();
  int64_t p = pop_int();
  char path[PATH_MAX];
  FILE* f = str_is_handle(data) ? open_path(p, "ab", path, sizeof path) : nullptr;
  if (!f) return push_int(-1);
  size_t n = static_cast<size_t>(str_len(data));
  bool ok = fwrite(str_ptr(data), 1, n, f) == n;
  push_status(fclose(f) == 0 && ok);
}

void op_file_write() {
  int64_t data = pop_int();
  int64_t p = pop_int();
  char path[PATH_MAX];
  static ReplaceFile out;
  if (!str_is_handle(data) || !host_path(p, path, sizeof path) || !zorvik_replace_open(out, path))
    return push_int(-1);
  zorvik_replace_write(out, str_ptr(data), static_cast<size_t>(str_len(data)));
  push_status(zorvik_replace_commit(out));
}

void op_file_exists() {
  char path[PATH_MAX];
  FILE* f = open_path(pop_int(), "r", path, sizeof path);
  if (f) fclose(f);
  push_status(f != nullptr);
}

void op_getcwd() {
  char cwd[CWD_CAP];
  push_int(getcwd(cwd, sizeof cwd) ? str_new_cstr(cwd) : -1);
}

// Fills the buffer in slot from f to its end; false when it would pass a buffer's capacity.
bool fill_buffer(int slot, FILE* f, int64_t known) {
  for (;;) {
    uint64_t want = known >= 0 ? static_cast<uint64_t>(known) : buf_len[slot] + READ_CHUNK;
    if (want > BUF_MAX_BYTES || buf_ensure(slot, want) != 0) return false;
    size_t got = fread(buf_data[slot] + buf_len[slot], 1, want - buf_len[slot], f);
    buf_len[slot] += static_cast<uint32_t>(got);
    if (known >= 0 || buf_len[slot] < want) return true;
  }
}

// A file larger than a buffer can hold is refused whole rather than cut.
void op_buf_file_read() {
  char path[SHORT_PATH_CAP];
  FILE* f = open_path(pop_int(), "rb", path, sizeof path);
  if (!f) return push_int(-1);
  int64_t size = regular_size(f);
  int slot = size <= static_cast<int64_t>(BUF_MAX_BYTES) ? buf_alloc(std::max<int64_t>(size, 1)) : -1;
  bool ok = slot >= 0 && fill_buffer(slot, f, size);
  fclose(f);
  if (slot >= 0 && !ok) buf_free(BUF_HANDLE_BASE + slot);
  push_int(ok ? BUF_HANDLE_BASE + slot : -1);
}

// Standard input goes into the file's new content, which replaces the old one only once every
// byte is written and closed: the target never holds a partial copy.
int64_t save_stdin(const char* path) {
  static ReplaceFile out;
  static char block[STDIN_BLOCK];
  if (!zorvik_replace_open(out, path)) return -1;
  int64_t total = 0;
  size_t n;
  while ((n = fread(block, 1, sizeof block, stdin)) > 0 && zorvik_replace_write(out, block, n))
    total += static_cast<int64_t>(n);
  return zorvik_replace_commit(out) ? total : -1;
}

void op_stdin_save() {
  char path[SHORT_PATH_CAP];
  push_int(host_path(pop_int(), path, sizeof path) ? save_stdin(path) : -1);
}

// One line of f without its LF and a CR right before it (or at the end of the file).
void line_into_cell(int64_t cell, char* line, ssize_t n) {
  if (n > 0 && line[n - 1] == '\n') --n;
  if (n > 0 && line[n - 1] == '\r') --n;
  cell_write(cell, int_to_cube(str_new(line, n)));
}

// The lines are read one at a time: only the 4,095 that are kept are ever held.
void op_file_read_lines() {
  char path[PATH_MAX];
  FILE* f = open_path(pop_int(), "rb", path, sizeof path);
  if (!f) return push_int(-1);
  int64_t base = array_block_take();
  if (base < 0) {
    fclose(f);
    return push_int(0);
  }
  char* line = nullptr;
  size_t cap = 0;
  int64_t count = 0;
  ssize_t n;
  while (count < LINES_MAX && (n = getline(&line, &cap, f)) > 0) line_into_cell(base + count++, line, n);
  free(line);
  fclose(f);
  cell_write(base + ARRAY_LEN_CELL, int_to_cube(count));
  push_int(base);
}

const OpReg ops[] = {
    {Op::FREADALL, op_freadall},
    {Op::FBIN, op_fbin},
    {Op::FENC, op_fenc},
    {Op::MKDIR, op_mkdir},
    {Op::PATH, op_path},
    {Op::MV, op_rename},
    {Op::LS, op_ls},
    {Op::CREATE, op_create},
    {Op::RM, op_rm},
    {Op::RENAME, op_rename},
    {Op::CP, op_cp},
    {Op::DISK_USAGE, op_disk_usage},
    {Op::FLOCK, op_flock},
    {Op::FSYNC, op_fsync},
    {Op::FTRUNC, op_ftrunc},
    {Op::FTELL, op_ftell},
    {Op::FSEEK, op_fseek},
    {Op::FILE_READ, op_file_read},
    {Op::FILE_WRITE, op_file_write},
    {Op::FILE_EXISTS, op_file_exists},
    {Op::FILE_APPEND, op_file_append},
    {Op::GETCWD, op_getcwd},
    {Op::BUF_FILE_READ, op_buf_file_read},
    {Op::STDIN_SAVE, op_stdin_save},
    {Op::FILE_READ_LINES, op_file_read_lines},
};

}  // namespace

const OpFamily family_files = make_family("files", ops);
