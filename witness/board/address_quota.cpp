/*
 * Counts new keys per client bucket for one UTC day at a time. takeNewKey and returnNewKey turn
 * the address into the same bucket and work on one table under the quota's mutex. A take first
 * empties the table when the day has changed, while a return leaves a table of another day alone.
 * A limit of 0 or less bypasses the table in both.
 */
#include "witness/board/address_quota.h"

#include <arpa/inet.h>

#include <cstring>

#include "witness/board/board_limits.h"

namespace witness {

namespace {

constexpr std::int64_t kDaySeconds = 86400;

// Rounds down before 1970 too: -1 gives day -1, and -86401 gives -1 - 86400 / 86400 = -2.
std::int64_t dayOf(std::int64_t now) { return now >= 0 ? now / kDaySeconds : -1 - (-now - 1) / kDaySeconds; }

// Starts a new day's table when the day has changed.
void roll(addressQuota& q, std::int64_t now) {
  // Any other day clears the table, an earlier one too, so a clock set back also starts from
  // nothing. The caller must hold q.Mu.
  if (dayOf(now) == q.Day) return;
  q.Day = dayOf(now);
  q.Counts.clear();
}

}  // namespace

std::string addressBucket(std::string_view address) {
  // inet_pton needs a terminated string, which a string_view does not promise; the cut bounds the
  // size of a table key.
  const std::string text(address.substr(0, 64));
  unsigned char bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1)
    return std::string("4") + std::string(reinterpret_cast<char*>(bytes), 4);
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(bytes, kMapped, 12) == 0)
      return std::string("4") + std::string(reinterpret_cast<char*>(bytes + 12), 4);
    return std::string("6") + std::string(reinterpret_cast<char*>(bytes), 8);
  }
  // The leading 4, 6 or t keeps the three kinds apart, so odd text can never share a bucket with a
  // binary address.
  return "t" + text;
}

bool takeNewKey(addressQuota& q, std::string_view address, std::int64_t now) {
  if (q.Limit <= 0) return true;
  std::lock_guard lock(q.Mu);
  roll(q, now);
  const std::string bucket = addressBucket(address);
  auto at = q.Counts.find(bucket);
  if (at == q.Counts.end()) {
    // A full table refuses newcomers only; buckets already in it go on counting up to the limit.
    if (q.Counts.size() >= kMaxCountedAddresses) return false;
    at = q.Counts.emplace(bucket, 0).first;
  }
  if (at->second >= q.Limit) return false;
  ++at->second;
  return true;
}

void returnNewKey(addressQuota& q, std::string_view address, std::int64_t now) {
  if (q.Limit <= 0) return;
  std::lock_guard lock(q.Mu);
  if (dayOf(now) != q.Day) return;  // a new day: the count it was taken from is gone
  auto at = q.Counts.find(addressBucket(address));
  // A return with nothing taken changes nothing, so a count never falls below zero.
  if (at != q.Counts.end() && at->second > 0) --at->second;
}

std::int64_t secondsToNextDay(std::int64_t now) { return (dayOf(now) + 1) * kDaySeconds - now; }

}  // namespace witness
