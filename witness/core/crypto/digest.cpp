/*
 * Builds the one-shot digest and the chain link on the SHA-256 stream functions, and supplies the
 * hex spelling for raw digest bytes.
 */
#include "witness/core/crypto/digest.h"

namespace witness {

std::string lowerHex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(2 * n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

std::string sha256Hex(std::string_view t) {
  sha256StreamPtr s = newSha256();
  sha256Update(*s, t);
  return sha256FinishHex(*s);
}

// No separator goes between the two texts, so only their joined bytes determine the result.
std::string chainValue(std::string_view previous, std::string_view payloadDigest) {
  sha256StreamPtr s = newSha256();
  sha256Update(*s, previous);
  sha256Update(*s, payloadDigest);
  return sha256FinishHex(*s);
}

}  // namespace witness
