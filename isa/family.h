#pragma once
#include <cstddef>

#include "core/opcodes.h"

// Each family file defines its bodies as static functions and one table of its own that
// names them by their opcodes; dispatch.cpp joins the tables. A body shared by
// several numbers is listed under each.
using OpBody = void (*)();

struct OpReg {
  Op op;
  OpBody body;
};

struct OpFamily {
  const char* name;
  const OpReg* ops;
  int count;
};

template <size_t N>
constexpr OpFamily make_family(const char* name, const OpReg (&ops)[N]) {
  return OpFamily{name, ops, static_cast<int>(N)};
}

// Every family table, one per family file.
// clang-format off
extern const OpFamily
    family_stack,
    family_jump,
    family_debug,
    family_arith,
    family_math,
    family_logic,
    family_compare,
    family_convert,
    family_calls,
    family_except,
    family_functional,
    family_strings,
    family_console,
    family_arrays,
    family_maps,
    family_buffers,
    family_ndict,
    family_fb_cells,
    family_audio,
    family_vec729,
    family_statevec,
    family_cellnet,
    family_audio2,
    family_auth,
    family_cel1,
    family_cells_codec,
    family_channels,
    family_combinatorics,
    family_cube_cells,
    family_dom_video,
    family_encoding,
    family_events,
    family_ext_stabilizer,
    family_files,
    family_fonts_images,
    family_foreign,
    family_generators,
    family_hdl,
    family_heap_mem,
    family_host_env,
    family_image_cells,
    family_iterators,
    family_mps,
    family_objects,
    family_packages,
    family_poly,
    family_processes,
    family_qutrit_frames,
    family_reflection,
    family_rgb_draw,
    family_sim_hardware,
    family_sim_services,
    family_sockets,
    family_sql,
    family_stabilizer,
    family_stats,
    family_tableau_mem,
    family_tables,
    family_tcp_server,
    family_text_regex,
    family_tls,
    family_tmr,
    family_tnn,
    family_type_tags,
    family_types,
    family_udp,
    family_vecmath,
    family_websocket;
// clang-format on
