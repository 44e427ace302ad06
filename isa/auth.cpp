// Authentication, signing and hashing opcodes: logins checked against the password store
// (platform/password_store.h) issue random tokens, verified and withdrawn by text; keyed
// message signatures are HMAC-SHA-256; HASH is the six-trit cube hash and SALT a random
// integer.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/maps.h"
#include "core/strpool.h"
#include "isa/family.h"
#include "platform/crypto_lib.h"
#include "platform/password_store.h"

namespace {

// Tokens and signatures are at most 31 characters: a four-letter prefix and 27 digits.
constexpr int TEXT_DIGITS = 27;
constexpr int TEXT_LEN = 4 + TEXT_DIGITS;
// The signing key of a non-string key operand; without it such a signature fails.
constexpr const char* SIGN_KEY_ENV = "ZORVIK_SIGN_KEY";

// The tokens issued and not yet withdrawn, each with the user it was issued to.
struct IssuedToken {
  char text[TEXT_LEN + 1];
  std::string user;
};
std::vector<IssuedToken> issued_tokens;

// Fills out with prefix and TEXT_DIGITS random digits of the given base (10 or 16).
bool random_text(const char* prefix, int base, char out[TEXT_LEN + 1]) {
  static const char digits[] = "0123456789abcdef";
  memcpy(out, prefix, 4);
  for (int i = 0; i < TEXT_DIGITS;) {
    unsigned char b;
    if (random_bytes(&b, 1) != 0) return false;
    // 250 is the largest multiple of 10 below 256: the digits stay uniform.
    if (base == 10 && b >= 250) continue;
    out[4 + i++] = digits[b % base];
  }
  out[TEXT_LEN] = 0;
  return true;
}

// The index of the token whose text is s's, or -1; every entry is compared in full.
int64_t find_token(int64_t s) {
  if (!str_is_handle(s) || str_len(s) != TEXT_LEN) return -1;
  const char* p = str_ptr(s);
  int64_t found = -1;
  for (size_t i = 0; i < issued_tokens.size(); ++i)
    if (bytes_equal_ct(issued_tokens[i].text, p, TEXT_LEN)) found = static_cast<int64_t>(i);
  return found;
}

bool credentials_ok(int64_t user, int64_t pass) {
  return str_is_handle(user) && str_is_handle(pass) &&
         password_verify(str_ptr(user), static_cast<size_t>(str_len(user)), str_ptr(pass),
                         static_cast<size_t>(str_len(pass))) == 1;
}

void remember_token(const char* text, int64_t user) {
  IssuedToken t;
  memcpy(t.text, text, TEXT_LEN + 1);
  t.user.assign(str_ptr(user), static_cast<size_t>(str_len(user)));
  issued_tokens.push_back(std::move(t));
}

// The two logins differ only in how the token's digits are written.
template <int Base>
void op_auth_login() {
  int64_t pass = pop_int();
  int64_t user = pop_int();
  char text[TEXT_LEN + 1];
  if (!credentials_ok(user, pass) || !random_text("tok_", Base, text)) return push_int(-1);
  int64_t h = str_new(text, TEXT_LEN);
  if (h >= 0) remember_token(text, user);
  push_int(h);
}

void op_auth_verify() { push_int(find_token(pop_int()) >= 0 ? 1 : -1); }

void op_auth_logout() {
  int64_t i = find_token(pop_int());
  if (i >= 0) issued_tokens.erase(issued_tokens.begin() + i);
  push_int(1);
}

// "sig_" and the first 27 hex digits of the HMAC-SHA-256 of msg's bytes under the key: the
// key string's bytes, or for any other key the one in SIGN_KEY_ENV. False without a key.
bool signature_of(int64_t msg, int64_t key, char out[TEXT_LEN + 1]) {
  const char* k = str_is_handle(key) ? str_ptr(key) : getenv(SIGN_KEY_ENV);
  size_t klen = str_is_handle(key) ? static_cast<size_t>(str_len(key)) : k ? strlen(k) : 0;
  if (!k || (!str_is_handle(key) && klen == 0)) return false;
  unsigned char mac[HMAC_SHA256_BYTES];
  if (hmac_sha256(k, klen, str_ptr(msg), static_cast<size_t>(str_len(msg)), mac) != 0) return false;
  static const char hex[] = "0123456789abcdef";
  memcpy(out, "sig_", 4);
  for (int i = 0; i < TEXT_DIGITS; ++i) out[4 + i] = hex[(mac[i / 2] >> (i % 2 ? 0 : 4)) & 0xF];
  out[TEXT_LEN] = 0;
  return true;
}

void op_sign2() {
  int64_t key = pop_int();
  int64_t msg = pop_int();
  char sig[TEXT_LEN + 1];
  if (!str_is_handle(msg) || !signature_of(msg, key, sig)) return push_int(-1);
  push_int(str_new(sig, TEXT_LEN));
}

void op_verify() {
  int64_t sig = pop_int();
  int64_t key = pop_int();
  int64_t msg = pop_int();
  char want[TEXT_LEN + 1];
  bool ok = str_is_handle(msg) && str_is_handle(sig) && str_len(sig) == TEXT_LEN &&
            signature_of(msg, key, want) && bytes_equal_ct(want, str_ptr(sig), TEXT_LEN);
  push_int(ok ? 1 : -1);
}

void op_hash() { push_int(trit_hash_cube(pop())); }

// A uniform integer of the cube range.
void op_salt() {
  uint64_t r;
  if (random_bytes(&r, sizeof r) != 0) return push_int(-1);
  push_int(static_cast<int64_t>(r % static_cast<uint64_t>(CUBE_MOD)) - CUBE_INT_MAX);
}

const OpReg ops[] = {
    {Op::AUTH_LOGIN, op_auth_login<10>},
    {Op::AUTH_VERIFY, op_auth_verify},
    {Op::AUTH_LOGOUT, op_auth_logout},
    {Op::AUTH_LOGIN2, op_auth_login<16>},
    {Op::AUTH_SESSION, op_auth_verify},
    {Op::SIGN2, op_sign2},
    {Op::VERIFY, op_verify},
    {Op::HASH, op_hash},
    {Op::SALT, op_salt},
};

}  // namespace

const OpFamily family_auth = make_family("auth", ops);
