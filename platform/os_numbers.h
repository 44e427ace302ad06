#pragma once

// Programs carry the signal and socket-option numbers of the system they were first written
// for (macOS). These translate them to Linux's; -1 stands for a number Linux has no match for.

// Signal 0 (the existence probe of kill) stays 0; 1..31 map by name; anything else is -1.
int zorvik_signal_to_linux(int sig);
// An option at the socket level (SOL_SOCKET) to Linux's number of the same option.
int zorvik_sockopt_to_linux(int opt);
