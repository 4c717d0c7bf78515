// Pages the board has just made, kept for kCachedPageMillis so that many
// readers of one day cost one query: a page is then at most that old (its
// Cache-Control allows any cache sixty seconds). When a page is due, one
// reader makes it anew while the others are still served the one before.
// Pure but for its lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "witness/board/board_handlers.h"

namespace witness {

struct pageCache {
  struct entry {
    boardResponse Reply;
    std::int64_t MadeAt = 0;  // milliseconds of a steady clock
    bool Remaking = false;
  };
  std::mutex Mu;
  std::unordered_map<std::string, entry> Entries;
};

// The kept reply for key when it is fresh, or one being made anew by another
// reader; nothing when the caller is to make it (and then keep it).
std::optional<boardResponse> cachedPage(pageCache& c, const std::string& key, std::int64_t nowMillis);

// Keeps reply under key, its body shared by the replies it is served as (a
// reply that is not 200 is dropped and not kept).
// Past kCachedPages the cache starts afresh.
void keepPage(pageCache& c, const std::string& key, const boardResponse& reply, std::int64_t nowMillis);

}  // namespace witness
