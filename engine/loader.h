#pragma once
#include <cstdint>
#include <cstdio>

// Loaders of .toau text and .toaub packed bytecode into the program buffer. Each returns
// the number of cubes loaded (prog_len); 0 means nothing was loaded. They leave the execution
// table unready: load_program (engine/cli.h) optimises the cells and builds it once.

extern "C" {
// While set, both readers keep only the executable cubes (drop T and O cubes).
extern uint8_t three_layer_mode;
// Opens path and reads it as .toaub when it starts with the magic, as text otherwise.
int load_toau(const char* path);
}

// Reads an open stream as .toaub when it starts with the magic, as text otherwise; closes f.
// The stream is read once from its start and never sought, so it may be a pipe. (name is
// kept for the callers; no message of a stream that is open names it.)
int load_toau_stream(FILE* f, const char* name);
// Reads a .toaub body from just after the magic; closes f.
int load_toaub_body(FILE* f);
// Reads .toau text to its end; closes f. With no stream it reports that name cannot be opened.
int load_toau_text(FILE* f, const char* name);

// Most cubes one load may append; the program buffer's size unless a test lowers it.
void loader_set_capacity(int32_t cells);
