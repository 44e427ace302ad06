#pragma once
#include <cstdint>
#include <string>

// The driver of nurokc_high: command line, environment switches, the source buffer, the mode
// decision and the order of the stages.
namespace nurokc {

// Capacity of the source text; one more byte holds the terminating NUL.
constexpr int32_t SRC_MAX = 8388607;

// The source text, NUL-terminated at src_len; the import and interpolation passes rewrite it
// in place and the lexer reads it.
extern char* src;
extern int32_t src_len;
// Directory of the input file, for relative imports; held whole, never cut.
extern std::string src_dir;
// Absolute directory of the compiler's own executable; empty when it cannot be found.
extern std::string g_exec_dir;
// ZORVIK_STRICT: call-site arity checks on even when arity_check is set.
extern bool strict_mode;
// ZORVIK_ARITY == "0": arity checks off (no pending calls, no post-pass).
extern bool arity_check;

// Command-line options of this run, for the output stage.
struct RunOptions {
  bool three_layer = false;
  bool rpn_text = false;
  const char* input = nullptr;
};
extern RunOptions run_options;

// Replaces the source text (cut at SRC_MAX bytes); the reader and the tests use it.
void set_source(const char* text, int32_t len);
// True when the text holds one of the words that select high-level mode.
bool is_high_level_source(const char* text);
// The directory part of an input path, as relative imports resolve it.
std::string source_dir_of(const char* path);

// The whole run; returns the exit status.
int compiler_main(int argc, char** argv);

}  // namespace nurokc
