#pragma once
#include <cstddef>

// Login passwords are checked against a store file named by ZORVIK_PASSWORD_FILE: lines
// "user:hash" with a crypt(3) hash (for example from `mkpasswd` or `openssl passwd -6`);
// blank lines and lines starting with '#' are skipped. The file is used only when it is a
// regular file owned by this user with mode 0600. Without a usable store no login succeeds.

constexpr const char* PASSWORD_STORE_ENV = "ZORVIK_PASSWORD_FILE";

// 1 when the store holds the user and the password matches its hash; 0 otherwise.
int password_verify(const char* user, size_t user_len, const char* pass, size_t pass_len);
