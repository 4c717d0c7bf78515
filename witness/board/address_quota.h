// New keys per client address per UTC day, counted in memory only: no
// address is written anywhere, and a restart forgets them all. An IPv6
// client is counted by its /64 network, since one such network is what one
// subscriber is given. Pure but for its lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace witness {

struct addressQuota {
  int Limit = 0;  // new keys per address per day; 0: no limit
  std::mutex Mu;
  std::int64_t Day = -1;  // the UTC day counted (Unix seconds / 86400)
  std::unordered_map<std::string, int> Counts;
};

// What an address counts as: an IPv4 address (an IPv4-mapped IPv6 one too)
// as its 4 bytes, an IPv6 address as its first 8 bytes, anything else (a
// proxy's header that holds no address) as its first 64 bytes.
std::string addressBucket(std::string_view address);

// Takes one of the address's new keys for today. False when it has none left
// (or the day's table is full and the address is not in it yet).
bool takeNewKey(addressQuota& q, std::string_view address, std::int64_t now);

// Gives back a key taken for a post that brought no new key after all.
void returnNewKey(addressQuota& q, std::string_view address, std::int64_t now);

// Seconds from now until the next UTC day, when every address has its keys again.
std::int64_t secondsToNextDay(std::int64_t now);

}  // namespace witness
