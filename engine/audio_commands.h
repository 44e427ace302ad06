#pragma once

// The audio file commands of zorvikc; each returns the process exit status.
int zorvik_cmd_wav2zaf(const char* in_path, const char* out_path);
int zorvik_cmd_zaf2wav(const char* in_path, const char* out_path);
int zorvik_cmd_play(const char* path);
