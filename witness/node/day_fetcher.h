// Fetches the days a cycle's walk will want, a few at a time ahead of it, and
// hands each day's outcome back in listing order. The walk stays in charge: a
// plan says which listing positions it will fetch, the walk takes them one by
// one in ascending order, and a failed fetch is just another outcome.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "witness/core/ledger/cycle_logic.h"
#include "witness/node/archive_spool.h"
#include "witness/node/day_scan.h"
#include "witness/platform/http.h"

namespace witness {

// Requests in flight at once, at most.
inline constexpr std::size_t kDaysInFlight = 4;
// The bodies of the fetches in flight together hold at most this much: each
// fetch made alongside others may hold its share. A day that fails so (too
// large for its share, or out of time on a link the others share) is fetched
// again alone, with the full limits, before its failure counts.
inline constexpr std::size_t kPendingBodyBudget = kDayBodyLimit;
inline constexpr std::size_t kSharedDayBodyLimit = kPendingBodyBudget / kDaysInFlight;
// While the listing still arrives, the days it shows may be fetched (four at
// a time) and kept for the walk, up to kDaysAheadOfTheWalk of them (a listing
// page's worth) while their bodies hold less than kHeldAheadBytes besides
// the budget of the fetches in flight; once the walk takes days, up to
// kDaysInFlight more than are in flight, so that a day that ended before the
// one the walk waits for does not keep its connection idle.
inline constexpr std::size_t kDaysAheadOfTheWalk = 400;
inline constexpr std::size_t kHeldAheadBytes = kListingBodyLimit;

using dayOutcome = std::expected<httpResponse, httpError>;

// A day the fetcher hands back: the fetch's outcome, and what followed its
// bytes as they arrived (each, when it was asked for).
struct fetchedDay {
  dayOutcome outcome;
  std::shared_ptr<dayScan> scan;        // the check of its bytes as they arrived
  std::shared_ptr<archiveSpool> spool;  // its archive record, written as they arrived
};

// Makes what follows the bytes of the fetch for a listing position: a
// fetchedDay whose scan and spool (either may be none) the fetch feeds, its
// outcome the fetcher's to fill.
using dayFollowing = std::function<fetchedDay(std::size_t)>;

// The position at which a listing page fetched beside the days comes back.
inline constexpr std::size_t kPagePosition = static_cast<std::size_t>(-1);

// How fetches are started and waited for: start(position, maxBody, watch)
// begins fetching the day at that listing position, its body limited to
// maxBody and shown to watch as it arrives;
// startPage(url, maxBody) begins fetching a listing page beside them; wait()
// blocks until one started fetch ends and returns its position (the page's
// kPagePosition) and outcome. A transport that is not concurrent runs one
// fetch at a time, a page before any day.
struct dayTransport {
  std::function<void(std::size_t, std::size_t, bodyWatch)> start;
  std::function<std::pair<std::size_t, dayOutcome>()> wait;
  bool concurrent = true;
  std::function<void(std::string_view, std::size_t)> startPage;
};

// A fetch started and not yet taken: the day, its outcome filled once the
// fetch has ended.
struct pendingDay {
  bool ended = false;
  fetchedDay day;
};

struct dayFetcher {
  dayTransport transport;
  dayFollowing following;  // none: nothing follows the bytes
  std::size_t count = 0;                    // listing positions 0 .. count-1
  std::function<bool(std::size_t)> wanted;  // the plan: will the walk fetch this position?
  std::size_t scan = 0;                     // the next position the plan has not judged
  std::size_t taken = 0;                    // positions below this are behind the walk
  std::size_t inFlight = 0;                 // started and not yet ended
  bool alone = false;  // a fetch made alongside others failed: one at a time from then on
  bool walking = false;  // the walk has taken a day: the listing is whole
  std::set<std::size_t> shared;  // positions whose fetch had a share of the budget
  // A fetch with the whole budget in flight: nothing is fetched ahead meanwhile.
  std::optional<std::size_t> fullAt;
  std::map<std::size_t, pendingDay> pending;
};

// A fetcher over `count` positions that fetches through transport, following
// the plan `wanted`, each fetch's bytes followed by what `following` makes
// for it. Nothing is fetched before the first takeDay.
dayFetcher newDayFetcher(dayTransport transport, std::size_t count,
                         std::function<bool(std::size_t)> wanted, dayFollowing following = {});

// The URL of a day's record: the day's text escaped where a request line
// needs it (urlText).
std::string dayURL(std::string_view baseURL, std::string_view day);

// The fetcher of a cycle's walk: the days of anchors from baseURL, through a
// batch of c (or one GET at a time when no batch can be had), each body
// followed by what `following` makes for its position.
dayFetcher newDayFetcher(httpClient& c, const std::string& baseURL,
                         const std::vector<listedChain>& anchors,
                         std::function<bool(std::size_t)> wanted, dayFollowing following = {});

// The plan's answers from position `from` on have changed (they may only
// grow): the positions not yet started are judged again.
void replanFrom(dayFetcher& f, std::size_t from);

// The listing has grown to `count` positions as its pages arrived (the
// anchors behind the fetcher hold them): wanted days among them are started,
// as many as takeDay keeps ahead, so the walk finds them fetched or under
// way. Through a transport that is not concurrent nothing is started.
void fetchAhead(dayFetcher& f, std::size_t count);

// Fetches a listing page (url, its body at most maxBody) through the
// transport while the days in flight go on: those that end meanwhile are kept
// for the walk, and wanted days are started in their place. Returns the
// page's outcome.
dayOutcome fetchPage(dayFetcher& f, std::string_view url, std::size_t maxBody);

// The day at `position`, which must not be below any position taken
// before. Starts it if it has not been (with the whole budget when nothing
// else is in flight, and then nothing is fetched ahead until it ends), keeps
// up to kDaysInFlight wanted days ahead of it in flight, and waits for it. A fetch made alongside others that
// failed is made once more, alone, when the others have ended, with the full
// body limit (and followed afresh). Days of skipped positions are dropped.
fetchedDay takeDay(dayFetcher& f, std::size_t position);

}  // namespace witness
