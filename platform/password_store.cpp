#include "platform/password_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/crypto_lib.h"
#include "platform/tls_libs.h"

namespace {

// A store is a short list of users; anything larger is not one.
constexpr size_t STORE_MAX_BYTES = 1 << 20;
// crypt(3) takes at most this many bytes of a pass phrase.
constexpr size_t PASS_MAX_BYTES = 512;

// Reads the whole store into a new buffer; null when it is missing, too large or not private.
char* read_store(size_t* len) {
  const char* path = getenv(PASSWORD_STORE_ENV);
  if (!path || !*path) return nullptr;
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  char* text = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0600 &&
      static_cast<size_t>(st.st_size) <= STORE_MAX_BYTES) {
    text = static_cast<char*>(malloc(static_cast<size_t>(st.st_size) + 1));
    ssize_t n = text ? read(fd, text, static_cast<size_t>(st.st_size)) : -1;
    if (n == st.st_size) {
      text[n] = 0;
      *len = static_cast<size_t>(n);
    } else {
      free(text);
      text = nullptr;
    }
  }
  close(fd);
  return text;
}

// The hash stored for the user (zero-terminated in place), or null.
char* find_hash(char* text, size_t len, const char* user, size_t user_len) {
  for (char* line = text; line < text + len;) {
    char* end = static_cast<char*>(memchr(line, '\n', static_cast<size_t>(text + len - line)));
    if (!end) end = text + len;
    *end = 0;
    char* colon = static_cast<char*>(memchr(line, ':', static_cast<size_t>(end - line)));
    if (line[0] != '#' && colon && static_cast<size_t>(colon - line) == user_len &&
        memcmp(line, user, user_len) == 0) {
      if (end > colon + 1 && end[-1] == '\r') end[-1] = 0;
      return colon + 1;
    }
    line = end + 1;
  }
  return nullptr;
}

int hash_matches(const char* hash, const char* pass) {
  CryptRFn crypt_fn = crypt_r_fn();
  if (!crypt_fn || !*hash || hash[0] == '*' || hash[0] == '!') return 0;
  static struct crypt_data scratch;
  memset(&scratch, 0, sizeof scratch);
  const char* got = crypt_fn(pass, hash, &scratch);
  size_t n = strlen(hash);
  int ok = got && got[0] != '*' && strlen(got) == n && bytes_equal_ct(got, hash, n);
  memset(&scratch, 0, sizeof scratch);  // it held the pass phrase
  return ok;
}

}  // namespace

int password_verify(const char* user, size_t user_len, const char* pass, size_t pass_len) {
  if (user_len == 0 || memchr(user, 0, user_len) || memchr(user, ':', user_len) ||
      memchr(user, '\n', user_len) || pass_len > PASS_MAX_BYTES || memchr(pass, 0, pass_len))
    return 0;
  size_t len = 0;
  char* text = read_store(&len);
  if (!text) return 0;
  char phrase[PASS_MAX_BYTES + 1];
  memcpy(phrase, pass, pass_len);
  phrase[pass_len] = 0;
  const char* hash = find_hash(text, len, user, user_len);
  int ok = hash ? hash_matches(hash, phrase) : 0;
  explicit_bzero(phrase, sizeof phrase);
  free(text);
  return ok;
}
