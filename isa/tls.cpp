// TLS client opcodes: connect, write, read and close a connection of the TLS client, and save
// the body of an HTTP response arriving on one into a file. The program writes its request
// itself.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/host_text.h"
#include "isa/http_body.h"
#include "platform/tls_client.h"

namespace {

constexpr int32_t TLS_READ_DEFAULT = 65536;  // a read size below 1
constexpr int32_t TLS_READ_MAX = 1048576;
constexpr int32_t BODY_READ_CHUNK = 16384;
constexpr int64_t BODY_CAP_DEFAULT = 52428800;  // 50 MiB, a cap below 1
// A host name has at most 253 bytes; anything longer is refused rather than cut.
constexpr size_t HOST_CAP = 256;
constexpr mode_t BODY_FILE_MODE = 0666;

// TLS slots travel as the low 32 bits, unsigned: negative values are out of range.
uint32_t tls_slot(int64_t h) { return static_cast<uint32_t>(h); }

void op_tls_connect() {
  int64_t port = pop_int();
  int64_t host = pop_int();
  char name[HOST_CAP];
  if (!host_path(host, name, sizeof name)) return push_int(-1);
  push_int(zorvik_tls_connect(name, low32(port)));
}

// The text goes up to its first zero byte.
void op_tls_write() {
  int64_t s = pop_int();
  int64_t h = pop_int();
  if (!str_is_handle(s)) return push_int(-1);
  const char* p = str_ptr(s);
  size_t n = strnlen(p, static_cast<size_t>(str_len(s)));
  push_int(zorvik_tls_write(tls_slot(h), p, static_cast<int32_t>(n)));
}

void op_tls_read() {
  int64_t max = pop_int();
  int64_t h = pop_int();
  static char buf[TLS_READ_MAX + 1];
  int32_t size = max < 1 ? TLS_READ_DEFAULT : max > TLS_READ_MAX ? TLS_READ_MAX : static_cast<int32_t>(max);
  int32_t n = zorvik_tls_read(tls_slot(h), buf, size);
  push_int(n < 0 ? -1 : str_new(buf, n));
}

void op_tls_close() {
  zorvik_tls_close(tls_slot(pop_int()));
  push_int(1);
}

// Writes all n bytes; false when the file takes fewer (a full disk, an I/O error).
bool write_all(int fd, const char* p, int64_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, static_cast<size_t>(n));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= w;
  }
  return true;
}

// Streams the response body into fd up to cap bytes. The bytes written, -status for a status
// outside 200..299 (0 when no status line came), or -1 when the file refused bytes.
int64_t save_body(uint32_t slot, int fd, int64_t cap) {
  static char chunk[BODY_READ_CHUNK];
  HttpScan scan{};
  int64_t written = 0;
  int32_t n;
  while (written < cap && (n = zorvik_tls_read(slot, chunk, BODY_READ_CHUNK)) > 0) {
    int64_t at = http_scan_chunk(scan, chunk, n);
    if (at == n) continue;
    if (scan.status < 200 || scan.status > 299) break;
    int64_t take = n - at < cap - written ? n - at : cap - written;
    if (!write_all(fd, chunk + at, take)) return -1;
    written += take;
  }
  return scan.status >= 200 && scan.status <= 299 ? written : -scan.status;
}

void op_tls_body_save() {
  int64_t max = pop_int();
  int64_t path = pop_int();
  uint32_t slot = tls_slot(pop_int());
  if (!str_is_handle(path)) return push_int(-1);
  char name[PATH_MAX];
  int fd = host_path(path, name, sizeof name)
               ? open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, BODY_FILE_MODE)
               : -1;
  int64_t result = fd < 0 ? -1 : save_body(slot, fd, max < 1 ? BODY_CAP_DEFAULT : max);
  zorvik_tls_close(slot);
  if (fd >= 0 && close(fd) != 0) result = -1;
  push_int(result);
}

const OpReg ops[] = {
    {Op::TLS_CONNECT, op_tls_connect}, {Op::TLS_WRITE, op_tls_write},         {Op::TLS_READ, op_tls_read},
    {Op::TLS_CLOSE, op_tls_close},     {Op::TLS_BODY_SAVE, op_tls_body_save},
};

}  // namespace

const OpFamily family_tls = make_family("tls", ops);
