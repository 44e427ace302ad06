#pragma once
#include <string>
#include <vector>

// The stages of one compilation that the driver and the output stage call, each owned by its
// own module.
namespace nurokc {

// Splices the imported library files into src. A file is spliced once per process.
void preprocess_imports();
// Forgets the files spliced so far, as a new process would: a test that compiles again in the
// same process, where a new file may even get the inode of one deleted since.
void imports_reset();
// The library directories an import searches, in order.
std::vector<std::string> library_dirs();
// Rewrites the ${...} interpolations of string literals in src.
void preprocess_interpolation();
// Compiles every statement, appends HALT and runs the arity and fixup passes.
void parse_program();
// Cube count, verdict and the program on standard output; returns the exit status.
int output_stage();
// Writes the three-layer document beside the input; never stops the run.
void write_three_layer(const char* input_path);
// Writes the program as RPN text to standard output.
void write_rpn_text();
// Hands an RPN-mode source to the virtual machine; returns the exit status.
int rpn_handoff(const char* input_path);

}  // namespace nurokc
