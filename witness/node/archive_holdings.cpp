#include "witness/node/archive_holdings.h"

#include <algorithm>

#include "witness/core/texts/format.h"
#include "witness/node/archive_records.h"
#include "witness/node/archive_spool.h"
#include "witness/node/config.h"
#include "witness/platform/files.h"

namespace witness {
namespace archiveFormat {

// The files of records that processes since gone were writing as their days
// arrived.
void removeStaleSpools(const witnessArchive& a) {
  removeStaleTemporaries(joinPath(a.Dir, kSpoolBaseName));
}

namespace {

// A segment as the catalogue described it: the same size, write and file.
bool sameStamp(const fileStamp& x, const fileStamp& y) {
  return x.size == y.size && x.modified == y.modified && x.identity == y.identity;
}

std::string catalogPath(const witnessArchive& a) {
  return joinPath(a.Dir, kArchiveCatalogFileName);
}

// Whether the catalogue says, in its first bytes, that nothing is owed; a
// missing catalogue owes nothing either (the owed records live in it).
bool catalogOwesNothing(const witnessArchive& a) {
  const std::string path = catalogPath(a);
  if (!anythingAt(path)) return true;
  auto file = openReadOnlyFile(path);
  if (!file) return false;
  const std::string_view head = catalogHeadOwingNothing();
  auto bytes = readFileAt(**file, 0, head.size());
  return bytes && *bytes == head;
}

}  // namespace

// Reads the catalogue and holds it against the segments on disk: a segment it
// describes as it is keeps its entry, any other is read again; then picks the
// number of this run's first segment.
void survey(witnessArchive& a) {
  a.Surveyed = true;
  (void)makeFolders(a.Dir);  // when it cannot be made, nothing is written to it
  removeStaleSpools(a);
  archiveCatalog kept;
  if (auto text = readWholeFile(catalogPath(a), std::uint64_t{256} << 20))
    kept = decodeCatalog(std::move(*text)).value_or(archiveCatalog{});
  a.Catalog = archiveCatalog{};
  a.Catalog.Owed = kept.Owed;
  // Changed unless every segment is described, in its place, as it is: the
  // entries kept are moved over, so the two are not compared afterwards.
  bool changed = false;
  std::size_t place = 0;
  for (const segmentFile& seg : segments(a.Dir)) {
    const std::string name = fileNameOf(seg.Path);
    a.NextSegment = std::max(a.NextSegment, segmentNumber(name) + 1);
    const std::optional<fileStamp> now = stampOf(seg.Path);
    auto it = std::find_if(kept.Segments.begin(), kept.Segments.end(),
                           [&](const catalogSegment& c) { return c.Name == name; });
    if (now && it != kept.Segments.end() && sameStamp(it->Stamp, *now)) {
      changed = changed || it != kept.Segments.begin() + static_cast<std::ptrdiff_t>(place);
      a.Catalog.Segments.push_back(std::move(*it));
    } else {
      changed = true;
      a.Catalog.Segments.push_back({name, now.value_or(fileStamp{}), scanSegment(seg.Path, seg.Size)});
    }
    ++place;
  }
  a.Holdings = holdingsOf(a.Catalog);
  dropHeldOwed(a.Catalog, a.Holdings);
  a.CatalogChanged =
      changed || place != kept.Segments.size() || a.Catalog.Owed != kept.Owed;
}

// Writes the catalogue when it changed, each segment described as it is now.
// A failure is silent: the segments are read again at the next survey.
void saveCatalog(witnessArchive& a) {
  if (!a.CatalogChanged) return;
  for (catalogSegment& seg : a.Catalog.Segments)
    seg.Stamp = stampOf(joinPath(a.Dir, seg.Name)).value_or(fileStamp{});
  if (replaceFile(catalogPath(a), encodeCatalog(a.Catalog)).empty())
    a.CatalogChanged = a.OwedUnsaved = false;
}

// The catalogue's entry of the segment at path, made when missing.
catalogSegment& catalogEntry(witnessArchive& a, const std::string& path) {
  const std::string name = fileNameOf(path);
  for (catalogSegment& seg : a.Catalog.Segments)
    if (seg.Name == name) return seg;
  a.Catalog.Segments.push_back({name, {}, {}});
  return a.Catalog.Segments.back();
}

// Why a write of `bytes` more must not be made now: the disk would keep less
// than the reserve beside it. Empty when it may.
std::string noRoom(const witnessArchive& a, std::uint64_t bytes) {
  auto free = freeBytesAt(a.Dir);
  if (!free || *free >= bytes + a.Reserve + kArchiveSpareBytes) return {};
  return "磁盘只剩 " + std::to_string(*free >> 20) + " MB,要留给状态文件";
}

// Records that could not be written: owed, the archive paused for the round,
// and the first failure of the run said.
void owe(witnessArchive& a, const outputSink& out, const std::vector<pendingRecord>& records,
         const std::string& why) {
  a.Paused = true;
  for (const pendingRecord& r : records) {
    removeHeld(a.Holdings, r.Meta.Day, r.Meta.Chain, r.Bytes);
    addOwed(a.Catalog, {r.Meta.Day, r.Meta.Chain, r.Meta.Previous, 0});
  }
  a.CatalogChanged = true;
  a.OwedUnsaved = true;
  if (a.FailureShown || why.empty()) return;
  a.FailureShown = true;
  say(out, kDim, "  见证存档写入失败(%s),没存下的记录等有空间时补存", {pathArg(why)});
}

}  // namespace archiveFormat

using namespace archiveFormat;

bool archiveHolds(witnessArchive& a, std::string_view day, std::string_view chain) {
  if (a.Limit == 0) return false;
  if (!a.Surveyed) survey(a);
  return holds(a.Holdings, day, chain);
}

void resumeArchive(witnessArchive& a) { a.Paused = false; }

std::vector<owedRecord> owedToFetch(witnessArchive& a) {
  if (a.Limit == 0 || a.Full || a.Paused) return {};
  // A round with nothing to archive reads no more than the catalogue's head.
  if (!a.Surveyed && catalogOwesNothing(a)) return {};
  if (!a.Surveyed) survey(a);
  const std::size_t n = std::min(a.Catalog.Owed.size(), kOwedPerRound);
  return {a.Catalog.Owed.begin(), a.Catalog.Owed.begin() + static_cast<std::ptrdiff_t>(n)};
}

void owedNotKept(witnessArchive& a, const outputSink& out, const owedRecord& r) {
  auto it = std::find_if(a.Catalog.Owed.begin(), a.Catalog.Owed.end(), [&](const owedRecord& o) {
    return o.Day == r.Day && o.Chain == r.Chain;
  });
  if (it == a.Catalog.Owed.end()) return;
  a.CatalogChanged = true;
  if (++it->Tries < kOwedTries) return;
  say(out, kDim, "  见证存档补存 %s 的记录已失败 %d 轮,不再补存", {it->Day, kOwedTries});
  a.Catalog.Owed.erase(it);
}

}  // namespace witness
