// witness-boards.json: what this node remembers of each community board it
// talks to, kept beside the state so that --once runs and restarts count
// too: whether the first contact (the check of every witnessed day against
// the board's listing) was made for the history now in the state, and
// whether the board's outage was already told. Written only by a node with
// WITNESS_BOARDS. Pure: no I/O.
//
//     {"boards":[{"first_contact":"0123456789abcdef","unreachable":false,
//       "url":"https://board.example"}]}
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace witness {

inline constexpr std::string_view kBoardsFileName = "witness-boards.json";

struct boardMemoryEntry {
  std::string URL;
  // The history the first contact was made for (historyMark of the state's
  // node ID), empty before one.
  std::string FirstContact;
  bool Unreachable = false;  // an outage was told and has not ended
  bool operator==(const boardMemoryEntry&) const = default;
};

struct boardMemory {
  std::vector<boardMemoryEntry> Boards;
  bool changed = false;  // set by the caller on any change, reset once saved
};

// The entry of url, made when there is none.
boardMemoryEntry& boardEntry(boardMemory& m, std::string_view url);

// What stands for a node's history in the file: the first 16 hex digits of
// SHA-256 of its node ID, which a new or reset node changes. The ID itself
// stays in the state file.
std::string historyMark(std::string_view nodeID);

// The file's exact text: compact JSON as above, entries in the order kept,
// members in byte order, a final line feed.
std::string encodeBoardMemory(const boardMemory& m);

// The entries of the file's text; none from a text that is not that form,
// and an entry that lacks a member or holds one of another type is passed
// over.
boardMemory decodeBoardMemory(std::string text);

}  // namespace witness
