#include "isa/dispatch.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/machine.h"
#include "core/opcode_names.h"
#include "core/profile.h"

namespace {

// clang-format off
// clang-format off
// clang-format off
// clang-format off
// clang-format off
// clang-format off
// clang-format off
// clang-format off
// clang-format off
// clang-format off
// clang-format off
// clang-format off
// clang-format off
const OpFamily* const all_families[] = {
    &family_stack,
    &family_jump,
    &family_debug,
    &family_arith,
    &family_math,
    &family_logic,
    &family_compare,
    &family_convert,
    &family_calls,
    &family_except,
    &family_functional,
    &family_strings,
    &family_console,
    &family_arrays,
    &family_maps,
    &family_buffers,
    &family_ndict,
    &family_fb_cells,
    &family_audio,
    &family_vec729,
    &family_statevec,
    &family_cellnet,
    &family_audio2,
    &family_auth,
    &family_cel1,
    &family_cells_codec,
    &family_channels,
    &family_combinatorics,
    &family_cube_cells,
    &family_dom_video,
    &family_encoding,
    &family_events,
    &family_ext_stabilizer,
    &family_files,
    &family_fonts_images,
    &family_foreign,
    &family_generators,
    &family_hdl,
    &family_heap_mem,
    &family_host_env,
    &family_image_cells,
    &family_iterators,
    &family_mps,
    &family_objects,
    &family_packages,
    &family_poly,
    &family_processes,
    &family_qutrit_frames,
    &family_reflection,
    &family_rgb_draw,
    &family_sim_hardware,
    &family_sim_services,
    &family_sockets,
    &family_sql,
    &family_stabilizer,
    &family_stats,
    &family_tableau_mem,
    &family_tables,
    &family_tcp_server,
    &family_text_regex,
    &family_tls,
    &family_tmr,
    &family_tnn,
    &family_type_tags,
    &family_types,
    &family_udp,
    &family_vecmath,
    &family_websocket,
};
// clang-format on

struct Table {
  OpBody body[OPCODE_MAX + 1] = {};
  std::vector<std::string> problems;
  Table() {
    for (const OpFamily* f : all_families)
      for (int i = 0; i < f->count; ++i) add(f->name, op_num(f->ops[i].op), f->ops[i].body);
#ifndef NDEBUG
    if (!problems.empty()) {
      for (const std::string& p : problems) fprintf(stderr, "opcode registration: %s\n", p.c_str());
      abort();
    }
#endif
  }
  // Runs at every start, once per opcode: the message is made only for a problem.
  void add(const char* family, int op, OpBody b) {
    auto problem = [&](const std::string& what) {
      problems.push_back(std::string(family) + " registers " + std::to_string(op) + ": " + what);
    };
    if (op < 1 || op > OPCODE_MAX) {
      problem("outside 1.." + std::to_string(OPCODE_MAX));
      return;
    }
    if (op_is_no_body(op)) problem("a number without a body");
    if (body[op]) problem("registered before");
    body[op] = b;
  }
};

const Table& table() {
  static const Table t;
  return t;
}
// Built before main so the hot path needs no first-use test.
const OpBody* const bodies = table().body;

void trace_line(int32_t op) {
  const char* kr = opcode_name_kr(op);
  if (kr[0] == '?')
    fprintf(stderr, "[%03d] %-10s", pc - 1, opcode_name(op));
  else
    fprintf(stderr, "[%03d] %-10s (%s)", pc - 1, opcode_name(op), kr);
}

}  // namespace

void trace_listing() {
  fprintf(stderr, "  stack[%d]: [", sp);
  int n = sp < 8 ? sp : 8;
  for (int i = 0; i < n; ++i) {
    if (i) fprintf(stderr, ", ");
    fprintf(stderr, "%" PRId64, cube_to_int(stack[i]));
    if (stack[i].t[HDR_TYPE] == VT_CHAR)
      fprintf(stderr, ":문자");
    else if (stack[i].t[HDR_TYPE] == VT_CELL)
      fprintf(stderr, ":셀");
  }
  if (sp > 8) fprintf(stderr, ", ...");
  fprintf(stderr, "]\n");
}

OpBody op_body(int op) {
  if (static_cast<uint32_t>(op) - 1u > OPCODE_MAX - 1u) return nullptr;
  return bodies[op];
}

static void op_nothing() {}

OpBody op_runner(int op) {
  OpBody b = op_body(op);
  return b ? b : op_nothing;
}

std::vector<std::string> dispatch_problems() { return table().problems; }

// TRACE_ON, TRACE_OFF and the step opcodes decide the listing themselves.
static bool listing_after(int32_t op) {
  return static_cast<uint32_t>(op) > OPCODE_MAX || !(opcode_info(op).flags & OPF_OWN_LISTING);
}

// Counting and tracing are rare: the frame around them stays out of the common path.
[[gnu::noinline]] static void exec_opcode_framed(int32_t op) {
  if (static_cast<uint32_t>(op) <= OPCODE_CELL_MAX && profile_mode) ++opcode_counts[op];
  if (trace_mode) trace_line(op);
  if (static_cast<uint32_t>(op) - 1u <= OPCODE_MAX - 1u) {
    if (OpBody b = bodies[op]) b();
  }
  if (trace_mode && listing_after(op)) trace_listing();
}

void frame_listing(int32_t op) {
  if (trace_mode && listing_after(op)) trace_listing();
}

void exec_opcode(int32_t op) {
  if (!frame_is_plain()) [[unlikely]]
    return exec_opcode_framed(op);
  if (static_cast<uint32_t>(op) - 1u <= OPCODE_MAX - 1u) {
    if (OpBody b = bodies[op]) b();
  }
  // A body may switch tracing on (STEP, the debugger): its listing follows as in the frame.
  if (trace_mode) [[unlikely]]
    frame_listing(op);
}

bool int_path::both_handles(const Cube& a, const Cube& b) {
  return str_is_handle_strict(cube_to_int(a)) && str_is_handle_strict(cube_to_int(b));
}
