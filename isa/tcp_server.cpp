// TCP server opcodes on raw descriptors, streaming of files to a connection, and the
// pass-through "TLS" opcodes, which wrap a descriptor in a handle and encrypt nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/machine.h"
#include "core/reports.h"
#include "core/run_fds.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/host_text.h"
#include "isa/sockets.h"

namespace {

constexpr int LISTEN_BACKLOG = 27;
constexpr int64_t READ_MAX = 4095;  // one TCP_READ takes at most this many bytes
// A server whose listening descriptor went bad would otherwise spin on failing accepts.
constexpr int ACCEPT_GUARD_FAILS = 300;
constexpr int ACCEPT_GUARD_STATUS = 70;
constexpr int64_t TLS_STUB_OFFSET = 10000;
constexpr size_t STREAM_CHUNK = 65536;
constexpr int WRITABLE_WAIT_MS = 30000;
constexpr size_t PATH_CAP = 1024;  // a file name of up to 1023 bytes; a longer one is refused

int32_t acc_fail_streak = 0;

bool env_starts_with_1(const char* name) {
  const char* v = getenv(name);
  return v && v[0] == '1';
}

void set_int_opt(int fd, int opt) {
  int one = 1;
  setsockopt(fd, SOL_SOCKET, opt, &one, sizeof one);
}

void op_tcp_listen() {
  int64_t port = pop_int();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  set_int_opt(fd, SO_REUSEADDR);
  if (env_starts_with_1("ZORVIK_TCP_REUSEPORT")) set_int_opt(fd, SO_REUSEPORT);
  in_addr_t ip = htonl(env_starts_with_1("ZORVIK_TCP_LOOPBACK") ? INADDR_LOOPBACK : INADDR_ANY);
  sockaddr_in sa = ipv4_address(ip, port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, LISTEN_BACKLOG) != 0) {
    if (fd >= 0) close(fd);
    return push_int(-1);
  }
  run_fd_opened(fd);
  push_int(fd);
}

// An accept that fails because fd is no listening socket counts towards the guard; any
// other failure (an interrupted call, a peer gone before it was taken) leaves it.
void note_accept_failure(int fd, int err) {
  if (err != EBADF && err != EINVAL && err != ENOTSOCK) return;
  if (acc_fail_streak < INT32_MAX) ++acc_fail_streak;
  if (acc_fail_streak != ACCEPT_GUARD_FAILS || getenv("ZORVIK_NO_ACCEPT_GUARD")) return;
  fprintf(stderr, "[zorvikc] TCP수락 연속 실패 300회(fd=%d, errno=%d) — busy-spin 방지 종료\n", fd, err);
  report_summary();
  exit(ACCEPT_GUARD_STATUS);  // the process ends, under an embedding host too
}

void op_tcp_accept() {
  int64_t v = pop_int();
  int fd = raw_fd(v);
  int conn = accept(fd, nullptr, nullptr);
  if (conn < 0) {
    note_accept_failure(static_cast<int>(v), errno);
    return push_int(-1);
  }
  acc_fail_streak = 0;
  int ms = tcp_receive_timeout_ms();
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  set_no_delay(conn);
  run_fd_opened(conn);
  push_int(conn);
}

// TCP_READ and TLS_READ2: one read of up to READ_MAX bytes.
void op_tcp_read() {
  int64_t max = pop_int();
  int fd = raw_fd(pop_int());
  static char bytes[READ_MAX];
  ssize_t got = max < 1 ? -1 : read(fd, bytes, static_cast<size_t>(max < READ_MAX ? max : READ_MAX));
  push_int(got > 0 ? str_new(bytes, got) : -1);
}

// TCP_WRITE and TLS_WRITE2: one write of the string's bytes.
void op_tcp_write() {
  int64_t s = pop_int();
  int fd = raw_fd(pop_int());
  if (!str_is_handle(s)) return push_int(-1);
  push_int(fd_write_some(fd, str_ptr(s), static_cast<size_t>(str_len(s))));
}

void close_raw(int fd) {
  if (fd < 0) return;
  run_fd_closed(fd);
  close(fd);
}

void op_tcp_close() { close_raw(raw_fd(pop_int())); }

void op_tls_wrap() { push_int(pop_int() + TLS_STUB_OFFSET); }

// No handshake takes place, so the program is never told that its traffic is protected.
void op_tls_handshake() {
  pop_int();
  push_int(-1);
}

void op_tls_close2() {
  int64_t h = pop_int();
  if (h >= TLS_STUB_OFFSET) close_raw(raw_fd(h - TLS_STUB_OFFSET));
  push_int(1);
}

// Streams up to len bytes of f (all of it for a negative len) to fd in chunks; returns the
// bytes written, the written part of a cut chunk included.
int64_t stream_file(FILE* f, int fd, int64_t len, int wait_ms) {
  static char chunk[STREAM_CHUNK];
  int64_t total = 0;
  while (len < 0 || total < len) {
    size_t want = len < 0 || len - total > static_cast<int64_t>(STREAM_CHUNK)
                      ? STREAM_CHUNK
                      : static_cast<size_t>(len - total);
    size_t got = fread(chunk, 1, want, f);
    if (got == 0) break;
    int64_t put = fd_send_all(fd, chunk, got, wait_ms);
    total += put;
    if (put < static_cast<int64_t>(got)) break;
  }
  return total;
}

FILE* open_path(int64_t path) {
  char name[PATH_CAP];
  return host_path(path, name, sizeof name) ? fopen(name, "rb") : nullptr;
}

void op_file_socket_send() {
  int64_t path = pop_int();
  int fd = sock_resolve_lenient(pop_int());
  FILE* f = open_path(path);
  if (!f) return push_int(-1);
  int64_t sent = stream_file(f, fd, -1, WRITABLE_WAIT_MS);
  fclose(f);
  push_int(sent);
}

void op_file_socket_send_range() {
  int64_t len = pop_int();
  int64_t offset = pop_int();
  int64_t path = pop_int();
  int fd = raw_fd(pop_int());
  if (offset < 0 || len < 0) return push_int(-1);
  FILE* f = open_path(path);
  if (!f) return push_int(-1);
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) {
    fclose(f);
    return push_int(-1);
  }
  int64_t sent = stream_file(f, fd, len, 0);
  fclose(f);
  push_int(sent);
}

const OpReg ops[] = {
    {Op::TCP_LISTEN, op_tcp_listen},
    {Op::TCP_ACCEPT, op_tcp_accept},
    {Op::TCP_READ, op_tcp_read},
    {Op::TCP_WRITE, op_tcp_write},
    {Op::TCP_CLOSE, op_tcp_close},
    {Op::TLS_WRAP, op_tls_wrap},
    {Op::TLS_HANDSHAKE, op_tls_handshake},
    {Op::TLS_READ2, op_tcp_read},
    {Op::TLS_WRITE2, op_tcp_write},
    {Op::TLS_CLOSE2, op_tls_close2},
    {Op::FILE_SOCKET_SEND, op_file_socket_send},
    {Op::FILE_SOCKET_SEND_RANGE, op_file_socket_send_range},
};

}  // namespace

const OpFamily family_tcp_server = make_family("tcp_server", ops);
