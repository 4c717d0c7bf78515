/*
 * Checks the cache's ageing, renewal and size bound with times passed in by hand, so no test waits
 * on a clock.
 */
#include "witness/board/page_cache.h"

#include <gtest/gtest.h>

#include "witness/board/board_limits.h"

namespace witness {
namespace {

boardResponse page(int status, std::string body) {
  boardResponse r;
  r.Status = status;
  r.Body = std::move(body);
  return r;
}

TEST(pageCache, AFreshPageIsServedAndAStaleOneRemadeByOneReaderAlone) {
  pageCache c;
  EXPECT_FALSE(cachedPage(c, "/a", 0));
  keepPage(c, "/a", page(200, "one"), 0);
  EXPECT_EQ(replyBody(*cachedPage(c, "/a", kCachedPageMillis - 1)), "one");
  EXPECT_FALSE(cachedPage(c, "/a", kCachedPageMillis));        // this reader remakes it
  EXPECT_EQ(replyBody(*cachedPage(c, "/a", kCachedPageMillis)), "one");  // the others meanwhile
  keepPage(c, "/a", page(200, "two"), kCachedPageMillis);
  EXPECT_EQ(replyBody(*cachedPage(c, "/a", kCachedPageMillis + 1)), "two");
}

TEST(pageCache, ARefusalIsNeverKeptAndTheCacheIsBounded) {
  pageCache c;
  keepPage(c, "/a", page(200, "one"), 0);
  // This lookup marks the entry as being remade; if the 503 below left it in place, the next
  // lookup would still be served "one".
  EXPECT_FALSE(cachedPage(c, "/a", kCachedPageMillis));
  keepPage(c, "/a", page(503, "down"), kCachedPageMillis);
  EXPECT_FALSE(cachedPage(c, "/a", kCachedPageMillis));  // dropped: the next reader tries again
  // The first kCachedPages keys fill the map, the next one clears it, and those after it start
  // filling it again.
  for (std::size_t i = 0; i < kCachedPages + 10; ++i) keepPage(c, "/" + std::to_string(i), page(200, "x"), 0);
  EXPECT_LE(c.Entries.size(), kCachedPages);
}

}  // namespace
}  // namespace witness
