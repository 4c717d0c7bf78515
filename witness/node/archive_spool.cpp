#include "witness/node/archive_spool.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "witness/node/archive.h"
#include "witness/node/day_scan.h"
#include "witness/platform/files.h"

namespace witness {

// What the receiving thread and the writing thread share. The receiving
// thread hands over the body so far after each piece; the writing thread
// writes what it was handed and says how far it got. Before the body's bytes
// move or go, the receiving thread waits until the writing thread reads none
// of them, and takes them back.
struct spoolFollower {
  std::mutex mu;
  std::condition_variable changed;  // bytes handed over or written, or stop
  const char* bytes = nullptr;      // the body so far; null once taken back
  std::size_t handed = 0;           // its length
  std::size_t written = 0;          // how much of it is in the file
  bool writing = false;             // the writing thread is reading bytes
  bool idle = false;                // the writing thread waits for bytes
  bool draining = false;            // the receiving thread waits for the rest
  bool broken = false;              // the file could not be made or written: nothing more
  bool stop = false;
  std::thread thread;
};

namespace {

// The writing thread is woken for this much at a time (or for the rest, when
// it is wanted), and then writes all it was handed in one write: a few dozen
// writes for a large day, each a small part of the time the day takes to arrive.
constexpr std::size_t kWriteStep = std::size_t{1} << 20;

// Whether the writing thread has bytes to write now.
bool worthWriting(const spoolFollower& f) {
  if (f.broken || f.bytes == nullptr || f.handed <= f.written) return false;
  return f.draining || f.handed - f.written >= kWriteStep;
}

std::string spoolBasePath(const std::string& dir) {
  std::u8string d(dir.begin(), dir.end()), b(kSpoolBaseName.begin(), kSpoolBaseName.end());
  std::u8string p = (std::filesystem::path(d) / std::filesystem::path(b)).u8string();
  return std::string(p.begin(), p.end());
}

// Makes the file, then writes the body behind the room as it is handed over.
void writeBehind(spoolFollower& f, archiveSpool& s) {
  std::error_code ec;
  std::filesystem::create_directories(
      std::filesystem::path(std::u8string(s.Dir.begin(), s.Dir.end())), ec);
  auto made = createSpoolFile(spoolBasePath(s.Dir));
  std::unique_lock lock(f.mu);
  if (!made) {
    f.broken = true;
    f.changed.notify_all();
    return;
  }
  // The spool looks at its file only once this thread is joined.
  s.File = std::move(*made);
  spoolFile& file = *s.File;
  for (;;) {
    f.idle = true;
    f.changed.wait(lock, [&f] { return f.stop || worthWriting(f); });
    f.idle = false;
    if (f.stop) return;
    const std::string_view part(f.bytes + f.written, f.handed - f.written);
    const std::size_t at = f.written;
    f.writing = true;
    lock.unlock();
    std::string err = writeSpoolAt(file, kSpoolRoomBytes + at, part);
    lock.lock();
    f.writing = false;
    if (err.empty()) {
      f.written = at + part.size();
    } else {
      f.broken = true;
    }
    if (f.draining || f.broken) f.changed.notify_all();
    if (f.broken) return;
  }
}

// Waits until the writing thread has written every byte handed to it (or
// failed) and reads none, then takes the bytes back.
void takeBack(spoolFollower& f) {
  std::unique_lock lock(f.mu);
  f.draining = true;
  f.changed.notify_all();
  f.changed.wait(lock, [&f] {
    return !f.writing && (f.broken || f.bytes == nullptr || f.written >= f.handed);
  });
  f.bytes = nullptr;
  f.draining = false;
}

void stopFollowing(spoolFollower& f) {
  {
    std::lock_guard lock(f.mu);
    f.stop = true;
  }
  f.changed.notify_all();
  if (f.thread.joinable()) f.thread.join();
}

// Joins the thread and takes over what it knows.
void finish(archiveSpool& s) {
  if (!s.follower) return;
  stopFollowing(*s.follower);
  s.Written = s.follower->written;
  s.Broken = s.follower->broken;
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
    spoolFollower* f = s->follower.get();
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
      s->follower = std::make_unique<spoolFollower>();
      f = s->follower.get();
      f->thread = std::thread([f, spool = s.get()] { writeBehind(*f, *spool); });
    }
    bool wake = false;
    {
      std::lock_guard lock(f->mu);
      f->bytes = received.data();
      f->handed = received.size();
      wake = f->idle && worthWriting(*f);
    }
    if (wake) f->changed.notify_all();
  };
}

bool spoolHolds(archiveSpool& s, std::string_view body) {
  finish(s);
  return s.File && !s.Broken && s.Written == body.size();
}

}  // namespace witness
