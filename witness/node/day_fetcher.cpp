#include "witness/node/day_fetcher.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace witness {
namespace {

// The watch that feeds d's scan and spool with the body as it arrives.
bodyWatch watchOf(const fetchedDay& d) {
  if (!d.spool) return d.scan ? watchDay(d.scan) : bodyWatch{};
  if (!d.scan) return watchSpool(d.spool);
  return [scan = watchDay(d.scan), write = watchSpool(d.spool)](std::string_view received,
                                                                 std::size_t declared) {
    scan(received, declared);
    write(received, declared);
  };
}

void start(dayFetcher& f, std::size_t position, bool alone = false) {
  pendingDay& p = f.pending[position];
  p = {false, f.following ? f.following(position) : fetchedDay{}};
  ++f.inFlight;
  const bool full = alone || f.alone || !f.transport.concurrent;
  if (full) {
    f.shared.erase(position);
    if (f.transport.concurrent) f.fullAt = position;
  } else {
    f.shared.insert(position);
  }
  f.transport.start(position, full ? kDayBodyLimit : kSharedDayBodyLimit, watchOf(p.day));
}

// Keeps the outcome of a fetch that ended unless the walk has passed it.
void keep(dayFetcher& f, std::size_t position, dayOutcome outcome) {
  --f.inFlight;
  if (f.fullAt == position) f.fullAt.reset();
  auto it = f.pending.find(position);
  if (it == f.pending.end()) return;
  if (position < f.taken) {
    f.pending.erase(it);
  } else {
    it->second.ended = true;
    it->second.day.outcome = std::move(outcome);
  }
}

// Waits for one fetch to end and keeps its outcome.
void receive(dayFetcher& f) {
  auto [position, outcome] = f.transport.wait();
  keep(f, position, std::move(outcome));
}

// The bytes of the days fetched and not yet taken.
std::size_t heldBytes(const dayFetcher& f) {
  std::size_t n = 0;
  for (const auto& [position, p] : f.pending)
    if (p.ended && p.day.outcome) n += p.day.outcome->body.size();
  return n;
}

// Whether one more day may be fetched ahead: fewer than kDaysInFlight in
// flight, and, once the walk takes days, fewer than twice that started and
// not yet taken while their bodies hold less than kHeldAheadBytes; while the
// listing still arrives, up to kDaysAheadOfTheWalk may wait so.
bool roomAhead(const dayFetcher& f) {
  const std::size_t most = f.alone ? 1 : kDaysInFlight;
  if (f.inFlight >= most) return false;
  if (f.pending.size() < most) return true;
  if (f.walking) return f.pending.size() < 2 * most && heldBytes(f) < kHeldAheadBytes;
  return f.pending.size() < kDaysAheadOfTheWalk && heldBytes(f) < kHeldAheadBytes;
}

// Starts the next wanted positions while there is room ahead.
void fill(dayFetcher& f) {
  if (f.fullAt) return;
  f.scan = std::max(f.scan, f.taken);
  while (roomAhead(f)) {
    while (f.scan < f.count && (f.pending.contains(f.scan) || !f.wanted(f.scan))) ++f.scan;
    if (f.scan >= f.count) return;
    start(f, f.scan++);
  }
}

}  // namespace

dayFetcher newDayFetcher(dayTransport transport, std::size_t count,
                         std::function<bool(std::size_t)> wanted, dayFollowing following) {
  dayFetcher f;
  f.transport = std::move(transport);
  f.following = std::move(following);
  f.count = count;
  f.wanted = std::move(wanted);
  return f;
}

std::string dayURL(std::string_view baseURL, std::string_view day) {
  return std::string(baseURL) + "/ledger/days/" + urlText(day);
}

dayFetcher newDayFetcher(httpClient& c, const std::string& baseURL,
                         const std::vector<listedChain>& anchors,
                         std::function<bool(std::size_t)> wanted, dayFollowing following) {
  auto urlOf = [base = &baseURL, list = &anchors](std::size_t position) {
    return dayURL(*base, (*list)[position].Day);
  };
  dayTransport t;
  if (std::shared_ptr<httpBatch> batch = newHttpBatch(c)) {
    t.start = [batch, urlOf](std::size_t position, std::size_t maxBody, bodyWatch watch) {
      httpBatchStart(*batch, urlOf(position), position, maxBody, std::move(watch));
    };
    t.startPage = [batch](std::string_view url, std::size_t maxBody) {
      httpBatchStart(*batch, url, kPagePosition, maxBody);
    };
    t.wait = [batch] {
      httpBatchDone d = httpBatchWait(*batch);
      return std::pair<std::size_t, dayOutcome>(d.tag, std::move(d.result));
    };
  } else {
    // One GET at a time, made when its outcome is waited for.
    auto queued = std::make_shared<std::deque<std::pair<std::size_t, bodyWatch>>>();
    auto page = std::make_shared<std::pair<std::string, std::size_t>>();
    t.start = [queued](std::size_t position, std::size_t, bodyWatch watch) {
      queued->emplace_back(position, std::move(watch));
    };
    t.startPage = [queued, page](std::string_view url, std::size_t maxBody) {
      *page = {std::string(url), maxBody};
      queued->emplace_front(kPagePosition, bodyWatch{});
    };
    t.concurrent = false;
    t.wait = [queued, page, urlOf, client = &c] {
      auto [position, watch] = std::move(queued->front());
      queued->pop_front();
      if (position == kPagePosition)
        return std::pair<std::size_t, dayOutcome>(position,
                                                  httpGet(*client, page->first, page->second));
      return std::pair<std::size_t, dayOutcome>(
          position, httpGet(*client, urlOf(position), kDayBodyLimit, std::move(watch)));
    };
  }
  return newDayFetcher(std::move(t), anchors.size(), std::move(wanted), std::move(following));
}

void replanFrom(dayFetcher& f, std::size_t from) { f.scan = std::min(f.scan, from); }

void fetchAhead(dayFetcher& f, std::size_t count) {
  f.count = count;
  if (f.transport.concurrent) fill(f);
}

dayOutcome fetchPage(dayFetcher& f, std::string_view url, std::size_t maxBody) {
  f.transport.startPage(url, maxBody);
  for (;;) {
    auto [position, outcome] = f.transport.wait();
    if (position == kPagePosition) return std::move(outcome);
    keep(f, position, std::move(outcome));
    fill(f);
  }
}

// Waits until the fetch for position has ended and takes its day.
fetchedDay awaitDay(dayFetcher& f, std::size_t position) {
  while (!f.pending[position].ended) {
    receive(f);
    fill(f);
  }
  fetchedDay d = std::move(f.pending[position].day);
  f.pending.erase(position);
  return d;
}

fetchedDay takeDay(dayFetcher& f, std::size_t position) {
  f.walking = true;
  f.taken = position;
  for (auto it = f.pending.begin(); it != f.pending.end() && it->first < position;) {
    it = it->second.ended ? f.pending.erase(it) : std::next(it);
  }
  if (!f.pending.contains(position)) {
    while (f.inFlight >= kDaysInFlight) receive(f);
    start(f, position, /*alone=*/f.inFlight == 0);
  }
  fill(f);
  fetchedDay d = awaitDay(f, position);
  if (!d.outcome && f.shared.contains(position)) {
    // Once more, alone: the others end first (their outcomes are kept), and
    // no more fetches are made ahead in this cycle.
    f.alone = true;
    while (f.inFlight > 0) receive(f);
    start(f, position, /*alone=*/true);
    d = awaitDay(f, position);
  }
  f.shared.erase(f.shared.begin(), f.shared.upper_bound(position));
  f.taken = position + 1;
  fill(f);
  return d;
}

}  // namespace witness
