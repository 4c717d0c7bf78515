// The witness archive's record of a large day, written while the day arrives:
// a thread of its own follows the GET's receiving, as the day scan's threads
// do, and writes the body into a file in the archive's folder under a
// temporary name that readers pass over, behind room kept for the record's
// header and meta. When the day holds, archiveDay fills the room and moves the
// file to a segment name; otherwise the file goes with its spool, and one left
// by a killed process goes once the archive is next surveyed. Not pure: it
// runs a thread and writes a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "witness/platform/http.h"
#include "witness/platform/spool_file.h"

namespace witness {

struct witnessArchive;

// The room in front of the body: a record's header and its meta, padded with
// spaces, which is still one JSON text. A page, so the body starts at one.
inline constexpr std::size_t kSpoolRoomBytes = 4096;
// The name the temporary files are made beside (spool_file.h).
inline constexpr std::string_view kSpoolBaseName = "record.war";

struct bodyFollower;  // the writing consumer (body_follower.h)

struct archiveSpool {
  std::string Dir;  // the archive's folder
  // The file, once the thread made it; removed when the spool goes, unless
  // archiveDay moved it into place.
  spoolFilePtr File;
  std::size_t Written = 0;                  // body bytes in the file, once finished
  bool Broken = false;                      // the file could not be made or written
  std::uint64_t Reserve = 0;                // free space the file must leave on the disk
  bool Refused = false;                     // the disk had not the room: no file made
  std::unique_ptr<bodyFollower> follower;   // only for a large body

  archiveSpool();
  archiveSpool(const archiveSpool&) = delete;
  archiveSpool& operator=(const archiveSpool&) = delete;
  // Stops and joins the thread, if any, and removes the file unless placed.
  // REQUIRES: the watch was told that the GET ended (or never saw a byte).
  ~archiveSpool();
};

// A spool for a day to be kept in archive a, or nothing when a keeps no more
// records this run (off, full, or a write failed) or, as far as it has
// counted, has no room left for a large one.
std::shared_ptr<archiveSpool> newArchiveSpool(const witnessArchive& a);

// The watch that writes a GET's body into s: at the first call of a body
// declaring kScanBehindBytes or more (day_scan.h) it starts the thread, which
// makes the file and writes what it is handed, a piece at a time; a smaller
// body is left alone. A call with an empty view returns once the thread has
// written every byte handed to it (or failed) and reads none of them (http.h).
bodyWatch watchSpool(std::shared_ptr<archiveSpool> s);

// Joins the thread, if any. True when the file holds exactly body behind its
// room: every byte written, none failing.
// REQUIRES: the GET has ended (its watch was told so), and body is its body.
bool spoolHolds(archiveSpool& s, std::string_view body);

}  // namespace witness
