// What witness-verify prints: the verdict a stranger reads first, one
// paragraph per finding in Chinese and English, then the values for experts.
// Every text that comes from a file is made terminal-safe and cut to a
// readable length. Pure: no I/O, no clock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/ledger/day_check.h"
#include "witness/core/evidence/evidence_check.h"
#include "witness/core/ledger/problems.h"

namespace witness {

// A text from a file as it may be shown: terminal-safe, and cut after
// `limit` bytes (on a character boundary) with "…" appended.
std::string shownText(std::string_view text, std::size_t limit = 200);

// Every line of the verdict on an evidence folder, without line ends.
std::vector<std::string> folderVerdictLines(std::string_view folder, const witnessedRecord& w,
                                            const evidenceRecheck& r);

// Every line of the verdict on one day record checked from `previous`.
std::vector<std::string> recordVerdictLines(std::string_view path, const dayCheck& c);

// True when a file is a zip archive: its first bytes are a zip header, or
// its name ends in ".zip" (any case).
bool looksLikeZip(std::string_view head, std::string_view name);

// The line that says why a folder or file cannot be used.
std::string unusableLine(std::string_view reason);

}  // namespace witness
