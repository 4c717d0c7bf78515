// archived.json of an evidence folder: for each rewritten day that the node
// compared with its witness archive, the files holding the archived record
// (as received when witnessed) and the current one (as received now), and
// what the archive says of the archived record. Pure: no I/O, no clock.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace witness {

inline constexpr std::string_view kArchivedIndexFileName = "archived.json";
inline constexpr std::string_view kChangesFileName = "changes.txt";

struct archivedEntry {
  std::string Day;
  std::string Archived;     // file of the archived record
  std::string Current;      // file of the current record
  std::string CurrentURL;   // where the current record came from, password masked
  std::string Chain;        // the chain value the day was witnessed with
  std::string Previous;     // the chain value before it when it was witnessed
  std::string PayloadHash;  // the archived payload's digest
};

// The file's exact text: compact JSON, keys in byte order, a final line feed.
std::string encodeArchivedIndex(const std::vector<archivedEntry>& entries);

// Reads it back. Fails with a description when it is not that shape, a file
// name is not plain or a chain value or digest is not 64 lowercase hex
// characters.
std::expected<std::vector<archivedEntry>, std::string> decodeArchivedIndex(std::string text);

}  // namespace witness
