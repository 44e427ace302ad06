// WebSocket opcodes, server side: answer the opening handshake, read one frame, send text,
// binary and control frames. Frames are read and written whole, so the stream never stops
// in the middle of one. Control frames are not answered, fragments are not joined, and the
// request's Origin (like the rest of it but the key) is not examined.
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/sockets.h"
#include "platform/sha1.h"

namespace {

constexpr uint64_t WS_MAX_PAYLOAD = 32768;  // payload bytes a read keeps
// A longer payload is read and dropped up to this size, so the next frame starts where it
// should; one announced beyond it is refused, as nobody sends that much to this server.
constexpr uint64_t WS_DRAIN_MAX = uint64_t{1} << 24;
constexpr size_t WS_KEY_MAX = 60;
constexpr int WS_WAIT_MS = 30000;       // for a full send buffer
constexpr size_t WS_ACCEPT_CHARS = 28;  // base64 of a 20-byte digest
constexpr int WS_OP_CLOSE = 0x8;
constexpr unsigned char WS_FIN_TEXT = 0x81, WS_FIN_BINARY = 0x82, WS_FIN_CLOSE = 0x88, WS_FIN_PING = 0x89,
                        WS_FIN_PONG = 0x8A;
constexpr char KEY_HEADER[] = "Sec-WebSocket-Key:";
constexpr char KEY_GUID[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The first bytes of a frame (at most n), as the descriptor's mode lets them come: a
// blocking one waits up to its receive time-out, a non-blocking one not at all.
ssize_t recv_start(int fd, void* out, size_t n) {
  for (;;) {
    ssize_t got = recv(fd, out, n, 0);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Receives exactly n bytes by the deadline (monotonic ms); false when the peer stops, the
// receive fails or the deadline passes first. Each wait is for what is left of the one
// deadline, so a peer that sends a byte now and then cannot stretch it.
bool recv_by(int fd, void* out, size_t n, int64_t deadline) {
  char* p = static_cast<char*>(out);
  size_t done = 0;
  while (done < n) {
    int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd pr{fd, POLLIN, 0};
    int ready = poll(&pr, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t got = recv(fd, p + done, n - done, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool drain(int fd, uint64_t n, int64_t deadline) {
  static char sink[4096];
  while (n > 0) {
    size_t take = n < sizeof sink ? static_cast<size_t>(n) : sizeof sink;
    if (!recv_by(fd, sink, take, deadline)) return false;
    n -= take;
  }
  return true;
}

bool send_whole(int fd, const void* bytes, size_t n) {
  return fd_send_all(fd, bytes, n, WS_WAIT_MS) == static_cast<int64_t>(n);
}

void base64(const unsigned char* in, size_t n, char* out) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v =
        uint32_t{in[i]} << 16 | (i + 1 < n ? uint32_t{in[i + 1]} << 8 : 0) | (i + 2 < n ? in[i + 2] : 0);
    *out++ = digits[v >> 18 & 63];
    *out++ = digits[v >> 12 & 63];
    *out++ = i + 1 < n ? digits[v >> 6 & 63] : '=';
    *out++ = i + 2 < n ? digits[v & 63] : '=';
  }
  *out = 0;
}

// The accept value of a request's key: base64 of SHA-1 over the key and the GUID.
void accept_value(const char* key, size_t key_len, char out[WS_ACCEPT_CHARS + 1]) {
  char joined[WS_KEY_MAX + sizeof KEY_GUID];
  memcpy(joined, key, key_len);
  memcpy(joined + key_len, KEY_GUID, sizeof KEY_GUID - 1);
  unsigned char digest[SHA1_BYTES];
  sha1_digest(joined, key_len + sizeof KEY_GUID - 1, digest);
  base64(digest, SHA1_BYTES, out);
}

// The value of the key header: header names are matched whatever their case, as clients
// send them either way (Node's in lower case), and only at the start of a line. The value
// runs to the end of its line, blanks before it skipped, and keeps at most WS_KEY_MAX bytes.
bool find_key(const char* text, const char* end, const char** key, size_t* key_len) {
  const size_t name_len = sizeof KEY_HEADER - 1;
  for (const char* line = text; line < end;) {
    const char* eol = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
    const char* stop = eol ? eol : end;
    if (static_cast<size_t>(stop - line) >= name_len && strncasecmp(line, KEY_HEADER, name_len) == 0) {
      const char* v = line + name_len;
      while (v < stop && (*v == ' ' || *v == '\t')) ++v;
      const char* v_end = v;
      while (v_end < stop && *v_end != '\r') ++v_end;
      *key = v;
      *key_len = static_cast<size_t>(v_end - v) < WS_KEY_MAX ? static_cast<size_t>(v_end - v) : WS_KEY_MAX;
      return true;
    }
    line = stop + 1;
  }
  return false;
}

void op_ws_upgrade() {
  int64_t req = pop_int();
  int fd = sock_resolve_lenient(pop_int());
  const char* key = nullptr;
  size_t key_len = 0;
  if (!str_is_handle(req) || !find_key(str_ptr(req), str_ptr(req) + str_len(req), &key, &key_len))
    return push_int(-1);
  char accept[WS_ACCEPT_CHARS + 1];
  accept_value(key, key_len, accept);
  char reply[160];
  int n = snprintf(reply, sizeof reply,
                   "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: %s\r\n\r\n",
                   accept);
  push_int(send_whole(fd, reply, static_cast<size_t>(n)) ? 1 : -1);
}

uint64_t big_endian(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// The payload length of a frame whose second byte is b1, reading its extended length.
bool frame_length(int fd, unsigned char b1, uint64_t* len, int64_t deadline) {
  int ext = (b1 & 0x7F) == 126 ? 2 : ((b1 & 0x7F) == 127 ? 8 : 0);
  unsigned char bytes[8];
  if (ext == 0) {
    *len = b1 & 0x7F;
    return true;
  }
  if (!recv_by(fd, bytes, static_cast<size_t>(ext), deadline)) return false;
  *len = big_endian(bytes, ext);
  return true;
}

// The rest of a frame whose first byte has come: its header, then its payload into out (at
// most WS_MAX_PAYLOAD bytes kept, the rest dropped), all by the one deadline.
bool read_frame_rest(int fd, unsigned char head[2], bool have_second, char* out, size_t* kept) {
  const int64_t deadline = now_ms() + tcp_receive_timeout_ms();
  unsigned char key[4] = {0, 0, 0, 0};
  uint64_t len = 0;
  if (!have_second && !recv_by(fd, head + 1, 1, deadline)) return false;
  if (!frame_length(fd, head[1], &len, deadline) || len > WS_DRAIN_MAX) return false;
  bool masked = head[1] & 0x80;
  if (masked && !recv_by(fd, key, 4, deadline)) return false;
  size_t n = static_cast<size_t>(len < WS_MAX_PAYLOAD ? len : WS_MAX_PAYLOAD);
  if (!recv_by(fd, out, n, deadline) || !drain(fd, len - n, deadline)) return false;
  if (masked)
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(out[i] ^ key[i % 4]);
  *kept = n;
  return true;
}

// A close frame reads as 0, any other frame as its payload; -1 when nothing came (as the
// descriptor's mode and time-out decide) or for a broken frame. A frame begun has one
// receive time-out to arrive whole; one that does not is cut off with the connection, which
// is shut down (its descriptor stays the program's to close): what would follow is no
// longer a frame boundary.
void op_ws_read() {
  int fd = sock_resolve_lenient(pop_int());
  unsigned char head[2];
  static char payload[WS_MAX_PAYLOAD];
  size_t n = 0;
  ssize_t got = recv_start(fd, head, 2);
  if (got <= 0) return push_int(-1);
  if (!read_frame_rest(fd, head, got == 2, payload, &n)) {
    shutdown(fd, SHUT_RDWR);
    return push_int(-1);
  }
  push_int((head[0] & 0x0F) == WS_OP_CLOSE ? 0 : str_new(payload, static_cast<int64_t>(n)));
}

// WS_WRITE and WS_BINARY: one unmasked frame; pushes the bytes sent (header and payload).
void send_data_frame(unsigned char first) {
  int64_t s = pop_int();
  int fd = sock_resolve_lenient(pop_int());
  if (!str_is_handle(s)) return push_int(-1);
  uint64_t len = static_cast<uint64_t>(str_len(s));
  unsigned char head[10] = {first};
  size_t head_len = 2;
  if (len < 126) {
    head[1] = static_cast<unsigned char>(len);
  } else {
    int ext = len <= 0xFFFF ? 2 : 8;
    head[1] = ext == 2 ? 126 : 127;
    for (int i = 0; i < ext; ++i) head[1 + ext - i] = static_cast<unsigned char>(len >> (8 * i));
    head_len += static_cast<size_t>(ext);
  }
  iovec parts[2] = {{head, head_len}, {const_cast<char*>(str_ptr(s)), static_cast<size_t>(len)}};
  bool ok = fd_send_parts(fd, parts, 2, WS_WAIT_MS) == static_cast<int64_t>(head_len + len);
  push_int(ok ? static_cast<int64_t>(head_len + len) : -1);
}

void op_ws_write() { send_data_frame(WS_FIN_TEXT); }
void op_ws_binary() { send_data_frame(WS_FIN_BINARY); }

void send_control(int fd, const unsigned char* frame, size_t n) {
  push_int(send_whole(fd, frame, n) ? 1 : -1);
}

void op_ws_close() {
  int64_t code = pop_int();
  int fd = sock_resolve_lenient(pop_int());
  const unsigned char frame[4] = {WS_FIN_CLOSE, 0x02, static_cast<unsigned char>(code >> 8 & 0xFF),
                                  static_cast<unsigned char>(code & 0xFF)};
  send_control(fd, frame, sizeof frame);
}

void send_empty_control(unsigned char first) {
  const unsigned char frame[2] = {first, 0x00};
  send_control(sock_resolve_lenient(pop_int()), frame, sizeof frame);
}

void op_ws_ping() { send_empty_control(WS_FIN_PING); }
void op_ws_pong() { send_empty_control(WS_FIN_PONG); }

// A peer that closed its side shows as a read hang-up on Linux, not as POLLHUP; a descriptor
// that is not open is no healthy connection either.
void op_ws_status() {
  int fd = sock_resolve_lenient(pop_int());
  if (fd < 0) return push_int(-1);
  pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  int r = poll(&p, 1, 0);
  bool broken = r < 0 || (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)));
  push_int(broken ? -1 : 1);
}

const OpReg ops[] = {
    {Op::WS_UPGRADE, op_ws_upgrade}, {Op::WS_READ, op_ws_read},     {Op::WS_WRITE, op_ws_write},
    {Op::WS_CLOSE, op_ws_close},     {Op::WS_PING, op_ws_ping},     {Op::WS_PONG, op_ws_pong},
    {Op::WS_BINARY, op_ws_binary},   {Op::WS_STATUS, op_ws_status},
};

}  // namespace

const OpFamily family_websocket = make_family("websocket", ops);
