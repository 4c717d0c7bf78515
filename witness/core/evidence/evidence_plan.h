// The node's decisions about evidence folders: which folder names are its
// own, which findings a folder saved today already holds, and which day
// records fit in the room a folder has. Pure: no I/O, no clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "witness/core/ledger/problems.h"

namespace witness {

// True for a name the node gives its folders: YYYYMMDD-HHMMSS, optionally
// followed by "-" and a number (a second folder within the same second).
bool isEvidenceFolderName(std::string_view name);

// A finding as the once-a-day rule compares it: a ledger problem's kind and
// day, whatever its text says. A failed fetch is no finding about the ledger.
using findingKey = std::pair<problemKind, std::string>;

// The keys of the ledger problems, sorted, each once.
std::vector<findingKey> findingKeys(const std::vector<problem>& problems);

// A folder saved with the findings it holds.
struct savedFinding {
  std::string Folder;  // its name, which begins with the local date YYYYMMDD
  std::vector<findingKey> Keys;
};

// The first folder saved on the local date `date` (YYYYMMDD) that holds
// every one of keys, or nullptr when none does or keys is empty.
const savedFinding* savedOnDate(const std::vector<savedFinding>& saved, std::string_view date,
                                const std::vector<findingKey>& keys);

// The list as a compact JSON text with a final line feed, and back. An
// unreadable text reads as an empty list, entries of unknown kinds are left
// out: at worst a finding is saved once more.
std::string encodeSavedFindings(const std::vector<savedFinding>& saved);
std::vector<savedFinding> decodeSavedFindings(std::string text);

// Which of the records fit in room bytes: the smallest first, in order of
// size (an earlier record first among equal sizes), as long as they fit.
std::vector<bool> recordsThatFit(const std::vector<std::uint64_t>& sizes, std::uint64_t room);

}  // namespace witness
