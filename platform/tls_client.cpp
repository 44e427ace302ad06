#include "platform/tls_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/tls_libs.h"

// Sockets stay non-blocking after connect and every wait is a poll against a deadline, so no
// call can block longer than its deadline whatever the peer does.

namespace {

constexpr int CONNECT_TIMEOUT_MS = 5000;
// Four handshake rounds of at most five seconds each, as a single bound.
constexpr int HANDSHAKE_DEADLINE_MS = 20000;
// A write that makes no progress for this long gives up with what was sent.
constexpr int WRITE_DEADLINE_MS = 5000;

struct TlsConn {
  uint32_t used;
  int32_t fd;
  SSL* ctx;
  uint8_t peer_closed;  // a read saw the end of the connection: later reads give 0 at once
  uint8_t failed;       // a fatal session error: no closing alert may be sent
};

TlsConn tls_conns[TLS_SLOTS];
SSL_CTX* client_ctx;

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// True when fd is ready for events (or in error, which the next call reports) before the
// deadline.
bool wait_fd(int fd, short events, int64_t deadline) {
  for (;;) {
    int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

short wanted_events(int ssl_error) {
  if (ssl_error == SSL_ERROR_WANT_READ) return POLLIN;
  if (ssl_error == SSL_ERROR_WANT_WRITE) return POLLOUT;
  return 0;
}

int tcp_connect(const char* host, int32_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return -1;
  sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  addr.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  int err = errno;
  if (err == EINPROGRESS && wait_fd(fd, POLLOUT, now_ms() + CONNECT_TIMEOUT_MS)) {
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return fd;
  }
  close(fd);
  return -1;
}

// One context for the process: peer verification on, the system's roots (SSL_CERT_FILE and
// SSL_CERT_DIR are honoured), writes that may take part of a buffer record by record.
SSL_CTX* client_context(const TlsLibs& l) {
  if (client_ctx) return client_ctx;
  SSL_CTX* c = l.ssl_ctx_new(l.tls_client_method());
  if (!c) return nullptr;
  l.ssl_ctx_set_default_verify_paths(c);
  l.ssl_ctx_set_verify(c, SSL_VERIFY_PEER, nullptr);
  l.ssl_ctx_ctrl(c, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  l.ssl_ctx_ctrl(c, SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER,
                 nullptr);
  return client_ctx = c;
}

bool is_ip_literal(const char* host) {
  unsigned char addr[16];
  return inet_pton(AF_INET, host, addr) == 1 || inet_pton(AF_INET6, host, addr) == 1;
}

// The certificate must name the host; server name indication is sent for names only.
bool expect_peer(const TlsLibs& l, SSL* s, const char* host) {
  if (is_ip_literal(host)) return l.x509_verify_param_set1_ip_asc(l.ssl_get0_param(s), host) == 1;
  return l.ssl_ctrl(s, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host)) ==
             1 &&
         l.ssl_set1_host(s, host) == 1;
}

bool handshake(const TlsLibs& l, SSL* s, int fd) {
  int64_t deadline = now_ms() + HANDSHAKE_DEADLINE_MS;
  for (;;) {
    l.err_clear_error();
    int r = l.ssl_connect(s);
    if (r == 1) return true;
    short ev = wanted_events(l.ssl_get_error(s, r));
    if (!ev || !wait_fd(fd, ev, deadline)) return false;
  }
}

SSL* open_session(const TlsLibs& l, SSL_CTX* ctx, int fd, const char* host) {
  SSL* s = l.ssl_new(ctx);
  if (!s) return nullptr;
  if (l.ssl_set_fd(s, fd) == 1 && expect_peer(l, s, host) && handshake(l, s, fd)) return s;
  l.ssl_free(s);
  return nullptr;
}

int free_slot() {
  for (int i = 0; i < TLS_SLOTS; ++i)
    if (!tls_conns[i].used) return i;
  return -1;
}

TlsConn* open_conn(uint32_t slot) {
  return slot < TLS_SLOTS && tls_conns[slot].used ? &tls_conns[slot] : nullptr;
}

// The status of a failed step. A peer that goes away without its closing alert, or resets
// the connection, has closed by abort.
TlsStatus failure_status(const TlsLibs& l, TlsConn& c, int ssl_error) {
  if (wanted_events(ssl_error)) return TLS_WOULD_BLOCK;
  if (ssl_error == SSL_ERROR_ZERO_RETURN) return TLS_CLOSED_GRACEFUL;
  c.failed = 1;
  if (ssl_error == SSL_ERROR_SSL && ERR_GET_REASON(l.err_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
    return TLS_CLOSED_ABORT;
  if (ssl_error == SSL_ERROR_SYSCALL && (errno == 0 || errno == ECONNRESET || errno == EPIPE))
    return TLS_CLOSED_ABORT;
  return TLS_IO_ERROR;
}

TlsStatus read_step(const TlsLibs& l, TlsConn& c, void* buf, int32_t len, size_t* got, short* ev) {
  l.err_clear_error();
  errno = 0;
  *got = 0;
  if (l.ssl_read_ex(c.ctx, buf, static_cast<size_t>(len), got) == 1) return TLS_OK;
  int e = l.ssl_get_error(c.ctx, 0);
  *ev = wanted_events(e);
  return failure_status(l, c, e);
}

}  // namespace

extern "C" {

int32_t zorvik_tls_connect(const char* host, int32_t port) {
  int slot = free_slot();
  if (slot < 0 || !host || !*host) return -1;
  const TlsLibs* l = tls_libs();
  SSL_CTX* ctx = l ? client_context(*l) : nullptr;
  if (!ctx) return -1;
  int fd = tcp_connect(host, port);
  if (fd < 0) return -1;
  SSL* s = open_session(*l, ctx, fd, host);
  if (!s) {
    close(fd);
    return -1;
  }
  tls_conns[slot] = TlsConn{1, fd, s, 0, 0};
  return slot;
}

int32_t zorvik_tls_write(uint32_t slot, const void* data, int32_t len) {
  TlsConn* c = open_conn(slot);
  if (!c || len < 0 || (len > 0 && !data)) return -1;
  const TlsLibs& l = *tls_libs();
  const char* p = static_cast<const char*>(data);
  int64_t deadline = now_ms() + WRITE_DEADLINE_MS;
  int32_t done = 0;
  while (done < len) {
    l.err_clear_error();
    size_t n = 0;
    if (l.ssl_write_ex(c->ctx, p + done, static_cast<size_t>(len - done), &n) == 1) {
      done += static_cast<int32_t>(n);
      deadline = now_ms() + WRITE_DEADLINE_MS;
      continue;
    }
    int e = l.ssl_get_error(c->ctx, 0);
    if (failure_status(l, *c, e) != TLS_WOULD_BLOCK) return -1;
    if (!wait_fd(c->fd, wanted_events(e), deadline)) return done;
  }
  return done;
}

int32_t zorvik_tls_read(uint32_t slot, void* buf, int32_t len) {
  TlsConn* c = open_conn(slot);
  if (!c || len < 0 || !buf) return -1;
  if (len == 0 || c->peer_closed) return 0;
  const TlsLibs& l = *tls_libs();
  int64_t deadline = now_ms() + TLS_READ_DEADLINE_MS;
  for (;;) {
    size_t got = 0;
    short ev = 0;
    TlsStatus st = read_step(l, *c, buf, len, &got, &ev);
    if (st == TLS_CLOSED_GRACEFUL || st == TLS_CLOSED_ABORT) c->peer_closed = 1;
    if (st != TLS_WOULD_BLOCK) return st == TLS_IO_ERROR ? -1 : static_cast<int32_t>(got);
    if (!wait_fd(c->fd, ev, deadline)) return 0;
  }
}

void zorvik_tls_close(uint32_t slot) {
  TlsConn* c = open_conn(slot);
  if (!c) return;
  const TlsLibs& l = *tls_libs();
  l.err_clear_error();
  // Sends our closing alert without waiting for the peer's.
  if (!c->failed) l.ssl_shutdown(c->ctx);
  l.ssl_free(c->ctx);
  close(c->fd);
  *c = TlsConn{};
}

}  // extern "C"

void tls_close_all() {
  for (uint32_t slot = 0; slot < TLS_SLOTS; ++slot) zorvik_tls_close(slot);
}

int tls_open_count() {
  int n = 0;
  for (const TlsConn& c : tls_conns) n += c.used != 0;
  return n;
}
