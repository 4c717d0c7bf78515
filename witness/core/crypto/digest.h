// SHA-256 digests as lowercase hex, and the chain rule that links the days of
// the ledger. Pure computation; the hash itself comes from the system's crypto
// library (sha256_openssl.cpp on POSIX, sha256_bcrypt.cpp on Windows).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace witness {

// The chain value that stands before the first day: 64 characters "0".
inline constexpr std::string_view kInitialChainValue =
    "0000000000000000000000000000000000000000000000000000000000000000";

// Incremental SHA-256.
struct sha256Stream;
struct sha256StreamDeleter {
  void operator()(sha256Stream* s) const;
};
using sha256StreamPtr = std::unique_ptr<sha256Stream, sha256StreamDeleter>;

sha256StreamPtr newSha256();
void sha256Update(sha256Stream& s, std::string_view bytes);
// The digest of everything added, as 64 lowercase hex characters.
std::string sha256FinishHex(sha256Stream& s);

// The bytes as lowercase hex, two characters per byte, the high four bits first.
std::string lowerHex(const unsigned char* bytes, std::size_t n);

// SHA-256 of the bytes of t exactly as given, as 64 lowercase hex characters.
std::string sha256Hex(std::string_view t);

// A day's chain value: the digest of the previous chain value immediately
// followed by the day's payload digest.
std::string chainValue(std::string_view previous, std::string_view payloadDigest);

}  // namespace witness
