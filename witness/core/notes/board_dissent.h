// What the notes a community board serves say to this node. A board is a
// relay, never a judge: a note counts only once its signature verified here,
// and what the board says of a key (the day it first saw it, whether it ever
// contradicted itself) matters only for a key whose note verified. Pure: no
// I/O, no clock.
//
// A disagreement is strong when a key the owner trusts signs it, or when at
// least kBoardOldKeys keys sign the same other chain value for the day that
// the board says it first saw kBoardKeyAgeDays days or more before and that
// never contradicted themselves (by the board's word, and in the notes read
// here). Anything else is weak: anyone can make fresh keys.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "witness/core/notes/board_reply.h"
#include "witness/core/notes/note_compare.h"
#include "witness/core/state/seen_days.h"

namespace witness {

inline constexpr std::size_t kBoardOldKeys = 3;
inline constexpr int kBoardKeyAgeDays = 30;

// A note a board served, checked here, with what the board says of its key.
struct boardNote {
  peerNote Note;           // checked and, by judgeBoardNotes, compared
  std::string FiledKey;    // the key the board files it under
  std::string FirstSeen;   // the board's first-seen day of that key
  bool Contradicted = false;  // the board's flag of that key
  std::size_t Reply = 0;   // which of the round's replies served it
};

// The notes already added, by the key and chain value a board files them
// under: pages read twice in a round add each note once.
using boardNotesSeen = std::set<std::pair<std::string, std::string>>;

// Adds the notes of a day page not in seen yet, each checked against the key
// given with it and the trusted keys; source names the board (for
// peerNote::Source), reply the page among the round's replies.
void addBoardNotes(std::vector<boardNote>& into, boardNotesSeen& seen, const boardDayReply& page,
                   const std::string& source, std::size_t reply, const std::vector<noteKey>& trusted);

// One other chain value of a day, and the verified notes that sign it.
struct boardDissent {
  std::string Day;     // as notes write it
  std::string Theirs;  // the other chain value
  // The notes (indices into the notes judged), one per key: trusted keys
  // first, then the old keys, then the rest.
  std::vector<std::size_t> Notes;
  bool Trusted = false;     // a trusted key signs it
  std::size_t OldKeys = 0;  // keys the board says are old and never contradicted themselves
  bool Strong = false;
};

struct boardJudgement {
  // Keys other than this node's whose verified note of the round's day signs
  // this node's chain value, each once.
  std::vector<std::string> Agreeing;
  // Notes that did not verify: a bad signature, no key to check it with, or
  // not a checkpoint note at all.
  std::size_t Unverified = 0;
  // Each (day, other chain value) that verified notes sign, in the order of
  // the days and then of the chain values.
  std::vector<boardDissent> Dissents;
};

// The UTC day (YYYY-MM-DD) on or before which a key's first-seen day makes
// it old, for a round at unixSeconds.
std::string oldKeyCutoff(std::int64_t unixSeconds);

// Compares the notes with this node's origin and remembered days and decides
// as above. Notes by ourKey count for nothing; agreement is counted for
// `day` (as notes write it) alone, none for an empty one.
boardJudgement judgeBoardNotes(std::vector<boardNote>& notes, std::string_view origin,
                               const seenDays& seen, std::string_view ourKey,
                               std::string_view day, std::string_view oldCutoff);

// Whether a key page holds a note that verifies under ours and states this
// node's origin, day (as notes write it) and chain value.
bool holdsOwnNote(const boardKeyReply& page, const noteKey& ours, std::string_view origin,
                  std::string_view day, std::string_view chain);

// A day of a board's listing that this node witnessed and that the board
// lists with other chain values.
struct boardDayToCheck {
  std::string Day;  // as notes write it
  std::vector<std::string> Chains;  // the chain values other than this node's, the most keys first
};

// Adds to `into` the days of a listing to look at more closely, and counts in
// `same` those listed with this node's chain value alone.
void daysToCheck(const boardDaysReply& page, const seenDays& seen,
                 std::vector<boardDayToCheck>& into, std::size_t& same);

}  // namespace witness
