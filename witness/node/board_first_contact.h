// The first contact with a community board: after a new or reset node's
// first walk (and the first time it talks to a board at all), every day it
// witnessed is held against the board's listing of the platform, and the
// notes of each day listed with another chain value are read, so that a
// history rewritten before the node first looked shows. Effects: HTTP.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/notes/board_dissent.h"
#include "witness/core/state/seen_days.h"
#include "witness/node/board_client.h"

namespace witness {

// Pages of the listing (400 days each) and day pages read at most.
inline constexpr std::size_t kFirstContactListPages = 50;
inline constexpr std::size_t kFirstContactDayPages = 60;

struct firstContact {
  bool Done = false;          // the listing was read to its end
  std::size_t Same = 0;       // witnessed days listed with this node's chain value alone
  std::size_t Differ = 0;     // witnessed days listed with other chain values
  std::size_t Unchecked = 0;  // of those, days past the limit whose notes were not read
};

// Reads the listing of the platform (originHash) and, for each witnessed day
// it lists with another chain value, oldest first, the notes of each such
// chain value; adds those not read yet to notes (checked, by source, against
// trusted).
firstContact makeFirstContact(boardClient& c, std::string_view originHash, const seenDays& seen,
                              std::vector<boardNote>& notes, boardNotesSeen& read,
                              const std::string& source, const std::vector<noteKey>& trusted);

}  // namespace witness
