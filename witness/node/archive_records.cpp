#include "witness/node/archive_records.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <thread>

#include "witness/core/day_check.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/platform/compress.h"

namespace witness {
namespace archiveFormat {

fs::path fsPath(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8Of(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint32_t getU32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// The segment number of a file named "segment-NNNNNN.war", or 0.
unsigned segmentNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "segment-", kSuffix = ".war";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return 0;
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (name.empty() || name.size() > 9) return 0;
  unsigned n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

std::string segmentName(unsigned n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "segment-%06u.war", n);
  return buf;
}

// The segments under dir, in number order, with their sizes.
std::vector<std::pair<fs::path, std::uint64_t>> segments(const fs::path& dir) {
  std::vector<std::pair<unsigned, std::pair<fs::path, std::uint64_t>>> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    unsigned n = segmentNumber(utf8Of(it->path().filename()));
    std::error_code e2;
    if (n == 0 || !it->is_regular_file(e2)) continue;
    std::uintmax_t size = it->file_size(e2);
    found.push_back({n, {it->path(), e2 ? 0 : static_cast<std::uint64_t>(size)}});
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<fs::path, std::uint64_t>> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

// Appends the meta text of m for a body of `size` bytes.
void putMeta(std::string& out, const archivedMeta& m, std::uint64_t size) {
  out += "{\"day\":";
  writeJSONString(out, m.Day, false);
  out += ",\"chain\":";
  writeJSONString(out, m.Chain, false);
  out += ",\"previous\":";
  writeJSONString(out, m.Previous, false);
  out += ",\"payload_hash\":";
  writeJSONString(out, m.PayloadHash, false);
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, size).ptr;
  out += ",\"size\":";
  out.append(digits, end);
  out += '}';
}

std::string encodeMeta(const archivedMeta& m) {
  std::string s;
  putMeta(s, m, m.Size);
  return s;
}

std::optional<archivedMeta> decodeMeta(std::string_view text) {
  auto doc = readJSON(std::string(text), readMode::wholeText);
  if (!doc) return std::nullopt;
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return std::nullopt;
  archivedMeta m;
  auto text_ = [&](std::string_view key, std::string& into) {
    jsonValue v = root.find(key);
    if (!v.valid() || !v.isString()) return false;
    into = std::string(v.text());
    return true;
  };
  if (!text_("day", m.Day) || !text_("chain", m.Chain) || !text_("previous", m.Previous) ||
      !text_("payload_hash", m.PayloadHash))
    return std::nullopt;
  jsonValue size = root.find("size");
  if (!size.valid() || !size.isNumber() || size.number() < 0 || size.number() > 9.0e15)
    return std::nullopt;
  m.Size = static_cast<std::uint64_t>(size.number());
  return m;
}

bool isMagic(std::string_view four) { return four == kStoredMagic || four == kPackedMagic; }


// The record at `at` of a segment's bytes, or nothing when it is cut short
// or damaged. A stored record's body is not looked at here.
std::optional<frame> frameAt(std::string_view seg, std::size_t at) {
  if (seg.size() - at < kHeaderBytes || !isMagic(seg.substr(at, 4))) return std::nullopt;
  const bool stored = seg.substr(at, 4) == kStoredMagic;
  std::uint32_t metaLen = getU32(seg, at + 4), dataLen = getU32(seg, at + 8),
                crc = getU32(seg, at + 12);
  std::size_t body = at + kHeaderBytes;
  if (metaLen > kMaxMetaBytes || seg.size() - body < std::uint64_t{metaLen} + dataLen)
    return std::nullopt;
  std::string_view both = seg.substr(body, std::size_t{metaLen} + dataLen);
  if (crc32Of(stored ? both.substr(0, metaLen) : both) != crc) return std::nullopt;
  auto meta = decodeMeta(both.substr(0, metaLen));
  if (!meta || (stored && meta->Size != dataLen)) return std::nullopt;
  return frame{std::move(*meta), stored, both.substr(metaLen), body + metaLen + dataLen};
}

// True when a stored body gives its meta's payload digest and, from the
// meta's previous chain value, its chain value.
bool storedBodyHolds(const archivedMeta& m, std::string_view body) {
  std::string text(body);
  auto c = checkDayText(text, m.Previous, m.Chain);
  return c && c->Holds && c->Digest == m.PayloadHash && c->Chain == m.Chain;
}

// n bytes of the stream at offset, or nothing when it holds fewer.
std::optional<std::string> readAt(std::ifstream& in, std::uint64_t offset, std::size_t n) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(n, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(n))) return std::nullopt;
  return bytes;
}

// A record's data: the body in parts of at most kArchivePartBytes, each the
// part's size and its zlib stream's size (32-bit little-endian) and the
// stream. A large body's parts are compressed on two threads at once.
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
  for (std::size_t i = 0; i < n; ++i) {
    putU32(data, static_cast<std::uint32_t>(
                     body.substr(i * kArchivePartBytes, kArchivePartBytes).size()));
    putU32(data, static_cast<std::uint32_t>(parts[i].size()));
    data += parts[i];
  }
  return data;
}

std::expected<std::string, std::string> uncompressParts(std::string_view data, std::uint64_t size) {
  std::string body;
  body.reserve(static_cast<std::size_t>(size));
  while (!data.empty()) {
    if (data.size() < 8) return std::unexpected(std::string("archive record: parts cut short"));
    std::uint32_t raw = getU32(data, 0), packed = getU32(data, 4);
    if (data.size() - 8 < packed || body.size() + raw > size)
      return std::unexpected(std::string("archive record: parts do not fit"));
    auto part = uncompressBytes(data.substr(8, packed), raw);
    if (!part) return std::unexpected(part.error());
    body += *part;
    data.remove_prefix(8 + std::size_t{packed});
  }
  if (body.size() != size) return std::unexpected(std::string("archive record: wrong size"));
  return body;
}

// The body of a whole record, exactly as received.
std::expected<std::string, std::string> bodyOf(const frame& f) {
  if (!f.stored) return uncompressParts(f.data, f.meta.Size);
  if (!storedBodyHolds(f.meta, f.data))
    return std::unexpected(std::string("archive record: the body does not give its digest"));
  return std::string(f.data);
}

// Calls `each` with the magic of every whole-looking record header of a
// segment, from its start, until `each` says stop or the headers end.
void walkHeaders(std::ifstream& in, std::uint64_t size,
                 const std::function<bool(std::string_view head, std::uint64_t at,
                                          std::uint64_t end)>& each) {
  for (std::uint64_t at = 0; in && at + kHeaderBytes <= size;) {
    auto head = readAt(in, at, kHeaderBytes);
    if (!head || !isMagic(head->substr(0, 4))) return;
    std::uint32_t metaLen = getU32(*head, 4), dataLen = getU32(*head, 8);
    std::uint64_t end = at + kHeaderBytes + metaLen + dataLen;
    if (metaLen > kMaxMetaBytes || end > size) return;
    if (!each(*head, at, end)) return;
    at = end;
  }
}

// The whole records of a segment, from its start up to its first torn or
// damaged one, as a reader takes them; a stored record whose body does not
// give its meta is left out.
std::vector<catalogRecord> scanSegment(const fs::path& path, std::uint64_t size) {
  std::vector<catalogRecord> out;
  std::ifstream in(path, std::ios::binary);
  walkHeaders(in, size, [&](std::string_view, std::uint64_t at, std::uint64_t end) {
    auto whole = readAt(in, at, static_cast<std::size_t>(end - at));
    auto f = whole ? frameAt(*whole, 0) : std::nullopt;
    if (!f) return false;
    if (!f->stored || storedBodyHolds(f->meta, f->data))
      out.push_back({f->meta.Day, f->meta.Chain, at, end - at});
    return true;
  });
  return out;
}

// Appends the header and meta of a stored record of a body of `size` bytes,
// the meta padded with spaces to `room` bytes of header and meta when it is
// shorter.
void putStoredHead(std::string& out, const archivedMeta& meta, std::size_t size,
                   std::size_t room) {
  const std::size_t at = out.size();
  out += kStoredMagic;
  out.append(kHeaderBytes - kStoredMagic.size(), '\0');
  putMeta(out, meta, size);
  if (out.size() - at < room) out.append(room - (out.size() - at), ' ');
  const std::string_view metaText = std::string_view(out).substr(at + kHeaderBytes);
  std::string fields;
  putU32(fields, static_cast<std::uint32_t>(metaText.size()));
  putU32(fields, static_cast<std::uint32_t>(size));
  putU32(fields, crc32Of(metaText));
  out.replace(at + 4, fields.size(), fields);
}

}  // namespace archiveFormat

using namespace archiveFormat;

std::string archiveFrame(const archivedMeta& meta, std::string_view body) {
  archivedMeta m = meta;
  m.Size = body.size();
  std::string metaText = encodeMeta(m);
  std::string data = compressParts(body);
  std::string out;
  out.reserve(kHeaderBytes + metaText.size() + data.size());
  out += kPackedMagic;
  putU32(out, static_cast<std::uint32_t>(metaText.size()));
  putU32(out, static_cast<std::uint32_t>(data.size()));
  putU32(out, crc32Of(data, crc32Of(metaText)));
  out += metaText;
  out += data;
  return out;
}

std::vector<archivedRecord> findArchived(const std::string& dir,
                                         const std::function<bool(const archivedMeta&)>& wanted) {
  std::vector<archivedRecord> found;
  for (const auto& [path, size] : segments(fsPath(dir))) {
    std::ifstream in(path, std::ios::binary);
    // Headers and metas only; a record's data is read (and checked) when it is wanted.
    walkHeaders(in, size, [&](std::string_view head, std::uint64_t at, std::uint64_t end) {
      auto metaText = readAt(in, at + kHeaderBytes, getU32(head, 4));
      auto meta = metaText ? decodeMeta(*metaText) : std::nullopt;
      if (!meta) return false;
      if (!wanted(*meta)) return true;
      auto whole = readAt(in, at, static_cast<std::size_t>(end - at));
      auto f = whole ? frameAt(*whole, 0) : std::nullopt;
      if (!f) return false;  // damaged: nothing after it counts
      if (f->stored && !storedBodyHolds(f->meta, f->data)) return true;
      found.push_back({std::move(*meta), utf8Of(path), at});
      return true;
    });
  }
  return found;
}

std::expected<std::string, std::string> readArchived(const archivedRecord& r) {
  std::ifstream in(fsPath(r.Segment), std::ios::binary);
  auto head = in ? readAt(in, r.Offset, kHeaderBytes) : std::nullopt;
  if (!head) return std::unexpected("archive record missing: " + r.Segment);
  std::uint64_t len = std::uint64_t{kHeaderBytes} + getU32(*head, 4) + getU32(*head, 8);
  auto whole = readAt(in, r.Offset, static_cast<std::size_t>(len));
  auto f = whole ? frameAt(*whole, 0) : std::nullopt;
  if (!f) return std::unexpected("archive record damaged: " + r.Segment);
  return bodyOf(*f);
}

}  // namespace witness
