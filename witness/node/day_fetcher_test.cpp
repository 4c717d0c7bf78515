#include "witness/node/day_fetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace witness {
namespace {

// A transport that ends its fetches in a chosen order and records what it saw.
// Every outcome names its position; position `failAt` fails.
struct fakeTransport {
  bool lastFirst = false;  // end the most recently started fetch first
  std::size_t failAt = 1000;
  std::size_t failShared = 1000;  // fails only when fetched alongside others
  std::vector<std::size_t> running{};
  std::vector<std::size_t> started{};
  std::vector<std::size_t> limits{};     // maxBody of each start
  std::vector<std::size_t> alongside{};  // fetches already running at each start
  std::size_t mostInFlight = 0;
  std::size_t pages = 0;  // listing pages fetched beside the days

  dayTransport get() {
    return {[this](std::size_t p, std::size_t maxBody, const bodyWatch&) {
              alongside.push_back(running.size());
              running.push_back(p);
              started.push_back(p);
              limits.push_back(maxBody);
              mostInFlight = std::max(mostInFlight, running.size());
            },
            [this] {
              std::size_t p = lastFirst ? running.back() : running.front();
              running.erase(std::find(running.begin(), running.end(), p));
              if (p == kPagePosition)
                return std::pair<std::size_t, dayOutcome>(p, httpResponse{200, "page", {}, {}});
              std::size_t last = started.size() - 1 -
                                 static_cast<std::size_t>(
                                     std::find(started.rbegin(), started.rend(), p) -
                                     started.rbegin());
              bool fails = p == failAt || (p == failShared && limits[last] < kDayBodyLimit);
              dayOutcome o = fails
                                 ? dayOutcome(std::unexpected(httpError{requestFault::other, "fail " + std::to_string(p)}))
                                 : dayOutcome(httpResponse{200, "day " + std::to_string(p), {}, {}});
              return std::pair<std::size_t, dayOutcome>(p, std::move(o));
            },
            true,
            [this](std::string_view, std::size_t) {
              running.push_back(kPagePosition);
              ++pages;
            }};
  }
};

std::string textOf(const dayOutcome& o) { return o ? o->body : o.error().Text; }
std::string textOf(const fetchedDay& d) { return textOf(d.outcome); }

TEST(DayFetcher, HandsBackEachWantedDayInOrderWithAtMostFourInFlight) {
  struct {
    const char* name;
    bool (*wanted)(std::size_t);
  } plans[] = {{"every day", [](std::size_t) { return true; }},
               {"every third day", [](std::size_t p) { return p % 3 == 0; }},
               {"one day", [](std::size_t p) { return p == 7; }}};
  for (const auto& plan : plans) {
    for (bool lastFirst : {false, true}) {
      SCOPED_TRACE(std::string(plan.name) + (lastFirst ? ", last ends first" : ""));
      fakeTransport t{.lastFirst = lastFirst};
      const std::size_t n = 30;
      dayFetcher f = newDayFetcher(t.get(), n, plan.wanted);
      std::vector<std::size_t> wanted;
      for (std::size_t p = 0; p < n; ++p) {
        if (!plan.wanted(p)) continue;
        wanted.push_back(p);
        EXPECT_EQ(textOf(takeDay(f, p)), "day " + std::to_string(p));
      }
      EXPECT_LE(t.mostInFlight, kDaysInFlight);
      EXPECT_EQ(t.started, wanted);  // each wanted day once, in listing order, nothing else
      EXPECT_EQ(t.mostInFlight, std::min(wanted.size(), kDaysInFlight));
    }
  }
}

// A day that fails while fetched alongside others (its share of the body
// budget, a link they share) is fetched again alone with the full limit, and
// its success is the outcome; from then on the cycle fetches one day at a
// time, with the full limit, and a day that fails so fails.
TEST(DayFetcher, AFailedPrefetchIsRetriedAloneWithTheFullLimit) {
  fakeTransport t{.failAt = 9, .failShared = 3};
  dayFetcher f = newDayFetcher(t.get(), 12, [](std::size_t) { return true; });
  for (std::size_t p = 0; p < 9; ++p) ASSERT_EQ(textOf(takeDay(f, p)), "day " + std::to_string(p));
  EXPECT_EQ(textOf(takeDay(f, 9)), "fail 9");
  bool retried = false;
  for (std::size_t i = 0; i < t.started.size(); ++i) {
    SCOPED_TRACE(i);
    const auto times = std::count(t.started.begin(), t.started.end(), t.started[i]);
    EXPECT_EQ(times, t.started[i] == 3 ? 2 : 1);
    if (std::count(t.started.begin(), t.started.begin() + i, t.started[i]) > 0) retried = true;
    // The first day starts with nothing else in flight: it has the whole budget.
    EXPECT_EQ(t.limits[i], retried || i == 0 ? kDayBodyLimit : kSharedDayBodyLimit);
    if (retried || i == 0) {
      EXPECT_EQ(t.alongside[i], 0u);
    }
  }
  EXPECT_TRUE(retried);
  EXPECT_LE(kSharedDayBodyLimit * kDaysInFlight, kPendingBodyBudget);
}

// Each day comes back with the scan made for its own fetch; a day fetched
// again alone gets a fresh one, not the one that followed the failed fetch.
TEST(DayFetcher, EachDayComesBackWithWhatFollowedItsOwnFetch) {
  fakeTransport t{.failShared = 3};
  std::map<std::size_t, std::vector<const dayScan*>> made;
  dayFetcher f = newDayFetcher(
      t.get(), 10, [](std::size_t) { return true; },
      [&made](std::size_t p) {
        fetchedDay d;
        d.scan = std::make_shared<dayScan>();
        made[p].push_back(d.scan.get());
        return d;
      });
  for (std::size_t p = 0; p < 10; ++p) {
    SCOPED_TRACE(p);
    const fetchedDay d = takeDay(f, p);
    EXPECT_EQ(textOf(d), "day " + std::to_string(p));
    EXPECT_EQ(d.scan.get(), made[p].back());
    EXPECT_EQ(d.spool, nullptr);
  }
  EXPECT_EQ(made[3].size(), 2u);
}

TEST(DayFetcher, NothingIsFetchedBeforeTheFirstTake) {
  fakeTransport t;
  dayFetcher f = newDayFetcher(t.get(), 10, [](std::size_t) { return true; });
  EXPECT_TRUE(t.started.empty());
}

TEST(DayFetcher, StopsAFewDaysPastAFailureThatIsJustAnOutcome) {
  fakeTransport t{.failAt = 5};
  dayFetcher f = newDayFetcher(t.get(), 100, [](std::size_t) { return true; });
  for (std::size_t p = 0; p < 5; ++p) ASSERT_TRUE(takeDay(f, p).outcome.has_value());
  EXPECT_EQ(textOf(takeDay(f, 5)), "fail 5");
  // The walk stops here: no more than kDaysInFlight days beyond were asked for.
  EXPECT_LE(t.started.back(), 5 + kDaysInFlight);
}

TEST(DayFetcher, AGrowingPlanFetchesTheDaysItAddsFirstAndNoDayTwice) {
  for (bool lastFirst : {false, true}) {
    fakeTransport t{.lastFirst = lastFirst};
    bool all = false;
    // At first only every fifth day; after day 5 every day.
    dayFetcher f = newDayFetcher(t.get(), 40, [&](std::size_t p) { return all || p % 5 == 0; });
    EXPECT_EQ(textOf(takeDay(f, 0)), "day 0");
    EXPECT_EQ(textOf(takeDay(f, 5)), "day 5");
    all = true;
    replanFrom(f, 6);
    for (std::size_t p = 6; p < 40; ++p)
      EXPECT_EQ(textOf(takeDay(f, p)), "day " + std::to_string(p));
    EXPECT_LE(t.mostInFlight, kDaysInFlight);
    std::set<std::size_t> once(t.started.begin(), t.started.end());
    EXPECT_EQ(once.size(), t.started.size());
  }
}

TEST(DayFetcher, SkippedDaysAreDroppedAndTheTakenOneComesBack) {
  fakeTransport t;
  dayFetcher f = newDayFetcher(t.get(), 20, [](std::size_t) { return true; });
  EXPECT_EQ(textOf(takeDay(f, 0)), "day 0");
  EXPECT_EQ(textOf(takeDay(f, 12)), "day 12");
  EXPECT_EQ(textOf(takeDay(f, 13)), "day 13");
  EXPECT_LE(t.mostInFlight, kDaysInFlight);
}

// Days the listing's first pages show are fetched while its later pages are:
// the walk then takes them as fetched, each day once, in order, never more
// than four in flight.
TEST(DayFetcher, DaysAreFetchedWhileTheListingArrives) {
  for (bool lastFirst : {false, true}) {
    SCOPED_TRACE(lastFirst ? "last ends first" : "first ends first");
    fakeTransport t{.lastFirst = lastFirst};
    dayFetcher f = newDayFetcher(t.get(), 0, [](std::size_t p) { return p % 2 == 0; });
    std::size_t listed = 0;
    for (int page = 0; page < 5; ++page) {
      EXPECT_EQ(textOf(fetchPage(f, "page", 1000)), "page");
      listed += 6;
      fetchAhead(f, listed);
    }
    EXPECT_EQ(t.pages, 5u);
    EXPECT_FALSE(t.started.empty());
    EXPECT_LE(t.mostInFlight, kDaysInFlight + 1);  // four days and the page
    for (std::size_t p = 0; p < listed; p += 2) EXPECT_EQ(textOf(takeDay(f, p)), "day " + std::to_string(p));
    std::vector<std::size_t> want;
    for (std::size_t p = 0; p < listed; p += 2) want.push_back(p);
    EXPECT_EQ(t.started, want);
  }
}

}  // namespace
}  // namespace witness
