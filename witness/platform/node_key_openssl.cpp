// The node's key pair on OpenSSL 3: keys are made and taken in through the
// EC provider's parameters (group prime256v1, the private scalar, the point
// in uncompressed form), and signatures made with EVP_DigestSign, whose DER
// output is turned into raw r ‖ s.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "witness/core/notes/note_key.h"
#include "witness/core/crypto/openssl_handles.h"
#include "witness/platform/node_key.h"

namespace witness {
namespace {

// The one place where OpenSSL's error queue becomes text.
std::string opensslError(std::string_view context) {
  // Takes the oldest queued error, then drops the rest so that a later failure on this thread
  // cannot report a stale one. With an empty queue the text stays "unknown error".
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  char buf[256] = "unknown error";
  if (e != 0) ERR_error_string_n(e, buf, sizeof buf);
  return std::string(context) + ": " + buf;
}

// Rebuilds a library key from the raw pair; signWithNodeKey does this for each signature, so no
// key object outlives a call.
std::expected<evpKeyPtr, std::string> keyOf(const nodeKeyPair& k) {
  if (k.Private.size() != 32 || k.Point.size() != kPointBytes)
    return std::unexpected("not a P-256 key pair");
  bnPtr d(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(k.Private.data()), 32, nullptr));
  std::string point(1, '\x04');  // the uncompressed form's first byte
  point += k.Point;
  paramBldPtr bld(OSSL_PARAM_BLD_new());
  // The builder keeps pointers to d and point rather than copies, so both must live until
  // OSSL_PARAM_BLD_to_param has run. The null checks come first because the pushes use both.
  if (!d || !bld ||
      OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                       point.size()) != 1)
    return std::unexpected(opensslError("key parameters"));
  paramPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  evpKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
    return std::unexpected(opensslError("key"));
  return evpKeyPtr(key);
}

}  // namespace

std::expected<nodeKeyPair, std::string> generateNodeKey() {
  evpKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return std::unexpected(opensslError("generate a key"));
  // Must start null: the call then allocates a new BIGNUM, which dHeld takes over to free.
  BIGNUM* d = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1)
    return std::unexpected(opensslError("read the key"));
  bnPtr dHeld(d);
  nodeKeyPair k;
  k.Private.assign(32, '\0');
  unsigned char point[65];
  std::size_t len = 0;
  // Pads on the left with zeros to a fixed width. A scalar whose top byte is zero has only 31
  // significant bytes, and unpadded it would fail the 32-byte check in keyOf.
  if (BN_bn2binpad(d, reinterpret_cast<unsigned char*>(k.Private.data()), 32) != 32 ||
      EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point,
                                      sizeof point, &len) != 1 ||
      len != sizeof point || point[0] != 0x04)
    return std::unexpected(opensslError("read the key"));
  // Skips the 0x04 form byte, which keyOf puts back: 65 bytes here, 64 in Point.
  k.Point.assign(reinterpret_cast<const char*>(point + 1), kPointBytes);
  return k;
}

std::expected<std::string, std::string> signWithNodeKey(const nodeKeyPair& k,
                                                        std::string_view message) {
  auto key = keyOf(k);
  if (!key) return std::unexpected(key.error());
  evpMdCtxPtr md(EVP_MD_CTX_new());
  unsigned char der[kMaxDerSignatureBytes];
  // Capacity on the way in, actual length on the way out. DER integers vary in length, so only the
  // first len bytes are the signature.
  std::size_t len = sizeof der;
  if (!md ||
      EVP_DigestSignInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr, key->get(), nullptr) !=
          1 ||
      EVP_DigestSign(md.get(), der, &len, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1)
    return std::unexpected(opensslError("sign"));
  auto raw = rawSignature(std::string_view(reinterpret_cast<const char*>(der), len));
  if (!raw) return std::unexpected("sign: the library's signature is not in DER form");
  return *raw;
}

}  // namespace witness
