// The witness archive's knowledge of what it holds: the catalogue read and
// held against the segments on disk, saved when it changed, and the records
// owed, with the rules that decide when a write must not be made (the disk's
// reserve) and what becomes of a record that could not be written. Not pure:
// it reads and writes the catalogue.
#pragma once

#include <string>
#include <vector>

#include "witness/node/archive.h"
#include "witness/node/output.h"

namespace witness::archiveFormat {

// Reads the catalogue and holds it against the segments on disk: a segment it
// describes as it is keeps its entry, any other is read again; then picks the
// number of this run's first segment. The files of records that processes
// since gone were writing as their days arrived are removed first.
void survey(witnessArchive& a);

// Writes the catalogue when it changed, each segment described as it is now.
// A failure is silent: the segments are read again at the next survey.
void saveCatalog(witnessArchive& a);

// The catalogue's entry of the segment at path, made when missing.
catalogSegment& catalogEntry(witnessArchive& a, const std::string& path);

// Why a write of `bytes` more must not be made now: the disk would keep less
// than the reserve beside it. Empty when it may.
std::string noRoom(const witnessArchive& a, std::uint64_t bytes);

// Records that could not be written: owed, the archive paused for the round,
// and the first failure of the run (with its reason `why`, when given) said.
void owe(witnessArchive& a, const outputSink& out, const std::vector<pendingRecord>& records,
         const std::string& why);

// The files of records that processes since gone were writing as their days
// arrived.
void removeStaleSpools(const witnessArchive& a);

}  // namespace witness::archiveFormat
