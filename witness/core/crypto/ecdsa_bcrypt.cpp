// The ECDSA P-256 check on Windows BCrypt: the point is imported as an
// ECCPUBLIC_BLOB (which BCrypt refuses for a point off the curve) and the raw
// r ‖ s is checked against SHA-256 of the message.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "witness/core/notes/note_key.h"

namespace witness {
namespace {

BCRYPT_ALG_HANDLE openEcdsa() {
  BCRYPT_ALG_HANDLE h = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)))
    std::abort();  // the system cannot check a signature at all
  return h;
}

BCRYPT_ALG_HANDLE ecdsaProvider() {
  static const BCRYPT_ALG_HANDLE h = openEcdsa();
  return h;
}

}  // namespace

bool ecdsaP256Verify(std::string_view point, std::string_view message, std::string_view raw) {
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + kPointBytes];
  BCRYPT_ECCKEY_BLOB head{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob, &head, sizeof head);
  std::memcpy(blob + sizeof head, point.data(), kPointBytes);
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!BCRYPT_SUCCESS(BCryptImportKeyPair(ecdsaProvider(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &key,
                                          blob, sizeof blob, 0)))
    return false;
  std::string hash = sha256Bytes(message);
  std::string sig(raw);
  const bool ok = BCRYPT_SUCCESS(BCryptVerifySignature(
      key, nullptr, reinterpret_cast<PUCHAR>(hash.data()), static_cast<ULONG>(hash.size()),
      reinterpret_cast<PUCHAR>(sig.data()), static_cast<ULONG>(sig.size()), 0));
  BCryptDestroyKey(key);
  return ok;
}

}  // namespace witness
