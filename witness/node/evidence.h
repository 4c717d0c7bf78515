// The evidence folder: written next to the executable when a cycle's verdict
// is a ledger problem, from what the cycle's recorder kept, under a temporary
// name renamed once complete. Same message as the last folder: at most one
// folder a day; at most 100 folders and 1 GiB in all; nothing is deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "witness/node/evidence_recorder.h"

namespace witness {

inline constexpr std::size_t kMaxEvidenceFolders = 100;
inline constexpr std::uint64_t kMaxEvidenceBytes = std::uint64_t{1} << 30;
inline constexpr std::int64_t kSameFindingSeconds = 86400;

// Writes the folder for the recorder's findings under root, named after the
// local time of the verdict (YYYYMMDD-HHMMSS). Returns its full path, or
// empty when none was written: the same findings were saved less than a day
// ago, a limit is reached, or writing failed (silently).
std::string saveEvidence(const evidenceRecorder& r, const std::string& baseURL,
                         std::int64_t verdictTime, const std::string& root);

}  // namespace witness
