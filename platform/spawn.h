#pragma once
#include <cstddef>

// Outside programs started directly from PATH with an argument vector, never through a
// shell: an operand stays one argument whatever it holds. Output written before a start is
// flushed first, since the child writes to the same places.

enum class SpawnStream {
  INHERIT,  // the VM's own
  DEV_NULL,
  CAPTURE,  // standard output only: read back by zorvik_spawn_capture
  FD,       // standard output only: the descriptor in out_fd
};

struct SpawnRequest {
  const char* const* argv;    // argv[0] is looked up in PATH; ends with nullptr
  const char* dir = nullptr;  // working directory of the child; nullptr keeps ours
  SpawnStream out = SpawnStream::INHERIT;
  SpawnStream err = SpawnStream::INHERIT;
  int out_fd = -1;
};

// Runs the program and waits for it. Its exit status, or -1 when it could not be started
// (also when dir cannot be entered) or a signal ended it.
int zorvik_spawn_run(const SpawnRequest& req);

// Runs the program with its standard output on a pipe and keeps what it writes, at most
// cap bytes and at most max_lines lines (0: any number), in buf. The pipe is closed once
// either limit is reached, so a program with more to say ends on its next write. The byte
// count, or -1 when the program could not be started; *status (may be null) gets the exit
// status as zorvik_spawn_run reports it.
long zorvik_spawn_capture(const SpawnRequest& req, char* buf, size_t cap, int max_lines, int* status);
