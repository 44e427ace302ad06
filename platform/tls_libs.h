#pragma once
// The entry points of libssl, libcrypto and libcrypt that this program uses, reached through
// dlopen on first use: linking the libraries costs every run over a millisecond at start-up,
// also the many that never open a connection, sign or log in.
#include <crypt.h>
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

// Each member is the OpenSSL function of the same name in upper case.
struct TlsLibs {
  decltype(&::TLS_client_method) tls_client_method;
  decltype(&::SSL_CTX_new) ssl_ctx_new;
  decltype(&::SSL_CTX_set_default_verify_paths) ssl_ctx_set_default_verify_paths;
  decltype(&::SSL_CTX_set_verify) ssl_ctx_set_verify;
  decltype(&::SSL_CTX_ctrl) ssl_ctx_ctrl;
  decltype(&::SSL_new) ssl_new;
  decltype(&::SSL_free) ssl_free;
  decltype(&::SSL_set_fd) ssl_set_fd;
  decltype(&::SSL_ctrl) ssl_ctrl;
  decltype(&::SSL_set1_host) ssl_set1_host;
  decltype(&::SSL_get0_param) ssl_get0_param;
  decltype(&::SSL_connect) ssl_connect;
  decltype(&::SSL_get_error) ssl_get_error;
  decltype(&::SSL_read_ex) ssl_read_ex;
  decltype(&::SSL_write_ex) ssl_write_ex;
  decltype(&::SSL_shutdown) ssl_shutdown;
  decltype(&::X509_VERIFY_PARAM_set1_ip_asc) x509_verify_param_set1_ip_asc;
  decltype(&::ERR_clear_error) err_clear_error;
  decltype(&::ERR_peek_error) err_peek_error;
  decltype(&::HMAC) hmac;
  decltype(&::EVP_sha256) evp_sha256;
};

// The loaded entry points, or null when a library or one of its symbols is missing. The
// first call loads; later calls return the same answer.
const TlsLibs* tls_libs();

// crypt_r from libcrypt, loaded on first use; null when it is missing.
using CryptRFn = decltype(&crypt_r);
CryptRFn crypt_r_fn();
