// The decisions of one verification cycle that need no network: the listing
// sorted by day, the check of remembered days, the message and success texts.
// Pure: no I/O, no clock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/body_limits.h"
#include "witness/core/problems.h"
#include "witness/core/records.h"
#include "witness/core/state_codec.h"
#include "witness/core/text_arena.h"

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

// The anchor listing as a cycle holds it: every anchor's day and chain value
// in listing order, their bytes kept in one arena (a listing can hold many
// thousands of anchors).
struct listing {
  textArena text;
  std::vector<listedChain> anchors;
  // Page bodies that anchors view into, when no evidence recorder holds them.
  std::vector<std::string> pages;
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
