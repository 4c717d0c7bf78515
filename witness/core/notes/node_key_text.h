// The text of the node's key file, witness-key.txt: the private scalar and
// the verifier key text of its public key, in a form both builds read.
// Pure: no I/O.
//
//     # (comment lines, which say that the file must stay private)
//     witness-node-key/v1
//     private D         the private scalar, 64 lowercase hex digits
//     public KEY        the verifier key text of the public key (note_key.h)
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "witness/core/notes/note_key.h"

namespace witness {

inline constexpr std::string_view kKeyFileHeader = "witness-node-key/v1";

struct keyFileContent {
  std::string Private;  // 32 bytes
  noteKey Public;
};

// The file's text for a key pair.
// REQUIRES: privateKey is 32 bytes.
std::string encodeKeyFile(std::string_view privateKey, const noteKey& publicKey);

// What a key file says. Fails, with the reason, when it is not the form
// above (comment lines and empty lines aside, a byte-order mark and carriage
// returns passed over). Whether the two halves belong together is for the
// crypto library to tell (a signature made with them must verify).
std::expected<keyFileContent, std::string> decodeKeyFile(std::string_view text);

}  // namespace witness
