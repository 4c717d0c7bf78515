// What witness-verify says of signed notes and of a dissent's evidence
// folder, in Chinese and English. For notes: whether each signature verifies
// and under which key. For a dissent folder: what its bytes show (the notes'
// signatures hold and disagree; this node's archived records recompute to
// the chain values it witnessed) and what they cannot show (which history the
// platform served whom). Every text from a file is made terminal-safe.
// Pure: no I/O, no clock; files come in as bytes or as why they could not be read.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "witness/core/notes/dissent_index.h"
#include "witness/core/notes/note_key.h"

namespace witness {

struct noteVerdict {
  std::vector<std::string> Lines;
  // Notes: 0 every note verifies, 1 a signature does not verify or a key
  // contradicts itself, 2 nothing usable. Dissent folders: 3 two witnesses'
  // signed notes disagree, 2 the folder does not show that.
  int Status = 2;
};

using namedBytes = std::pair<std::string, std::expected<std::string, std::string>>;

// The notes in files (name, bytes), checked with the keys given with them
// and the keys given by the user.
noteVerdict verifyNoteFiles(const std::vector<namedBytes>& files,
                            const std::vector<noteKey>& given);

// A dissent folder from its index and its files: this node's note (when the
// index names one), the other notes, and the records, in the index's order.
struct dissentFiles {
  dissentIndex Index;
  std::expected<std::string, std::string> ThisNote = std::unexpected("");
  std::vector<namedBytes> Others;
  std::vector<std::expected<std::string, std::string>> Records;
};
noteVerdict checkDissentFolder(std::string_view folder, dissentFiles files);

}  // namespace witness
