// Socket-table opcodes: plain POSIX stream and datagram sockets behind handles. Every failure
// is a result (-1) for the program; nothing is printed.
#include "isa/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/buffers.h"
#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "platform/os_numbers.h"

namespace {

// Programs never see a table descriptor: sock_fds maps a slot to one, -1 marks a free slot, and
// the handle is SOCK_HANDLE_BASE plus the slot. An opcode pops its operands from last to first,
// resolves the handle through slot_of, makes its system calls and pushes the outcome. New and
// accepted sockets enter the table through push_new_socket and leave it through op_sock_close or
// sock_close_all. The functions with external linkage resolve handles, build IPv4 addresses and
// carry sends across partial writes.
constexpr std::array<int32_t, SOCK_SLOTS> free_table() {
  std::array<int32_t, SOCK_SLOTS> t{};
  // Value-initialisation leaves 0, which is a valid descriptor number, so each slot has to be set
  // to -1 to count as free.
  for (int32_t& fd : t) fd = -1;
  return t;
}

}  // namespace

// Constant-initialised: every opcode sees the free table, whatever runs first.
std::array<int32_t, SOCK_SLOTS> sock_fds = free_table();

namespace {

constexpr int HOST_BYTES = 255;      // host and address texts are cut to this
constexpr int64_t RECV_MAX = 65536;  // one receive takes at most this many bytes
constexpr int PING_PORT = 80;

// The slot of a socket handle (low 32 bits in the handle range), else -1.
int slot_of(int64_t v) {
  int64_t low = low32(v);
  int64_t slot = low - SOCK_HANDLE_BASE;
  return slot >= 0 && slot < SOCK_SLOTS ? static_cast<int>(slot) : -1;
}

// Stores fd in the lowest free slot and pushes its handle; a full table closes fd.
void push_new_socket(int fd) {
  for (int slot = 0; slot < SOCK_SLOTS; ++slot) {
    if (sock_fds[slot] == -1) {
      sock_fds[slot] = fd;
      return push_int(SOCK_HANDLE_BASE + slot);
    }
  }
  push_int(-1);
  // Both callers hand fd over for good, so it would leak if it were not closed here.
  close(fd);
}

// The first IPv4 address a name lookup gives for host, false when there is none.
bool lookup_ipv4(const char* host, in_addr* out) {
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  // Restricting the lookup to IPv4 is what makes the cast of ai_addr to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
  *out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  // The address has to be copied out before this call, because res owns the memory it lies in.
  freeaddrinfo(res);
  return true;
}

void push_dotted(in_addr a) {
  char text[INET_ADDRSTRLEN];
  push_int(inet_ntop(AF_INET, &a, text, sizeof text) ? str_new_cstr(text) : -1);
}

void op_sock_new() {
  int type = static_cast<int>(pop_int());
  int domain = static_cast<int>(pop_int());
  int fd = socket(domain, type, 0);
  if (fd < 0) return push_int(-1);
  push_new_socket(fd);
}

// The wildcard address unless addr is a string other than "0.0.0.0". Linux would bind the
// all-ones address that inet_addr gives for a text that is no address, so such a text fails.
bool bind_address(int64_t addr, in_addr_t* ip) {
  *ip = htonl(INADDR_ANY);
  if (!str_is_handle(addr)) return true;
  char text[HOST_BYTES + 1];
  str_to_cstr(addr, text, sizeof text);
  in_addr parsed;
  if (strcmp(text, "0.0.0.0") == 0) return true;
  if (inet_aton(text, &parsed) == 0) return false;
  *ip = parsed.s_addr;
  return true;
}

void op_sock_bind() {
  int64_t port = pop_int();
  int64_t addr = pop_int();
  int fd = sock_resolve_strict(pop_int());
  in_addr_t ip;
  if (fd < 0 || !bind_address(addr, &ip)) return push_int(-1);
  int one = 1;
  // This must come before bind to have an effect; it lets a restarted program take a port that old
  // connections still hold in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa = ipv4_address(ip, port);
  push_int(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 1 : -1);
}

void op_sock_listen() {
  int backlog = static_cast<int>(pop_int());
  int fd = sock_resolve_strict(pop_int());
  push_int(fd >= 0 && listen(fd, backlog) == 0 ? 1 : -1);
}

void op_sock_accept() {
  int fd = sock_resolve_strict(pop_int());
  // On a non-blocking listener with nobody waiting accept fails too, so the program gets the same
  // -1 as for a real error.
  int conn = fd < 0 ? -1 : accept(fd, nullptr, nullptr);
  if (conn < 0) return push_int(-1);
  set_no_delay(conn);
  push_new_socket(conn);
}

void op_sock_connect() {
  int64_t port = pop_int();
  int64_t host = pop_int();
  int fd = sock_resolve_strict(pop_int());
  if (fd < 0 || !str_is_handle(host)) return push_int(-1);
  char text[HOST_BYTES + 1];
  str_to_cstr(host, text, sizeof text);
  in_addr ip;
  // The lookup goes first; only when it finds nothing is the text parsed as a dotted address.
  if (!lookup_ipv4(text, &ip)) ip.s_addr = inet_addr(text);
  sockaddr_in sa = ipv4_address(ip.s_addr, port);
  push_int(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 1 : -1);
}

void op_sock_send() {
  int64_t s = pop_int();
  int fd = sock_resolve_strict(pop_int());
  if (fd < 0 || !str_is_handle(s)) return push_int(-1);
  // MSG_NOSIGNAL turns a vanished peer into a -1 result instead of a SIGPIPE that would end the
  // process. The pushed count may be smaller than the string's length.
  push_int(send(fd, str_ptr(s), static_cast<size_t>(str_len(s)), MSG_NOSIGNAL));
}

void op_sock_recv() {
  int64_t max = pop_int();
  int fd = sock_resolve_strict(pop_int());
  if (max < 1 || fd < 0) return push_int(-1);
  // Static storage keeps 64 KiB off the stack; each call overwrites the bytes of the one before.
  static char bytes[RECV_MAX];
  ssize_t got = recv(fd, bytes, static_cast<size_t>(max < RECV_MAX ? max : RECV_MAX), 0);
  // A result of 0, which on a stream means the peer has closed, is answered with -1 just like an
  // error.
  push_int(got > 0 ? str_new(bytes, got) : -1);
}

void op_sock_close() {
  int slot = slot_of(pop_int());
  if (slot < 0) return;
  if (sock_fds[slot] >= 0) close(sock_fds[slot]);
  // The free mark makes a second close of the same handle do nothing and lets push_new_socket
  // reuse the slot, so an old handle can later name a different socket.
  sock_fds[slot] = -1;
}

// The option number is the one of the system programs were written for; one Linux lacks is
// rejected as the system would reject an unknown number.
void op_sock_opt() {
  int val = static_cast<int>(pop_int());
  int opt = zorvik_sockopt_to_linux(static_cast<int>(pop_int()));
  int fd = sock_resolve_strict(pop_int());
  if (fd < 0) return push_int(-1);
  if (opt >= 0) setsockopt(fd, SOL_SOCKET, opt, &val, sizeof val);
  // The 1 says that the handle resolved, not that the option took effect.
  push_int(1);
}

void op_sock_poll() {
  int64_t timeout = pop_int();
  int fd = sock_resolve_lenient(pop_int());
  if (fd < 0) return push_int(-1);
  // Every negative timeout becomes -1, an endless wait, and large ones are capped: -7 gives -1,
  // and 3000000000 gives 2147483647.
  int ms = timeout < 0 ? -1 : (timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout));
  pollfd p{fd, POLLIN, 0};
  int r = poll(&p, 1, ms);
  // poll reports hang-ups and errors unasked, so 1 can also mean that the next receive will fail.
  push_int(r > 0 ? 1 : (r == 0 ? 0 : -1));
}

void op_sock_send_buf() {
  int slot = buf_slot_of(pop_int());
  int fd = sock_resolve_strict(pop_int());
  if (fd < 0 || slot < 0 || !buf_data[slot]) return push_int(-1);
  push_int(send(fd, buf_data[slot], buf_len[slot], MSG_NOSIGNAL));
}

void op_sock_recv_buf() {
  int64_t max = pop_int();
  int fd = sock_resolve_strict(pop_int());
  if (max < 1 || fd < 0) return push_int(-1);
  int slot = buf_alloc(max);
  if (slot < 0) return push_int(-1);
  ssize_t got = recv(fd, buf_data[slot], static_cast<size_t>(max), 0);
  if (got <= 0) {
    // The buffer was allocated before the receive, which writes straight into it, so a receive
    // that yields nothing must give it back. buf_free takes the handle, not the slot.
    buf_free(BUF_HANDLE_BASE + slot);
    return push_int(-1);
  }
  buf_len[slot] = static_cast<uint32_t>(got);
  push_int(BUF_HANDLE_BASE + slot);
}

void op_sock_nonblock() {
  int fd = sock_resolve_strict(pop_int());
  if (fd < 0) return push_int(-1);
  int flags = fcntl(fd, F_GETFL);
  // The flags are read first and extended, so the descriptor's other status flags survive.
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  push_int(1);
}

void op_sock_peer() {
  int fd = sock_resolve_strict(pop_int());
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  memset(&sa, 0, sizeof sa);
  // The family test keeps a peer that is not IPv4 from being read as a sockaddr_in.
  if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
    return push_int(-1);
  push_dotted(sa.sin_addr);
}

void op_dns_resolve() {
  int64_t host = pop_int();
  if (!str_is_handle(host)) return push_int(-1);
  char text[HOST_BYTES + 1];
  str_to_cstr(host, text, sizeof text);
  in_addr ip;
  if (!lookup_ipv4(text, &ip)) return push_int(-1);
  push_dotted(ip);
}

// Times the local connect call only: the connection is not waited for, so the result is
// usually 0 and never reflects a reply from the host.
void op_ping() {
  int64_t host = pop_int();
  if (!str_is_handle(host)) return push_int(-1);
  char text[HOST_BYTES + 1];
  str_to_cstr(host, text, sizeof text);
  in_addr ip{};
  // Names are not looked up here: a text that is no dotted address becomes the wildcard address.
  if (inet_aton(text, &ip) == 0) ip.s_addr = htonl(INADDR_ANY);
  timespec t1, t2;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in sa = ipv4_address(ip.s_addr, PING_PORT);
  if (fd >= 0) connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  clock_gettime(CLOCK_MONOTONIC, &t2);
  if (fd >= 0) close(fd);
  // The nanosecond difference may be negative and the seconds make up for it: from 1 s 999000000
  // ns to 2 s 1000000 ns is 1000 - 998 = 2 ms.
  push_int((static_cast<int64_t>(t2.tv_sec) - t1.tv_sec) * 1000 + (t2.tv_nsec - t1.tv_nsec) / 1000000);
}

const OpReg ops[] = {
    {Op::SOCK_NEW, op_sock_new},           {Op::SOCK_BIND, op_sock_bind},
    {Op::SOCK_LISTEN, op_sock_listen},     {Op::SOCK_ACCEPT, op_sock_accept},
    {Op::SOCK_CONNECT, op_sock_connect},   {Op::SOCK_SEND, op_sock_send},
    {Op::SOCK_RECV, op_sock_recv},         {Op::SOCK_CLOSE, op_sock_close},
    {Op::SOCK_OPT, op_sock_opt},           {Op::SOCK_POLL, op_sock_poll},
    {Op::SOCK_SEND_BUF, op_sock_send_buf}, {Op::SOCK_RECV_BUF, op_sock_recv_buf},
    {Op::SOCK_NONBLOCK, op_sock_nonblock}, {Op::SOCK_PEER, op_sock_peer},
    {Op::DNS_RESOLVE, op_dns_resolve},     {Op::PING, op_ping},
};

}  // namespace

int sock_resolve_strict(int64_t v) {
  int slot = slot_of(v);
  return slot < 0 ? -1 : sock_fds[slot];
}

sockaddr_in ipv4_address(in_addr_t addr, int64_t port) {
  sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  // Only the low 16 bits of the port count, so 65616 becomes 80.
  sa.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  sa.sin_addr.s_addr = addr;
  return sa;
}

int raw_fd(int64_t v) { return v >= 0 && v <= INT_MAX ? static_cast<int>(v) : -1; }

int sock_resolve_lenient(int64_t v) {
  int fd = sock_resolve_strict(v);
  // The table is asked first; a value that resolves to no open socket there is taken as a
  // descriptor number itself.
  return fd >= 0 ? fd : raw_fd(v);
}

int tcp_receive_timeout_ms() {
  constexpr int DEFAULT_MS = 5000, MIN_MS = 100, MAX_MS = 600000;
  const char* v = getenv("ZORVIK_TCP_RCVTIMEO_MS");
  if (!v || !v[0]) return DEFAULT_MS;
  int ms = atoi(v);
  // atoi gives 0 for text without a leading number, so "abc" ends at 100 and not at the default;
  // "700000" ends at 600000.
  return ms < MIN_MS ? MIN_MS : (ms > MAX_MS ? MAX_MS : ms);
}

void sock_close_all() {
  for (int32_t& fd : sock_fds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

ssize_t fd_write_some(int fd, const void* bytes, size_t n) {
  ssize_t w = send(fd, bytes, n, MSG_NOSIGNAL);
  // send works on sockets only; ENOTSOCK means nothing was written, so pipes and files can be
  // retried with write.
  if (w < 0 && errno == ENOTSOCK) w = write(fd, bytes, n);
  return w;
}

namespace {

ssize_t fd_write_parts(int fd, iovec* parts, int n) {
  msghdr m{};
  m.msg_iov = parts;
  m.msg_iovlen = static_cast<size_t>(n);
  ssize_t w = sendmsg(fd, &m, MSG_NOSIGNAL);
  if (w < 0 && errno == ENOTSOCK) w = writev(fd, parts, n);
  return w;
}

// Drops the first w bytes of the parts, and the parts they empty.
void advance_parts(iovec*& parts, int& n, size_t w) {
  // With parts of 10, 0 and 5 bytes and w = 12, the first part leaves w = 2, the empty one is
  // dropped, and the third keeps its last 3 bytes.
  while (n > 0 && w >= parts->iov_len) {
    w -= parts->iov_len;
    ++parts, --n;
  }
  if (n > 0) {
    parts->iov_base = static_cast<char*>(parts->iov_base) + w;
    parts->iov_len -= w;
  }
}

}  // namespace

int64_t fd_send_parts(int fd, iovec* parts, int n, int wait_ms) {
  uint64_t done = 0;
  // Dropping leading empty parts means n > 0 implies bytes are left, so a write of 0 below is a
  // real stop.
  advance_parts(parts, n, 0);
  while (n > 0) {
    ssize_t w = fd_write_parts(fd, parts, n);
    if (w > 0) {
      done += static_cast<uint64_t>(w);
      advance_parts(parts, n, static_cast<size_t>(w));
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    // errno is meaningful only after a negative result, hence the test for 0 first. A full send
    // buffer is waited for only when wait_ms is positive.
    if (w == 0 || errno != EAGAIN || wait_ms <= 0) break;
    pollfd pw{fd, POLLOUT, 0};
    // The limit applies to each stall, not to the whole send, so a slow reader can stretch the
    // total well past wait_ms.
    if (poll(&pw, 1, wait_ms) <= 0) break;
  }
  // Errors show only as a count below the total, never as -1.
  return static_cast<int64_t>(done);
}

int64_t fd_send_all(int fd, const void* bytes, uint64_t n, int wait_ms) {
  iovec part{const_cast<void*>(bytes), static_cast<size_t>(n)};
  return fd_send_parts(fd, &part, 1, wait_ms);
}

void set_no_delay(int fd) {
  int one = 1;
  // Without Nagle's algorithm small writes leave at once instead of waiting for earlier data to be
  // acknowledged.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

const OpFamily family_sockets = make_family("sockets", ops);
