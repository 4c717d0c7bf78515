// Saving a simulated ledger to a directory and loading it back: ledger.txt
// (format, seed, rows per kind, start day), anchors.json (every day in chain
// order with its published hashes) and days/DAY.json (each day's body).
// Does file I/O; nothing else.
#pragma once

#include <expected>
#include <string>

#include "tools/ledger_sim/ledger.h"

namespace witness {

// Writes the ledger's days as they are published now (tampered bodies and
// hashes included; the listing order is not kept). Creates dir as needed.
// Returns an error text naming the file, or empty on success.
[[nodiscard]] std::string saveLedger(const simLedger& l, const std::string& dir);

// Reads a ledger written by saveLedger, listed in chain order and indexed.
// Fails naming the file that is missing or unreadable.
std::expected<simLedger, std::string> loadLedger(const std::string& dir);

}  // namespace witness
