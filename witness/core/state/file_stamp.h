// How the file system describes a file, as a plain record: what the node keeps
// of its state file between saves and what the file backends report.
#pragma once

#include <cstdint>

namespace witness {

// Equal stamps of one path taken at two moments mean, as far as can be known
// without reading it, that the file was neither replaced nor written in between.
struct fileStamp {
  std::uint64_t size = 0;
  std::int64_t modified = 0;    // last write, in the system's own units
  std::int64_t changed = 0;     // last change of content or attributes (POSIX), creation (Windows)
  std::uint64_t identity = 0;   // inode number where the system has one
  // False when the last write is less than two seconds old: a write within
  // the file system's timestamp granularity (two seconds on FAT32 and exFAT)
  // could then leave the stamp as it is.
  bool settled = false;
  bool operator==(const fileStamp&) const = default;
};

}  // namespace witness
