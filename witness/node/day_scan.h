// The check of a day's bytes as they arrive (canonicalScan), fed by the GET's
// body watch. A small body is scanned on the receiving thread, in the watch
// itself; a large one by a thread of its own that follows the receiving,
// while a third thread follows the scan and hashes the payload's bytes it has
// confirmed, so that receiving, checking and hashing take about the longest of
// the three, not the sum. Not pure: it runs threads.
#pragma once

#include <cstddef>
#include <memory>

#include "witness/core/fast/canonical_check.h"
#include "witness/platform/http.h"

namespace witness {

// A body that declares at least this many bytes is scanned behind the
// receiving. A day of this size is received in about 10 ms and scanned in
// about 15, so the overlap saves some 10 ms against well under 1 ms for the
// thread's start and the hand-overs. The usual day, a few KB to a few hundred,
// keeps the plain path (no thread, no lock): there the saving would be a few
// microseconds, and on a machine with one processor none at all.
inline constexpr std::size_t kScanBehindBytes = std::size_t{8} << 20;

struct bodyFollower;  // the scanning and hashing consumers (body_follower.h)

struct dayScan {
  canonicalScan scan;
  std::unique_ptr<bodyFollower> follower;  // only for a large body

  dayScan();
  dayScan(const dayScan&) = delete;
  dayScan& operator=(const dayScan&) = delete;
  // Stops and joins the threads, if any.
  // REQUIRES: the watch was told that the GET ended (or never saw a byte).
  ~dayScan();
};

// The watch that feeds s with a GET's body: each call with bytes scans them
// here, or hands them to s's threads, which it starts at the first call of a
// body declaring kScanBehindBytes or more. A call with an empty view returns
// once the scanning thread has scanned every byte handed to it, the hashing
// thread has caught up with it (but for less than a piece), and neither reads
// any of them (http.h: the bytes are about to move or go).
bodyWatch watchDay(std::shared_ptr<dayScan> s);

// The scan of every byte the watch was shown, with the threads (if any) joined;
// checkDayText (or finishCanonical) may then finish it.
// REQUIRES: the GET has ended (its watch was told so).
canonicalScan& finishDayScan(dayScan& s);

}  // namespace witness
