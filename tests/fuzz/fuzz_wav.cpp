// The WAV reader of the wav2zaf command.
#include "engine/audio_commands.h"
#include "tests/fuzz/fuzz_common.h"

// Runs the converter from one scratch file to another.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::reset_machine();
  std::string in = fuzz::put_file("in.wav", data, size);
  std::string out = fuzz::scratch() + "/out.zaf";
  // The path is fixed, so an earlier input's output may still exist.
  unlink(out.c_str());
  FUZZ_GUARDED(zorvik_cmd_wav2zaf(in.c_str(), out.c_str()));
  return 0;
}
