#include "witness/node/day_scan.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace witness {

// What the receiving thread, the scanning thread and the hashing thread share.
// The receiving thread hands over the body so far after each piece; the
// scanning thread scans what it was handed and says how far it got, and how
// far the payload's bytes are known; the hashing thread feeds the payload's
// digest with those. Before the body's bytes move or go, the receiving thread
// waits until neither thread reads them, and takes them back.
struct scanFollower {
  std::mutex mu;
  std::condition_variable changed;   // bytes handed over or scanned or hashed, or stop
  std::condition_variable hashable;  // payload bytes known, bytes handed over, or stop
  const char* bytes = nullptr;       // the body so far; null once taken back
  std::size_t handed = 0;            // its length
  std::size_t scanned = 0;           // how much of it the scan has seen
  std::size_t payloadFrom = 0;       // the payload's bytes the scan knows: from
  std::size_t payloadTo = 0;         // here up to there (0: none yet)
  std::size_t hashedTo = 0;          // how far the hashing thread has hashed
  bool scanning = false;             // the scanning thread is reading bytes
  bool hashing = false;              // the hashing thread is reading bytes
  bool idle = false;                 // the scanning thread waits for bytes
  bool hashIdle = false;             // the hashing thread waits for bytes
  bool draining = false;             // the receiving thread waits for the rest
  bool stop = false;
  std::thread scanThread, hashThread;
};

namespace {

// The scanning thread takes what it was handed in pieces of this size, so
// that each piece is hashed while it is still in the cache; a thread that
// waits is woken only when a whole piece is there (or the rest is wanted), not
// for each piece the receiving gets. The hashing thread hashes the payload in
// pieces of this size too; the digest of a last piece shorter than that is
// left to finishCanonical.
constexpr std::size_t kScanStep = std::size_t{64} << 10;

// Whether the scanning thread has bytes to scan now.
bool worthScanning(const scanFollower& f) {
  if (f.bytes == nullptr || f.handed <= f.scanned) return false;
  return f.draining || f.handed - f.scanned >= kScanStep;
}

// Where the hashing thread goes on.
std::size_t hashFrom(const scanFollower& f) { return std::max(f.hashedTo, f.payloadFrom); }

// Whether the hashing thread has a piece to hash now.
bool worthHashing(const scanFollower& f) {
  return f.bytes != nullptr && f.payloadTo >= hashFrom(f) + kScanStep;
}

// Whether a waiting hashing thread is worth waking: a few pieces are there
// (it is not woken for each piece the scan confirms), or the rest is wanted.
constexpr std::size_t kHashWake = 4;
bool worthWaking(const scanFollower& f) {
  return f.bytes != nullptr &&
         f.payloadTo >= hashFrom(f) + (f.draining ? 1 : kHashWake) * kScanStep;
}

void follow(scanFollower& f, canonicalScan& scan) {
  std::size_t published = 0;  // the payloadTo this thread last set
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
    for (std::size_t n = from + kScanStep;; n += kScanStep) {
      scanCanonical(scan, body.substr(0, std::min(n, body.size())));
      // The payload's bytes known so far go to the hashing thread.
      if (const scanProgress p = progressOf(scan); p.PayloadTo > published) {
        published = p.PayloadTo;
        bool wake = false;
        {
          std::lock_guard hold(f.mu);
          f.payloadFrom = p.PayloadFrom;
          f.payloadTo = p.PayloadTo;
          wake = f.hashIdle && worthWaking(f);
        }
        if (wake) f.hashable.notify_one();
      }
      if (n >= body.size()) break;
    }
    lock.lock();
    f.scanning = false;
    f.scanned = body.size();
    f.changed.notify_all();
  }
}

// Hashes the payload's bytes that the scan knows and that are still in place,
// a piece at a time, into the scan's digest (which the scan leaves alone).
void hashBehind(scanFollower& f, sha256Stream& hash) {
  std::unique_lock lock(f.mu);
  for (;;) {
    if (!worthHashing(f)) {
      f.hashIdle = true;
      f.hashable.wait(lock, [&f] { return f.stop || worthWaking(f); });
      f.hashIdle = false;
    }
    if (f.stop) return;
    const std::size_t from = hashFrom(f);
    const char* bytes = f.bytes;
    f.hashing = true;
    lock.unlock();
    sha256Update(hash, std::string_view(bytes + from, kScanStep));
    lock.lock();
    f.hashing = false;
    f.hashedTo = from + kScanStep;
    if (f.draining) f.changed.notify_all();
  }
}

// Waits until the scanning thread has seen every byte handed to it, and the
// hashing thread every whole piece of the payload's bytes known, and neither
// reads any, then takes the bytes back.
void takeBack(scanFollower& f) {
  std::unique_lock lock(f.mu);
  f.draining = true;
  f.changed.notify_all();
  if (f.hashIdle && worthWaking(f)) f.hashable.notify_one();
  f.changed.wait(lock, [&f] {
    return !f.scanning && (f.bytes == nullptr || f.scanned >= f.handed) && !f.hashing &&
           !worthHashing(f);
  });
  f.bytes = nullptr;
  f.draining = false;
}

void stopFollowing(scanFollower& f) {
  {
    std::lock_guard lock(f.mu);
    f.stop = true;
  }
  f.changed.notify_all();
  f.hashable.notify_all();
  if (f.scanThread.joinable()) f.scanThread.join();
  if (f.hashThread.joinable()) f.hashThread.join();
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
      // The scan so far (none, usually) goes on on the new thread, and its
      // digest on the other.
      s->follower = std::make_unique<scanFollower>();
      f = s->follower.get();
      canonicalScan& scan = s->scan;
      f->hashedTo = progressOf(scan).Hashed;
      sha256Stream& hash = handOverHashing(scan);
      f->scanThread = std::thread([f, &scan] { follow(*f, scan); });
      f->hashThread = std::thread([f, &hash] { hashBehind(*f, hash); });
    }
    if (f == nullptr) {
      scanCanonical(s->scan, received);
      return;
    }
    bool wake = false, wakeHash = false;
    {
      std::lock_guard lock(f->mu);
      f->bytes = received.data();
      f->handed = received.size();
      wake = f->idle && worthScanning(*f);
      wakeHash = f->hashIdle && worthWaking(*f);
    }
    if (wake) f->changed.notify_all();
    if (wakeHash) f->hashable.notify_one();
  };
}

canonicalScan& finishDayScan(dayScan& s) {
  if (s.follower) {
    takeBack(*s.follower);
    stopFollowing(*s.follower);
    // The digest is the scan's again, as far as the hashing thread took it.
    takeHashingBack(s.scan, s.follower->hashedTo);
    s.follower.reset();
  }
  return s.scan;
}

}  // namespace witness
