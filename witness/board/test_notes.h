// The board's tests' notes: checkpoint notes of a ledger day, signed as a
// node signs them (the shared test signer of witness/core/notes/test_notes.h).
#pragma once

#include <string>

#include "witness/core/notes/checkpoint.h"
#include "witness/core/notes/test_notes.h"

namespace witness {

inline testSigner newSigner() { return testSigner{}; }

// The note, as a node's checkpoint file holds it, of the ledger day `day`.
inline std::string signedCheckpoint(const testSigner& s, const std::string& origin,
                                    const std::string& day, const std::string& chain,
                                    std::int64_t time) {
  return s.note(checkpoint{.Origin = origin, .Day = noteDay(day), .Chain = chain, .Time = time});
}

}  // namespace witness
