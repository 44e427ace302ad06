// Foreign code evaluation and native calls: code handed to node, python3 or ruby comes back
// as what the interpreter printed; a function of a shared library is called with one
// integer. Running the given code is the point of these opcodes. Three call opcodes for
// other runtimes hand back their argument.
#include <dlfcn.h>
#include <limits.h>

#include <cstdint>
#include <cstring>

#include "core/machine.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "isa/host_text.h"
#include "isa/tool_args.h"
#include "platform/spawn.h"

namespace {

constexpr size_t EVAL_CMD_MAX = 4096;  // the command line with the quoted code
constexpr size_t EVAL_KEEP = 1023;     // bytes of output kept
constexpr size_t SYMBOL_MAX = 1024;

struct Interpreter {
  const char* program;
  const char* flag;
};

// The code goes to the interpreter as one argument, exactly as stored up to a 0 byte. Code
// whose quoted command line would not have fitted is refused rather than run cut short.
void eval_with(const Interpreter& in) {
  char* code = host_cstr(pop_int());
  if (!code) return push_int(-1);
  size_t line = strlen(in.program) + strlen(in.flag) + quoted_len(code) + strlen("  '' 2>/dev/null");
  if (line >= EVAL_CMD_MAX) {
    free(code);
    return push_int(-1);
  }
  static char out[EVAL_KEEP];
  const char* argv[] = {in.program, in.flag, code, nullptr};
  SpawnRequest req{argv, nullptr, SpawnStream::CAPTURE, SpawnStream::DEV_NULL};
  long n = zorvik_spawn_capture(req, out, sizeof out, 0, nullptr);
  free(code);
  push_int(str_new(out, n < 0 ? 0 : n));
}

void op_js_eval() { eval_with({"node", "-e"}); }
void op_py_eval() { eval_with({"python3", "-c"}); }
void op_ruby_eval() { eval_with({"ruby", "-e"}); }

using NativeFn = int64_t (*)(int64_t);

// The library is opened for this call only. What the function does runs in our process.
void op_native_call() {
  int64_t arg = pop_int();
  int64_t symv = pop_int();
  int64_t libv = pop_int();
  char lib[PATH_MAX], sym[SYMBOL_MAX];
  if (!host_path(libv, lib, sizeof lib) || !host_path(symv, sym, sizeof sym)) return push_int(-1);
  void* h = dlopen(lib, RTLD_LAZY | RTLD_LOCAL);
  if (!h) return push_int(-1);
  NativeFn fn = reinterpret_cast<NativeFn>(dlsym(h, sym));
  int64_t r = fn ? fn(arg) : -1;
  dlclose(h);
  push_int(r);
}

void op_pass_through() {
  Cube c = pop();
  pop();
  pop();
  push(c);
}

const OpReg ops[] = {
    {Op::JS_EVAL, op_js_eval},        {Op::PY_EVAL, op_py_eval},      {Op::RUBY_EVAL, op_ruby_eval},
    {Op::RUST_CALL, op_native_call},  {Op::C_CALL, op_native_call},   {Op::SWIFT_CALL, op_native_call},
    {Op::WASM_CALL, op_pass_through}, {Op::GO_CALL, op_pass_through}, {Op::JAVA_CALL, op_pass_through},
};

}  // namespace

const OpFamily family_foreign = make_family("foreign", ops);
