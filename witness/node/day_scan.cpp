#include "witness/node/day_scan.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "witness/node/body_follower.h"

namespace witness {

namespace {

// The scanning consumer takes what it was handed in pieces of this size, so
// that each piece is hashed while it is still in the cache; a consumer that
// waits is woken only when a whole piece is there (or the rest is wanted), not
// for each piece the receiving gets. The hashing consumer hashes the payload in
// pieces of this size too; the digest of a last piece shorter than that is
// left to finishCanonical.
constexpr std::size_t kScanStep = std::size_t{64} << 10;
// A waiting hashing consumer is woken for a few pieces, not for each piece the
// scan confirms.
constexpr std::size_t kHashWake = 4;
constexpr std::size_t kScanning = 0, kHashing = 1;

// Starts f's consumers over scan: the scan so far (none, usually) goes on on the
// first, and its digest on the second.
void startConsumers(bodyFollower& f, canonicalScan& scan) {
  bodyConsumer scanning{.step = kScanStep};
  std::size_t published = 0;  // the payload's end this consumer last marked
  scanning.work = [&f, &scan, published](const char* bytes, std::size_t from,
                                         std::size_t to) mutable {
    const std::string_view body(bytes, to);
    for (std::size_t n = from + kScanStep;; n += kScanStep) {
      scanCanonical(scan, body.substr(0, std::min(n, body.size())));
      // The payload's bytes known so far go to the hashing consumer.
      if (const scanProgress p = progressOf(scan); p.PayloadTo > published) {
        published = p.PayloadTo;
        boundConsumer(f, kHashing, p.PayloadFrom, p.PayloadTo);
      }
      if (n >= body.size()) return true;
    }
  };
  bodyConsumer hashing{.step = kScanStep,
                       .wakePieces = kHashWake,
                       .wholePieces = true,
                       .follows = kScanning,
                       .done = progressOf(scan).Hashed};
  // The scan's digest, which the scan leaves alone meanwhile.
  sha256Stream& hash = handOverHashing(scan);
  hashing.work = [&hash](const char* bytes, std::size_t from, std::size_t to) {
    sha256Update(hash, std::string_view(bytes + from, to - from));
    return true;
  };
  startFollowing(f, {std::move(scanning), std::move(hashing)});
}

}  // namespace

dayScan::dayScan() = default;

dayScan::~dayScan() {
  if (follower) stopFollowing(*follower);
}

bodyWatch watchDay(std::shared_ptr<dayScan> s) {
  return [s = std::move(s)](std::string_view received, std::size_t declared) {
    bodyFollower* f = s->follower.get();
    if (received.empty()) {
      if (f != nullptr) takeBack(*f);
      return;
    }
    if (f == nullptr && declared >= kScanBehindBytes) {
      s->follower = std::make_unique<bodyFollower>();
      f = s->follower.get();
      startConsumers(*f, s->scan);
    }
    if (f == nullptr) {
      scanCanonical(s->scan, received);
      return;
    }
    handOver(*f, received);
  };
}

canonicalScan& finishDayScan(dayScan& s) {
  if (s.follower) {
    bodyFollower& f = *s.follower;
    takeBack(f);
    stopFollowing(f);
    // The digest is the scan's again, as far as the hashing consumer took it.
    takeHashingBack(s.scan, marksOf(f, kHashing).done);
    s.follower.reset();
  }
  return s.scan;
}

}  // namespace witness
