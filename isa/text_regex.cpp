// Slicing cells to the heap, filling numbered placeholders of a template, regular-expression
// matches, and the small text-analysis opcodes. A pool pointer is only valid until the next
// str_new, so bodies that make several strings take the subject's pointer again after each.
//
// Heap lists are taken with heap_reserve before anything is written, and a list that would
// not fit is refused: the address and a count of 0 are pushed and nothing is written.
#include <regex.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "media/regex_cache.h"

namespace {

// INTERPOLATE's output never passes this many bytes.
constexpr int32_t INTERPOLATE_OUT_MAX = 4090;
// NLP_LEMMATIZE lower-cases at most this many bytes.
constexpr int32_t LEMMA_BYTES_MAX = 255;
// NLP_NER's block: 64 cells, of which the first NER_RUNS_MAX hold runs; one cell more is
// reserved below it, since its first run lies at the block's bottom, the cell heap_ptr would
// otherwise point at and the next record take.
constexpr int32_t NER_BLOCK_CELLS = 64;
constexpr int32_t NER_RUNS_MAX = 10;
// The lead bytes of Hangul syllables (U+AC00..U+D7A3) and of the other characters that
// NLP_NER takes for them.
constexpr uint8_t HANGUL_LEAD_FIRST = 0xEA, HANGUL_LEAD_LAST = 0xED;
constexpr int32_t HANGUL_BYTES = 3;
constexpr int64_t SENTIMENT_SCORE = 500;
constexpr uint64_t EMBED_SEED_FACTOR = 2654435761u;
constexpr uint64_t EMBED_STEP_FACTOR = 6364136223846793005u;
constexpr int64_t EMBED_MODULUS = 59049;  // 3^10
constexpr int64_t EMBED_OFFSET = 29524;   // (3^10 - 1) / 2

struct Text {
  const char* p;
  int64_t len;
};

// The string a value names; false for a value that is no live handle.
bool text_of(int64_t v, Text& t) {
  if (!str_is_handle(v)) return false;
  t = Text{str_ptr(v), str_len(v)};
  return true;
}

// NLP_POS and NLP_NER also refuse a value whose low 32 bits only look like a handle.
bool text_of_wide(int64_t v, Text& t) { return v >= STR_HANDLE_BASE && text_of(v, t); }

void push_pair(int64_t a, int64_t b) {
  push_int(a);
  push_int(b);
}

// SLICE ( base from to -- h count ): cells base+from .. base+to-1 copied to h, h-1, ...
void op_slice() {
  int64_t to = pop_int();
  int64_t from = pop_int();
  int64_t base = pop_int();
  const int64_t count = to - from;
  const int64_t h = heap_ptr;
  if (count > 0 && heap_reserve(count) < 0) return push_pair(h, 0);
  for (int64_t k = 0; k < count; ++k) cell_write(h - k, cell_read(base + from + k));
  push_pair(h, count);
}

// The index of a placeholder "{" digits "}" at t[i], or -1 when none stands there whole.
int64_t placeholder_index(const Text& t, int64_t i, int64_t& end) {
  int64_t k = 0, j = i + 1;
  for (; j < t.len && t.p[j] >= '0' && t.p[j] <= '9'; ++j)
    if (k <= INT32_MAX) k = k * 10 + (t.p[j] - '0');  // larger indices are refused anyway
  if (j >= t.len || t.p[j] != '}') return -1;
  end = j;
  return k;
}

// Appends the value's decimal text in the room left (one byte of the buffer kept for a
// terminator); false when it was cut, which ends the output.
bool append_number(char* out, int32_t& w, int64_t v) {
  char digits[24];
  int len = snprintf(digits, sizeof digits, "%" PRId64, v);
  int room = INTERPOLATE_OUT_MAX - 1 - w;
  int n = len < room ? len : (room > 0 ? room : 0);
  memcpy(out + w, digits, n);
  w += n;
  return len <= room;
}

// The template is read byte by byte and never handed to a formatting function.
int32_t interpolate(const Text& fmt, int64_t base, int64_t n, char* out) {
  int32_t w = 0;
  for (int64_t i = 0; i < fmt.len; ++i) {
    int64_t end = 0, k = -1;
    if (fmt.p[i] == '{' && i + 2 < fmt.len) k = placeholder_index(fmt, i, end);
    if (k >= 0 && k < n) {
      int64_t v = cube_to_int(mem_get(base + k));
      if (!append_number(out, w, v)) break;
      i = end;
    } else if (w < INTERPOLATE_OUT_MAX) {
      out[w++] = fmt.p[i];
    }
  }
  return w;
}

// INTERPOLATE ( fmt base n -- s )
void op_interpolate() {
  int64_t n = pop_int();
  int64_t base = pop_int();
  Text fmt;
  if (!text_of(pop_int(), fmt)) return push_int(-1);
  static char out[INTERPOLATE_OUT_MAX];
  int32_t w = interpolate(fmt, base, n, out);
  push_int(str_new(out, w));
}

// REGEX ( s pat -- start len ) or ( s pat -- -1 ): the leftmost match's byte offset and
// length; -1 alone without a match, for a pattern that does not compile or no string.
void op_regex() {
  int64_t pat = pop_int();
  int64_t s = pop_int();
  Text subject, pattern;
  if (!text_of(s, subject) || !text_of(pat, pattern)) return push_int(-1);
  regmatch_t m[1];
  if (regex_cache_exec(pattern.p, subject.p, m) != 1) return push_int(-1);
  push_pair(m[0].rm_so, m[0].rm_eo - m[0].rm_so);
}

// The next token of NLP_TOKENIZE from byte i on: its start and length; false past the end.
bool next_token(const Text& t, int64_t& i, int64_t& start, int64_t& len) {
  while (i < t.len && t.p[i] == ' ') ++i;
  if (i >= t.len) return false;
  start = i;
  while (i < t.len && t.p[i] != ' ') ++i;
  len = i - start;
  return true;
}

// NLP_TOKENIZE ( s -- h n ): tokens between space bytes, token k in cell h-k.
void op_nlp_tokenize() {
  const int64_t sv = pop_int();
  const int64_t h = heap_ptr;
  Text t;
  if (!text_of(sv, t)) return push_pair(h, 0);
  int64_t n = 0, i = 0, start, len;
  while (next_token(t, i, start, len)) ++n;
  if (heap_reserve(n) < 0) return push_pair(h, 0);
  i = 0;
  for (int64_t k = 0; k < n && next_token(t, i, start, len); ++k) {
    cell_write(h - k, int_to_cube(str_new(t.p + start, len)));
    text_of(sv, t);  // the pool may have moved
  }
  push_pair(h, n);
}

// NLP_LEMMATIZE ( s -- s2 ): ASCII letters lowered, other bytes kept.
void op_nlp_lemmatize() {
  Text t;
  if (!text_of(pop_int(), t)) return push_int(-1);
  char out[LEMMA_BYTES_MAX];
  int64_t n = t.len < LEMMA_BYTES_MAX ? t.len : LEMMA_BYTES_MAX;
  for (int64_t i = 0; i < n; ++i) out[i] = static_cast<char>(tolower(static_cast<unsigned char>(t.p[i])));
  push_int(str_new(out, n));
}

// NLP_POS ( s -- tag ): 0 for a Hangul lead byte first, 3 for a digit, else 1.
void op_nlp_pos() {
  Text t;
  if (!text_of_wide(pop_int(), t)) return push_int(-1);
  uint8_t b = t.len > 0 ? static_cast<uint8_t>(t.p[0]) : 0;
  push_int(t.len == 0 ? 1 : b >= HANGUL_LEAD_FIRST ? 0 : (b >= '0' && b <= '9') ? 3 : 1);
}

// The end of the run of three-byte steps from i whose first bytes are not ASCII.
int64_t hangul_run_end(const Text& t, int64_t i) {
  int64_t j = i;
  while (j < t.len && static_cast<uint8_t>(t.p[j]) >= 0x80) j += HANGUL_BYTES;
  return j < t.len ? j : t.len;
}

bool starts_hangul_run(const Text& t, int64_t i) {
  uint8_t b = static_cast<uint8_t>(t.p[i]);
  return b >= HANGUL_LEAD_FIRST && b <= HANGUL_LEAD_LAST && i + 2 < t.len;
}

// NLP_NER ( s -- base n ): up to ten runs of Hangul syllables, run k in cell base+k.
void op_nlp_ner() {
  const int64_t sv = pop_int();
  const int64_t h = heap_ptr, base = h - NER_BLOCK_CELLS;
  Text t;
  if (!text_of_wide(sv, t)) return push_pair(h, 0);
  if (h <= NER_BLOCK_CELLS || heap_reserve(NER_BLOCK_CELLS + 1) < 0) return push_pair(base, 0);
  int64_t count = 0;
  for (int64_t i = 0; i < t.len && count < NER_RUNS_MAX; ++i) {
    if (!starts_hangul_run(t, i)) continue;
    int64_t end = hangul_run_end(t, i);
    cell_write(base + count++, int_to_cube(str_new(t.p + i, end - i)));
    text_of(sv, t);  // the pool may have moved
    i = end - 1;
  }
  push_pair(base, count);
}

// NLP_SENTIMENT ( s -- score ): a positive keyword wins over a negative one.
void op_nlp_sentiment() {
  static const char* const positive[] = {"좋", "great", "good"};
  static const char* const negative[] = {"나쁘", "bad", "hate"};
  Text t;
  if (!text_of(pop_int(), t)) return push_int(0);
  for (const char* k : positive)
    if (strstr(t.p, k)) return push_int(SENTIMENT_SCORE);
  for (const char* k : negative)
    if (strstr(t.p, k)) return push_int(-SENTIMENT_SCORE);
  push_int(0);
}

// NLP_EMBED ( s n -- h n ): n numbers from a generator seeded by the handle's number.
void op_nlp_embed() {
  int64_t n = pop_int();
  int64_t sv = pop_int();
  const int64_t h = heap_ptr;
  if (n < 1) return push_pair(h, n);
  if (heap_reserve(n) < 0) return push_pair(h, 0);
  uint64_t x = str_is_handle(sv) ? static_cast<uint64_t>(sv) * EMBED_SEED_FACTOR : 0;
  for (int64_t i = 0; i < n; ++i) {
    x = static_cast<uint64_t>(i + 1) + x * EMBED_STEP_FACTOR;
    int64_t v = static_cast<int64_t>(x);
    cell_write(h - i, int_to_cube(v % EMBED_MODULUS - EMBED_OFFSET));
  }
  push_pair(h, n);
}

const OpReg ops[] = {
    {Op::SLICE, op_slice},
    {Op::INTERPOLATE, op_interpolate},
    {Op::REGEX, op_regex},
    {Op::NLP_TOKENIZE, op_nlp_tokenize},
    {Op::NLP_LEMMATIZE, op_nlp_lemmatize},
    {Op::NLP_POS, op_nlp_pos},
    {Op::NLP_NER, op_nlp_ner},
    {Op::NLP_SENTIMENT, op_nlp_sentiment},
    {Op::NLP_EMBED, op_nlp_embed},
};

}  // namespace

const OpFamily family_text_regex = make_family("text_regex", ops);
