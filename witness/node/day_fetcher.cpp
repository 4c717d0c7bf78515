/*
 * Runs day fetches ahead of a walk and gives back each outcome when the walk asks for it. Every
 * started position has an entry in pending, empty until its fetch ends, and takeDay alternates
 * between receiving outcomes and topping up the fetches ahead. The walk must take positions in
 * ascending order, since whatever lies below taken is dropped.
 */
#include "witness/node/day_fetcher.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace witness {
namespace {

void start(dayFetcher& f, std::size_t position, bool alone = false) {
  f.pending[position] = std::nullopt;
  ++f.inFlight;
  const bool full = alone || f.alone || !f.transport.concurrent;
  if (full) {
    f.shared.erase(position);
    // While this is set, fill starts nothing. A transport that is not concurrent runs its fetches
    // one by one, so positions may still queue up behind a full one.
    if (f.transport.concurrent) f.fullAt = position;
  } else {
    f.shared.insert(position);
  }
  f.transport.start(position, full ? kDayBodyLimit : kSharedDayBodyLimit);
}

// Waits for one fetch to end and keeps its outcome unless the walk has passed it.
void receive(dayFetcher& f) {
  auto [position, outcome] = f.transport.wait();
  --f.inFlight;
  if (f.fullAt == position) f.fullAt.reset();
  auto it = f.pending.find(position);
  if (it == f.pending.end()) return;
  // The walk skipped this position while its fetch was running, so nobody will ask for the
  // outcome.
  if (position < f.taken) {
    f.pending.erase(it);
  } else {
    it->second = std::move(outcome);
  }
}

// Starts the next wanted positions while fewer than kDaysInFlight are in flight
// or waiting to be taken.
void fill(dayFetcher& f) {
  if (f.fullAt) return;
  f.scan = std::max(f.scan, f.taken);
  const std::size_t most = f.alone ? 1 : kDaysInFlight;
  // Ended but untaken outcomes count too, which bounds the bodies held as well as the requests.
  // With 0 ended but not yet taken, only 1, 2 and 3 start; 4 follows once 0 is taken.
  while (f.inFlight < most && f.pending.size() < most) {
    while (f.scan < f.count && (f.pending.contains(f.scan) || !f.wanted(f.scan))) ++f.scan;
    if (f.scan >= f.count) return;
    start(f, f.scan++);
  }
}

}  // namespace

dayFetcher newDayFetcher(dayTransport transport, std::size_t count,
                         std::function<bool(std::size_t)> wanted) {
  dayFetcher f;
  f.transport = std::move(transport);
  f.count = count;
  f.wanted = std::move(wanted);
  return f;
}

std::string dayURL(std::string_view baseURL, std::string_view day) {
  return std::string(baseURL) + "/ledger/days/" + urlText(day);
}

dayFetcher newDayFetcher(httpClient& c, const std::string& baseURL,
                         const std::vector<listedChain>& anchors,
                         std::function<bool(std::size_t)> wanted,
                         std::function<bodyWatch(std::size_t)> watchFor) {
  auto watchOf = [watchFor](std::size_t position) {
    return watchFor ? watchFor(position) : bodyWatch{};
  };
  // Only pointers are kept here, so baseURL and anchors must outlive the fetcher and stay in
  // place.
  auto urlOf = [base = &baseURL, list = &anchors](std::size_t position) {
    return dayURL(*base, (*list)[position].Day);
  };
  dayTransport t;
  if (std::shared_ptr<httpBatch> batch = newHttpBatch(c)) {
    t.start = [batch, urlOf, watchOf](std::size_t position, std::size_t maxBody) {
      httpBatchStart(*batch, urlOf(position), position, maxBody, watchOf(position));
    };
    t.wait = [batch] {
      httpBatchDone d = httpBatchWait(*batch);
      return std::pair<std::size_t, dayOutcome>(d.tag, std::move(d.result));
    };
  } else {
    // One GET at a time, made when its outcome is waited for.
    auto queued = std::make_shared<std::deque<std::size_t>>();
    t.start = [queued](std::size_t position, std::size_t) { queued->push_back(position); };
    t.concurrent = false;
    t.wait = [queued, urlOf, watchOf, client = &c] {
      // The queue can't be empty here: receive is called only while a fetch is in flight.
      std::size_t position = queued->front();
      queued->pop_front();
      return std::pair<std::size_t, dayOutcome>(
          position, httpGet(*client, urlOf(position), kDayBodyLimit, watchOf(position)));
    };
  }
  return newDayFetcher(std::move(t), anchors.size(), std::move(wanted));
}

void replanFrom(dayFetcher& f, std::size_t from) { f.scan = std::min(f.scan, from); }

dayOutcome takeDay(dayFetcher& f, std::size_t position) {
  f.taken = position;
  for (auto it = f.pending.begin(); it != f.pending.end() && it->first < position;) {
    // A skipped fetch still running keeps its empty entry, and receive erases it when it ends.
    it = it->second ? f.pending.erase(it) : std::next(it);
  }
  if (!f.pending.contains(position)) {
    while (f.inFlight >= kDaysInFlight) receive(f);
    start(f, position, /*alone=*/f.inFlight == 0);
  }
  fill(f);
  while (!f.pending[position]) {
    receive(f);
    fill(f);
  }
  dayOutcome outcome = std::move(*f.pending[position]);
  f.pending.erase(position);
  // Starting alone removes the position from shared, so a second failure is final.
  if (!outcome && f.shared.contains(position)) {
    // Once more, alone: the others end first (their outcomes are kept), and
    // no more fetches are made ahead in this cycle.
    f.alone = true;
    while (f.inFlight > 0) receive(f);
    start(f, position, /*alone=*/true);
    while (!f.pending[position]) receive(f);
    outcome = std::move(*f.pending[position]);
    f.pending.erase(position);
  }
  // Later positions stay in shared, because a failure already kept for one of them still earns its
  // retry.
  f.shared.erase(f.shared.begin(), f.shared.upper_bound(position));
  f.taken = position + 1;
  fill(f);
  return outcome;
}

}  // namespace witness
