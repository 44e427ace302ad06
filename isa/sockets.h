#pragma once
#include <netinet/in.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <array>
#include <cstdint>

// The socket table: programs name a socket by SOCK_HANDLE_BASE plus its slot, never by the
// operating system's descriptor. The table is global and shared by every program run in the
// process; a free slot holds -1.

constexpr int SOCK_SLOTS = 128;
constexpr int64_t SOCK_HANDLE_BASE = 900000;

extern std::array<int32_t, SOCK_SLOTS> sock_fds;

// The descriptor of a handle whose slot holds one, else -1.
int sock_resolve_strict(int64_t v);
// As strict, but any other value is taken as a descriptor itself, so the raw descriptors of
// the TCP server opcodes work too. A value outside the descriptor range gives -1.
int sock_resolve_lenient(int64_t v);
// A raw descriptor operand: the value when it fits a descriptor, else -1.
int raw_fd(int64_t v);
// An IPv4 socket address: addr in network byte order, the low 16 bits of port, zero elsewhere.
sockaddr_in ipv4_address(in_addr_t addr, int64_t port);
// The send and receive time-out of accepted connections in ms: ZORVIK_TCP_RCVTIMEO_MS when
// set and not empty (read as by atoi, held to 100 .. 600,000), else 5,000.
int tcp_receive_timeout_ms();
// Closes every descriptor of the table and frees its slot (the embedding's reset).
void sock_close_all();

// One write of up to n bytes: send where fd is a socket, so that a peer gone away gives an
// error rather than SIGPIPE (under an embedding host too), write for anything else.
ssize_t fd_write_some(int fd, const void* bytes, size_t n);
// Writes the n bytes by repeated writes (send where fd is a socket, without SIGPIPE); returns
// how many were written. An interrupted write is retried; one that would block waits up to
// wait_ms for the descriptor to take bytes (0: the transfer ends there); a write of nothing or
// any other error ends the transfer.
int64_t fd_send_all(int fd, const void* bytes, uint64_t n, int wait_ms);
// fd_send_all of the n parts one after the other, given to the system in one call for as
// long as it takes them (a frame's header and payload leave in one segment, not two). The
// parts are used up.
int64_t fd_send_parts(int fd, iovec* parts, int n, int wait_ms);
// Sends small writes at once: a server's replies are not held back for the peer's
// acknowledgement of the previous one (Nagle's algorithm against a delayed ACK).
void set_no_delay(int fd);
