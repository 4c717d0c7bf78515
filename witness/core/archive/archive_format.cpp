/*
 * Builds and parses the bytes of archive records, and maps segment numbers to file names. A reader
 * walks a segment by calling frameAt at 0 and then at each frame's End until it gives nothing. For
 * a compressed record the frame's data then goes to partsOf with the meta's size; for a stored one
 * storedBodyHolds must still check the body, which the CRC leaves out. The frames and parts are
 * views, so the segment's bytes must outlive them.
 */
#include "witness/core/archive/archive_format.h"

#include <charconv>
#include <cstdio>

#include "witness/core/crypto/crc32.h"
#include "witness/core/ledger/day_check.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

// Shifts give the low byte first on any host: 258 becomes the bytes 2, 1, 0, 0.
void putU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// REQUIRES: s holds four bytes from at.
std::uint32_t getU32(std::string_view s, std::size_t at) {
  // Built from the high byte down. Without the unsigned cast, a byte above 0x7f could be
  // sign-extended and overwrite the bits above it.
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// The largest size a meta may give: beyond it a double no longer holds every
// whole number, and no body comes near it.
constexpr double kMaxMetaSize = 9.0e15;

}  // namespace

// Padding is not required: "segment-7.war" and "segment-000007.war" both give 7. A number of zero
// looks the same as a foreign name, so real segments must count from 1.
unsigned segmentNumber(std::string_view name) {
  constexpr std::string_view kPrefix = "segment-", kSuffix = ".war";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return 0;
  // The prefix has no dot, so it cannot overlap the suffix and this length cannot go below zero.
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // Nine digits at most, so that the number fits an unsigned.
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

std::optional<archivedMeta> decodeMeta(std::string_view text) {
  auto doc = readJSON(std::string(text), readMode::wholeText);
  if (!doc) return std::nullopt;
  jsonValue root = rootOf(*doc);
  if (!root.isObject()) return std::nullopt;
  archivedMeta m;
  auto textOf = [&](std::string_view key, std::string& into) {
    jsonValue v = root.find(key);
    if (!v.valid() || !v.isString()) return false;
    into = std::string(v.text());
    return true;
  };
  if (!textOf("day", m.Day) || !textOf("chain", m.Chain) || !textOf("previous", m.Previous) ||
      !textOf("payload_hash", m.PayloadHash))
    return std::nullopt;
  jsonValue size = root.find("size");
  // The range is tested before the cast, since converting a negative or too large double to an
  // unsigned integer is undefined.
  if (!size.valid() || !size.isNumber() || size.number() < 0 || size.number() > kMaxMetaSize)
    return std::nullopt;
  m.Size = static_cast<std::uint64_t>(size.number());
  return m;
}

std::optional<recordHeader> readRecordHeader(std::string_view head) {
  if (head.size() < kRecordHeaderBytes) return std::nullopt;
  const std::string_view magic = head.substr(0, 4);
  if (magic != kStoredMagic && magic != kPackedMagic) return std::nullopt;
  recordHeader h{magic == kStoredMagic, getU32(head, 4), getU32(head, 8), getU32(head, 12)};
  // Only the meta's length is bounded here; frameAt holds the data's length against what the
  // segment has left.
  if (h.MetaBytes > kMaxMetaBytes) return std::nullopt;
  return h;
}

std::optional<recordFrame> frameAt(std::string_view segment, std::size_t at) {
  // An offset past the end would make substr throw; one exactly at the end leaves no header, so a
  // finished walk also gets nothing.
  if (at > segment.size()) return std::nullopt;
  auto h = readRecordHeader(segment.substr(at));
  // Subtracting is sound because at is within the segment, and bytes() adds in 64 bits, so two
  // large lengths cannot wrap round.
  if (!h || segment.size() - at < h->bytes()) return std::nullopt;
  const std::size_t body = at + kRecordHeaderBytes;
  const std::string_view both = segment.substr(body, std::size_t{h->MetaBytes} + h->DataBytes);
  if (crc32Of(h->Stored ? both.substr(0, h->MetaBytes) : both) != h->Crc) return std::nullopt;
  auto meta = decodeMeta(both.substr(0, h->MetaBytes));
  // A stored record's CRC does not cover the header's data length, so the size in the checked meta
  // vouches for it.
  if (!meta || (h->Stored && meta->Size != h->DataBytes)) return std::nullopt;
  // With at 0, 200 bytes of meta and 1000 of data, Data starts at 216 and End is 1216.
  return recordFrame{std::move(*meta), h->Stored, both.substr(h->MetaBytes),
                     body + h->MetaBytes + h->DataBytes};
}

bool storedBodyHolds(const archivedMeta& m, std::string_view body) {
  std::string text(body);
  auto c = checkDayText(text, m.Previous, m.Chain);
  return c && c->Holds && c->Digest == m.PayloadHash && c->Chain == m.Chain;
}

void putStoredHead(std::string& out, const archivedMeta& meta, std::size_t size,
                   std::size_t room) {
  const std::size_t at = out.size();
  out += kStoredMagic;
  // Zeros hold the place of the three numbers, which are known only once the meta is written and
  // padded.
  out.append(kRecordHeaderBytes - kStoredMagic.size(), '\0');
  putMeta(out, meta, size);
  // For a room of 512 and a meta of 300 bytes, 196 spaces follow and the meta length becomes 496.
  // A head longer than room is not cut, so the caller must reserve enough.
  if (out.size() - at < room) out.append(room - (out.size() - at), ' ');
  const std::string_view metaText = std::string_view(out).substr(at + kRecordHeaderBytes);
  std::string fields;
  putU32(fields, static_cast<std::uint32_t>(metaText.size()));
  putU32(fields, static_cast<std::uint32_t>(size));
  // The padding is part of the meta length, so it must be in the CRC too.
  putU32(fields, crc32Of(metaText));
  out.replace(at + kStoredMagic.size(), fields.size(), fields);
}

void putPackedRecord(std::string& out, const archivedMeta& meta, std::string_view data) {
  std::string metaText;
  putMeta(metaText, meta, meta.Size);
  out.reserve(out.size() + kRecordHeaderBytes + metaText.size() + data.size());
  out += kPackedMagic;
  putU32(out, static_cast<std::uint32_t>(metaText.size()));
  putU32(out, static_cast<std::uint32_t>(data.size()));
  // The meta's CRC seeds the data's, which gives the CRC of both in a row, as frameAt computes it.
  putU32(out, crc32Of(data, crc32Of(metaText)));
  out += metaText;
  out += data;
}

void putPart(std::string& data, std::uint32_t bytes, std::string_view stream) {
  putU32(data, bytes);
  putU32(data, static_cast<std::uint32_t>(stream.size()));
  data += stream;
}

// Parts read before an error stay in the result, so a caller must look at Error before taking them
// as the whole body.
recordParts partsOf(std::string_view data, std::uint64_t size) {
  recordParts out;
  std::uint64_t total = 0;
  while (!data.empty()) {
    if (data.size() < 8) {
      out.Error = "archive record: parts cut short";
      return out;
    }
    const std::uint32_t bytes = getU32(data, 0), packed = getU32(data, 4);
    // The 8 bytes are known to be there, so the subtraction cannot wrap. Parts of 4194304 and
    // 1000000 bytes fit a size of 5194304; one more byte would be refused here.
    if (data.size() - 8 < packed || total + bytes > size) {
      out.Error = "archive record: parts do not fit";
      return out;
    }
    out.Parts.push_back({bytes, data.substr(8, packed)});
    total += bytes;
    data.remove_prefix(8 + std::size_t{packed});
  }
  // Too few bytes show up only at the end; empty data is right only for a size of 0.
  if (total != size) out.Error = "archive record: wrong size";
  return out;
}

}  // namespace witness
