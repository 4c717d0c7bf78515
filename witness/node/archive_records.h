// The witness archive's records on disk, shared by the files that write,
// catalogue, compress and read them (the format is archive_format.h): the
// segments of a folder, the walk over a segment's record headers, its whole
// records as a reader takes them, and a record's body. Not pure: it reads
// files.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/archive/archive_catalog.h"
#include "witness/core/archive/archive_format.h"
#include "witness/platform/files.h"

namespace witness::archiveFormat {

// A segment file: its full path and size.
struct segmentFile {
  std::string Path;
  std::uint64_t Size = 0;
};

// The segments under dir, in number order.
std::vector<segmentFile> segments(const std::string& dir);

// The body of a compressed record's data (archive_format.h), exactly as
// received, or why it cannot be had.
std::expected<std::string, std::string> uncompressParts(std::string_view data, std::uint64_t size);

// The body of a whole record, exactly as received.
std::expected<std::string, std::string> bodyOf(const recordFrame& f);

// Calls `each` with the header of every whole-looking record of a segment of
// `size` bytes, from its start, until `each` says stop or the headers end.
void walkHeaders(readOnlyFile& in, std::uint64_t size,
                 const std::function<bool(const recordHeader& head, std::uint64_t at)>& each);

// The whole record at `at` of the segment, or nothing when it is cut short,
// damaged, or cannot be read.
// REQUIRES: head is the header at `at`.
std::optional<std::string> recordBytesAt(readOnlyFile& in, const recordHeader& head,
                                         std::uint64_t at);

// The whole records of a segment, from its start up to its first torn or
// damaged one, as a reader takes them; a stored record whose body does not
// give its meta is left out.
std::vector<catalogRecord> scanSegment(const std::string& path, std::uint64_t size);

}  // namespace witness::archiveFormat
