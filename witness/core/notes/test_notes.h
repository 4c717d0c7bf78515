// Helpers the tests of signed notes share: bytes from hex, the test key of
// RFC 6979 (appendix A.2.5), and a signer that makes checkpoint notes with a
// fresh key of this build's crypto library (through the platform's key pair).
#pragma once

#include <string>
#include <string_view>

#include "witness/core/notes/checkpoint.h"
#include "witness/core/notes/note.h"
#include "witness/platform/node_key.h"

namespace witness {

inline std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// The P-256 key pair of RFC 6979, appendix A.2.5.
inline nodeKeyPair rfc6979Pair() {
  return {unhex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721"),
          unhex("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
                "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299")};
}

struct testSigner {
  nodeKeyPair pair = *generateNodeKey();
  noteKey key = *keyFromPoint(pair.Point);

  static testSigner of(nodeKeyPair p) {
    noteKey k = *keyFromPoint(p.Point);
    return {std::move(p), std::move(k)};
  }

  // A note of text signed by this key, with its key line or without.
  signedNote sign(std::string text, bool withKey = true) const {
    signedNote n;
    n.Text = std::move(text);
    n.Signatures.push_back({key.Name, key.ID, derSignature(*signWithNodeKey(pair, n.Text))});
    if (withKey) n.KeyTexts.push_back(verifierKeyText(key));
    return n;
  }
  // The note file of a checkpoint signed by this key.
  std::string note(const checkpoint& c, bool withKey = true) const {
    return formatNote(sign(checkpointText(c), withKey));
  }
};

}  // namespace witness
