// The witness archive: every day record that the walk verifies and witnesses
// for the first time is kept as received in witness-archive/ next to the
// executable, so that a day the platform later rewrites can be compared with
// what was witnessed.
//
// Store: segment files (archive_format.h holds the record format), each
// started by one run (never shared with another process) and ended after
// kArchiveSegmentBytes. The walk appends records in stored form, since
// compressing takes as long as the walk itself; compactArchive compresses
// them while the node waits for its next round (archive_compact.cpp),
// replacing each segment whole (a new file renamed over it).
// A large day's record is written while the day arrives (archive_spool.h),
// into a file of its own under a temporary name that readers pass over, its
// meta padded with spaces to fill the room kept in front of the body; once
// the day holds, it is moved to the next segment name, never over another.
// A record cut short by a kill, or damaged later, fails its check; a reader
// stops at it and keeps every record before it (archive_records.cpp). Each
// record is written before the state that names its day as witnessed.
//
// Each (day, chain value) is kept once: the catalogue (archive_catalog.h,
// catalog.json beside the segments, read again where a segment changed
// since) says what is held, so a start afresh or a run killed before its save
// adds nothing twice.
//
// Bounded: the distinct records together stay within the limit
// (WITNESS_ARCHIVE_MB, 2 GiB by default, 0 turns the archive off). A record
// that would pass it is not written; nothing is removed, and a dim line says
// so once per run. A record is written only when the disk keeps room for the
// state beside it; one that cannot be written is owed and kept later.
// Reading happens only to explain a rewritten day, to export one and to
// compress.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/archive/archive_catalog.h"
#include "witness/core/archive/archive_format.h"
#include "witness/node/output.h"
#include "witness/platform/append_file.h"

namespace witness {

struct archiveSpool;

inline constexpr std::string_view kArchiveDirName = "witness-archive";
inline constexpr std::uint64_t kDefaultArchiveMB = 2048;
inline constexpr std::uint64_t kArchiveSegmentBytes = std::uint64_t{32} << 20;

// Where a record is, for reading it back.
struct archivedRecord {
  archivedMeta Meta;
  std::string Segment;       // full path of its segment
  std::uint64_t Offset = 0;  // of the record's start within it
};

// A record not yet written: its meta and the bytes it takes in a segment.
struct pendingRecord {
  archivedMeta Meta;
  std::uint64_t Bytes = 0;
};

// Small records are gathered up to this size and written together.
inline constexpr std::size_t kArchiveBatchBytes = std::size_t{1} << 20;

// Records owed (archive_catalog.h) fetched again in one round, at most.
inline constexpr std::size_t kOwedPerRound = 8;
// Rounds an owed record may fail to be written in, room seeming to be there,
// before it is given up (with a line).
inline constexpr int kOwedTries = 3;
// The free space a write leaves at least, beside what the caller reserves.
inline constexpr std::uint64_t kArchiveSpareBytes = std::uint64_t{1} << 20;

// One run's archive writer. Nothing is read or created before the first record.
struct witnessArchive {
  std::string Dir;
  std::uint64_t Limit = 0;  // bytes; 0: off
  // Free space a record must leave on the disk (the caller's: room for the
  // state it is about to save), beside kArchiveSpareBytes.
  std::uint64_t Reserve = 0;
  bool Surveyed = false;    // the catalogue was read, the segments on disk checked
  archiveCatalog Catalog;   // what the segments hold, and the records owed
  archiveHoldings Holdings; // each (day, chain value) held once, with the batch's
  bool CatalogChanged = false;  // since it was last saved
  bool OwedUnsaved = false;     // records owed since the catalogue was last saved
  unsigned NextSegment = 1;
  appendFilePtr Out;  // the segment this run appends to
  std::string OutPath;
  std::uint64_t OutBytes = 0;
  std::string Batch;      // stored records not yet written
  std::vector<pendingRecord> BatchMetas;  // theirs, in order
  std::string Head;       // the next record's header and meta
  bool Full = false;      // the limit was reached: nothing more this run
  bool Paused = false;    // a write failed: nothing more this round (records are owed)
  bool FailureShown = false;  // a failed write was said (once a run)
  bool Looked = false;    // compactArchive looked through every segment once
  std::vector<std::string> Stored;  // segments this run wrote stored records to
};

// The archive in dir with a limit of limitMB mebibytes (0: off).
witnessArchive newArchive(std::string dir, std::uint64_t limitMB);

// The segment bytes of one record in compressed form.
std::string archiveFrame(const archivedMeta& meta, std::string_view body);

// True when the archive holds a record of day with that chain value (the
// catalogue is read first, when it was not yet).
bool archiveHolds(witnessArchive& a, std::string_view day, std::string_view chain);

// Keeps a verified day's record (body as received) in stored form, unless a
// record of its day and chain value is held already: a small one joins the
// batch, a large one is written at once, or, when `spool` wrote it as it
// arrived, moved into place with the batch written before it. When the limit
// is reached says so in a dim line, once per run, and keeps nothing more. A
// record that cannot be written (a write fails, in a new segment too, or the
// disk has not the room and the reserve) is owed: the archive pauses for the
// round, says so once a run, and the record waits in the catalogue for a
// later round. Records still in the batch when the archive goes (no
// flushArchive since) are dropped; a spool's file not moved into place goes
// with the spool.
// REQUIRES: spool, when given, is the spool of body's GET, which has ended.
void archiveDay(witnessArchive& a, const outputSink& out, const archivedMeta& meta,
                std::string_view body, archiveSpool* spool = nullptr);

// Writes the batch (before the state that names its days is saved), then the
// catalogue when it changed. Once written, a record survives the process
// being killed.
void flushArchive(witnessArchive& a, const outputSink& out);

// The same in the middle of a walk, which saves the state every few hundred
// days: the catalogue is written only when a record has been owed since it
// was (an owed record must be named before the state that names its day);
// else it waits for the walk's end, since a segment that it does not describe
// as it is gets read again at the next survey.
void flushArchiveRecords(witnessArchive& a, const outputSink& out);

// A new round: an archive paused by a failed write tries again.
void resumeArchive(witnessArchive& a);

// The records owed that a round may fetch again now (at most kOwedPerRound),
// or none while the archive is off, full or paused.
std::vector<owedRecord> owedToFetch(witnessArchive& a);

// A record owed that was fetched again but could not be kept (its write
// failed, or the platform no longer gives it): counted, and given up with a
// dim line once it has failed kOwedTries rounds.
void owedNotKept(witnessArchive& a, const outputSink& out, const owedRecord& r);

// Compresses stored records, while the node has nothing else to do: the first
// time every segment on disk (stored records of earlier runs, --once runs
// among them), then the segments this run wrote since. Each segment is
// replaced whole and flushed to the disk; a kill leaves the old or the new.
// Stops between segments once `more` says no. Every failure is silent: the
// stored records stay as they are.
void compactArchive(witnessArchive& a, const outputSink& out, const std::function<bool()>& more);

// Every whole record in dir whose meta `wanted` accepts, segment by segment in
// name order, each segment in record order; a segment is read up to its first
// damaged or torn record. A stored record whose body does not give its meta
// is left out.
std::vector<archivedRecord> findArchived(const std::string& dir,
                                         const std::function<bool(const archivedMeta&)>& wanted);

// The record's bytes exactly as received. Fails when it cannot be read or is
// damaged, or, stored, does not give its meta's payload digest and chain value.
std::expected<std::string, std::string> readArchived(const archivedRecord& r);

}  // namespace witness
