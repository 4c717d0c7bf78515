// The node's key file, witness-key.txt beside the state: read, or made on
// first need, one key per folder. A key file that cannot be read is moved
// aside like an unreadable state, never silently replaced. The private key
// goes nowhere but this file.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "witness/core/notes/note_key.h"
#include "witness/platform/node_key.h"

namespace witness {

inline constexpr std::string_view kKeyFileName = "witness-key.txt";

struct loadedKey {
  nodeKeyPair Pair;
  noteKey Public;
};

// What became of the key file when it was looked at.
struct keyFileOutcome {
  std::optional<loadedKey> Key;  // the key, when there is one now
  bool Made = false;             // it was made just now
  std::string SetAside;          // the name an unreadable file was moved to, or empty
  std::string Error;             // why there is no key (when one was asked to be made)
};

// Reads the key file at path. A file that exists but is not a key file whose
// halves belong together (a signature made with it must verify) is moved to
// "<path>.unreadable-YYYYMMDD-HHMMSS" (SetAside). With make, a missing (or
// moved) key is made and written with createPrivateFile; should another
// process make it first, that one is read. Temporary files of a write that
// was killed are removed.
keyFileOutcome openNodeKey(const std::string& path, bool make);

}  // namespace witness
