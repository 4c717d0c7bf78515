// The witness archive: every day record that the walk verifies and witnesses
// for the first time is kept as received, compressed, in witness-archive/
// next to the executable, so that a day the platform later rewrites can be
// compared with what was witnessed.
//
// Store: append-only segment files "segment-NNNNNN.war", each created by one
// run (never shared with another process) and ended after
// kArchiveSegmentBytes. A record is one append: the magic "WAR1", the
// lengths of its meta text and of its data, the CRC-32 of both (each a 32-bit
// little-endian number), the meta text (a JSON object: day, chain, previous,
// payload_hash, size) and the data: the body in parts of at most
// kArchivePartBytes, each its size, its zlib stream's size and the stream. A record cut
// short by a kill, or damaged later, fails its CRC; a reader stops at it and
// keeps every record before it. Each record is written before the state that
// names its day as witnessed, and flushed to the disk at the cycle's close.
//
// Bounded: the segments together stay within the limit (WITNESS_ARCHIVE_MB,
// 2 GiB by default, 0 turns the archive off). A record that would pass it is
// not written; nothing is removed, and a dim line says so once per run.
// Reading happens only to explain a rewritten day and to export one.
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

// Compresses records on a thread of its own while the walk goes on (the walk
// mostly waits for the network); the frames come back in order and are
// appended by the cycle's own thread. Stopped and joined when it goes.
struct archiveCompressor;
struct archiveCompressorStop {
  void operator()(archiveCompressor* c) const;
};

// Bodies up to this size are compressed on the helper thread (a copy is
// queued); a larger one is compressed in place, so a big day is never held
// twice.
inline constexpr std::size_t kArchiveQueuedBodyBytes = std::size_t{4} << 20;
// The walk waits for the helper once this much is queued.
inline constexpr std::size_t kArchiveQueuedBytes = std::size_t{32} << 20;

// One run's archive writer. Nothing is read or created before the first record.
struct witnessArchive {
  std::string Dir;
  std::uint64_t Limit = 0;  // bytes; 0: off
  bool Surveyed = false;    // the segments on disk were counted
  std::uint64_t Bytes = 0;  // of all segments
  unsigned NextSegment = 1;
  appendFilePtr Out;  // the segment this run appends to
  std::uint64_t OutBytes = 0;
  bool Unsynced = false;  // appended since the last flush
  bool Full = false;      // the limit was reached: nothing more this run
  bool Failed = false;    // a write failed: nothing more this run
  std::unique_ptr<archiveCompressor, archiveCompressorStop>
      Compressor;  // started with the first record
};

// The archive in dir with a limit of limitMB mebibytes (0: off).
witnessArchive newArchive(std::string dir, std::uint64_t limitMB);

// The segment bytes of one record (meta and the compressed body), as appended.
std::string archiveFrame(const archivedMeta& meta, std::string_view body);

// Keeps a verified day's record (body as received): hands it to the helper
// thread, or compresses it here when it is large, and appends what is ready.
// When the limit is reached says so in a dim line, once per run, and keeps
// nothing more; every failure is otherwise silent. Records not yet appended
// when the archive goes (no syncArchive since) are dropped.
void archiveDay(witnessArchive& a, const outputSink& out, archivedMeta meta, std::string_view body);

// Appends every record handed over so far and flushes this run's appends to
// the disk (at the cycle's close, before the state is saved).
void syncArchive(witnessArchive& a, const outputSink& out);

// Every whole record in dir whose meta `wanted` accepts, segment by segment in
// name order, each segment in record order; a segment is read up to its first
// damaged or torn record.
std::vector<archivedRecord> findArchived(const std::string& dir,
                                         const std::function<bool(const archivedMeta&)>& wanted);

// The record's bytes exactly as received. Fails when it cannot be read or is
// damaged.
std::expected<std::string, std::string> readArchived(const archivedRecord& r);

}  // namespace witness
