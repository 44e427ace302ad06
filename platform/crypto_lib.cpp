/*
 * Offers a keyed hash that goes through function pointers obtained from tls_libs(), plus a byte
 * compare and a random fill that need no library.
 */
#include "platform/crypto_lib.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/tls_libs.h"

int hmac_sha256(const void* key, size_t key_len, const void* msg, size_t msg_len,
                unsigned char out[HMAC_SHA256_BYTES]) {
  const TlsLibs* l = tls_libs();
  if (!l) return -1;
  unsigned int n = 0;
  // HMAC refuses a null key pointer even with length 0.
  static const unsigned char no_key = 0;
  if (!l->hmac(l->evp_sha256(), key_len ? key : &no_key, static_cast<int>(key_len),
               static_cast<const unsigned char*>(msg), msg_len, out, &n))
    return -1;
  return n == HMAC_SHA256_BYTES ? 0 : -1;
}

int bytes_equal_ct(const void* a, const void* b, size_t len) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  unsigned char diff = 0;
  // A differing bit at any position stays set in diff: 0x41 against 0x43 leaves 0x02, and later
  // equal bytes cannot clear it.
  for (size_t i = 0; i < len; ++i) diff |= x[i] ^ y[i];
  // The volatile read keeps the compiler from turning the loop into an early exit.
  volatile unsigned char d = diff;
  return d == 0;
}

int random_bytes(void* buf, size_t len) {
  unsigned char* p = static_cast<unsigned char*>(buf);
  // getrandom may deliver fewer bytes than asked, so each pass moves on and requests the rest;
  // length 0 succeeds at once.
  while (len > 0) {
    ssize_t n = getrandom(p, len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}
