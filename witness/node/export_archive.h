// witness --export-archive DAY [DIR]: writes the archived record of DAY,
// exactly as the platform served it when the node witnessed the day, to
// DIR/DAY.json (DIR: the current folder), so that two witnesses can compare
// theirs byte for byte.
#pragma once

#include <string>
#include <vector>

namespace witness {

// Runs the export for args (after "--export-archive") against the archive in
// archiveDir, preferring the record witnessed with the chain value the state
// file at statePath remembers. Exit status: 0 written, 1 no such record, 2
// bad arguments or a failed write.
int exportArchive(const std::vector<std::string>& args, const std::string& archiveDir,
                  const std::string& statePath);

}  // namespace witness
