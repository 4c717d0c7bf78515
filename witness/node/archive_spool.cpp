#include "witness/node/archive_spool.h"

#include <utility>

#include "witness/node/archive.h"
#include "witness/node/body_follower.h"
#include "witness/node/day_scan.h"
#include "witness/platform/files.h"

namespace witness {

namespace {

// The writing consumer is woken for this much at a time (or for the rest, when
// it is wanted), and then writes all it was handed in one write: a few dozen
// writes for a large day, each a small part of the time the day takes to arrive.
constexpr std::size_t kWriteStep = std::size_t{1} << 20;

// Starts f's one consumer over s: it makes the file, then writes the body behind
// the room as it is handed over.
void startWriting(bodyFollower& f, archiveSpool& s) {
  bodyConsumer writing{.step = kWriteStep};
  writing.prepare = [&s] {
    (void)makeFolders(s.Dir);  // when it cannot be made, neither can the file
    auto made = createSpoolFile(joinPath(s.Dir, kSpoolBaseName));
    if (!made) return false;
    // The spool looks at its file only once this consumer's thread is joined.
    s.File = std::move(*made);
    return true;
  };
  writing.work = [&s](const char* bytes, std::size_t from, std::size_t to) {
    return writeSpoolAt(*s.File, kSpoolRoomBytes + from, std::string_view(bytes + from, to - from))
        .empty();
  };
  startFollowing(f, {std::move(writing)});
}

// Joins the thread and takes over what it knows.
void finish(archiveSpool& s) {
  if (!s.follower) return;
  stopFollowing(*s.follower);
  const consumerMarks m = marksOf(*s.follower, 0);
  s.Written = m.done;
  s.Broken = m.broken;
  s.follower.reset();
}

}  // namespace

archiveSpool::archiveSpool() = default;

archiveSpool::~archiveSpool() { finish(*this); }

std::shared_ptr<archiveSpool> newArchiveSpool(const witnessArchive& a) {
  if (a.Limit == 0 || a.Full || a.Paused) return nullptr;
  // No large record fits any more: the file would only be written to go.
  if (a.Surveyed && a.Holdings.Bytes + kSpoolRoomBytes + kScanBehindBytes > a.Limit) return nullptr;
  auto s = std::make_shared<archiveSpool>();
  s->Dir = a.Dir;
  s->Reserve = a.Reserve + kArchiveSpareBytes;
  return s;
}

bodyWatch watchSpool(std::shared_ptr<archiveSpool> s) {
  return [s = std::move(s)](std::string_view received, std::size_t declared) {
    bodyFollower* f = s->follower.get();
    if (received.empty()) {
      if (f != nullptr) takeBack(*f);
      return;
    }
    if (f == nullptr) {
      if (declared < kScanBehindBytes || s->Refused) return;
      // The disk must keep its reserve beside the day: else the day is
      // written (or owed) by archiveDay, which tells why.
      if (auto free = freeBytesAt(s->Dir); free && *free < declared + kSpoolRoomBytes + s->Reserve) {
        s->Refused = true;
        return;
      }
      s->follower = std::make_unique<bodyFollower>();
      f = s->follower.get();
      startWriting(*f, *s);
    }
    handOver(*f, received);
  };
}

bool spoolHolds(archiveSpool& s, std::string_view body) {
  finish(s);
  return s.File && !s.Broken && s.Written == body.size();
}

}  // namespace witness
