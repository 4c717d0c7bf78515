// The ECDSA P-256 check on OpenSSL 3's EVP interface: the point becomes a
// public key through the provider's parameters (which refuse a point off the
// curve), and the signature is checked in the DER form OpenSSL reads.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <string>

#include "witness/core/notes/note_key.h"
#include "witness/core/crypto/openssl_handles.h"

namespace witness {
namespace {

// The public key of point X ‖ Y, or null when OpenSSL refuses it.
evpKeyPtr publicKey(std::string_view point) {
  std::string encoded(1, '\x04');  // the uncompressed form's first byte
  encoded += point;
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), encoded.size()),
      OSSL_PARAM_construct_end()};
  evpKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
    return nullptr;
  return evpKeyPtr(key);
}

}  // namespace

bool ecdsaP256Verify(std::string_view point, std::string_view message, std::string_view raw) {
  evpKeyPtr key = publicKey(point);
  if (!key) return false;
  const std::string der = derSignature(raw);
  evpMdCtxPtr md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr, key.get(),
                                     nullptr) != 1)
    return false;
  return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace witness
