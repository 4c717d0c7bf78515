#include "witness/node/day_scan.h"

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace witness {

// What the receiving thread and the scanning thread share. The receiving
// thread hands over the body so far after each piece; the scanning thread
// scans what it was handed and says how far it got. Before the body's bytes
// move or go, the receiving thread waits until none are being read, and takes
// them back.
struct scanFollower {
  std::mutex mu;
  std::condition_variable changed;  // bytes handed over, bytes scanned, or stop
  const char* bytes = nullptr;      // the body so far; null once taken back
  std::size_t handed = 0;           // its length
  std::size_t scanned = 0;          // how much of it the scan has seen
  bool scanning = false;            // the scanning thread is reading bytes
  bool idle = false;                // the scanning thread waits for bytes
  bool draining = false;            // the receiving thread waits for the rest
  bool stop = false;
  std::thread thread;
};

namespace {

// The scanning thread takes what it was handed in pieces of this size, so
// that each piece is hashed while it is still in the cache; a thread that
// waits is woken only when a whole piece is there (or the rest is wanted), not
// for each piece the receiving gets.
constexpr std::size_t kScanStep = std::size_t{64} << 10;

// Whether the scanning thread has bytes to scan now.
bool worthScanning(const scanFollower& f) {
  if (f.bytes == nullptr || f.handed <= f.scanned) return false;
  return f.draining || f.handed - f.scanned >= kScanStep;
}

void follow(scanFollower& f, canonicalScan& scan) {
  std::unique_lock lock(f.mu);
  for (;;) {
    f.idle = true;
    f.changed.wait(lock, [&f] { return f.stop || worthScanning(f); });
    f.idle = false;
    if (f.stop) return;
    const std::string_view body(f.bytes, f.handed);
    const std::size_t from = f.scanned;
    f.scanning = true;
    lock.unlock();
    for (std::size_t n = from + kScanStep; n < body.size(); n += kScanStep)
      scanCanonical(scan, body.substr(0, n));
    scanCanonical(scan, body);
    lock.lock();
    f.scanning = false;
    f.scanned = body.size();
    f.changed.notify_all();
  }
}

// Waits until the scanning thread has seen every byte handed to it and reads
// none, then takes the bytes back.
void takeBack(scanFollower& f) {
  std::unique_lock lock(f.mu);
  f.draining = true;
  f.changed.notify_all();
  f.changed.wait(lock, [&f] { return !f.scanning && (f.bytes == nullptr || f.scanned >= f.handed); });
  f.bytes = nullptr;
  f.draining = false;
}

void stopFollowing(scanFollower& f) {
  {
    std::lock_guard lock(f.mu);
    f.stop = true;
  }
  f.changed.notify_all();
  if (f.thread.joinable()) f.thread.join();
}

}  // namespace

dayScan::dayScan() = default;

dayScan::~dayScan() {
  if (follower) stopFollowing(*follower);
}

bodyWatch watchDay(std::shared_ptr<dayScan> s) {
  return [s = std::move(s)](std::string_view received, std::size_t declared) {
    scanFollower* f = s->follower.get();
    if (received.empty()) {
      if (f != nullptr) takeBack(*f);
      return;
    }
    if (f == nullptr && declared >= kScanBehindBytes) {
      // The scan so far (none, usually) goes on on the new thread.
      s->follower = std::make_unique<scanFollower>();
      f = s->follower.get();
      f->thread = std::thread([f, scan = &s->scan] { follow(*f, *scan); });
    }
    if (f == nullptr) {
      scanCanonical(s->scan, received);
      return;
    }
    bool wake = false;
    {
      std::lock_guard lock(f->mu);
      f->bytes = received.data();
      f->handed = received.size();
      wake = f->idle && worthScanning(*f);
    }
    if (wake) f->changed.notify_all();
  };
}

canonicalScan& finishDayScan(dayScan& s) {
  if (s.follower) {
    takeBack(*s.follower);
    stopFollowing(*s.follower);
    s.follower.reset();
  }
  return s.scan;
}

}  // namespace witness
