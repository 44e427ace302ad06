// Sound playback through an external player found on PATH.
#include "platform/sound.h"

#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/reports.h"
#include "core/shell_safe.h"

namespace {

// Room for a full path plus the player's options.
constexpr int SOUND_CMD_SIZE = PATH_MAX + 256;

// Tries name in each PATH entry from left to right and stops at the first executable match; an
// unset or empty PATH falls back to a fixed list.
bool on_path(const char* name) {
  const char* path = getenv("PATH");
  if (!path || !*path) path = "/usr/local/bin:/usr/bin:/bin";
  char cand[PATH_MAX];
  for (const char* p = path; p;) {
    const char* colon = strchr(p, ':');
    int dir_len = colon ? static_cast<int>(colon - p) : static_cast<int>(strlen(p));
    // An empty entry stands for the current directory.
    int n = snprintf(cand, sizeof cand, "%.*s%s%s", dir_len, p, dir_len ? "/" : "", name);
    // A candidate that did not fit is skipped, since its cut-off form would name some other path.
    if (n > 0 && n < static_cast<int>(sizeof cand) && access(cand, X_OK) == 0) return true;
    p = colon ? colon + 1 : nullptr;
  }
  return false;
}

enum class Player { none, sox, alsa };

Player find_player() {
  if (on_path("play")) return Player::sox;
  if (on_path("aplay")) return Player::alsa;
  static ReportKind no_player{"[zorvik_media] 재생기 없음"};
  if (report_may_print(no_player))
    fprintf(stderr, "[zorvik_media] 재생기 없음 (no audio player: install sox or alsa-utils)\n");
  return Player::none;
}

// The name as the shell operand: "./" before a relative name that starts with '-'.
const char* operand_prefix(const char* path) {
  if (!shell_safe(path)) {
    fprintf(stderr, "[zorvik_media] 셸에 넘길 수 없는 파일 이름 (file name unsafe for the shell): %s\n",
            path);
    return nullptr;
  }
  return path[0] == '-' ? "./" : "";
}

int run(const char* cmd, int n) {
  // snprintf returns the length it wanted to write, so n at or above the buffer size means a
  // truncated command, possibly without its closing quote, which must not reach the shell.
  if (n < 0 || n >= SOUND_CMD_SIZE) {
    fprintf(stderr, "[zorvik_media] 파일 이름이 너무 김 (file name too long)\n");
    return -1;
  }
  // Only a failure of system itself counts; a player that ends with an error still gives 0.
  if (system(cmd) == -1) return -1;
  return 0;
}

}  // namespace

int zorvik_sound_play_file(const char* path) {
  const char* pre = operand_prefix(path);
  if (!pre) return -1;
  Player p = find_player();
  if (p == Player::none) return -1;
  char cmd[SOUND_CMD_SIZE];
  int n = snprintf(cmd, sizeof cmd, "%s -q '%s%s'", p == Player::sox ? "play" : "aplay", pre, path);
  return run(cmd, n);
}

int zorvik_sound_play_raw(const char* path, int rate, int channels) {
  const char* pre = operand_prefix(path);
  if (!pre) return -1;
  Player p = find_player();
  if (p == Player::none) return -1;
  char cmd[SOUND_CMD_SIZE];
  int n;
  if (p == Player::sox) {
    n = snprintf(cmd, sizeof cmd, "play -q -t raw -r %d -e signed -b 16 -c %d '%s%s' &", rate, channels, pre,
                 path);
  } else {
    // aplay has the byte order in its format name, so it is picked from the host's; the sox
    // command names none and relies on the host-order default.
    const char* fmt = std::endian::native == std::endian::little ? "S16_LE" : "S16_BE";
    n = snprintf(cmd, sizeof cmd, "aplay -q -t raw -f %s -r %d -c %d '%s%s' &", fmt, rate, channels, pre,
                 path);
  }
  return run(cmd, n);
}

int zorvik_sound_play_temp_file(const char* path) {
  const char* pre = operand_prefix(path);
  // A refused name skips the player search, so both failures share the branch that deletes the
  // file.
  Player p = pre ? find_player() : Player::none;
  if (p == Player::none) {
    unlink(path);
    return -1;
  }
  char cmd[SOUND_CMD_SIZE];
  // The braces put player and rm into one background job, and the semicolon runs rm whatever the
  // player's status: a.wav under sox gives { play -q 'a.wav'; rm -f 'a.wav'; } &.
  int n = snprintf(cmd, sizeof cmd, "{ %s -q '%s%s'; rm -f '%s%s'; } &", p == Player::sox ? "play" : "aplay",
                   pre, path, pre, path);
  // run refuses an overlong command, and its rm with it, so the file is deleted here first.
  if (n < 0 || n >= SOUND_CMD_SIZE) unlink(path);
  return run(cmd, n);
}
