#include "platform/os_numbers.h"

#include <sys/socket.h>

#include <csignal>

namespace {

struct NumberPair {
  int from;
  int to;
};

// macOS numbers its signals 1..31 like BSD; EMT (7) and INFO (29) have no Linux match.
constexpr NumberPair signals[] = {
    {0, 0},        {1, SIGHUP},     {2, SIGINT},   {3, SIGQUIT},   {4, SIGILL},   {5, SIGTRAP},
    {6, SIGABRT},  {8, SIGFPE},     {9, SIGKILL},  {10, SIGBUS},   {11, SIGSEGV}, {12, SIGSYS},
    {13, SIGPIPE}, {14, SIGALRM},   {15, SIGTERM}, {16, SIGURG},   {17, SIGSTOP}, {18, SIGTSTP},
    {19, SIGCONT}, {20, SIGCHLD},   {21, SIGTTIN}, {22, SIGTTOU},  {23, SIGIO},   {24, SIGXCPU},
    {25, SIGXFSZ}, {26, SIGVTALRM}, {27, SIGPROF}, {28, SIGWINCH}, {30, SIGUSR1}, {31, SIGUSR2},
};

// The socket-level options of macOS's <sys/socket.h>; the ones without a Linux twin
// (SO_USELOOPBACK, SO_NOSIGPIPE, ...) are left out.
constexpr NumberPair sockopts[] = {
    {0x0001, SO_DEBUG},     {0x0002, SO_ACCEPTCONN}, {0x0004, SO_REUSEADDR}, {0x0008, SO_KEEPALIVE},
    {0x0010, SO_DONTROUTE}, {0x0020, SO_BROADCAST},  {0x0080, SO_LINGER},    {0x0100, SO_OOBINLINE},
    {0x0200, SO_REUSEPORT}, {0x0400, SO_TIMESTAMP},  {0x1001, SO_SNDBUF},    {0x1002, SO_RCVBUF},
    {0x1003, SO_SNDLOWAT},  {0x1004, SO_RCVLOWAT},   {0x1005, SO_SNDTIMEO},  {0x1006, SO_RCVTIMEO},
    {0x1007, SO_ERROR},     {0x1008, SO_TYPE},
};

template <int N>
int lookup(const NumberPair (&table)[N], int from) {
  for (const NumberPair& p : table)
    if (p.from == from) return p.to;
  return -1;
}

}  // namespace

int zorvik_signal_to_linux(int sig) { return lookup(signals, sig); }
int zorvik_sockopt_to_linux(int opt) { return lookup(sockopts, opt); }
