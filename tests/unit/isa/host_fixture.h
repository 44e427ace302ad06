#pragma once
// Shared by the file, host-environment and process opcode tests: a private scratch directory
// and operands by opcode name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "op_fixture.h"
#include "tests/unit/scratch_dir.h"

namespace host_fixture {

using namespace op_fixture;

using ::ScratchDir;

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Runs op on the operands and returns its one result (-999 when it left another count).
inline int64_t one(Op op, std::initializer_list<int64_t> in) {
  std::vector<int64_t> out = run_on(op, in);
  EXPECT_EQ(out.size(), 1u) << opcode_info(op).en;
  return out.size() == 1 ? out[0] : -999;
}

inline int64_t S(const std::string& s) { return new_str(s); }

// A small executable script at path.
inline void write_script(const std::string& path, const std::string& body) {
  write_bytes(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

}  // namespace host_fixture
