#pragma once
#include <cstdint>

// TLS client connections over OpenSSL: a table of 16 slots, each owning a TCP socket and its
// TLS session. The server's chain is checked against the system's trusted roots (or the file
// named by SSL_CERT_FILE) and its certificate against the host name or IP address given to
// connect; the handshake fails otherwise. Every failure is silent.

constexpr int TLS_SLOTS = 16;

// Statuses of one read or write step of a session.
enum TlsStatus : int32_t {
  TLS_OK = 0,
  TLS_WOULD_BLOCK = -9803,
  TLS_CLOSED_GRACEFUL = -9805,  // the peer sent its closing alert
  TLS_CLOSED_ABORT = -9806,     // the connection ended without one
  TLS_IO_ERROR = -36,
};

extern "C" {
// Opens a connection to host (a name or an IPv4 literal) on the low 16 bits of port; the slot
// 0..15, or -1.
int32_t zorvik_tls_connect(const char* host, int32_t port);
// Writes all len bytes unless the connection fails or stalls past the send deadline; the
// bytes the session took (the rest, if any, is what a caller would write next), or -1.
int32_t zorvik_tls_write(uint32_t slot, const void* data, int32_t len);
// Reads up to len bytes: the count (1 or more); 0 when the peer has closed or nothing arrived
// before the read deadline; -1 for a bad slot or a failed session.
int32_t zorvik_tls_read(uint32_t slot, void* buf, int32_t len);
// Ends the connection and frees the slot; a slot above 15 or a free one is ignored.
void zorvik_tls_close(uint32_t slot);
}

// Closes every open connection and frees its slot (the embedding's reset).
void tls_close_all();
// How many slots hold an open connection.
int tls_open_count();

// How long one read waits in all for its first byte.
constexpr int TLS_READ_DEADLINE_MS = 6000;
