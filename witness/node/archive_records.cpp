#include "witness/node/archive_records.h"

#include <algorithm>

#include "witness/node/archive.h"
#include "witness/platform/compress.h"

namespace witness {
namespace archiveFormat {

std::vector<segmentFile> segments(const std::string& dir) {
  std::vector<std::pair<unsigned, segmentFile>> found;
  for (const folderEntry& e : folderEntries(dir)) {
    const unsigned n = segmentNumber(e.Name);
    if (n == 0 || !e.IsFile) continue;
    found.push_back({n, {joinPath(dir, e.Name), e.Size}});
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<segmentFile> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::expected<std::string, std::string> uncompressParts(std::string_view data, std::uint64_t size) {
  const recordParts parts = partsOf(data, size);
  std::string body;
  body.reserve(static_cast<std::size_t>(size));
  for (const recordPart& p : parts.Parts) {
    auto part = uncompressBytes(p.Stream, p.Bytes);
    if (!part) return std::unexpected(part.error());
    body += *part;
  }
  if (!parts.Error.empty()) return std::unexpected(parts.Error);
  return body;
}

std::expected<std::string, std::string> bodyOf(const recordFrame& f) {
  if (!f.Stored) return uncompressParts(f.Data, f.Meta.Size);
  if (!storedBodyHolds(f.Meta, f.Data))
    return std::unexpected(std::string("archive record: the body does not give its digest"));
  return std::string(f.Data);
}

void walkHeaders(readOnlyFile& in, std::uint64_t size,
                 const std::function<bool(const recordHeader& head, std::uint64_t at)>& each) {
  for (std::uint64_t at = 0; at + kRecordHeaderBytes <= size;) {
    auto bytes = readFileAt(in, at, kRecordHeaderBytes);
    auto head = bytes ? readRecordHeader(*bytes) : std::nullopt;
    if (!head || at + head->bytes() > size) return;
    if (!each(*head, at)) return;
    at += head->bytes();
  }
}

std::optional<std::string> recordBytesAt(readOnlyFile& in, const recordHeader& head,
                                         std::uint64_t at) {
  return readFileAt(in, at, static_cast<std::size_t>(head.bytes()));
}

std::vector<catalogRecord> scanSegment(const std::string& path, std::uint64_t size) {
  std::vector<catalogRecord> out;
  auto in = openReadOnlyFile(path);
  if (!in) return out;
  walkHeaders(**in, size, [&](const recordHeader& head, std::uint64_t at) {
    auto whole = recordBytesAt(**in, head, at);
    auto f = whole ? frameAt(*whole, 0) : std::nullopt;
    if (!f) return false;
    if (!f->Stored || storedBodyHolds(f->Meta, f->Data))
      out.push_back({f->Meta.Day, f->Meta.Chain, at, head.bytes()});
    return true;
  });
  return out;
}

}  // namespace archiveFormat

using namespace archiveFormat;

std::vector<archivedRecord> findArchived(const std::string& dir,
                                         const std::function<bool(const archivedMeta&)>& wanted) {
  std::vector<archivedRecord> found;
  for (const segmentFile& seg : segments(dir)) {
    auto in = openReadOnlyFile(seg.Path);
    if (!in) continue;
    // Headers and metas only; a record's data is read (and checked) when it is wanted.
    walkHeaders(**in, seg.Size, [&](const recordHeader& head, std::uint64_t at) {
      auto metaText = readFileAt(**in, at + kRecordHeaderBytes, head.MetaBytes);
      auto meta = metaText ? decodeMeta(*metaText) : std::nullopt;
      if (!meta) return false;
      if (!wanted(*meta)) return true;
      auto whole = recordBytesAt(**in, head, at);
      auto f = whole ? frameAt(*whole, 0) : std::nullopt;
      if (!f) return false;  // damaged: nothing after it counts
      if (f->Stored && !storedBodyHolds(f->Meta, f->Data)) return true;
      found.push_back({std::move(*meta), seg.Path, at});
      return true;
    });
  }
  return found;
}

std::expected<std::string, std::string> readArchived(const archivedRecord& r) {
  auto in = openReadOnlyFile(r.Segment);
  auto bytes = in ? readFileAt(**in, r.Offset, kRecordHeaderBytes) : std::nullopt;
  if (!bytes) return std::unexpected("archive record missing: " + r.Segment);
  auto head = readRecordHeader(*bytes);
  auto whole = head ? recordBytesAt(**in, *head, r.Offset) : std::nullopt;
  auto f = whole ? frameAt(*whole, 0) : std::nullopt;
  if (!f) return std::unexpected("archive record damaged: " + r.Segment);
  return bodyOf(*f);
}

}  // namespace witness
