// The two bytecode readers. Malformed text never fails (unknown bytes are ignored, short
// cubes zero-filled); a damaged packed file ends with a message; neither writes past the
// program buffer.
#include "engine/loader.h"

#include <cstring>

#include "core/cube.h"
#include "core/program.h"
#include "engine/exec_loop.h"

extern "C" {
uint8_t three_layer_mode = 0;
}

namespace {

constexpr unsigned char TOAUB_MAGIC[4] = {0x1B, 'Z', 'B', '1'};
constexpr int TOAUB_HEADER = 8;  // bytes after the magic
constexpr int TOAUB_FLAGS = 2;   // offset of the flags byte within the header
constexpr int TOAUB_COUNT = 4;   // offset of the cube count within the header
constexpr int TOAUB_RECORD = 7;
// Records read per fread: large enough that the call overhead vanishes, small enough to sit
// on the stack.
constexpr int TOAUB_CHUNK = 1024;

int32_t capacity = PROG_CELL_LIMIT;

// Collects cubes into the program buffer with the three-layer filter and the capacity guard.
struct CubeSink {
  int dropped = 0;
  bool full = false;

  // Appends c; false once the buffer is full (c is then not stored).
  bool append(const Cube& c) {
    if (prog_len >= capacity) {
      if (!full)
        fprintf(stderr, "[3진VM/Orbamach] 프로그램이 너무 큼 (program too large): 최대 %d 큐브\n", capacity);
      full = true;
      return false;
    }
    program[prog_len++] = c;
    return true;
  }
  bool filter_append(Cube c) {
    if (three_layer_mode) {
      bool o_cube = c.t[HDR_KIND] == KIND_CHAIN && c.t[23] == 1;
      if (c.t[HDR_LAYER] == LAYER_T || o_cube) {
        ++dropped;
        return true;
      }
      c.t[HDR_LAYER] = 0;
    }
    return append(c);
  }
  // The common end of both readers. The execution table is built once, by the runner after
  // the optimiser; until then the old one no longer describes the cells and must not run.
  int finish() {
    if (dropped > 0) fprintf(stderr, " (3레이어: %d T/O큐브 제거, %d A큐브만 로드)", dropped, prog_len);
    precomp_ready = 0;
    return prog_len;
  }
};

// Value of a trit letter, or 2 when c is not one.
int trit_letter(int c) {
  switch (c) {
    case 'T':
    case 't':
    case '+':
    case '1':
      return 1;
    case 'O':
    case 'o':
    case '0':
      return 0;
    case 'A':
    case 'a':
    case '-':
      return -1;
    default:
      return 2;
  }
}

bool is_separator(int c) { return c == 'U' || c == 'u' || c == '|'; }

Cube short_cube(const int8_t* trits, int n) {
  Cube c{};
  memcpy(c.t, trits, n);
  return c;
}

void decode_record(const unsigned char* rec, Cube& c) {
  static constexpr int8_t code_value[4] = {0, 1, -1, -2};
  for (int k = 0; k < CUBE_TRITS; ++k) c.t[k] = code_value[(rec[k / 4] >> (2 * (k % 4))) & 3];
}

}  // namespace

void loader_set_capacity(int32_t cells) {
  capacity = cells > 0 && cells <= PROG_CELL_LIMIT ? cells : PROG_CELL_LIMIT;
}

namespace {

// The text reader's state between bytes: the cube being read and whether a comment runs.
struct TextReader {
  CubeSink sink;
  int8_t pending[CUBE_TRITS];
  int n = 0;
  bool comment = false;

  void take(int c) {
    if (comment) {
      comment = c != '\n';
      return;
    }
    if (c == ';') {
      comment = true;
      return;
    }
    int v = trit_letter(c);
    if (v != 2) {
      pending[n++] = static_cast<int8_t>(v);
      if (n == CUBE_TRITS) {
        sink.filter_append(short_cube(pending, n));
        n = 0;
      }
    } else if (is_separator(c) && n > 0) {
      sink.filter_append(short_cube(pending, n));
      n = 0;
    }
  }
};

// Reads the text whose first head_len bytes were already taken from f (to look for the packed
// form's magic): a pipe cannot give them back, so they are read from head, never again from f.
int read_text(FILE* f, const unsigned char* head, size_t head_len) {
  program_init();
  prog_len = 0;
  TextReader r;
  for (size_t i = 0; i < head_len && !r.sink.full; ++i) r.take(head[i]);
  int c;
  while (!r.sink.full && (c = getc_unlocked(f)) != EOF) r.take(c);
  // The last short cube bypasses the three-layer filter.
  if (!r.sink.full && r.n > 0) r.sink.append(short_cube(r.pending, r.n));
  fclose(f);
  if (r.sink.full) return 0;
  return r.sink.finish();
}

}  // namespace

int load_toau_text(FILE* f, const char* name) {
  if (!f) {
    fprintf(stderr, "파일 열기 실패 (cannot open file): %s\n", name);
    return 0;
  }
  return read_text(f, nullptr, 0);
}

int load_toaub_body(FILE* f) {
  program_init();
  prog_len = 0;
  unsigned char hdr[TOAUB_HEADER];
  if (fread(hdr, 1, TOAUB_HEADER, f) != TOAUB_HEADER) {
    fprintf(stderr, ".toaub 헤더 손상 (truncated header)\n");
    fclose(f);
    return 0;
  }
  if (hdr[TOAUB_FLAGS] & 1) three_layer_mode = 1;
  uint32_t count =
      static_cast<uint32_t>(hdr[TOAUB_COUNT]) | static_cast<uint32_t>(hdr[TOAUB_COUNT + 1]) << 8 |
      static_cast<uint32_t>(hdr[TOAUB_COUNT + 2]) << 16 | static_cast<uint32_t>(hdr[TOAUB_COUNT + 3]) << 24;
  CubeSink sink;
  unsigned char buf[TOAUB_CHUNK * TOAUB_RECORD];
  uint32_t done = 0;
  while (done < count && !sink.full) {
    uint32_t want = count - done < TOAUB_CHUNK ? count - done : TOAUB_CHUNK;
    size_t got = fread(buf, TOAUB_RECORD, want, f);
    for (size_t r = 0; r < got && !sink.full; ++r) {
      Cube c;
      decode_record(buf + r * TOAUB_RECORD, c);
      sink.filter_append(c);
    }
    done += static_cast<uint32_t>(got);
    if (sink.full) break;
    if (got < want) {
      fprintf(stderr, ".toaub 본문 손상 (cube %lu/%lu)\n", static_cast<unsigned long>(done),
              static_cast<unsigned long>(count));
      fclose(f);
      return 0;
    }
  }
  fclose(f);
  if (sink.full) return 0;
  return sink.finish();
}

int load_toau(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return load_toau_text(nullptr, path);
  return load_toau_stream(f, path);
}

// Never rewound: a program may come from a pipe, a FIFO or /dev/stdin.
int load_toau_stream(FILE* f, const char* /*name*/) {
  unsigned char magic[4];
  size_t got = fread(magic, 1, sizeof magic, f);
  if (got == sizeof magic && memcmp(magic, TOAUB_MAGIC, sizeof magic) == 0) return load_toaub_body(f);
  return read_text(f, magic, got);
}
