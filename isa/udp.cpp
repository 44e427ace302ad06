// UDP datagram opcodes on sockets of the table, and one-shot multicast and broadcast sends
// from temporary sockets. Destinations and senders are texts host:port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/buffers.h"
#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/sockets.h"

namespace {

constexpr int ADDR_TEXT_BYTES = 63;  // destination and sender texts keep this many bytes
constexpr int64_t DATAGRAM_MAX = 65536;

// Shared by all sockets: a successful op_udp_buf_recvfrom overwrites it, while a failed one and
// op_udp_recvfrom leave the earlier sender in place. Empty until the first such receive.
char udp_last_from[ADDR_TEXT_BYTES + 1];

// host:port, split at the last colon; no colon, or a host that is no address, leaves 0.0.0.0
// (and without a colon port 0). There is no name lookup.
sockaddr_in destination(int64_t text_handle) {
  char text[ADDR_TEXT_BYTES + 1];
  str_to_cstr(text_handle, text, sizeof text);
  sockaddr_in sa = ipv4_address(htonl(INADDR_ANY), 0);
  char* colon = strrchr(text, ':');
  if (!colon) return sa;
  *colon = 0;
  sa.sin_port = htons(static_cast<uint16_t>(atoi(colon + 1) & 0xFFFF));
  in_addr ip;
  if (inet_aton(text, &ip) != 0) sa.sin_addr = ip;
  return sa;
}

void sender_text(const sockaddr_in& from, char out[ADDR_TEXT_BYTES + 1]) {
  char ip[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
  snprintf(out, ADDR_TEXT_BYTES + 1, "%s:%d", ip, static_cast<int>(ntohs(from.sin_port)));
}

int64_t send_to(int fd, const void* bytes, size_t n, const sockaddr_in& to) {
  return sendto(fd, bytes, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Checked before max is cast to size_t, where a negative value would turn huge. The upper bound is
// also the size of the static buffer in op_udp_recvfrom.
bool datagram_size(int64_t max) { return max >= 1 && max <= DATAGRAM_MAX; }

// A failed receive leaves as many cells as a successful one, so the program pops three either way.
void push_three_failures() {
  push_int(-1);
  push_int(-1);
  push_int(-1);
}

// Pushes the data, the sender text and, on top, the byte count. A datagram longer than max is cut
// to max and its rest is lost; an empty one counts as a failure.
void op_udp_recvfrom() {
  int64_t max = pop_int();
  int fd = sock_resolve_strict(pop_int());
  if (fd < 0 || !datagram_size(max)) return push_three_failures();
  static char bytes[DATAGRAM_MAX];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t got = recvfrom(fd, bytes, static_cast<size_t>(max), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (got <= 0) return push_three_failures();
  char who[ADDR_TEXT_BYTES + 1];
  sender_text(from, who);
  push_int(str_new(bytes, got));
  push_int(str_new_cstr(who));
  push_int(got);
}

void op_udp_sendto() {
  int64_t addr = pop_int();
  int64_t data = pop_int();
  int fd = sock_resolve_strict(pop_int());
  if (fd < 0 || !str_is_handle(data) || !str_is_handle(addr)) return push_int(-1);
  sockaddr_in to = destination(addr);
  // The payload goes by its length, so zero bytes inside it are sent too.
  push_int(send_to(fd, str_ptr(data), static_cast<size_t>(str_len(data)), to));
}

// The socket keeps the system's defaults, so the datagram leaves with a multicast TTL of 1 and
// stays on the local network. A group that is no address becomes 0.0.0.0.
void op_multicast() {
  int64_t data = pop_int();
  int64_t port = pop_int();
  int64_t group = pop_int();
  if (!str_is_handle(group) || !str_is_handle(data)) return push_int(-1);
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return push_int(-1);
  char text[ADDR_TEXT_BYTES + 1];
  str_to_cstr(group, text, sizeof text);
  in_addr ip;
  if (inet_aton(text, &ip) == 0) ip.s_addr = htonl(INADDR_ANY);
  int64_t sent =
      send_to(fd, str_ptr(data), static_cast<size_t>(str_len(data)), ipv4_address(ip.s_addr, port));
  close(fd);
  push_int(sent);
}

void op_broadcast() {
  int64_t data = pop_int();
  int64_t port = pop_int();
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd >= 0) {
    int one = 1;
    // Without this option the system refuses a send to 255.255.255.255.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (str_is_handle(data))
      send_to(fd, str_ptr(data), static_cast<size_t>(str_len(data)),
              ipv4_address(htonl(INADDR_BROADCAST), port));
    close(fd);
  }
  // Pushed whatever became of the socket and the send, so it tells nothing about delivery.
  push_int(1);
}

// Receives straight into a fresh buffer, whose handle passes to the program on success; on failure
// the buffer is freed here.
void op_udp_buf_recvfrom() {
  int64_t max = pop_int();
  int fd = sock_resolve_strict(pop_int());
  if (fd < 0 || !datagram_size(max)) return push_int(-1);
  int slot = buf_alloc(max);
  if (slot < 0) return push_int(-1);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t got =
      recvfrom(fd, buf_data[slot], static_cast<size_t>(max), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (got <= 0) {
    buf_free(BUF_HANDLE_BASE + slot);
    return push_int(-1);
  }
  // Set to the bytes received, not to max, so op_udp_buf_sendto forwards just the datagram.
  buf_len[slot] = static_cast<uint32_t>(got);
  sender_text(from, udp_last_from);
  push_int(BUF_HANDLE_BASE + slot);
}

void op_udp_last_from() { push_int(str_new_cstr(udp_last_from)); }

void op_udp_buf_sendto() {
  int slot = buf_slot_of(pop_int());
  int64_t addr = pop_int();
  int fd = sock_resolve_strict(pop_int());
  // The slot test has to come before buf_data[slot], which a negative slot would index out of
  // bounds.
  if (fd < 0 || !str_is_handle(addr) || slot < 0 || !buf_data[slot]) return push_int(-1);
  push_int(send_to(fd, buf_data[slot], buf_len[slot], destination(addr)));
}

const OpReg ops[] = {
    {Op::UDP_RECVFROM, op_udp_recvfrom},
    {Op::UDP_SENDTO, op_udp_sendto},
    {Op::MULTICAST, op_multicast},
    {Op::BROADCAST, op_broadcast},
    {Op::UDP_BUF_RECVFROM, op_udp_buf_recvfrom},
    {Op::UDP_LAST_FROM, op_udp_last_from},
    {Op::UDP_BUF_SENDTO, op_udp_buf_sendto},
};

}  // namespace

const OpFamily family_udp = make_family("udp", ops);
