#include "witness/node/archive.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

#include "witness/core/archive_catalog.h"
#include "witness/node/archive_holdings.h"
#include "witness/node/archive_records.h"
#include "witness/node/archive_spool.h"
#include "witness/node/config.h"
#include "witness/platform/append_file.h"
#include "witness/platform/compress.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

using namespace archiveFormat;

// A new segment of this run's own: a name no other run has taken.
bool startSegment(witnessArchive& a) {
  a.Out.reset();
  for (int tries = 0; tries < 1000; ++tries) {
    std::string path = utf8Of(fsPath(a.Dir) / fsPath(segmentName(a.NextSegment++)));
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
    std::string path = utf8Of(fsPath(a.Dir) / fsPath(segmentName(a.NextSegment++)));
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

// True when the segment holds a stored record.
bool holdsStored(const fs::path& path, std::uint64_t size) {
  std::ifstream in(path, std::ios::binary);
  bool stored = false;
  walkHeaders(in, size, [&](std::string_view head, std::uint64_t, std::uint64_t) {
    stored = head.substr(0, 4) == kStoredMagic;
    return !stored;
  });
  return stored;
}

// A segment's bytes with every stored record compressed, up to its first torn
// or damaged record, as a reader takes it; a stored record whose body does not
// give its meta is left out. Nothing when it holds no stored record.
std::optional<std::string> compacted(std::string_view seg) {
  std::string out;
  bool any = false;
  for (std::size_t at = 0; at < seg.size();) {
    auto f = frameAt(seg, at);
    if (!f) break;
    if (!f->stored) {
      out += seg.substr(at, f->end - at);
    } else {
      any = true;
      if (storedBodyHolds(f->meta, f->data)) out += archiveFrame(f->meta, f->data);
    }
    at = f->end;
  }
  if (!any) return std::nullopt;
  return out;
}

// Compresses the stored records of one segment, replacing it whole. This
// run's own segment is closed for it and opened again after.
void compactSegment(witnessArchive& a, const std::string& path) {
  const bool current = a.Out && a.OutPath == path;
  if (current) a.Out.reset();
  removeStaleTemporaries(path);
  if (auto seg = readWholeFile(path)) {
    if (auto packed = compacted(*seg); packed && replaceFile(path, *packed).empty()) {
      if (current) a.OutBytes = packed->size();
      // Its records moved and shrank: listed again, and counted again.
      if (a.Surveyed) {
        catalogEntry(a, path).Records = scanSegment(fsPath(path), packed->size());
        a.Holdings = holdingsOf(a.Catalog);
        a.CatalogChanged = true;
      }
    }
  }
  if (current) {
    // When it cannot be opened again, the next record starts a new segment.
    if (auto f = openAppendFile(path)) a.Out = std::move(*f);
  }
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

void compactArchive(witnessArchive& a, const outputSink& out, const std::function<bool()>& more) {
  if (a.Limit == 0) return;
  flushArchive(a, out);
  // The catalogue follows the segments compressed, however the pause ends.
  struct saveAtEnd {
    witnessArchive& a;
    ~saveAtEnd() { saveCatalog(a); }
  } save{a};
  std::vector<std::string> todo;
  if (!a.Looked) {
    a.Looked = true;
    removeStaleSpools(a);
    for (const auto& [path, size] : segments(fsPath(a.Dir)))
      if (holdsStored(path, size)) todo.push_back(utf8Of(path));
  }
  for (std::string& s : a.Stored)
    if (std::find(todo.begin(), todo.end(), s) == todo.end()) todo.push_back(std::move(s));
  a.Stored.clear();
  for (std::size_t i = 0; i < todo.size(); ++i) {
    if (!more()) {
      // What is left waits for the next pause.
      a.Stored.assign(todo.begin() + static_cast<std::ptrdiff_t>(i), todo.end());
      return;
    }
    compactSegment(a, todo[i]);
  }
}

}  // namespace witness
