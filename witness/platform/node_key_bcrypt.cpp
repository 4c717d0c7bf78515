// The node's key pair on Windows BCrypt: keys are made with
// BCryptGenerateKeyPair and moved in and out as ECCPRIVATE_BLOBs (X, Y and d,
// 32 bytes each, behind their header); BCryptSignHash gives raw r ‖ s over
// the SHA-256 of the message.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstdio>
#include <cstring>

#include "witness/core/notes/note_key.h"
#include "witness/platform/node_key.h"

namespace witness {
namespace {

// Makes P-256 key pairs and signs with them through BCrypt, holding no handle between calls: each
// function opens the provider, works, and lets its two guards close everything on return. Export
// in generateNodeKey and import in signWithNodeKey use the same blob layout, so a returned pair
// can go straight into signing. A failed call comes back as text from bcryptError; a pair of the
// wrong size is refused before BCrypt is reached.
constexpr std::size_t kBlobBytes = sizeof(BCRYPT_ECCKEY_BLOB) + 3 * 32;

// The one place where an NTSTATUS becomes text.
std::string bcryptError(std::string_view context, NTSTATUS status) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "NTSTATUS 0x%08lx", static_cast<unsigned long>(status));
  return std::string(context) + ": " + buf;
}

struct algorithm {
  BCRYPT_ALG_HANDLE h = nullptr;
  ~algorithm() {
    if (h != nullptr) BCryptCloseAlgorithmProvider(h, 0);
  }
};

struct keyHandle {
  BCRYPT_KEY_HANDLE h = nullptr;
  ~keyHandle() {
    if (h != nullptr) BCryptDestroyKey(h);
  }
};

}  // namespace

std::expected<nodeKeyPair, std::string> generateNodeKey() {
  // Declared before the key so that it is destroyed after it: locals go in reverse order.
  algorithm alg;
  keyHandle key;
  NTSTATUS s = BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(s)) return std::unexpected(bcryptError("open ECDSA P-256", s));
  s = BCryptGenerateKeyPair(alg.h, &key.h, 256, 0);
  // A generated key cannot be exported or used until it is finalized.
  if (BCRYPT_SUCCESS(s)) s = BCryptFinalizeKeyPair(key.h, 0);
  if (!BCRYPT_SUCCESS(s)) return std::unexpected(bcryptError("generate a key", s));
  unsigned char blob[kBlobBytes];
  ULONG len = 0;
  s = BCryptExportKey(key.h, nullptr, BCRYPT_ECCPRIVATE_BLOB, blob, sizeof blob, &len, 0);
  if (!BCRYPT_SUCCESS(s) || len != sizeof blob) return std::unexpected(bcryptError("read the key", s));
  nodeKeyPair k;
  const char* p = reinterpret_cast<const char*>(blob) + sizeof(BCRYPT_ECCKEY_BLOB);
  k.Point.assign(p, kPointBytes);
  k.Private.assign(p + kPointBytes, 32);
  SecureZeroMemory(blob, sizeof blob);
  return k;
}

std::expected<std::string, std::string> signWithNodeKey(const nodeKeyPair& k,
                                                        std::string_view message) {
  // The copies below take fixed lengths from both strings, so the sizes must be settled first.
  if (k.Private.size() != 32 || k.Point.size() != kPointBytes)
    return std::unexpected("not a P-256 key pair");
  algorithm alg;
  keyHandle key;
  NTSTATUS s = BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(s)) return std::unexpected(bcryptError("open ECDSA P-256", s));
  unsigned char blob[kBlobBytes];
  BCRYPT_ECCKEY_BLOB head{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32};
  std::memcpy(blob, &head, sizeof head);
  std::memcpy(blob + sizeof head, k.Point.data(), kPointBytes);
  std::memcpy(blob + sizeof head + kPointBytes, k.Private.data(), 32);
  s = BCryptImportKeyPair(alg.h, nullptr, BCRYPT_ECCPRIVATE_BLOB, &key.h, blob, sizeof blob, 0);
  // Wiped before the status is looked at, so a refused import clears the private scalar too.
  SecureZeroMemory(blob, sizeof blob);
  if (!BCRYPT_SUCCESS(s)) return std::unexpected(bcryptError("key", s));
  // BCryptSignHash signs a finished digest and does no hashing of its own.
  std::string hash = sha256Bytes(message);
  std::string raw(kRawSignatureBytes, '\0');
  ULONG len = 0;
  s = BCryptSignHash(key.h, nullptr, reinterpret_cast<PUCHAR>(hash.data()),
                     static_cast<ULONG>(hash.size()), reinterpret_cast<PUCHAR>(raw.data()),
                     static_cast<ULONG>(raw.size()), &len, 0);
  if (!BCRYPT_SUCCESS(s) || len != raw.size()) return std::unexpected(bcryptError("sign", s));
  return raw;
}

}  // namespace witness
