// Signed checkpoint notes for the board's tests, made as a node makes them:
// a fresh key pair, the checkpoint's text, a DER signature and the verifier
// key line beside it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "witness/core/checkpoint.h"
#include "witness/core/note.h"
#include "witness/core/note_key.h"
#include "witness/platform/node_key.h"

namespace witness {

struct testSigner {
  nodeKeyPair Pair;
  noteKey Key;
};

inline testSigner newSigner() {
  testSigner s;
  auto pair = generateNodeKey();
  EXPECT_TRUE(pair) << (pair ? "" : pair.error());
  if (!pair) return s;
  s.Pair = *pair;
  auto key = keyFromPoint(pair->Point);
  EXPECT_TRUE(key);
  if (key) s.Key = *key;
  return s;
}

// The note, as a node's checkpoint file holds it, of the ledger day `day`.
inline std::string signedCheckpoint(const testSigner& s, const std::string& origin,
                                    const std::string& day, const std::string& chain,
                                    std::int64_t time) {
  signedNote n;
  n.Text = checkpointText(checkpoint{.Origin = origin, .Day = noteDay(day), .Chain = chain, .Time = time});
  auto raw = signWithNodeKey(s.Pair, n.Text);
  EXPECT_TRUE(raw);
  if (!raw) return "";
  n.Signatures.push_back(noteSignature{.Name = s.Key.Name, .KeyID = s.Key.ID, .Signature = derSignature(*raw)});
  n.KeyTexts.push_back(verifierKeyText(s.Key));
  return formatNote(n);
}

}  // namespace witness
