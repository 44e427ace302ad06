#include "engine/audio_commands.h"

#include <cstdio>

// The commands land with the audio slots and the ZAF codec.
int zorvik_cmd_wav2zaf(const char*, const char*) {
  fprintf(stderr, "wav2zaf: not built yet\n");
  return 1;
}
int zorvik_cmd_zaf2wav(const char*, const char*) {
  fprintf(stderr, "zaf2wav: not built yet\n");
  return 1;
}
int zorvik_cmd_play(const char*) {
  fprintf(stderr, "play: not built yet\n");
  return 1;
}
