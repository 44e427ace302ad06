#pragma once
#include <cstdint>

// Start-up and command line of zorvikc.

extern "C" {
// Set by --desktop for a window host.
extern int32_t compositor_mode;
}

// The whole program: start-up, options, one command; returns the exit status.
int zorvikc_main(int argc, char** argv);

// load, optimise, build the execution table (once): the stages every runner shares before
// execute. Returns the cells loaded.
int32_t load_program(const char* path);
// Seeds the C random generator: ZORVIK_SEED, else /dev/urandom, else clock and process id.
void zorvik_rand_seed();
// Sets g_exec_dir to the directory of the program started as argv0 (searched in PATH when
// it holds no slash); leaves it empty when that fails.
void find_exec_dir(const char* argv0);
// Applies and removes every option wherever it stands; returns the remaining argc.
int apply_options(int argc, char** argv);
// ZORVIK_QUIET set to a value that is not empty and does not begin with '0'.
bool zorvik_quiet();
// "스택: [...]" with the values bottom first, on standard error.
void print_final_stack();
