// WS_READ on frames fed through a socket pair, read until the bytes run out.
#include <sys/socket.h>

#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 60000) return 0;  // the pair's buffer holds it whole
  fuzz::reset_machine();
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) abort();
  int buf = 1 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  if (size && write(sv[0], data, size) != static_cast<ssize_t>(size)) abort();
  shutdown(sv[0], SHUT_WR);
  for (int i = 0; i < 64; ++i) {
    sp = 0;
    push_int(sv[1]);
    FUZZ_GUARDED(exec_opcode(Op::WS_READ));
    if (sp != 1 || cube_to_int(stack[0]) == -1) break;
  }
  close(sv[0]);
  close(sv[1]);
  return 0;
}
