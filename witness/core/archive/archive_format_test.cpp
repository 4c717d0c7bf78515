/*
 * Pins down the bytes of archived day records with gtest, both by building expected layouts by
 * hand and by reading back what the writers produce. A stored record is a head from putStoredHead
 * followed by the body itself, while putPackedRecord writes the meta and the compressed parts in
 * one call. frameAt then finds a record at an offset, and its End is the offset at which the next
 * one is looked for. storedBodyHolds is a separate step after frameAt, needed because a damaged
 * stored body still gives a frame.
 */
#include "witness/core/archive/archive_format.h"

#include <gtest/gtest.h>

#include <string>

#include "witness/core/crypto/crc32.h"
#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"

namespace witness {
namespace {

// A day record and the meta the walk gives it, its chain value from the
// initial one.
struct dayFixture {
  std::string body;
  archivedMeta meta;
};

// The digest is taken over exactly the payload bytes pasted into the body, and the chain value is
// derived from that digest, so changing the payload text keeps the fixture consistent. The size in
// the meta is that of the whole body, not of the payload.
dayFixture makeDay() {
  const std::string payload = R"({"rider_rows":[{"amount":4500,"o":"R-1"}]})";
  const std::string digest = sha256Hex(payload);
  const std::string chain = chainValue(kInitialChainValue, digest);
  dayFixture d;
  d.body = R"({"chain_hash":")" + chain + R"(","day":"2024-05-01","payload":)" + payload +
           R"(,"payload_hash":")" + digest + "\"}";
  d.meta = {"2024-05-01", chain, std::string(kInitialChainValue), digest, d.body.size()};
  return d;
}

// Lowest byte first, whatever the machine's own order: 0x0102 gives the bytes 02 01 00 00.
std::string le32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

TEST(ArchiveFormat, Crc32IsZlibs) {
  EXPECT_EQ(crc32Of("123456789"), 0xCBF43926u);
  // The second argument carries the CRC of the bytes before, so a checksum taken in pieces equals
  // the one over the whole.
  EXPECT_EQ(crc32Of("6789", crc32Of("12345")), 0xCBF43926u);
  EXPECT_EQ(crc32Of(""), 0u);
}

// A stored record's bytes, laid out field by field: the readers of every
// archive on disk depend on them.
TEST(ArchiveFormat, AStoredRecordIsLaidOutByteForByte) {
  // The size here is 0 on purpose of the comparison below: the size written is the 7 passed to
  // putStoredHead, not the one in the meta.
  const archivedMeta m{"2024-05-01", "c", "p", "h", 0};
  const std::string meta =
      R"({"day":"2024-05-01","chain":"c","previous":"p","payload_hash":"h","size":7})";
  std::string head;
  putStoredHead(head, m, 7);
  EXPECT_EQ(head, "WAR0" + le32(static_cast<std::uint32_t>(meta.size())) + le32(7) +
                      le32(crc32Of(meta)) + meta);
  // Padded to fill the room in front of a body written earlier: still one JSON text.
  std::string padded;
  // The fourth argument is the length of the whole head, header included. The spaces count as
  // meta, so the body starts at 200 and the record ends at 200 + 7 = 207.
  putStoredHead(padded, m, 7, 200);
  ASSERT_EQ(padded.size(), 200u);
  EXPECT_EQ(padded.substr(kRecordHeaderBytes, meta.size()), meta);
  EXPECT_EQ(padded.find_first_not_of(' ', kRecordHeaderBytes + meta.size()), std::string::npos);
  auto f = frameAt(padded + "1234567", 0);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->Meta, (archivedMeta{"2024-05-01", "c", "p", "h", 7}));
  EXPECT_EQ(f->Data, "1234567");
  EXPECT_EQ(f->End, 207u);
}

// Two records of either form, one after the other, read back as written; a
// segment cut anywhere in the second keeps the first and not the second.
TEST(ArchiveFormat, RecordsReadBackWholeAndACutOneNot) {
  const dayFixture d = makeDay();
  std::string data;
  // The two part sizes add up to the body's size, as the meta says. The streams are not real
  // compressed data: frameAt hands the parts back as they lie and unpacks nothing.
  putPart(data, 3, "abc");
  putPart(data, static_cast<std::uint32_t>(d.body.size() - 3), "defg");
  for (bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored" : "compressed");
    std::string seg;
    putStoredHead(seg, d.meta, d.body.size());
    seg += d.body;
    const std::size_t second = seg.size();
    if (stored) {
      putStoredHead(seg, d.meta, d.body.size());
      seg += d.body;
    } else {
      putPackedRecord(seg, d.meta, data);
    }
    auto first = frameAt(seg, 0);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->Stored);
    EXPECT_EQ(first->Data, d.body);
    EXPECT_TRUE(storedBodyHolds(first->Meta, first->Data));
    auto next = frameAt(seg, first->End);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(first->End, second);
    EXPECT_EQ(next->Stored, stored);
    EXPECT_EQ(next->Meta, d.meta);
    EXPECT_EQ(next->Data, stored ? std::string_view(d.body) : std::string_view(data));
    EXPECT_EQ(next->End, seg.size());
    // The first cut leaves no byte of the second record and the last cut lacks just one, so
    // header, meta and data are each cut at every place.
    for (std::size_t cut = second; cut < seg.size(); ++cut)
      EXPECT_FALSE(frameAt(std::string_view(seg).substr(0, cut), second).has_value()) << cut;
    EXPECT_FALSE(frameAt(seg, seg.size()).has_value());
    // An offset beyond the end gives no frame, just as the end itself does.
    EXPECT_FALSE(frameAt(seg, seg.size() + 1).has_value());
  }
}

// The CRC covers a stored record's meta and a compressed record's meta and
// data; a stored body is held against its meta's payload digest and chain
// value instead, so that every byte of its payload counts.
TEST(ArchiveFormat, AFlippedByteFailsTheCheckThatCoversIt) {
  const dayFixture d = makeDay();
  std::string stored;
  putStoredHead(stored, d.meta, d.body.size());
  const std::size_t body = stored.size();
  stored += d.body;
  const std::size_t payload = body + d.body.find("{\"rider_rows\"");
  const std::size_t payloadEnd = body + d.body.find(",\"payload_hash\"");
  std::string packed;
  putPackedRecord(packed, d.meta, "\1\0\0\0\2\0\0\0xy");
  for (std::size_t at = 0; at < packed.size(); ++at) {
    std::string bad = packed;
    // Flipping this bit turns '0' into 0x10 and '1' into 0x11, so a damaged magic cannot become
    // that of the other form.
    bad[at] ^= 0x20;
    EXPECT_FALSE(frameAt(bad, 0).has_value()) << "compressed, byte " << at;
  }
  for (std::size_t at = 0; at < stored.size(); ++at) {
    std::string bad = stored;
    bad[at] ^= 0x20;
    auto f = frameAt(bad, 0);
    if (at < body) {
      EXPECT_FALSE(f.has_value()) << "stored, byte " << at;
    } else if (at >= payload && at < payloadEnd) {
      // The frame is still found, since the CRC stops at the meta; only the digest check notices
      // the change. Body bytes outside the payload are not asserted on.
      ASSERT_TRUE(f.has_value()) << at;
      EXPECT_FALSE(storedBodyHolds(f->Meta, f->Data)) << "stored payload, byte " << at;
    }
  }
}

TEST(ArchiveFormat, HeadersAndMetasThatAreNoRecord) {
  const std::string meta = R"({"day":"d","chain":"c","previous":"p","payload_hash":"h","size":0})";
  auto record = [&](std::string_view magic, std::uint32_t metaBytes) {
    return std::string(magic) + le32(metaBytes) + le32(0) + le32(crc32Of(meta)) + meta;
  };
  // The unchanged record must read, or the refusals below would prove nothing about the magic.
  EXPECT_TRUE(frameAt(record("WAR0", static_cast<std::uint32_t>(meta.size())), 0).has_value());
  EXPECT_FALSE(frameAt(record("WAR2", static_cast<std::uint32_t>(meta.size())), 0).has_value());
  EXPECT_FALSE(readRecordHeader(record("WAR0", kMaxMetaBytes + 1)).has_value());
  // The limit itself is allowed. Only the header is judged here: the meta behind it is far from
  // the length claimed.
  EXPECT_TRUE(readRecordHeader(record("WAR1", kMaxMetaBytes)).has_value());
  EXPECT_FALSE(readRecordHeader("WAR0").has_value());
  for (const char* bad : {R"([])", R"({"day":"d","chain":"c","previous":"p","payload_hash":"h"})",
                          R"({"day":1,"chain":"c","previous":"p","payload_hash":"h","size":0})",
                          R"({"day":"d","chain":"c","previous":"p","payload_hash":"h","size":-1})",
                          R"({"day":"d","chain":"c","previous":"p","payload_hash":"h","size":1e16})",
                          R"({"day":"d"} )", "{"})
    EXPECT_FALSE(decodeMeta(bad).has_value()) << bad;
  // Members may come in any order with whitespace around the object, which padded heads rely on.
  auto m = decodeMeta(R"( {"size":12,"payload_hash":"h","previous":"p","chain":"c","day":"日"}   )");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, (archivedMeta{"日", "c", "p", "h", 12}));
}

TEST(ArchiveFormat, PartsLieWholeAndGiveTheSize) {
  std::string data;
  putPart(data, 5, "abc");
  putPart(data, 2, "");
  recordParts p = partsOf(data, 7);
  EXPECT_EQ(p.Error, "");
  ASSERT_EQ(p.Parts.size(), 2u);
  EXPECT_EQ(p.Parts[0].Bytes, 5u);
  EXPECT_EQ(p.Parts[0].Stream, "abc");
  EXPECT_EQ(p.Parts[1].Stream, "");
  // No parts at all is valid when the size is 0.
  EXPECT_EQ(partsOf("", 0).Error, "");
  struct {
    std::string data;
    std::uint64_t size;
    std::size_t whole;  // parts read before the error
    const char* error;
  } cases[] = {
      {data, 8, 2, "archive record: wrong size"},
      {data, 6, 1, "archive record: parts do not fit"},
      {data.substr(0, data.size() - 1), 7, 1, "archive record: parts cut short"},
      {data.substr(0, 10), 7, 0, "archive record: parts do not fit"},
      {"", 1, 0, "archive record: wrong size"},
  };
  for (const auto& c : cases) {
    recordParts r = partsOf(c.data, c.size);
    EXPECT_EQ(r.Error, c.error) << c.data.size() << " " << c.size;
    EXPECT_EQ(r.Parts.size(), c.whole) << c.data.size() << " " << c.size;
  }
}

TEST(ArchiveFormat, SegmentNames) {
  EXPECT_EQ(segmentName(1), "segment-000001.war");
  EXPECT_EQ(segmentName(1234567), "segment-1234567.war");
  EXPECT_EQ(segmentNumber("segment-000001.war"), 1u);
  // Nine digits are the most that are read, and 0 means the name is no segment's, so a ten-digit
  // number and a temporary file's name both give 0.
  EXPECT_EQ(segmentNumber("segment-999999999.war"), 999999999u);
  for (const char* other : {"segment-.war", "segment-1000000000.war", "segment-00001a.war",
                            "segment-000001.war.tmp-1-2", "record.war", "catalog.json"})
    EXPECT_EQ(segmentNumber(other), 0u) << other;
}

}  // namespace
}  // namespace witness
