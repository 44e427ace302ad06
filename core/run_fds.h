#pragma once

// Descriptors that opcodes open and hand to the program as plain numbers (the TCP server's
// listening and accepted sockets, pipes, pseudo-terminals) are noted here, so that the
// embedding's reset can close what a run left open and nothing else: a host's own
// descriptors are never among them. Each is noted with the file it names, and one whose
// number has come to name another file meanwhile is left alone.

// The machine opened fd for the program.
void run_fd_opened(int fd);
// The program closed fd through an opcode.
void run_fd_closed(int fd);
// Closes every noted descriptor that still names the file it was noted with; the table is
// empty afterwards.
void run_fds_close_all();
// How many descriptors are noted.
int run_fds_open_count();
