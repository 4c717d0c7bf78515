/*
 * Serves kept replies by key and lets one reader at a time renew a reply that has aged, under the
 * cache's single lock.
 */
#include "witness/board/page_cache.h"

#include "witness/board/board_limits.h"

namespace witness {

std::optional<boardResponse> cachedPage(pageCache& c, const std::string& key, std::int64_t nowMillis) {
  std::lock_guard lock(c.Mu);
  auto at = c.Entries.find(key);
  if (at == c.Entries.end()) return std::nullopt;
  pageCache::entry& e = at->second;
  // With MadeAt 0, a call at exactly kCachedPageMillis is due; once Remaking is set, the old reply
  // goes out at whatever age until keepPage runs.
  if (nowMillis - e.MadeAt < kCachedPageMillis || e.Remaking) return e.Reply;
  e.Remaking = true;
  return std::nullopt;
}

void keepPage(pageCache& c, const std::string& key, const boardResponse& reply, std::int64_t nowMillis) {
  std::lock_guard lock(c.Mu);
  if (reply.Status != 200) {
    c.Entries.erase(key);
    return;
  }
  // Renewing a key already held adds no entry, so a full cache is not cleared for it.
  if (c.Entries.size() >= kCachedPages && !c.Entries.contains(key)) c.Entries.clear();
  boardResponse kept = reply;
  if (!kept.SharedBody) kept.SharedBody = std::make_shared<const std::string>(std::move(kept.Body));
  kept.Body.clear();
  c.Entries[key] = pageCache::entry{.Reply = std::move(kept), .MadeAt = nowMillis, .Remaking = false};
}

}  // namespace witness
