// dissent.json, the index of the evidence folder that a node saves when a
// trusted witness's checkpoint disagrees with its own: the day, both chain
// values, the note files, this node's archived records of the day and the
// day before with the chain values they start from, and its remembered days
// around it. Pure: no I/O, no clock.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "witness/core/evidence/evidence_format.h"

namespace witness {

inline constexpr std::string_view kDissentFileName = "dissent.json";
inline constexpr std::string_view kDissentFormat = "witness-dissent-1";
inline constexpr std::string_view kThisNodeNoteFileName = "this-node.note";

// One archived record saved in the folder.
struct dissentRecordFile {
  std::string File;      // plain file name inside the folder
  std::string Day;       // the ledger day
  std::string Previous;  // the chain value the node held before the day
  std::string Chain;     // the chain value the node witnessed for the day
  bool operator==(const dissentRecordFile&) const = default;
};

struct dissentIndex {
  std::string Version;         // the node's version
  std::int64_t Time = 0;       // Unix seconds of the round that saw the dissent
  std::string Origin;          // the platform, as notes name it
  std::string Day;             // the ledger day
  std::string Ours;            // this node's chain value for it
  std::string ThisNote;        // this node's note file, empty when none could be signed
  std::vector<std::string> OtherNotes;        // the other witnesses' note files
  std::vector<dissentRecordFile> Records;     // the day first, then the day before
  dayChains Seen;              // remembered days around the day, in byte order
  // A dissent a community board showed: the board (as shown) and the files
  // of its raw replies, each with what was asked; empty for none.
  std::string Board{};
  std::vector<std::pair<std::string, std::string>> BoardReplies{};  // file, URL
  bool operator==(const dissentIndex&) const = default;
};

// The file's exact text: compact JSON, keys in byte order, a final line feed;
// "board" only for a dissent a board showed:
//     "board":{"replies":[{"file":"board-1.json","url":"..."}],"shown":"HOST"}
std::string encodeDissentIndex(const dissentIndex& d);

// Reads the file back. Fails with a description naming what is wrong (not
// JSON, another format, a missing or ill-typed member, a file name that is
// not plain, a chain value that is not 64 lowercase hex digits).
std::expected<dissentIndex, std::string> decodeDissentIndex(std::string text);

}  // namespace witness
