#pragma once
#include <cstdint>

// The response scan of the body-saving opcode: the status code from the first line and the
// end of the headers (CR LF CR LF), both carried from chunk to chunk as the response arrives.
// Chunked coding and Content-Length are not interpreted.

// The status line is kept up to this many bytes.
constexpr int HTTP_STATUS_LINE_MAX = 19;

struct HttpScan {
  char line[HTTP_STATUS_LINE_MAX];
  int line_len;
  bool status_done;
  int status;      // 0 until a status line of 12 bytes or more was seen
  int header_end;  // matcher state 0..4 over CR LF CR LF
  bool in_body;
};

// Scans one chunk; returns the offset in it where body bytes begin, or n when it holds none.
int64_t http_scan_chunk(HttpScan& s, const char* p, int64_t n);
