#include "witness/core/requests/shared_limit.h"

#include <algorithm>
#include <cmath>

namespace witness {
namespace {

// What each request under way has used by `now`: the time since the last
// change, split among them.
double usedBy(const sharedLimit& s, const sharedLimit::share& r, std::int64_t now) {
  const double k = static_cast<double>(s.Under.size());
  return r.Used + static_cast<double>(std::max<std::int64_t>(0, now - s.Since)) / k;
}

// Brings every request's time up to `now`, before the number under way changes.
void settle(sharedLimit& s, std::int64_t now) {
  for (sharedLimit::share& r : s.Under) r.Used = usedBy(s, r, now);
  s.Since = std::max(s.Since, now);
}

const sharedLimit::share* find(const sharedLimit& s, std::size_t id) {
  for (const sharedLimit::share& r : s.Under)
    if (r.Id == id) return &r;
  return nullptr;
}

}  // namespace

sharedLimit newSharedLimit(std::int64_t limitMillis) {
  sharedLimit s;
  s.Limit = static_cast<double>(limitMillis);
  return s;
}

void startShare(sharedLimit& s, std::size_t id, std::int64_t now) {
  settle(s, now);
  s.Under.push_back({id, 0});
}

void endShare(sharedLimit& s, std::size_t id, std::int64_t now) {
  settle(s, now);
  std::erase_if(s.Under, [id](const sharedLimit::share& r) { return r.Id == id; });
}

double shareUsed(const sharedLimit& s, std::size_t id, std::int64_t now) {
  const sharedLimit::share* r = find(s, id);
  return r == nullptr ? 0 : usedBy(s, *r, now);
}

std::int64_t shareDeadline(const sharedLimit& s, std::size_t id, std::int64_t now) {
  const double left = s.Limit - shareUsed(s, id, now);
  if (left <= 0) return now;
  // Rounded up: a deadline is never before the limit is reached.
  return now + static_cast<std::int64_t>(std::ceil(left * static_cast<double>(s.Under.size())));
}

std::int64_t nextShareDeadline(const sharedLimit& s, std::int64_t now) {
  std::int64_t next = -1;
  for (const sharedLimit::share& r : s.Under) {
    const std::int64_t d = shareDeadline(s, r.Id, now);
    if (next < 0 || d < next) next = d;
  }
  return next;
}

std::vector<std::size_t> sharesPast(const sharedLimit& s, std::int64_t now) {
  std::vector<std::size_t> past;
  for (const sharedLimit::share& r : s.Under)
    if (usedBy(s, r, now) >= s.Limit) past.push_back(r.Id);
  return past;
}

}  // namespace witness
