#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compiler/diag.h"
#include "compiler/driver.h"
#include "compiler/stages.h"

// The import preprocessor: a text pass that replaces each import statement in src by the whole
// text of the file it names, once per file, framed by the source markers the lexer reads. Names
// are assembled in strings of their full length, so a long name is never cut into another one.
namespace nurokc {

namespace {

// Every splice ends its pass, so this also bounds the number of files spliced.
constexpr int32_t MAX_PASSES = 8192;
// Files recorded for the duplicate test; later ones are spliced but not recorded.
constexpr int32_t IMPORTED_MAX = 4096;
// The file text buffer: the text read, its namespace prefixes and markers, and a NUL.
constexpr int32_t FILE_TEXT_SIZE = 4194304;
constexpr int32_t FILE_READ_MAX = FILE_TEXT_SIZE - 1;
// Opening marker plus text may take this much, so the closing marker and the NUL still fit.
constexpr int32_t FRAMED_TEXT_LIMIT = FILE_TEXT_SIZE - 17;
// A spliced source must stay below the size of src.
constexpr int64_t SPLICED_SOURCE_LIMIT = SRC_MAX + 1;
constexpr int32_t NAMESPACE_MAX = 119;

const char IMPORT_KEYWORD[] = "가져오기";
constexpr int32_t IMPORT_KEYWORD_BYTES = sizeof IMPORT_KEYWORD - 1;
const char NAMESPACE_WORD[] = "이름";
constexpr int32_t NAMESPACE_WORD_BYTES = sizeof NAMESPACE_WORD - 1;
const char FUNC_WORD[] = "함수";
constexpr int32_t FUNC_WORD_BYTES = sizeof FUNC_WORD - 1;
const char OPENING_MARKER[] = ";@source:";
const char CLOSING_MARKER[] = "\n;@source:main\n";
constexpr int32_t CLOSING_MARKER_BYTES = sizeof CLOSING_MARKER - 1;
// Endings tried after the stem in each library directory, in order.
const char* const ext_fallbacks[] = {"", ".nur", ".누록"};

// Paths as written in the import statements of the files found, for the duplicate test.
std::vector<std::string> imported;
int32_t import_count = 0;
char* file_text = nullptr;
// Receives the text with its namespace prefixes; the two buffers then change places.
char* namespaced_text = nullptr;

struct ImportStatement {
  int32_t start;  // first byte of the keyword
  int32_t end;    // one past the closing quote, or past the namespace name
  int32_t path_start;
  int32_t path_len;
  int32_t ns_start;
  int32_t ns_len;  // 0 when the statement has no namespace clause
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int32_t skip_blanks(int32_t i) {
  while (i < src_len && is_blank(src[i])) ++i;
  return i;
}

bool ends_namespace_name(char c) { return is_blank(c) || c == '\n' || c == ';' || c == '{'; }

// What the bytes from the start of a line up to the scan position say about a keyword there:
// after a ";" or "//" it stands in a comment, and after an odd number of unescaped double quotes
// inside a string literal. Kept as the scan advances, so each byte is looked at once.
struct LineState {
  int32_t quotes = 0;
  bool comment = false;

  bool keyword_in_code() const { return !comment && quotes % 2 == 0; }
  void step(int32_t k) {
    char c = src[k];
    if (c == '\n') {
      *this = LineState{};
      return;
    }
    if (c == ';' || (c == '/' && k + 1 < src_len && src[k + 1] == '/')) comment = true;
    if (c == '"' && (k == 0 || src[k - 1] != '\\')) ++quotes;
  }
};

// namespace-clause -> blanks "이름" blanks name, the name of 1 to 119 bytes; extends st.end
// over the clause when it counts.
void read_namespace_clause(ImportStatement& st) {
  int32_t k = skip_blanks(st.end);
  if (k + NAMESPACE_WORD_BYTES > src_len || memcmp(src + k, NAMESPACE_WORD, NAMESPACE_WORD_BYTES) != 0)
    return;
  int32_t name_start = skip_blanks(k + NAMESPACE_WORD_BYTES);
  int32_t name_end = name_start;
  while (name_end < src_len && !ends_namespace_name(src[name_end])) ++name_end;
  int32_t n = name_end - name_start;
  if (n < 1 || n > NAMESPACE_MAX) return;
  st.ns_start = name_start;
  st.ns_len = n;
  st.end = name_end;
}

// import -> "가져오기" blanks '"' path '"' [ namespace-clause ]
bool find_import_at(int32_t i, ImportStatement& st) {
  if (memcmp(src + i, IMPORT_KEYWORD, IMPORT_KEYWORD_BYTES) != 0) return false;
  int32_t q = skip_blanks(i + IMPORT_KEYWORD_BYTES);
  if (q >= src_len || src[q] != '"') return false;
  const char* close = static_cast<const char*>(memchr(src + q + 1, '"', src_len - q - 1));
  if (!close) return false;
  st.start = i;
  st.path_start = q + 1;
  st.path_len = static_cast<int32_t>(close - (src + q + 1));
  st.end = st.path_start + st.path_len + 1;
  st.ns_start = 0;
  st.ns_len = 0;
  read_namespace_clause(st);
  return true;
}

std::string file_name_part(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The same path, or the same file name in another directory, counts as imported already.
bool is_duplicate(const std::string& path) {
  std::string name = file_name_part(path);
  for (const std::string& seen : imported) {
    if (seen == path || file_name_part(seen) == name) return true;
  }
  return false;
}

// Opens name for reading when it is a file; a directory of that name is passed over, since it
// holds no text to splice.
FILE* open_file(const std::string& name) {
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

bool ends_with(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The path less one final ".누록" or ".nur", when a stem remains.
std::string import_stem(const std::string& path) {
  for (const char* ext : {".누록", ".nur"}) {
    if (path.size() > strlen(ext) && ends_with(path, ext)) return path.substr(0, path.size() - strlen(ext));
  }
  return path;
}

// The path as written beside the input file, then its stem with each ending in each library
// directory; null when no file is found.
FILE* open_import(const std::string& path) {
  std::string name = !path.empty() && path[0] == '/' ? path : src_dir + "/" + path;
  if (FILE* f = open_file(name)) return f;
  std::string stem = import_stem(path);
  for (const std::string& dir : library_dirs()) {
    for (const char* ext : ext_fallbacks) {
      if (FILE* f = open_file(dir + "/" + stem + ext)) return f;
    }
  }
  return nullptr;
}

bool is_name_byte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where the name after a "함수" at j starts, past the blanks: the namespace goes in there. -1
// when no "함수" stands at j or only blanks follow it.
int32_t prefix_point(int32_t n, int32_t j) {
  if (memcmp(file_text + j, FUNC_WORD, FUNC_WORD_BYTES) != 0) return -1;
  int32_t k = j + FUNC_WORD_BYTES;
  while (k < n && is_blank(file_text[k])) ++k;
  return k < n ? k : -1;
}

int32_t name_end(int32_t n, int32_t k) {
  while (k < n && is_name_byte(file_text[k])) ++k;
  return k;
}

// The names the text defines after "함수", in order.
std::vector<std::string> defined_names(int32_t n) {
  std::vector<std::string> names;
  for (int32_t j = 0; j <= n - FUNC_WORD_BYTES - 1; ++j) {
    int32_t k = prefix_point(n, j);
    if (k >= 0 && name_end(n, k) > k) names.emplace_back(file_text + k, name_end(n, k) - k);
  }
  return names;
}

// Whether the name at k..e is one of names and called there: an open parenthesis follows,
// past the blanks.
bool is_call_of(int32_t n, int32_t k, int32_t e, const std::vector<std::string>& names) {
  int32_t q = e;
  while (q < n && is_blank(file_text[q])) ++q;
  if (q >= n || file_text[q] != '(') return false;
  for (const std::string& name : names)
    if (static_cast<int32_t>(name.size()) == e - k && memcmp(file_text + k, name.data(), e - k) == 0)
      return true;
  return false;
}

// Where the namespace goes: before the name after every "함수", and before every call, outside
// string literals and comments, of a function the text defines (a name followed by an open
// parenthesis), so that the library's own calls reach its prefixed functions. Ascending.
std::vector<int32_t> namespace_points(int32_t n) {
  const std::vector<std::string> names = defined_names(n);
  std::vector<int32_t> points;
  bool in_string = false, in_comment = false;
  auto add = [&points](int32_t k) {
    if (points.empty() || points.back() < k) points.push_back(k);
  };
  for (int32_t j = 0; j < n; ++j) {
    char c = file_text[j];
    if (c == '\n') in_string = in_comment = false;
    if (c == '"' && !in_comment && (j == 0 || file_text[j - 1] != '\\')) in_string = !in_string;
    if (!in_string && (c == ';' || (c == '/' && j + 1 < n && file_text[j + 1] == '/'))) in_comment = true;
    bool name_starts = is_name_byte(c) && (j == 0 || !is_name_byte(file_text[j - 1]));
    if (!in_string && !in_comment && name_starts && is_call_of(n, j, name_end(n, j), names)) add(j);
    if (j <= n - FUNC_WORD_BYTES - 1 && prefix_point(n, j) >= 0) add(prefix_point(n, j));
  }
  return points;
}

// Inserts the namespace and "_" at every point of namespace_points, so the text reads as if
// each insertion were made from the end towards the start until the next one would fill the
// buffer: the prefixes left out are the first ones. One pass into the second buffer, which
// then becomes the text. Returns the new length.
int32_t add_namespace(int32_t n, const char* ns, int32_t ns_len) {
  const std::vector<int32_t> points = namespace_points(n);
  const int32_t count = static_cast<int32_t>(points.size());
  int32_t fits = (FILE_READ_MAX - n) / (ns_len + 1);
  int32_t skip = count > fits ? count - fits : 0;
  if (skip == count) return n;
  if (!namespaced_text) namespaced_text = static_cast<char*>(table_alloc(FILE_TEXT_SIZE, 1));
  int32_t from = 0;
  int32_t out = 0;
  for (int32_t i = skip; i < count; ++i) {
    int32_t k = points[i];
    memcpy(namespaced_text + out, file_text + from, k - from);
    out += k - from;
    memcpy(namespaced_text + out, ns, ns_len);
    out += ns_len;
    namespaced_text[out++] = '_';
    from = k;
  }
  memcpy(namespaced_text + out, file_text + from, n - from);
  std::swap(file_text, namespaced_text);
  return out + n - from;
}

// Frames the text with the opening marker naming the file and the closing marker back to the
// main file; a text too long for both is used without them. Returns the new length.
int32_t frame_text(int32_t n, const std::string& path) {
  std::string opening = OPENING_MARKER + file_name_part(path) + "\n";
  if (static_cast<int64_t>(opening.size()) + n > FRAMED_TEXT_LIMIT) return n;
  int32_t m = static_cast<int32_t>(opening.size());
  memmove(file_text + m, file_text, n);
  memcpy(file_text, opening.data(), m);
  memcpy(file_text + m + n, CLOSING_MARKER, CLOSING_MARKER_BYTES);
  return m + n + CLOSING_MARKER_BYTES;
}

// The statement becomes blanks; its newlines stay, so the lines after it keep their numbers.
void blank(const ImportStatement& st) {
  for (int32_t k = st.start; k < st.end; ++k)
    if (src[k] != '\n') src[k] = ' ';
}

// The files spliced, by device and inode: two paths that name one file ("수학" and
// "수학.nur") are one import.
struct FileId {
  dev_t dev;
  ino_t ino;
};
std::vector<FileId> imported_files;

bool file_id_of(FILE* f, FileId& id) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return false;
  id = FileId{st.st_dev, st.st_ino};
  return true;
}

bool is_imported_file(FILE* f) {
  FileId id;
  if (!file_id_of(f, id)) return false;
  for (const FileId& seen : imported_files)
    if (seen.dev == id.dev && seen.ino == id.ino) return true;
  return false;
}

void record_import(const std::string& path, FILE* f) {
  if (static_cast<int32_t>(imported.size()) < IMPORTED_MAX) {
    imported.push_back(path);
    FileId id;
    if (file_id_of(f, id)) imported_files.push_back(id);
  }
  ++import_count;
}

// Reads the file, applies the namespace and frames it in file_text; returns the framed length.
int32_t prepare_text(FILE* f, const ImportStatement& st, const std::string& path) {
  if (!file_text) file_text = static_cast<char*>(table_alloc(FILE_TEXT_SIZE, 1));
  int32_t n = static_cast<int32_t>(fread(file_text, 1, FILE_READ_MAX, f));
  fclose(f);
  if (st.ns_len > 0 && n >= FUNC_WORD_BYTES + 1) n = add_namespace(n, src + st.ns_start, st.ns_len);
  return frame_text(n, path);
}

// The framed text of n bytes takes the statement's place; the tail moves once.
void splice(const ImportStatement& st, int32_t n) {
  int32_t tail = src_len - st.end;
  memmove(src + st.start + n, src + st.end, tail);
  memcpy(src + st.start, file_text, n);
  src_len = st.start + n + tail;
  src[src_len] = 0;
}

enum class ImportResult { kSpliced, kDuplicate, kLeft };

ImportResult handle_import(const ImportStatement& st) {
  std::string path(src + st.path_start, st.path_len);
  if (st.ns_len > 0) fprintf(stderr, "[가져오기] 네임스페이스: %.*s\n", st.ns_len, src + st.ns_start);
  if (is_duplicate(path)) {
    blank(st);
    return ImportResult::kDuplicate;
  }
  FILE* f = open_import(path);
  if (!f) {
    fprintf(stderr, "[가져오기/import] 파일 없음 (file not found): %s\n", path.c_str());
    blank(st);
    return ImportResult::kLeft;
  }
  if (is_imported_file(f)) {
    fclose(f);
    blank(st);
    return ImportResult::kDuplicate;
  }
  record_import(path, f);
  int32_t n = prepare_text(f, st, path);
  if (static_cast<int64_t>(src_len) - (st.end - st.start) + n >= SPLICED_SOURCE_LIMIT) {
    fprintf(stderr, "[가져오기/import] 소스 크기 초과 (source size exceeded)\n");
    return ImportResult::kLeft;
  }
  splice(st, n);
  fprintf(stderr, "[가져오기] %s (%d바이트)\n", path.c_str(), n);
  return ImportResult::kSpliced;
}

// One scan from the start of the text; true when another pass must follow. A splice ends the
// pass, so the imports inside a spliced file are met by the next pass where that file stands.
bool run_pass() {
  bool changed = false;
  LineState line;
  for (int32_t i = 0; i < src_len - IMPORT_KEYWORD_BYTES; line.step(i), ++i) {
    ImportStatement st;
    if (!line.keyword_in_code() || !find_import_at(i, st)) continue;
    ImportResult r = handle_import(st);
    if (r == ImportResult::kSpliced) return true;
    if (r == ImportResult::kDuplicate) changed = true;
  }
  return changed;
}

}  // namespace

// The library directories in search order; ZORVIK_STD is read anew at each search, and an empty
// value names the file-system root.
std::vector<std::string> library_dirs() {
  std::vector<std::string> dirs;
  if (!g_exec_dir.empty()) {
    dirs.push_back(g_exec_dir + "/libs");
    dirs.push_back(g_exec_dir + "/../libs");
  }
  dirs.push_back(std::string(ZORVIK_INSTALL_DIR) + "/libs");
  dirs.push_back(std::string(ZORVIK_INSTALL_DIR) + "/pkg/libs");
  if (const char* std_dir = getenv("ZORVIK_STD")) dirs.push_back(std_dir);
  dirs.push_back(ZORVIK_STD_INSTALL_DIR);
  dirs.push_back(ZORVIK_APPS_DIR);
  dirs.push_back(ZORVIK_INSTALL_DIR);
  return dirs;
}

void preprocess_imports() {
  for (int32_t pass = 0; pass < MAX_PASSES; ++pass) {
    if (src_len <= IMPORT_KEYWORD_BYTES || !run_pass()) return;
  }
}

void imports_reset() {
  imported.clear();
  imported_files.clear();
}

}  // namespace nurokc
