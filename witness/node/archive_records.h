// The witness archive's records on disk, shared by the files that write,
// catalogue and read them (archive.h holds the format): segment names, the
// record's header and meta, its check, its compressed form, and the walk over
// a segment's records. Not pure: the readers read files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "witness/core/archive_catalog.h"
#include "witness/node/archive.h"

namespace witness::archiveFormat {

namespace fs = std::filesystem;

inline constexpr std::string_view kStoredMagic = "WAR0", kPackedMagic = "WAR1";
inline constexpr std::size_t kHeaderBytes = 16;
inline constexpr std::uint32_t kMaxMetaBytes = 64 << 10;

fs::path fsPath(std::string_view utf8);
std::string utf8Of(const fs::path& p);

void putU32(std::string& out, std::uint32_t v);
std::uint32_t getU32(std::string_view s, std::size_t at);

// The segment number of a file named "segment-NNNNNN.war", or 0.
unsigned segmentNumber(std::string_view name);
std::string segmentName(unsigned n);

// The segments under dir, in number order, with their sizes.
std::vector<std::pair<fs::path, std::uint64_t>> segments(const fs::path& dir);

// The meta text of m for a body of `size` bytes, and back.
void putMeta(std::string& out, const archivedMeta& m, std::uint64_t size);
std::string encodeMeta(const archivedMeta& m);
std::optional<archivedMeta> decodeMeta(std::string_view text);

bool isMagic(std::string_view four);

// One whole record of a segment.
struct frame {
  archivedMeta meta;
  bool stored = false;
  std::string_view data;
  std::size_t end = 0;
};

// The record at `at` of a segment's bytes, or nothing when it is cut short
// or damaged. A stored record's body is not looked at here.
std::optional<frame> frameAt(std::string_view seg, std::size_t at);

// True when a stored body gives its meta's payload digest and, from the
// meta's previous chain value, its chain value.
bool storedBodyHolds(const archivedMeta& m, std::string_view body);

// n bytes of the stream at offset, or nothing when it holds fewer.
std::optional<std::string> readAt(std::ifstream& in, std::uint64_t offset, std::size_t n);

// A record's data in compressed form (archive.h), and back.
std::string compressParts(std::string_view body);
std::expected<std::string, std::string> uncompressParts(std::string_view data, std::uint64_t size);

// The body of a whole record, exactly as received.
std::expected<std::string, std::string> bodyOf(const frame& f);

// Calls `each` with the magic of every whole-looking record header of a
// segment, from its start, until `each` says stop or the headers end.
void walkHeaders(std::ifstream& in, std::uint64_t size,
                 const std::function<bool(std::string_view head, std::uint64_t at,
                                          std::uint64_t end)>& each);

// The whole records of a segment, from its start up to its first torn or
// damaged one, as a reader takes them; a stored record whose body does not
// give its meta is left out.
std::vector<catalogRecord> scanSegment(const fs::path& path, std::uint64_t size);

// Appends the header and meta of a stored record of a body of `size` bytes,
// the meta padded with spaces to `room` bytes of header and meta when it is
// shorter.
void putStoredHead(std::string& out, const archivedMeta& meta, std::size_t size,
                   std::size_t room = 0);

}  // namespace witness::archiveFormat
