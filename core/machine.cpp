#include "core/machine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "core/reports.h"
#include "core/strpool.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace {
constexpr int HUGE_SHIFT = MEM_HUGE_SHIFT;
constexpr size_t SPAN_CHUNKS = MEM_SPAN_CHUNKS;
constexpr size_t FILL_RUN = MEM_FILL_RUN;
static_assert(FILL_RUN <= SPAN_CHUNKS);
// From the first span's start to memory's end.
constexpr size_t MEM_BYTES = MEM_LEAD + static_cast<size_t>(MEM_CELL_LIMIT) * sizeof(Cube);
static_assert(((HEAP_TOP_END - 1 + MEM_LEAD) >> MEM_CHUNK_SHIFT) % SPAN_CHUNKS == FILL_RUN - 1,
              "the heap's first cell ends a run above a span's start");
}  // namespace

extern "C" {
Cube stack[STACK_SIZE];
int32_t sp = 0;
int32_t rstack[RSTACK_SIZE];
int32_t rsp = 0;
CallFrame callstack[CALLSTACK_SIZE];
int32_t callstack_depth = 0;
TryEntry trystack[TRYSTACK_SIZE];
int32_t tsp = 0;
int32_t fstack[FSTACK_SIZE];
int32_t fstack_mc[FSTACK_SIZE];
int32_t fsp = 0;
FILE* file_handles[FILE_SLOTS];

Cube* memory = nullptr;
int32_t MEM_MAX = MEM_CELL_LIMIT;
int32_t mem_count = BUMP_BASE;
int32_t frame_ptr = BUMP_BASE;
int32_t heap_ptr = HEAP_TOP_INIT;
int32_t stack_overflow_count = 0;
int32_t stack_underflow_count = 0;
int32_t mem_oob_count = 0;
int32_t pc = 0;
uint8_t running = 0;
uint32_t total_ops_executed = 0;
uint8_t g_zorvik_embed_active = 0;
jmp_buf g_zorvik_embed_jmp;
}

int64_t mem_watch_lo = 0;
uint64_t mem_watch_len = 0;

// Shared by every out-of-range access, so such writes never touch real cells.
static Cube oob_cell;

void zorvik_safe_exit(int status) {
  report_summary();
  if (g_zorvik_embed_active) {
    g_zorvik_embed_active = 0;
    longjmp(g_zorvik_embed_jmp, status == 0 ? -1 : status);
  }
  exit(status);
}

void push_overflow() {
  if (stack_overflow_count == 0) print_stacktrace("스택 넘침");
  count_fault(stack_overflow_count);
}

bool rstack_full_reported = false;

namespace {
ReportKind rstack_full{"리턴스택 넘침 (return stack overflow)"};
}  // namespace

void rpush(int32_t v) {
  if (rsp < RSTACK_SIZE) {
    rstack[rsp++] = v;
    rstack_full_reported = false;
    return;
  }
  if (!rstack_full_reported && report_may_print(rstack_full))
    fprintf(stderr, "[3진VM/Orbamach] 리턴스택 넘침 (return stack overflow) (%d)\n", rsp);
  rstack_full_reported = true;
}

namespace {
// n bytes of fresh zero pages starting on a huge-page boundary; nullptr when refused.
void* aligned_pages(size_t bytes, bool reserve_only) {
  const size_t align = size_t{1} << HUGE_SHIFT;
  void* p = mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | (reserve_only ? MAP_NORESERVE : 0), -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(p), start = (at + align - 1) & ~(align - 1);
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t tail = (start + bytes + page - 1) & ~(page - 1), end = at + bytes + align;
  if (start > at) munmap(p, start - at);
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  return reinterpret_cast<void*>(start);
}

// Faults the pages of a span in for writing; a kernel without the advice (before Linux 5.14)
// leaves them to the traps, and a refusal changes nothing either. From a huge page's size on,
// the span is advised as huge pages first, where the system allows them.
void fault_in(char* from, size_t len) {
  if (len >= size_t{1} << HUGE_SHIFT) madvise(from, len, MADV_HUGEPAGE);
  madvise(from, len, MADV_POPULATE_WRITE);
}
}  // namespace

// The whole range is reserved once so it never moves; the kernel commits pages only when
// they are touched. Its first span starts on a huge-page boundary, so that memory's spans
// can be huge pages.
Cube* reserve_cells(int32_t n, size_t lead) {
  void* p = aligned_pages(lead + static_cast<size_t>(n) * sizeof(Cube), true);
  if (!p) {
    fprintf(stderr, "[3진VM/Orbamach] 메모리 할당 실패 (memory allocation failed)\n");
    zorvik_safe_exit(1);
  }
  return reinterpret_cast<Cube*>(static_cast<char*>(p) + lead);
}

void* zeroed_pages(size_t bytes) {
  void* p = aligned_pages(bytes, false);
  if (p) fault_in(static_cast<char*>(p), bytes);
  return p;
}

void* grown_pages(void* p, size_t old_bytes, size_t bytes) {
  if (bytes >= size_t{1} << HUGE_SHIFT || bytes <= old_bytes) return nullptr;
  void* q = mremap(p, old_bytes, bytes, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) return nullptr;
  // The advice takes whole pages only: it starts at the page that holds the old end.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  char* from = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(q) + old_bytes) & ~(page - 1));
  fault_in(from, static_cast<size_t>(static_cast<char*>(q) + bytes - from));
  return q;
}

void release_pages(void* p, size_t bytes) {
  if (p) munmap(p, bytes);
}

void mem_init() {
  if (memory) return;
  memory = reserve_cells(MEM_CELL_LIMIT, MEM_LEAD);
  MEM_MAX = MEM_CELL_LIMIT;
  str_init();
}

uint8_t mem_chunk_written[MEM_CHUNKS];
uint8_t mem_chunk_plain[MEM_CHUNKS];

namespace {
// The chunks in which the watched cells start, first..last; false when none is watched.
bool watched_chunks(size_t& first, size_t& last) {
  if (mem_watch_len == 0) return false;
  const int64_t lo = std::max<int64_t>(mem_watch_lo, 0);
  const int64_t hi =
      std::min<int64_t>(mem_watch_lo + static_cast<int64_t>(mem_watch_len) - 1, MEM_CELL_LIMIT - 1);
  if (hi < lo) return false;
  first = mem_chunk_of(lo);
  last = mem_chunk_of(hi);
  return true;
}
// Chunks first..last were written: each is plain unless a watched cell starts in it.
void note_plain(size_t first, size_t last) {
  size_t w0, w1;
  const bool watching = watched_chunks(w0, w1);
  for (size_t c = first; c <= last; ++c) mem_chunk_plain[c] = !watching || c < w0 || c > w1;
}

// Whether chunks first..last (inside the table) all have been written (state 1) or not (0).
bool chunks_are(size_t first, size_t last, uint8_t state) {
  for (size_t c = first; c <= last; ++c)
    if (mem_chunk_written[c] != state) return false;
  return true;
}

// Span h as a huge page where the system allows it, when memory holds all of it and nothing
// was written in it yet.
void fault_in_span(size_t h) {
  if ((h + 1) << HUGE_SHIFT > MEM_BYTES || !chunks_are(h * SPAN_CHUNKS, (h + 1) * SPAN_CHUNKS - 1, 0)) return;
  fault_in(mem_origin() + (h << HUGE_SHIFT), size_t{1} << HUGE_SHIFT);
  // Its end chunks stay unmarked: the fill's first write into them looks at the next span.
  memset(&mem_chunk_written[h * SPAN_CHUNKS + 1], 1, SPAN_CHUNKS - 2);
  note_plain(h * SPAN_CHUNKS + 1, (h + 1) * SPAN_CHUNKS - 2);
}

}  // namespace

void mem_chunk_first_write(size_t chunk) {
  mem_chunk_written[chunk] = 1;
  note_plain(chunk, chunk);
  const bool after = chunk > 0 && mem_chunk_written[chunk - 1];
  const bool before = chunk + 1 < MEM_CHUNKS && mem_chunk_written[chunk + 1];
  if (!after && !before) return;
  // A fill that reaches the end of a span through its last FILL_RUN chunks takes the next
  // span as a huge page: one fault and one clear instead of 512, which costs several times
  // less a byte. It is made before the fill's cells reach it (a cell can straddle into it),
  // and overshoots the fill by at most that span.
  const size_t h = chunk / SPAN_CHUNKS, k = chunk % SPAN_CHUNKS;
  if (after && k == SPAN_CHUNKS - 1 && chunks_are(chunk - (FILL_RUN - 1), chunk, 1)) fault_in_span(h + 1);
  if (before && k == 0 && h > 0 && chunk + FILL_RUN <= MEM_CHUNKS &&
      chunks_are(chunk, chunk + FILL_RUN - 1, 1))
    fault_in_span(h - 1);
  // The chunk's own pages come in one call.
  const size_t at = chunk << MEM_CHUNK_SHIFT;
  fault_in(mem_origin() + at, std::min(size_t{1} << MEM_CHUNK_SHIFT, MEM_BYTES - at));
}

void mem_will_write_range(int64_t first, int64_t last) {
  if (first < 0 || last < first || last >= MEM_CELL_LIMIT) return;
  const size_t lo = mem_chunk_of(first);
  // Top down, so that each chunk meets the one above it already written.
  for (size_t c = (static_cast<size_t>(last + 1) * sizeof(Cube) - 1 + MEM_LEAD) >> MEM_CHUNK_SHIFT;; --c) {
    if (!mem_chunk_written[c]) mem_chunk_first_write(c);
    if (c == lo) break;
  }
}

Cube* mem_at_slow(int32_t a) {
  if (!memory) mem_init();
  if (static_cast<uint32_t>(a) < static_cast<uint32_t>(MEM_MAX)) return &memory[a];
  if (static_cast<uint32_t>(a) >= static_cast<uint32_t>(MEM_CELL_LIMIT)) {
    if (mem_oob_count < 3)
      fprintf(stderr, "[3진VM/Orbamach] 메모리 범위 벗어남 (out of memory range): %d (최대/max %d)\n", a,
              MEM_MAX);
    count_fault(mem_oob_count);
    return &oob_cell;
  }
  // Only after a command shrank memory: the cells past MEM_MAX are already zero.
  int32_t grown =
      (a < MEM_CELL_LIMIT - MEM_GROW_SLACK ? a : MEM_CELL_LIMIT - MEM_GROW_SLACK) + MEM_GROW_SLACK;
  MEM_MAX = grown;
  return &memory[a];
}

void mem_ensure(int64_t n) {
  if (!memory) mem_init();
  if (n <= MEM_CELL_LIMIT && n > MEM_MAX) MEM_MAX = static_cast<int32_t>(n);
}

bool mem_replace(int32_t n) {
  if (!memory) mem_init();
  if (n < 0 || n > MEM_CELL_LIMIT) return false;
  // Dropping the pages gives zero-filled cells on the next touch.
  madvise(mem_origin(), MEM_BYTES, MADV_DONTNEED);
  memset(mem_chunk_written, 0, sizeof mem_chunk_written);
  memset(mem_chunk_plain, 0, sizeof mem_chunk_plain);
  mem_note_write_range(0, MEM_CELL_LIMIT - 1);
  MEM_MAX = n;
  return true;
}

void mem_watch_set(int64_t lo, uint64_t len) {
  size_t first, last;
  if (watched_chunks(first, last))
    for (size_t c = first; c <= last; ++c) mem_chunk_plain[c] = mem_chunk_written[c];
  mem_watch_lo = lo;
  mem_watch_len = len;
  if (watched_chunks(first, last)) memset(&mem_chunk_plain[first], 0, last - first + 1);
}

int64_t heap_reserve(int64_t n) {
  if (n < 0) return -1;
  int64_t next = static_cast<int64_t>(heap_ptr) - n;
  if (next < mem_count) return -1;
  int64_t addr = heap_ptr;
  heap_ptr = static_cast<int32_t>(next);
  return addr;
}

void print_stacktrace(const char* reason) {
  fprintf(stderr, "\n══ 3진VM 에러 ══\n");
  fprintf(stderr, "  원인: %s\n", reason);
  fprintf(stderr, "  PC: %d (실행된 명령: %d)\n", pc, static_cast<int>(total_ops_executed));
  fprintf(stderr, "  스택 깊이: %d, 리턴스택: %d\n", sp, rsp);
  if (sp >= 1) {
    fprintf(stderr, "  스택 top: ");
    for (int i = sp - 1; i >= 0 && i >= sp - 3; --i) {
      int64_t v = cube_to_int(stack[i]);
      if (v >= 20000 && str_is_handle(v)) {
        int len = str_len(v);
        fprintf(stderr, "\"%.*s\" ", len < 20 ? len : 20, str_ptr(v));
      } else {
        fprintf(stderr, "%" PRId64 " ", v);
      }
    }
    fprintf(stderr, "\n");
  }
  if (callstack_depth >= 1) {
    fprintf(stderr, "  콜스택 (%d단계):\n", callstack_depth);
    for (int r = 1; r <= 10 && r <= callstack_depth; ++r) {
      const CallFrame& f = callstack[callstack_depth - r];
      fprintf(stderr, "    #%d  PC=%d → @%d\n", r, f.return_pc, f.target);
    }
  }
  fprintf(stderr, "══════════════\n\n");
}

void print_stacktrace_capped(ReportKind& kind) {
  if (report_may_print(kind)) print_stacktrace(kind.name);
}
