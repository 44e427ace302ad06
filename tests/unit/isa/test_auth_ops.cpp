/*
 * Exercises the login, token, signing, hash and salt operations through run_on, which takes the
 * operands and gives back the resulting values. The suite builds one password file with real crypt
 * hashes, and each test starts from a reset machine with the environment pointing at that file and
 * no signing key configured. Text operands and results are string handles, so a plain small
 * integer stands for "not a string", and refusals show up as -1. Tests that need a configured
 * signing key set the variable themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/password_store.h"
#include "tests/unit/isa/op_fixture.h"

namespace {

using namespace op_fixture;

// Names the variable whose text signs when the key operand is not a string handle.
constexpr const char* SIGN_KEY_ENV = "ZORVIK_SIGN_KEY";

// Runs the openssl tool to make a SHA-512 crypt hash with a fixed salt, so equal passwords give
// equal hashes. The password lands between single quotes in a shell command and must not contain
// one itself. If the tool yields no output the result is empty, which the prefix check in SetUp
// turns into a failed test.
std::string crypt_hash(const char* password) {
  std::string cmd = std::string("openssl passwd -6 -salt saltsalt '") + password + "'";
  FILE* p = popen(cmd.c_str(), "r");
  char line[256] = {0};
  if (p && !fgets(line, sizeof line, p)) line[0] = 0;
  if (p) pclose(p);
  std::string h(line);
  if (!h.empty() && h.back() == '\n') h.pop_back();
  return h;
}

class AuthOps : public ::testing::Test {
 protected:
  // Hashing starts a process, so the store is written once for the whole suite. The comment line
  // and the blank line are there to be skipped by the reader, and "!" is a hash field that no
  // password can produce.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/zorvik_auth_XXXXXX";
    dir_ = mkdtemp(tmpl) ? tmpl : "";
    store_ = dir_ + "/passwords";
    std::ofstream(store_) << "# test users\n\nbob:" << crypt_hash("hunter2")
                          << "\nalice:" << crypt_hash("s3cret") << "\nlocked:!\n";
    chmod(store_.c_str(), 0600);
    symlink(store_.c_str(), (dir_ + "/link").c_str());
  }
  static void TearDownTestSuite() { system(("rm -rf '" + dir_ + "'").c_str()); }
  void SetUp() override {
    // rfind with position 0 can only match at the start, so this is a prefix test. An empty hash
    // gives npos and stops the test here, before logins fail for a misleading reason.
    ASSERT_EQ(crypt_hash("x").rfind("$6$", 0), 0u) << "openssl passwd is needed";
    reset_machine();
    setenv(PASSWORD_STORE_ENV, store_.c_str(), 1);
    // The environment outlives a test, so a key set by one test would otherwise still sign in the
    // next.
    unsetenv(SIGN_KEY_ENV);
  }
  // Restores the mode even when a test stops while the shared store is readable by others.
  void TearDown() override { chmod(store_.c_str(), 0600); }

  // The operand order is user, then password; the value returned is a string handle on success and
  // -1 on refusal.
  static int64_t login(Op op, const char* user, const char* pass) {
    return run_on(op, {new_str(user), new_str(pass)}).back();
  }
  static int64_t check(Op op, const std::string& token_text) {
    return run_on(op, {new_str(token_text)}).back();
  }

  static std::string dir_, store_;
};
std::string AuthOps::dir_, AuthOps::store_;

// Each case differs from a working login in one respect. The empty user is tried because the store
// holds a blank line, which must not count as an account.
TEST_F(AuthOps, LoginNeedsTheStoredPasswordOfAPrivateStore) {
  struct Case {
    const char* what;
    const char* user;
    const char* pass;
    std::string store;  // "" unsets the variable
    mode_t mode;
    bool ok;
  } cases[] = {
      {"right password", "alice", "s3cret", store_, 0600, true},
      {"second user", "bob", "hunter2", store_, 0600, true},
      {"wrong password", "alice", "hunter2", store_, 0600, false},
      {"password prefix", "alice", "s3cre", store_, 0600, false},
      {"unknown user", "carol", "s3cret", store_, 0600, false},
      {"user name prefix", "alic", "s3cret", store_, 0600, false},
      {"locked account", "locked", "", store_, 0600, false},
      {"empty user", "", "", store_, 0600, false},
      {"store others can read", "alice", "s3cret", store_, 0644, false},
      {"store through a link", "alice", "s3cret", dir_ + "/link", 0600, false},
      {"no store", "alice", "s3cret", "", 0600, false},
  };
  for (const Case& c : cases) {
    // Always changes the real file, so in the link case the target has mode 0600 and the link
    // alone is the reason for refusal.
    chmod(store_.c_str(), c.mode);
    if (c.store.empty())
      unsetenv(PASSWORD_STORE_ENV);
    else
      setenv(PASSWORD_STORE_ENV, c.store.c_str(), 1);
    for (Op op : {Op::AUTH_LOGIN, Op::AUTH_LOGIN2}) {
      int64_t tok = login(op, c.user, c.pass);
      EXPECT_EQ(str_is_handle(tok), c.ok) << c.what << " " << op;
      if (!c.ok) {
        EXPECT_EQ(tok, -1) << c.what << " " << op;
      }
    }
  }
}

TEST_F(AuthOps, TokensAreRandomTextsThatLastUntilLogout) {
  struct Case {
    Op op;
    const char* digits;
  } cases[] = {{Op::AUTH_LOGIN, "0123456789"}, {Op::AUTH_LOGIN2, "0123456789abcdef"}};
  for (const Case& c : cases) {
    std::string first = str_of(login(c.op, "alice", "s3cret"));
    std::string second = str_of(login(c.op, "alice", "s3cret"));
    EXPECT_NE(first, second) << c.op;
    for (const std::string& t : {first, second}) {
      // 31 characters are "tok_" plus 27 digits; the digit check below therefore starts at index
      // 4.
      EXPECT_EQ(t.size(), 31u);
      EXPECT_EQ(t.rfind("tok_", 0), 0u) << t;
      EXPECT_EQ(t.find_first_not_of(c.digits, 4), std::string::npos) << t;
    }
    // Tokens are known by their text, whichever string holds it.
    for (Op check_op : {Op::AUTH_VERIFY, Op::AUTH_SESSION}) EXPECT_EQ(check(check_op, first), 1) << check_op;
    EXPECT_EQ(run_on(Op::AUTH_LOGOUT, {new_str(first)}), std::vector<int64_t>{1});
    for (Op check_op : {Op::AUTH_VERIFY, Op::AUTH_SESSION}) EXPECT_EQ(check(check_op, first), -1) << check_op;
    EXPECT_EQ(check(Op::AUTH_VERIFY, second), 1) << "the other login still holds";
    // Logout answers 1 for a token that is already gone, and must not end the other session while
    // doing so.
    EXPECT_EQ(run_on(Op::AUTH_LOGOUT, {new_str(first)}), std::vector<int64_t>{1}) << "a second logout";
    EXPECT_EQ(check(Op::AUTH_VERIFY, second), 1);
    EXPECT_EQ(run_on(Op::AUTH_LOGOUT, {new_str(second)}), std::vector<int64_t>{1});
  }
}

TEST_F(AuthOps, UnissuedTokensFail) {
  std::string issued = str_of(login(Op::AUTH_LOGIN, "bob", "hunter2"));
  std::string altered = issued;
  // Always changes the last digit yet keeps it decimal, so the token still has the right shape and
  // only its value is wrong.
  altered.back() = altered.back() == '0' ? '1' : '0';
  for (const std::string& t :
       {std::string("tok_100364"), altered, issued.substr(0, 30), issued + "0", std::string()})
    EXPECT_EQ(check(Op::AUTH_VERIFY, t), -1) << t;
  // A value that is not a string fails verification, but logout still answers 1 for it, as it does
  // for an unknown token.
  EXPECT_EQ(run_on(Op::AUTH_VERIFY, {12345}), std::vector<int64_t>{-1});
  EXPECT_EQ(run_on(Op::AUTH_LOGOUT, {12345}), std::vector<int64_t>{1});
  EXPECT_EQ(check(Op::AUTH_VERIFY, issued), 1);
}

// Leaves the signature on the machine and reads it with top_str, so no other operation may run
// between the two calls. A key that is no string handle selects the configured key.
std::string sign(const std::string& msg, int64_t key) {
  run_on(Op::SIGN2, {new_str(msg), key});
  return top_str();
}

TEST_F(AuthOps, SignaturesAreTruncatedHmacSha256OfTheKeyText) {
  // The first 27 hex digits of published HMAC-SHA-256 values (RFC 4231 case 2, and the
  // digest of an empty message under the key "key").
  EXPECT_EQ(sign("what do ya want for nothing?", new_str("Jefe")), "sig_5bdcc146bf60754e6a042426089");
  EXPECT_EQ(sign("", new_str("key")), "sig_5d5d139563c95b5967b9bd9a8c9");
  // Without a string key the configured one signs; without one there is no signature.
  EXPECT_EQ(run_on(Op::SIGN2, {new_str("m"), 5}), std::vector<int64_t>{-1});
  // Has to come after the refusal above, which relies on SetUp having removed the variable.
  setenv(SIGN_KEY_ENV, "Jefe", 1);
  EXPECT_EQ(sign("what do ya want for nothing?", 12345), "sig_5bdcc146bf60754e6a042426089");
  EXPECT_EQ(run_on(Op::SIGN2, {7, new_str("Jefe")}), std::vector<int64_t>{-1})
      << "a message must be a string";
}

// The signature under test is made once with "k1"; each case then changes the message, the key or
// the signature text. The key strings in the table are separate from the one that signed, so a
// match depends on the text and not on the handle.
TEST_F(AuthOps, VerifyAcceptsOnlyTheSignatureOfTheSameMessageAndKey) {
  setenv(SIGN_KEY_ENV, "default key", 1);
  const std::string msg = "pay 10 to bob";
  struct Case {
    const char* what;
    std::string msg;
    int64_t key;
    int sig_change;  // 0 none, 1 last digit altered, 2 cut by one digit
    int64_t result;
  } cases[] = {
      {"same message and key", msg, new_str("k1"), 0, 1},
      {"one byte changed", "pay 90 to bob", new_str("k1"), 0, -1},
      {"byte appended", msg + " ", new_str("k1"), 0, -1},
      {"other key", msg, new_str("k2"), 0, -1},
      {"default key", msg, 3, 0, -1},
      {"altered signature", msg, new_str("k1"), 1, -1},
      {"cut signature", msg, new_str("k1"), 2, -1},
  };
  std::string sig = sign(msg, new_str("k1"));
  for (const Case& c : cases) {
    std::string s = sig;
    // The replacement always differs from the old digit and is still valid hex, so length and
    // alphabet stay right.
    if (c.sig_change == 1) s.back() = s.back() == 'a' ? 'b' : 'a';
    if (c.sig_change == 2) s.pop_back();
    EXPECT_EQ(run_on(Op::VERIFY, {new_str(c.msg), c.key, new_str(s)}), std::vector<int64_t>{c.result})
        << c.what;
  }
  // Signing with 0 and verifying with 99 shows that the particular non-string value does not
  // matter: both fall back to the configured key.
  std::string with_default = sign(msg, 0);
  EXPECT_EQ(run_on(Op::VERIFY, {new_str(msg), 99, new_str(with_default)}), std::vector<int64_t>{1});
  EXPECT_EQ(run_on(Op::VERIFY, {new_str(msg), 99, 5}), std::vector<int64_t>{-1})
      << "a signature must be a string";
  EXPECT_EQ(run_on(Op::VERIFY, {5, 99, new_str(with_default)}), std::vector<int64_t>{-1});
}

TEST_F(AuthOps, HashIsTheCubeHashAndSaltIsRandom) {
  EXPECT_EQ(run_on(Op::HASH, {0}), std::vector<int64_t>{364});
  // The accepted range 0 to 728 holds 729 values, which is 3 to the sixth power; the 364 expected
  // above for input 0 is its midpoint.
  int64_t h = run_on(Op::HASH, {new_str("text")}).back();
  EXPECT_TRUE(h >= 0 && h <= 728) << h;
  std::vector<int64_t> salts;
  for (int i = 0; i < 4; ++i) salts.push_back(run_on(Op::SALT, {}).back());
  for (int i = 0; i < 4; ++i) {
    EXPECT_LE(std::abs(salts[i]), CUBE_INT_MAX);
    // Compares each salt with the earlier ones, which covers all 6 pairs of the 4 draws.
    for (int j = 0; j < i; ++j) EXPECT_NE(salts[i], salts[j]);
  }
}

}  // namespace
