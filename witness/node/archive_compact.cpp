// The archive's compaction: in the pause between rounds, the stored records
// of a segment are compressed and the segment replaced whole, flushed to the
// disk, so that a kill leaves the old or the new one.
#include <algorithm>
#include <optional>
#include <thread>

#include "witness/node/archive.h"
#include "witness/node/archive_holdings.h"
#include "witness/node/archive_records.h"
#include "witness/platform/append_file.h"
#include "witness/platform/compress.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

using namespace archiveFormat;

// A record's data: the body in parts of at most kArchivePartBytes. A large
// body's parts are compressed on two threads at once.
std::string compressParts(std::string_view body) {
  std::size_t n =
      std::max<std::size_t>(1, (body.size() + kArchivePartBytes - 1) / kArchivePartBytes);
  std::vector<std::string> parts(n);
  auto work = [&](std::size_t first) {
    for (std::size_t i = first; i < n; i += 2)
      parts[i] = compressBytes(body.substr(i * kArchivePartBytes, kArchivePartBytes));
  };
  if (n > 1) {
    std::thread other(work, 1);
    work(0);
    other.join();
  } else {
    work(0);
  }
  std::size_t total = 0;
  for (const std::string& p : parts) total += 8 + p.size();
  std::string data;
  data.reserve(total);
  for (std::size_t i = 0; i < n; ++i)
    putPart(data,
            static_cast<std::uint32_t>(body.substr(i * kArchivePartBytes, kArchivePartBytes).size()),
            parts[i]);
  return data;
}

// True when the segment holds a stored record.
bool holdsStored(const segmentFile& seg) {
  auto in = openReadOnlyFile(seg.Path);
  if (!in) return false;
  bool stored = false;
  walkHeaders(**in, seg.Size, [&](const recordHeader& head, std::uint64_t) {
    stored = head.Stored;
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
    if (!f->Stored) {
      out += seg.substr(at, f->End - at);
    } else {
      any = true;
      if (storedBodyHolds(f->Meta, f->Data)) out += archiveFrame(f->Meta, f->Data);
    }
    at = f->End;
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
        catalogEntry(a, path).Records = scanSegment(path, packed->size());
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

std::string archiveFrame(const archivedMeta& meta, std::string_view body) {
  archivedMeta m = meta;
  m.Size = body.size();
  std::string out;
  putPackedRecord(out, m, compressParts(body));
  return out;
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
    for (const segmentFile& seg : segments(a.Dir))
      if (holdsStored(seg)) todo.push_back(seg.Path);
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
