// Owners of OpenSSL's handles, for the files that call OpenSSL 3 directly
// (the *_openssl.cpp backends): each frees its handle with OpenSSL's own
// function when it goes.
#pragma once

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace witness {

struct evpKeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct evpKeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct evpMdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct bnClearFree {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct paramBldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct paramFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

using evpKeyPtr = std::unique_ptr<EVP_PKEY, evpKeyFree>;
using evpKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, evpKeyCtxFree>;
using evpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, evpMdCtxFree>;
using bnPtr = std::unique_ptr<BIGNUM, bnClearFree>;
using paramBldPtr = std::unique_ptr<OSSL_PARAM_BLD, paramBldFree>;
using paramPtr = std::unique_ptr<OSSL_PARAM, paramFree>;

}  // namespace witness
