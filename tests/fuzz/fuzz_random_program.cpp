// Random programs: opcode cubes across 1..961, small integers and raw cubes of random trits,
// run cell by cell as the instrumented loop runs them, for at most STEP_LIMIT cells. Opcodes
// that reach outside the process (files beyond the scratch directory, processes, the network,
// the terminal, a window, sleeping or waiting) are replaced by NOP: they are not readers of
// the program's bytes, and their outside effects would make runs neither safe nor repeatable.
#include <sys/stat.h>

#include <bitset>
#include <chrono>

#include "core/cube.h"
#include "core/opcodes.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr int STEP_LIMIT = 4000;
// Programs run in a memory of this many cells, the heap just below its top. Opcodes walk
// their runs over at most the cells memory holds, and under the sanitizers a pass over the
// whole memory of a plain run (144 million cells) takes over a minute: a program would spend
// its time in one walk instead of trying opcodes. A program that grows memory past
// FUZZ_MEM_GROWN_MAX (by touching a cell up there) ends at that step, and the next one gets a
// fresh memory.
constexpr int32_t FUZZ_MEM_CELLS = 1 << 16;
constexpr int32_t FUZZ_MEM_GROWN_MAX = 1 << 18;
// A walk over that memory still takes a tenth of a second under the sanitizers, so a program
// that loops over one could run for minutes within its steps: it ends at the first step after
// this much time. A single opcode that runs longer is still reported as a timeout.
constexpr auto PROGRAM_TIME_MAX = std::chrono::seconds(2);
constexpr int OP_COUNT = OPCODE_MAX;

const Op kOutside[] = {
    Op::INPUT,
    Op::GETC,
    Op::GETC_F,
    Op::KEY_PRESSED,
    Op::KEY_POLL,
    Op::KEY_DEQUEUE,
    Op::TEXT_DEQUEUE,
    Op::STDIN_SAVE,
    Op::SLEEP_MS,
    Op::SLEEP_S,
    Op::HOLD,
    Op::PULSE,
    Op::SPAWN,
    Op::SYSTEM,
    Op::ENV_SET,
    Op::JS_EVAL,
    Op::PY_EVAL,
    Op::RUBY_EVAL,
    Op::RUST_CALL,
    Op::C_CALL,
    Op::WASM_CALL,
    Op::GO_CALL,
    Op::JAVA_CALL,
    Op::SWIFT_CALL,
    Op::MKDIR,
    Op::MV,
    Op::CREATE,
    Op::RM,
    Op::RENAME,
    Op::CP,
    Op::MOUNT,
    Op::UMOUNT,
    Op::FLOCK,
    Op::FTRUNC,
    Op::FOPEN,
    Op::FILE_WRITE,
    Op::FILE_APPEND,
    Op::BUF_FILE_WRITE,
    Op::CELL_SAVE,
    Op::FB_SAVE,
    Op::BACKUP,
    Op::RESTORE,
    Op::SNAPSHOT,
    Op::SOCK_NEW,
    Op::SOCK_BIND,
    Op::SOCK_LISTEN,
    Op::SOCK_ACCEPT,
    Op::SOCK_CONNECT,
    Op::SOCK_SEND,
    Op::SOCK_RECV,
    Op::SOCK_POLL,
    Op::SOCK_SEND_BUF,
    Op::SOCK_RECV_BUF,
    Op::DNS_RESOLVE,
    Op::UDP_RECVFROM,
    Op::UDP_SENDTO,
    Op::MULTICAST,
    Op::BROADCAST,
    Op::PING,
    Op::UDP_BUF_RECVFROM,
    Op::UDP_BUF_SENDTO,
    Op::FILE_SOCKET_SEND,
    Op::FILE_SOCKET_SEND_RANGE,
    Op::TCP_LISTEN,
    Op::TCP_ACCEPT,
    Op::TCP_READ,
    Op::TCP_WRITE,
    Op::TLS_WRAP,
    Op::TLS_HANDSHAKE,
    Op::TLS_READ2,
    Op::TLS_WRITE2,
    Op::TLS_CONNECT,
    Op::TLS_WRITE,
    Op::TLS_READ,
    Op::TLS_BODY_SAVE,
    Op::WS_UPGRADE,
    Op::WS_READ,
    Op::MAIL_SEND,
    Op::MAIL_SEND2,
    Op::MAIL_CONNECT,
    Op::MAIL_RECV,
    Op::MAIL_LIST,
    Op::MAIL_READ,
    Op::PKG_INSTALL,
    Op::PKG_REMOVE,
    Op::PKG_LIST,
    Op::PKG_SEARCH,
    Op::PKG_VERSION,
    Op::PKG_INSTALL2,
    Op::PKG_DEPS,
    Op::PKG_VERSION2,
    Op::PKG_LIST2,
    Op::PKG_LOCK,
    Op::PKG_PUBLISH,
    Op::PKG_DEPS2,
    Op::REGISTRY_PUSH,
    Op::REGISTRY_PULL,
    Op::BUILD_CC,
    Op::BUILD_NUROK,
    Op::BUILD_TEST,
    Op::BUILD_LINT,
    Op::BUILD_CLEAN,
    Op::BUILD_DEPS,
    Op::BUILD_START,
    Op::BUILD_STATUS,
    Op::BUILD_ARTIFACT,
    Op::GIT_INIT,
    Op::GIT_COMMIT,
    Op::GIT_STATUS,
    Op::GIT_COMMIT2,
    Op::GIT_STATUS2,
    Op::GIT_LOG,
    Op::GIT_DIFF,
    Op::GIT_PUSH,
    Op::GIT_PULL,
    Op::PROC_FORK,
    Op::PROC_EXEC,
    Op::PROC_WAIT,
    Op::PROC_KILL,
    Op::PROC_EXIT,
    Op::SIG_HANDLE,
    Op::SIG_RAISE,
    Op::SIG_MASK,
    Op::PIPE_CREATE,
    Op::PIPE_READ,
    Op::PIPE_WRITE,
    Op::PTY_OPEN,
    Op::PTY_READ,
    Op::PTY_WRITE,
    Op::PTY_RESIZE,
    Op::PROC_SPAWN,
    Op::PTY_OPEN_ARR,
    Op::THREAD,
    Op::CH_RECV,
    Op::AWAIT,
    Op::FB_SHOW,
    Op::FB_WINDOW,
    Op::FB_PRESENT,
    Op::EVT_POLL,
    Op::EVT_WAIT,
    Op::REDRAW,
    Op::FILE_DIALOG,
    Op::CLIP_COPY,
    Op::CLIP_PASTE,
    Op::PASTE,
    Op::AUD_PLAY2,
    Op::AUD_SAVE2,
    Op::AUD_RECORD,
    Op::AUD_REC_START,
    Op::AUD_REC_FRAME,
    Op::AUD_REC_STOP,
    Op::AUD_MONITOR,
    Op::SPEAKER,
    Op::MIC_READ,
    Op::CAMERA_INIT,
    Op::BREAKPOINT,
    Op::STEP,
    Op::STEP_IN,
    Op::STEP_OUT,
    Op::WATCH,
    Op::MOD_LOAD,
    Op::MOD_RELOAD,
    Op::VID_SAVE,
    Op::AUTH_LOGIN,
    Op::AUTH_LOGIN2,
    Op::FIREWALL_RULE,
    Op::FW_RESET,
    Op::SERIAL_INIT,
    Op::UART_INIT,
    Op::UART_READ,
    Op::UART_WRITE,
};

const std::bitset<OP_COUNT + 1>& outside() {
  static std::bitset<OP_COUNT + 1> bits = [] {
    std::bitset<OP_COUNT + 1> b;
    for (Op op : kOutside) b.set(static_cast<size_t>(op_num(op)));
    return b;
  }();
  return bits;
}

// Reads the program: a tag byte then the cell's bytes.
int32_t build(const uint8_t* d, size_t n) {
  int32_t len = 0;
  size_t i = 0;
  while (i < n && len < 4096) {
    uint8_t tag = d[i++];
    Cube c{};
    if (tag % 4 < 2 && i + 2 <= n) {
      int op = ((d[i] << 8 | d[i + 1]) % OP_COUNT) + 1;
      i += 2;
      c = opcode_to_cube(outside()[static_cast<size_t>(op)] ? op_num(Op::NOP) : op);
    } else if (tag % 4 == 2 && i + 2 <= n) {
      c = int_to_cube(static_cast<int16_t>(d[i] << 8 | d[i + 1]));
      i += 2;
    } else if (i + 7 <= n) {
      for (int t = 0; t < 27; ++t) {
        int bits = (d[i + t / 4] >> (2 * (t % 4))) & 3;
        c.t[t] = static_cast<int8_t>(bits == 1 ? 1 : bits == 2 ? -1 : 0);
      }
      i += 7;
      if (c.t[HDR_KIND] == KIND_OPCODE) {  // a raw cube may spell an outside opcode too
        int op = cube_opcode(c);
        if (op < 0 || op > OP_COUNT || outside()[static_cast<size_t>(op)]) c = opcode_to_cube(Op::NOP);
      }
    } else {
      break;
    }
    program[len++] = c;
  }
  return len;
}

void run_steps() {
  const auto end = std::chrono::steady_clock::now() + PROGRAM_TIME_MAX;
  for (int steps = 0;
       steps < STEP_LIMIT && !running && MEM_MAX <= FUZZ_MEM_GROWN_MAX &&
       static_cast<uint32_t>(pc) < static_cast<uint32_t>(prog_len) && std::chrono::steady_clock::now() < end;
       ++steps) {
    int32_t i = pc;
    pc = i + 1;
    const Cube& c = program[i];
    if (c.t[HDR_LAYER] == LAYER_T) continue;
    if (c.t[HDR_KIND] == KIND_OPCODE)
      exec_opcode(cube_opcode(c));
    else if (c.t[HDR_KIND] == KIND_DATA)
      push(c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = fuzz::scratch() + "/cwd";
  mkdir(dir.c_str(), 0700);
  if (chdir(dir.c_str()) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::reset_machine();
  if (MEM_MAX != FUZZ_MEM_CELLS && !mem_replace(FUZZ_MEM_CELLS)) abort();
  mem_count = frame_ptr = BUMP_BASE;
  heap_ptr = FUZZ_MEM_CELLS - 1;
  prog_len = build(data, size);
  FUZZ_GUARDED(run_steps());
  running = 0;
  return 0;
}
