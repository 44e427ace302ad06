#pragma once
#include "core/cube.h"

// Replaces a few redundant opcode patterns among the first n cells by NOP cells, so every
// cell keeps its index and jump targets stay valid. Returns n.
int peephole_optimize(Cube* prog, int n);
