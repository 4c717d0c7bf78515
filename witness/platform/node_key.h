// The node's own ECDSA P-256 key pair: made from the crypto library's secure
// random source, and the signatures made with it. OpenSSL's libcrypto on
// POSIX (node_key_openssl.cpp), BCrypt on Windows (node_key_bcrypt.cpp); both
// take and give the same raw forms, so a key made by one build signs in the
// other, and each build verifies the other's signatures (note_key.h).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace witness {

// A key pair in raw form. The private part never leaves the node: it is
// neither sent, logged, shown nor put into evidence or the archive.
struct nodeKeyPair {
  std::string Private;  // the scalar d, 32 bytes big-endian
  std::string Point;    // the public point X ‖ Y, 64 bytes
};

// A fresh key pair. Fails, with the library's reason, when none can be made.
std::expected<nodeKeyPair, std::string> generateNodeKey();

// The raw signature r ‖ s (64 bytes) of message, hashed with SHA-256, by key.
// Fails when the key is not a valid P-256 key pair or signing fails.
std::expected<std::string, std::string> signWithNodeKey(const nodeKeyPair& key,
                                                        std::string_view message);

}  // namespace witness
