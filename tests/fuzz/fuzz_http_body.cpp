// The response scan of the TLS body download: the first byte sets the chunk size.
#include "isa/http_body.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t chunk = 1 + data[0] % 32;
  HttpScan s{};
  const char* p = reinterpret_cast<const char*>(data + 1);
  int64_t left = static_cast<int64_t>(size - 1);
  while (left > 0) {
    int64_t n = left < static_cast<int64_t>(chunk) ? left : static_cast<int64_t>(chunk);
    int64_t at = http_scan_chunk(s, p, n);
    if (at < 0 || at > n) abort();
    p += n;
    left -= n;
  }
  return 0;
}
