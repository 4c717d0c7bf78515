// The SHA-256 stream on Windows BCrypt. The algorithm provider is opened once
// per process and shared by every stream; BCrypt keeps each hash object itself.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "witness/core/crypto/digest.h"

namespace witness {
namespace {

BCRYPT_ALG_HANDLE openSha256() {
  BCRYPT_ALG_HANDLE h = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    std::abort();  // the system cannot hash at all
  }
  return h;
}

BCRYPT_ALG_HANDLE sha256Provider() {
  static const BCRYPT_ALG_HANDLE h = openSha256();
  return h;
}

}  // namespace

struct sha256Stream {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

void sha256StreamDeleter::operator()(sha256Stream* s) const {
  if (s->hash != nullptr) BCryptDestroyHash(s->hash);
  delete s;
}

sha256StreamPtr newSha256() {
  sha256StreamPtr s(new sha256Stream);
  // With no object buffer given, BCrypt allocates the hash state itself.
  if (!BCRYPT_SUCCESS(BCryptCreateHash(sha256Provider(), &s->hash, nullptr, 0, nullptr, 0, 0))) {
    std::abort();
  }
  return s;
}

void sha256Update(sha256Stream& s, std::string_view bytes) {
  while (!bytes.empty()) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    // BCryptHashData does not write through its input pointer.
    auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (!BCRYPT_SUCCESS(BCryptHashData(s.hash, p, chunk, 0))) std::abort();
    bytes.remove_prefix(chunk);
  }
}

std::string sha256FinishHex(sha256Stream& s) {
  unsigned char md[32];
  if (!BCRYPT_SUCCESS(BCryptFinishHash(s.hash, md, sizeof md, 0))) std::abort();
  return lowerHex(md, sizeof md);
}

}  // namespace witness
