// The decisions of one verification cycle that need no network: the listing
// sorted by day, the check of remembered days, the message and success texts.
// Pure: no I/O, no clock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/requests/body_limits.h"
#include "witness/core/ledger/problems.h"
#include "witness/core/ledger/records.h"
#include "witness/core/state/state_codec.h"
#include "witness/core/fast/text_arena.h"

namespace witness {

// Anchors per listing page at or above which the next page is requested.
inline constexpr std::size_t kAnchorsPerPage = 400;
// More problems than this end the walk.
inline constexpr std::size_t kProblemLimit = 20;
// Bytes of the cycle's message kept.
inline constexpr std::size_t kMessageLimit = 200;
// Anchors a listing may hold; a listing that grows past it ends the cycle.
inline constexpr std::size_t kMaxListedAnchors = 10000000;

inline constexpr std::string_view kNotFoundText = "平台还未开通公开账本(服务端待更新),或地址不对";

// One anchor as a cycle keeps it: its day and its listed chain value.
struct listedChain {
  std::string_view Day;
  std::string_view Chain;
  bool operator==(const listedChain&) const = default;
};

// Where a walk may begin while nothing is wrong: the leading anchors of the
// listing whose days are all remembered, which it takes over unfetched, and
// the index in Seen after the last of them.
struct rememberedLead {
  std::size_t anchors = 0;
  std::size_t seenNext = 0;
  bool operator==(const rememberedLead&) const = default;
};

// The remembered days held against the listing while its pages arrive: one
// pass over both in step, for as long as the listed days ascend (the order
// platforms list them in). A listing in any other order is left to
// sortedListedChains, compareSeen and conflictingDays once it is complete.
struct listingMatch {
  bool ascending = true;   // every anchor looked at names a day after the one before
  std::size_t looked = 0;  // anchors looked at
  std::size_t seenAt = 0;  // index of the first remembered day after the last anchor's day
  bool leadOpen = true;    // every anchor looked at names a remembered day
  rememberedLead lead;
  // The remembered days passed that vanished or changed, in byte order of the days.
  std::vector<problem> problems;
};

// The anchor listing as a cycle holds it: every anchor's day and chain value
// in listing order, their bytes kept in one arena (a listing can hold many
// thousands of anchors).
struct listing {
  textArena text;
  std::vector<listedChain> anchors;
  // Page bodies that anchors view into, when no evidence recorder holds them.
  std::vector<std::string> pages;
  // The anchors held against the remembered days so far (matchAnchors).
  listingMatch match;
};

// Appends a page of anchors to the listing, their texts copied.
void appendPage(listing& l, const std::vector<anchorView>& page);
void appendPage(listing& l, const std::vector<anchor>& page);

// Each listed day once with its listed chain value, in ascending byte order of
// the days; a day listed twice keeps its later value. The views are those of `listed`
// (anchors in listing order).
using listedChains = std::vector<listedChain>;
listedChains sortedListedChains(const std::vector<listedChain>& listed);

// One problem per remembered day that is no longer listed (vanished) or
// listed with another chain value (changed), in byte order of the days.
std::vector<problem> compareSeen(const state& s, const listedChains& listed);

// Holds the anchors of `listed` not yet looked at against seen, while the
// listing ascends; a listing found out of order is left as it is then.
void matchAnchors(listingMatch& m, const seenDays& seen, const std::vector<listedChain>& listed);

// What the complete listing shows about the remembered days: the problems of
// compareSeen followed by those of conflictingDays, found in the pass of
// matchAnchors when the listing ascends (it names each day once, so it is its
// own sortedListedChains and holds no conflict) and from the sorted listing
// otherwise.
struct listingCheck {
  std::vector<problem> problems;
  bool ascending = false;
  listedChains sorted;  // sortedListedChains of the listing when it does not ascend
  rememberedLead lead;  // none when the listing does not ascend
};
listingCheck checkListing(listingMatch m, const seenDays& seen,
                          const std::vector<listedChain>& listed);

// Each listed day once with its listed chain value, in ascending byte order of
// the days: the listing itself when it ascends, else the sorted one.
inline const listedChains& listedByDay(const listingCheck& c,
                                       const std::vector<listedChain>& listed) {
  return c.ascending ? listed : c.sorted;
}

// One conflict per day that the listing names with two different chain
// values, in the order the listing reveals them: at the first entry of the
// day whose value differs from an earlier entry's.
std::vector<problem> conflictingDays(const std::vector<listedChain>& listed);

// The problems' texts joined by "; " and cut to their first 200 bytes.
std::string cycleMessage(const std::vector<problem>& problems);

// The text of a clean cycle.
std::string successMessage(std::size_t verifiedDays, std::size_t seenDays);

// The text that ends a listing whose full page repeats a cursor already
// requested in this cycle (the listing would never end).
std::string listingStuckText(std::string_view cursor);

// Whether a listing that would hold `anchors` anchors is past kMaxListedAnchors.
bool listingTooLong(std::size_t anchors);

// The text that ends a listing past kMaxListedAnchors.
std::string listingTooLongText();

// A day or cursor text as it is put into a request URL: unchanged, except
// that each byte that cannot stand in an HTTP request line (below 0x21, 0x7F,
// 0x80 and above) becomes "%" and two upper-case hexadecimal digits. Every
// other byte, "%", "/", "?", "#", "&" and dot segments included, keeps its
// meaning in the URL.
std::string urlText(std::string_view text);

}  // namespace witness
