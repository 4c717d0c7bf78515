// The archive's store: records appended to this run's segments, small ones
// in batches, a large one from where it lies or moved into place from its
// spool; what cannot be written is owed (archive_holdings.cpp).
#include "witness/node/archive.h"

#include <algorithm>
#include <optional>

#include "witness/core/archive/archive_catalog.h"
#include "witness/node/archive_holdings.h"
#include "witness/node/archive_records.h"
#include "witness/node/archive_spool.h"
#include "witness/node/config.h"
#include "witness/platform/append_file.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

using namespace archiveFormat;

// A new segment of this run's own: a name no other run has taken.
bool startSegment(witnessArchive& a) {
  a.Out.reset();
  for (int tries = 0; tries < 1000; ++tries) {
    std::string path = joinPath(a.Dir, segmentName(a.NextSegment++));
    auto f = createAppendFile(path);
    if (f) {
      a.Out = std::move(*f);
      a.OutPath = std::move(path);
      a.OutBytes = 0;
      return true;
    }
    if (!fileExists(path)) return false;  // not taken, just failing
  }
  return false;
}

// The bytes from..from+n of the parts, as views of them.
std::vector<std::string_view> slice(std::initializer_list<std::string_view> parts,
                                    std::uint64_t from, std::uint64_t n) {
  std::vector<std::string_view> out;
  for (std::string_view p : parts) {
    if (from >= p.size()) {
      from -= p.size();
      continue;
    }
    std::string_view take = p.substr(static_cast<std::size_t>(from),
                                     static_cast<std::size_t>(std::min<std::uint64_t>(n, p.size() - from)));
    from = 0;
    n -= take.size();
    out.push_back(take);
    if (n == 0) break;
  }
  return out;
}

// Appends bytes to this run's segment, starting a new one when there is none
// or it is full. A write that fails is cut away and the segment let go, so
// that the next write starts a new one. Returns an error text, empty on success.
std::string appendToSegment(witnessArchive& a, const std::vector<std::string_view>& bytes) {
  if ((!a.Out || a.OutBytes >= kArchiveSegmentBytes) && !startSegment(a))
    return "无法创建存档分段";
  const std::uint64_t start = a.OutBytes;
  for (std::string_view p : bytes) {
    if (std::string err = appendBytes(*a.Out, p); !err.empty()) {
      (void)truncateAppendFile(*a.Out, start);
      a.Out.reset();
      return err;
    }
    a.OutBytes += p.size();
  }
  return {};
}

// Lists records just appended at `at` in the catalogue.
void listRecords(witnessArchive& a, std::uint64_t at, const pendingRecord* first, std::size_t n) {
  catalogSegment& seg = catalogEntry(a, a.OutPath);
  for (std::size_t i = 0; i < n; ++i) {
    seg.Records.push_back({first[i].Meta.Day, first[i].Meta.Chain, at, first[i].Bytes});
    at += first[i].Bytes;
  }
  a.CatalogChanged = true;
  if (a.Stored.empty() || a.Stored.back() != a.OutPath) a.Stored.push_back(a.OutPath);
  // A record owed is owed no more once it is kept.
  if (!a.Catalog.Owed.empty()) dropHeldOwed(a.Catalog, a.Holdings);
}

// Appends parts that together are the whole records `records` (in order) to
// this run's segment, and lists them in the catalogue. When the write fails
// (a segment may stand at the file-size limit), the records are written one
// by one, each that fails once more in a new segment; those that fail twice,
// and all after them, are owed.
void writeRecords(witnessArchive& a, const outputSink& out,
                  std::initializer_list<std::string_view> parts,
                  const std::vector<pendingRecord>& records) {
  std::uint64_t total = 0;
  for (std::string_view p : parts) total += p.size();
  if (std::string why = noRoom(a, total); !why.empty()) return owe(a, out, records, why);
  std::uint64_t at = a.OutBytes;
  std::string why = appendToSegment(a, {parts.begin(), parts.end()});
  if (why.empty()) return listRecords(a, at, records.data(), records.size());
  std::uint64_t from = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::vector<std::string_view> one = slice(parts, from, records[i].Bytes);
    std::string err = appendToSegment(a, one);
    if (!err.empty()) err = appendToSegment(a, one);
    if (!err.empty()) return owe(a, out, {records.begin() + static_cast<std::ptrdiff_t>(i), records.end()}, err);
    listRecords(a, a.OutBytes - records[i].Bytes, &records[i], 1);
    from += records[i].Bytes;
  }
}

// Writes the records gathered in the batch.
void flushBatch(witnessArchive& a, const outputSink& out) {
  if (a.Batch.empty()) return;
  if (a.Paused) {
    owe(a, out, a.BatchMetas, {});
  } else {
    writeRecords(a, out, {a.Batch}, a.BatchMetas);
  }
  a.Batch.clear();
  a.BatchMetas.clear();
}

// Keeps a record whose body the spool wrote while it arrived: fills its room
// with the header and meta and moves the file to the next segment name, after
// the records of the batch. The run's later records go to a segment after it.
void keepSpooled(witnessArchive& a, const outputSink& out, const archivedMeta& meta,
                 std::size_t size, archiveSpool& spool) {
  const std::vector<pendingRecord> record = {{meta, kSpoolRoomBytes + size}};
  flushBatch(a, out);
  if (a.Paused) return owe(a, out, record, {});
  std::string& head = a.Head;
  head.clear();
  putStoredHead(head, meta, size, kSpoolRoomBytes);
  if (std::string err = writeSpoolAt(*spool.File, 0, head); !err.empty())
    return owe(a, out, record, err);
  a.Out.reset();
  for (int tries = 0; tries < 1000; ++tries) {
    std::string path = joinPath(a.Dir, segmentName(a.NextSegment++));
    if (std::string err = placeSpoolFile(*spool.File, path); err.empty()) {
      catalogEntry(a, path).Records.push_back({meta.Day, meta.Chain, 0, kSpoolRoomBytes + size});
      a.CatalogChanged = true;
      if (!a.Catalog.Owed.empty()) dropHeldOwed(a.Catalog, a.Holdings);
      a.Stored.push_back(std::move(path));
      return;
    } else if (!fileExists(path)) {  // not taken, just failing
      return owe(a, out, record, err);
    }
  }
  owe(a, out, record, "没有可用的分段名");
}

}  // namespace

witnessArchive newArchive(std::string dir, std::uint64_t limitMB) {
  witnessArchive a;
  a.Dir = std::move(dir);
  a.Limit = limitMB > (std::uint64_t{1} << 40) ? std::uint64_t{1} << 60 : limitMB << 20;
  return a;
}

void archiveDay(witnessArchive& a, const outputSink& out, const archivedMeta& meta,
                std::string_view body, archiveSpool* spool) {
  if (a.Limit == 0 || a.Full) return;
  // A record's data length is a 32-bit number; bodies are far smaller.
  if (body.size() >= (std::uint64_t{1} << 32) - (std::uint64_t{1} << 20)) return;
  if (!a.Surveyed) survey(a);
  // Held already (a start afresh, a run killed before its save): a spool's
  // file goes with the spool.
  if (holds(a.Holdings, meta.Day, meta.Chain)) return;
  std::string& head = a.Head;
  head.clear();
  putStoredHead(head, meta, body.size());
  // A body written as it arrived is kept where it is, when its head fits the
  // room in front of it; any other is written here.
  const bool spooled =
      spool != nullptr && head.size() <= kSpoolRoomBytes && spoolHolds(*spool, body);
  const std::uint64_t size = (spooled ? kSpoolRoomBytes : head.size()) + body.size();
  if (a.Paused) return owe(a, out, {{meta, size}}, {});
  if (a.Holdings.Bytes + size > a.Limit) {
    a.Full = true;
    say(out, kDim, "  见证存档已满(上限 %d MB),已存的记录保留,本次运行不再新增",
        {static_cast<long long>(a.Limit >> 20)});
    return;
  }
  if (spooled) {
    addHeld(a.Holdings, meta.Day, meta.Chain, size);
    keepSpooled(a, out, meta, body.size(), *spool);
    return;
  }
  if (a.Batch.size() + size > kArchiveBatchBytes) flushBatch(a, out);
  if (a.Paused) return owe(a, out, {{meta, size}}, {});
  addHeld(a.Holdings, meta.Day, meta.Chain, size);
  if (size > kArchiveBatchBytes) {
    writeRecords(a, out, {head, body}, {{meta, size}});  // a large body is written from where it is
    return;
  }
  if (a.Batch.capacity() < kArchiveBatchBytes) a.Batch.reserve(kArchiveBatchBytes);
  a.Batch += head;
  a.Batch += body;
  a.BatchMetas.push_back({meta, size});
}

void flushArchive(witnessArchive& a, const outputSink& out) {
  flushBatch(a, out);
  saveCatalog(a);
}

void flushArchiveRecords(witnessArchive& a, const outputSink& out) {
  flushBatch(a, out);
  if (a.OwedUnsaved) saveCatalog(a);
}

}  // namespace witness
