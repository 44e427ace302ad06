#pragma once
#include <cstdint>

// The font reader trusts the offsets and counts of a font file. Before a file reaches it,
// this test walks the structures the reader follows and says whether every read it can make
// stays inside the file or inside the zero slack mapped after it (FONT_READ_SLACK bytes).
// Returns the offset of font 0 of the file (a collection's first font), or -1 when the
// file must be refused.
int64_t font_check(const uint8_t* data, uint64_t size);

// Zero bytes readable after a font's data: the reader's outline tables for compact fonts
// are read through a window of 512 MiB from their start, and u16-based counts and offsets
// reach at most a few times 64 KiB past any structure.
constexpr uint64_t FONT_READ_SLACK = (512ull << 20) + (4ull << 20);
