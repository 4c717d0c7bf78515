// The SHA-256 stream on OpenSSL 3's EVP interface. The digest method is fetched
// once per process and shared by every stream.
#include <openssl/evp.h>

#include <cstdlib>

#include "witness/core/crypto/digest.h"

namespace witness {
namespace {

EVP_MD* fetchSha256() {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) std::abort();  // the crypto library cannot hash at all
  return md;
}

const EVP_MD* sha256Method() {
  static EVP_MD* const md = fetchSha256();
  return md;
}

}  // namespace

struct sha256Stream {
  EVP_MD_CTX* ctx = nullptr;
};

void sha256StreamDeleter::operator()(sha256Stream* s) const {
  EVP_MD_CTX_free(s->ctx);
  delete s;
}

sha256StreamPtr newSha256() {
  sha256StreamPtr s(new sha256Stream);
  s->ctx = EVP_MD_CTX_new();
  if (s->ctx == nullptr || EVP_DigestInit_ex2(s->ctx, sha256Method(), nullptr) != 1) std::abort();
  return s;
}

void sha256Update(sha256Stream& s, std::string_view bytes) {
  if (!bytes.empty() && EVP_DigestUpdate(s.ctx, bytes.data(), bytes.size()) != 1) std::abort();
}

std::string sha256FinishHex(sha256Stream& s) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(s.ctx, md, &len) != 1) std::abort();
  return lowerHex(md, len);
}

}  // namespace witness
