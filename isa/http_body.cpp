/*
 * Finds the status code and the start of the body in a response cut at arbitrary points; all
 * progress lives in the caller's HttpScan, which must start zeroed and be given the chunks in
 * order.
 */
#include "isa/http_body.h"

namespace {

void scan_status(HttpScan& s, const char* p, int64_t n) {
  for (int64_t i = 0; i < n && !s.status_done; ++i) {
    if (p[i] == '\n') {
      s.status_done = true;
    } else {
      s.line[s.line_len++] = p[i];
      // Ending a full line here keeps the next write inside the buffer.
      if (s.line_len == HTTP_STATUS_LINE_MAX) s.status_done = true;
    }
  }
  // "HTTP/1.1 200 OK": the three digits after the protocol word and its blank.
  if (s.status_done && s.line_len >= 12)
    s.status = 100 * (s.line[9] - '0') + 10 * (s.line[10] - '0') + (s.line[11] - '0');
}

int next_header_end_state(int state, char c) {
  bool cr = c == '\r', lf = c == '\n';
  if ((state == 0 || state == 2) && cr) return state + 1;
  if ((state == 1 || state == 3) && lf) return state + 1;
  // A misplaced CR may itself open the sequence, so CR CR LF CR LF goes 1, 1, 2, 3, 4.
  return cr ? 1 : 0;
}

}  // namespace

int64_t http_scan_chunk(HttpScan& s, const char* p, int64_t n) {
  if (!s.status_done) scan_status(s, p, n);
  if (s.in_body) return 0;
  for (int64_t i = 0; i < n; ++i) {
    s.header_end = next_header_end_state(s.header_end, p[i]);
    if (s.header_end == 4) {
      s.in_body = true;
      // Equals n when the headers end with the chunk; the next call then returns 0.
      return i + 1;
    }
  }
  return n;
}
