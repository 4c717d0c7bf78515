// The time limit of requests made side by side: each request's limit counts
// its share of the time, so that while k requests are under way together
// each one's clock runs at 1/k. Requests that share a slow link then take
// no longer, by their limits, than they would one after the other, and none
// is ended by a limit it would have met alone; a request under way alone
// runs on the plain clock. However long the shares last, the wall time they
// take together never passes the sum of their limits.
// Pure: times are given (monotonic milliseconds), never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace witness {

struct sharedLimit {
  double Limit = 0;  // each request's own time, in milliseconds
  struct share {
    std::size_t Id = 0;
    double Used = 0;  // of Limit, up to Since
  };
  std::vector<share> Under;  // the requests under way
  std::int64_t Since = 0;    // when Used was last brought up to date
};

// Shares of `limitMillis` each.
sharedLimit newSharedLimit(std::int64_t limitMillis);

// Request `id` starts at `now`. REQUIRES: id is not under way.
void startShare(sharedLimit& s, std::size_t id, std::int64_t now);

// Request `id` ends at `now` (nothing when it is not under way).
void endShare(sharedLimit& s, std::size_t id, std::int64_t now);

// When request `id` reaches its limit, unless a request starts or ends
// before then; `now` when it has already. REQUIRES: id is under way.
std::int64_t shareDeadline(const sharedLimit& s, std::size_t id, std::int64_t now);

// The earliest deadline of the requests under way; -1 when none is.
std::int64_t nextShareDeadline(const sharedLimit& s, std::int64_t now);

// The requests under way that have reached their limit by `now`, in the
// order they started.
std::vector<std::size_t> sharesPast(const sharedLimit& s, std::int64_t now);

// How much of its limit request `id` has used by `now`, in milliseconds.
// REQUIRES: id is under way.
double shareUsed(const sharedLimit& s, std::size_t id, std::int64_t now);

}  // namespace witness
