// The witness archive: every day record that the walk verifies and witnesses
// for the first time is kept as received in witness-archive/ next to the
// executable, so that a day the platform later rewrites can be compared with
// what was witnessed.
//
// Store: segment files "segment-NNNNNN.war", each started by one run (never
// shared with another process) and ended after kArchiveSegmentBytes. Each
// record is the magic, the lengths of its meta text and of its data, and a
// CRC-32 (each a 32-bit little-endian number), then the meta text (a JSON
// object: day, chain, previous, payload_hash, size) and the data. Two forms:
//  - "WAR0", stored: the data is the body as received. The CRC covers the
//    meta; the body is held against the meta's payload digest and chain
//    value whenever it is read.
//  - "WAR1", compressed: the data is the body in parts of at most
//    kArchivePartBytes, each its size, its zlib stream's size and the stream.
//    The CRC covers meta and data.
// The walk appends stored records, since compressing takes as long as the
// walk itself; compactArchive compresses them while the node waits for its
// next round, replacing each segment whole (a new file renamed over it).
// A large day's record is written while the day arrives (archive_spool.h),
// into a file of its own under a temporary name that readers pass over, its
// meta padded with spaces to fill the room kept in front of the body; once
// the day holds, it is moved to the next segment name, never over another.
// A record cut short by a kill, or damaged later, fails its check; a reader
// stops at it and keeps every record before it. Each record is written before
// the state that names its day as witnessed.
//
// Bounded: the segments together stay within the limit (WITNESS_ARCHIVE_MB,
// 2 GiB by default, 0 turns the archive off). A record that would pass it is
// not written; nothing is removed, and a dim line says so once per run.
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

#include "witness/node/output.h"
#include "witness/platform/append_file.h"

namespace witness {

struct archiveSpool;

inline constexpr std::string_view kArchiveDirName = "witness-archive";
inline constexpr std::uint64_t kDefaultArchiveMB = 2048;
inline constexpr std::uint64_t kArchiveSegmentBytes = std::uint64_t{32} << 20;
// A large body is compressed in parts of this size, two at a time.
inline constexpr std::size_t kArchivePartBytes = std::size_t{4} << 20;

// What a record says about itself.
struct archivedMeta {
  std::string Day;
  std::string Chain;        // the chain value the day was witnessed with
  std::string Previous;     // the chain value before it in the walk
  std::string PayloadHash;  // the payload digest, recomputed and matching the record's
  std::uint64_t Size = 0;   // bytes of the record as received
};

// Where a record is, for reading it back.
struct archivedRecord {
  archivedMeta Meta;
  std::string Segment;       // full path of its segment
  std::uint64_t Offset = 0;  // of the record's start within it
};

// Small records are gathered up to this size and written together.
inline constexpr std::size_t kArchiveBatchBytes = std::size_t{1} << 20;

// One run's archive writer. Nothing is read or created before the first record.
struct witnessArchive {
  std::string Dir;
  std::uint64_t Limit = 0;  // bytes; 0: off
  bool Surveyed = false;    // the segments on disk were counted
  std::uint64_t Bytes = 0;  // of all segments
  unsigned NextSegment = 1;
  appendFilePtr Out;  // the segment this run appends to
  std::string OutPath;
  std::uint64_t OutBytes = 0;
  std::string Batch;      // stored records not yet written
  std::string Head;       // the next record's header and meta
  bool Full = false;      // the limit was reached: nothing more this run
  bool Failed = false;    // a write failed: nothing more this run
  bool Looked = false;    // compactArchive looked through every segment once
  std::vector<std::string> Stored;  // segments this run wrote stored records to
};

// The archive in dir with a limit of limitMB mebibytes (0: off).
witnessArchive newArchive(std::string dir, std::uint64_t limitMB);

// The segment bytes of one record in compressed form.
std::string archiveFrame(const archivedMeta& meta, std::string_view body);

// Keeps a verified day's record (body as received) in stored form: a small
// one joins the batch, a large one is written at once, or, when `spool` wrote
// it as it arrived, moved into place with the batch written before it. When
// the limit is reached says so in a dim line, once per run, and keeps nothing
// more; every failure is otherwise silent. Records still in the batch when
// the archive goes (no flushArchive since) are dropped; a spool's file not
// moved into place goes with the spool.
// REQUIRES: spool, when given, is the spool of body's GET, which has ended.
void archiveDay(witnessArchive& a, const outputSink& out, const archivedMeta& meta,
                std::string_view body, archiveSpool* spool = nullptr);

// Writes the batch (before the state that names its days is saved). Once
// written, a record survives the process being killed.
void flushArchive(witnessArchive& a, const outputSink& out);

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
