/*
 * Resolves the OpenSSL and libcrypt entry points at run time through dlopen and dlsym. The OpenSSL
 * table is filled symbol by symbol on the first request and handed out only if every lookup
 * succeeded. Both accessors keep their outcome in function statics, so a failed load is remembered
 * and not tried again.
 */
#include "platform/tls_libs.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

namespace {

// Two levels, so that a macro argument is expanded before # turns it into text: with
// OPENSSL_SHLIB_VERSION defined as 3 the result is "3", where # alone would give the macro's name.
#define ZORVIK_STR2(x) #x
#define ZORVIK_STR(x) ZORVIK_STR2(x)
// The sonames of the libraries the headers above belong to.
constexpr const char* LIBSSL_NAME = "libssl.so." ZORVIK_STR(OPENSSL_SHLIB_VERSION);
constexpr const char* LIBCRYPTO_NAME = "libcrypto.so." ZORVIK_STR(OPENSSL_SHLIB_VERSION);
constexpr const char* LIBCRYPT_NAME = "libcrypt.so.1";

template <typename Fn>
bool bind(void* lib, const char* name, Fn& out) {
  // A null handle must not reach dlsym: glibc takes it as RTLD_DEFAULT and would search the
  // libraries already loaded.
  out = lib ? reinterpret_cast<Fn>(dlsym(lib, name)) : nullptr;
  return out != nullptr;
}

bool load(TlsLibs& l) {
  void* crypto = dlopen(LIBCRYPTO_NAME, RTLD_NOW | RTLD_GLOBAL);
  void* ssl = crypto ? dlopen(LIBSSL_NAME, RTLD_NOW) : nullptr;
  return bind(ssl, "TLS_client_method", l.tls_client_method) && bind(ssl, "SSL_CTX_new", l.ssl_ctx_new) &&
         bind(ssl, "SSL_CTX_set_default_verify_paths", l.ssl_ctx_set_default_verify_paths) &&
         bind(ssl, "SSL_CTX_set_verify", l.ssl_ctx_set_verify) && bind(ssl, "SSL_CTX_ctrl", l.ssl_ctx_ctrl) &&
         bind(ssl, "SSL_new", l.ssl_new) && bind(ssl, "SSL_free", l.ssl_free) &&
         bind(ssl, "SSL_set_fd", l.ssl_set_fd) && bind(ssl, "SSL_ctrl", l.ssl_ctrl) &&
         bind(ssl, "SSL_set1_host", l.ssl_set1_host) && bind(ssl, "SSL_get0_param", l.ssl_get0_param) &&
         bind(ssl, "SSL_connect", l.ssl_connect) && bind(ssl, "SSL_get_error", l.ssl_get_error) &&
         bind(ssl, "SSL_read_ex", l.ssl_read_ex) && bind(ssl, "SSL_write_ex", l.ssl_write_ex) &&
         bind(ssl, "SSL_shutdown", l.ssl_shutdown) &&
         bind(crypto, "X509_VERIFY_PARAM_set1_ip_asc", l.x509_verify_param_set1_ip_asc) &&
         bind(crypto, "ERR_clear_error", l.err_clear_error) &&
         bind(crypto, "ERR_peek_error", l.err_peek_error) && bind(crypto, "HMAC", l.hmac) &&
         bind(crypto, "EVP_sha256", l.evp_sha256);
}

}  // namespace

const TlsLibs* tls_libs() {
  static TlsLibs libs;
  static int state = 0;  // 0 not tried, 1 loaded, -1 missing
  if (state == 0) state = load(libs) ? 1 : -1;
  return state == 1 ? &libs : nullptr;
}

CryptRFn crypt_r_fn() {
  static CryptRFn fn = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    bind(dlopen(LIBCRYPT_NAME, RTLD_NOW), "crypt_r", fn);
  }
  return fn;
}
