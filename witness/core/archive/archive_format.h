// The witness archive's record format: segment names, a record's header and
// meta, its check, the parts of a compressed record, and the head a stored
// record is written with. Pure: no I/O (the CRC-32 is zlib's, crc32.h).
//
// Segment files are named "segment-NNNNNN.war". Each record is the magic, the
// lengths of its meta text and of its data, and a CRC-32 (each a 32-bit
// little-endian number), then the meta text (a JSON object: day, chain,
// previous, payload_hash, size) and the data. Two forms:
//  - "WAR0", stored: the data is the body as received. The CRC covers the
//    meta; the body is held against the meta's payload digest and chain
//    value whenever it is read (storedBodyHolds).
//  - "WAR1", compressed: the data is the body in parts of at most
//    kArchivePartBytes, each its size, its zlib stream's size and the stream.
//    The CRC covers meta and data.
// A stored record's meta may be padded with spaces (still one JSON text), so
// that a head written later fills the room kept in front of its body. A record
// cut short or damaged fails its check; a reader stops at it and keeps every
// record before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace witness {

inline constexpr std::string_view kStoredMagic = "WAR0", kPackedMagic = "WAR1";
// The magic and the three numbers.
inline constexpr std::size_t kRecordHeaderBytes = 16;
// A meta text is far smaller; a header naming a longer one is damaged.
inline constexpr std::uint32_t kMaxMetaBytes = 64 << 10;
// A large body is compressed in parts of this size.
inline constexpr std::size_t kArchivePartBytes = std::size_t{4} << 20;

// What a record says about itself.
struct archivedMeta {
  std::string Day;
  std::string Chain;        // the chain value the day was witnessed with
  std::string Previous;     // the chain value before it in the walk
  std::string PayloadHash;  // the payload digest, recomputed and matching the record's
  std::uint64_t Size = 0;   // bytes of the record as received
  bool operator==(const archivedMeta&) const = default;
};

// The segment number of a file named "segment-NNNNNN.war" (up to nine
// digits), or 0 for any other name.
unsigned segmentNumber(std::string_view name);
// "segment-NNNNNN.war", at least six digits.
std::string segmentName(unsigned n);

// Appends the meta text of m for a body of `size` bytes (m.Size aside).
void putMeta(std::string& out, const archivedMeta& m, std::uint64_t size);
// The meta of a meta text, or nothing when it is not one: a JSON object with
// the four texts and a size from 0 to 9e15.
std::optional<archivedMeta> decodeMeta(std::string_view text);

// What a record's first kRecordHeaderBytes say.
struct recordHeader {
  bool Stored = false;
  std::uint32_t MetaBytes = 0;
  std::uint32_t DataBytes = 0;
  std::uint32_t Crc = 0;
  // The whole record's length: header, meta and data.
  std::uint64_t bytes() const { return kRecordHeaderBytes + std::uint64_t{MetaBytes} + DataBytes; }
};

// The header at the start of head, or nothing when head is shorter than a
// header, holds no magic or names a meta longer than kMaxMetaBytes.
std::optional<recordHeader> readRecordHeader(std::string_view head);

// One whole record of a segment.
struct recordFrame {
  archivedMeta Meta;
  bool Stored = false;
  std::string_view Data;  // within the segment's bytes
  std::size_t End = 0;    // where the next record starts
};

// The record at `at` of a segment's bytes, or nothing when it is cut short
// or damaged: its CRC fails, its meta does not read, or a stored record's
// meta gives another size than its data's. A stored record's body is not
// looked at here.
std::optional<recordFrame> frameAt(std::string_view segment, std::size_t at);

// True when a stored body gives its meta's payload digest and, from the
// meta's previous chain value, its chain value.
bool storedBodyHolds(const archivedMeta& m, std::string_view body);

// Appends the header and meta of a stored record of a body of `size` bytes,
// the meta padded with spaces to `room` bytes of header and meta when it is
// shorter.
void putStoredHead(std::string& out, const archivedMeta& meta, std::size_t size,
                   std::size_t room = 0);

// Appends a compressed record of meta (whose Size is the body's) and the
// parts' data (putPart).
void putPackedRecord(std::string& out, const archivedMeta& meta, std::string_view data);

// Appends one part of a compressed record's data: the size of the bytes it
// holds, the size of its zlib stream, the stream.
void putPart(std::string& data, std::uint32_t bytes, std::string_view stream);

// One part of a compressed record: the size of its bytes and its zlib stream.
struct recordPart {
  std::uint32_t Bytes = 0;
  std::string_view Stream;
};

// The parts of a compressed record's data of a body of `size` bytes, as far
// as they lie whole and within the size, and why the rest does not
// ("archive record: ..."), empty when the parts are all there and give
// exactly `size` bytes.
struct recordParts {
  std::vector<recordPart> Parts;
  std::string Error;
};
recordParts partsOf(std::string_view data, std::uint64_t size);

}  // namespace witness
