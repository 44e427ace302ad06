#pragma once

// Sound playback over the players Linux offers: sox's `play`, else ALSA's `aplay`.
// Names go to the shell single-quoted and only when they pass shell_safe; a relative name
// that begins with '-' is given as ./name so no player takes it for an option.

// Plays a sound file and waits until the player ends (its status is not looked at).
// Returns 0 when a player ran, -1 after a message on standard error when there is no
// player or the name cannot go to the shell.
int zorvik_sound_play_file(const char* path);
// Starts playing a raw file of signed 16-bit samples in host byte order in the background.
// Same results as zorvik_sound_play_file.
int zorvik_sound_play_raw(const char* path, int rate, int channels);
// Starts playing a sound file in the background and removes the file once the player ends.
// The file is removed at once when no player runs. Same results as zorvik_sound_play_file.
int zorvik_sound_play_temp_file(const char* path);
