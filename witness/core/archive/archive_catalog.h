// The catalogue of the witness archive: which record of which (day, chain
// value) each segment holds and where, with each segment's file stamp when it
// was described, so that a segment changed since (appended to by a run that
// was killed, compacted) is read again and only it; and the records owed: days
// saved as witnessed whose record could not be written (a full disk), to be
// fetched again and kept once there is room. From it the archive knows what it
// holds, each (day, chain value) once. Pure: no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "witness/core/state/file_stamp.h"

namespace witness {

inline constexpr std::string_view kArchiveCatalogFileName = "catalog.json";

struct catalogRecord {
  std::string Day;
  std::string Chain;
  std::uint64_t Offset = 0;  // of its header within the segment
  std::uint64_t Bytes = 0;   // header, meta and data
  bool operator==(const catalogRecord&) const = default;
};

struct catalogSegment {
  std::string Name;  // the segment's file name
  fileStamp Stamp;   // the segment's when its records were listed
  std::vector<catalogRecord> Records;
  bool operator==(const catalogSegment&) const = default;
};

// A day witnessed without its record: fetched again, it must give Chain from
// Previous.
struct owedRecord {
  std::string Day;
  std::string Chain;
  std::string Previous;
  int Tries = 0;  // rounds it could not be written in, though there seemed room
  bool operator==(const owedRecord&) const = default;
};

struct archiveCatalog {
  std::vector<catalogSegment> Segments;  // in number order
  std::vector<owedRecord> Owed;
  bool operator==(const archiveCatalog&) const = default;
};

// The file's text: compact JSON with a final line feed; 64-bit numbers as
// decimal texts.
std::string encodeCatalog(const archiveCatalog& c);

// Reads it back; nothing when it is not that shape (the segments are then
// read again).
std::optional<archiveCatalog> decodeCatalog(std::string text);

// The text a catalogue that owes no record begins with: encodeCatalog writes
// the owed records before the segments, so that a round can learn from the
// file's first bytes that it owes nothing, without reading the segments'
// records.
std::string_view catalogHeadOwingNothing();

// What the archive holds: each (day, chain value) once, counted by the bytes
// of its first record, however many copies the segments keep.
struct archiveHoldings {
  std::unordered_set<std::string> Held;  // the chain value, "/", the day
  std::uint64_t Bytes = 0;
};

archiveHoldings holdingsOf(const archiveCatalog& c);

bool holds(const archiveHoldings& h, std::string_view day, std::string_view chain);

// Counts a record as held; false (nothing counted) when one of its day and
// chain value was held already.
bool addHeld(archiveHoldings& h, std::string_view day, std::string_view chain, std::uint64_t bytes);

// Forgets a record counted by addHeld (its write failed).
void removeHeld(archiveHoldings& h, std::string_view day, std::string_view chain,
                std::uint64_t bytes);

// Adds a record owed, once per (day, chain value).
void addOwed(archiveCatalog& c, owedRecord r);

// Drops the owed records that are held now.
void dropHeldOwed(archiveCatalog& c, const archiveHoldings& h);

}  // namespace witness
