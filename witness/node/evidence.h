// The evidence folder: written next to the executable when a cycle's verdict
// is a ledger problem, from what the cycle's recorder kept, under a temporary
// name renamed once complete. The same findings (kinds and days) are saved at
// most once a local day; at most 100 of the node's folders and 1 GiB in all,
// a folder keeping what fits; nothing is deleted. Whatever keeps a folder
// from being saved is told, never swallowed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "witness/node/evidence_recorder.h"

namespace witness {

inline constexpr std::size_t kMaxEvidenceFolders = 100;
inline constexpr std::uint64_t kMaxEvidenceBytes = std::uint64_t{1} << 30;
// Beside the folders: which findings the folders saved today hold.
inline constexpr std::string_view kSavedFindingsFileName = ".saved-findings.json";

// What became of a finding's evidence.
struct evidenceOutcome {
  std::string Folder;         // the folder that holds it, empty when none does
  bool SavedEarlier = false;  // Folder was saved earlier today for the same findings
  std::string Error;          // why no folder holds it; empty when one does
  bool Partial = false;       // records were left out (finding.txt names them)
};

// Writes the folder for the recorder's findings under root, named after the
// local time of the verdict (YYYYMMDD-HHMMSS), and returns its full path.
// Returns the folder saved earlier the same local day instead when that one
// holds every finding (kind and day) of this verdict. A record of
// kEvidenceGzipBytes or more is saved as its gzip file ("….json.gz"), and
// counts by what that takes; a current record that is a day record the
// folder holds is saved once, archived.json naming its file. When the day
// records do not fit in the room left below 1 GiB, the smallest are kept,
// finding.txt lists the others with their size and SHA-256, and Partial says
// so. Fails with a short reason,
// for the user's eyes, when a limit is reached or writing fails; a failed
// write leaves nothing behind.
evidenceOutcome saveEvidence(const evidenceRecorder& r, const std::string& baseURL,
                             std::int64_t verdictTime, const std::string& root);

}  // namespace witness
