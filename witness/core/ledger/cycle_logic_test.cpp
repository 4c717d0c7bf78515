/*
 * Holds the listing logic to fixed tables and to random listings. The fixed cases pin exact
 * problems, leads, texts and limits. The random cases compute the expected result in a simpler
 * way, once with a std::map and once with the sorted listing and its comparison, and compare it
 * with what the code under test gives. Problems are compared through their texts, so both their
 * kind and their order count.
 */
#include "witness/core/ledger/cycle_logic.h"

#include <gtest/gtest.h>

#include "witness/core/test_support.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace witness {
namespace {

// The second "a" breaks the ascending order, so the stable sort runs and gives a=1, a=3, b=2; of
// the run of "a" only its last entry, 3, is kept.
TEST(CycleLogic, ListedMapKeepsTheLaterValueOfARepeatedDay) {
  EXPECT_EQ(sortedListedChains({{"a", "1"}, {"b", "2"}, {"a", "3"}}),
            (listedChains{{"a", "3"}, {"b", "2"}}));
}

// Covers each way a remembered day can miss: "0" sorts before the first listed day, "b" is listed
// with 2 instead of X, and "c" is left over once the listing has run out. "a" matches and yields
// nothing.
TEST(CycleLogic, CompareSeenReportsVanishedAndChangedDaysInDayOrder) {
  state s;
  s.Seen = {{"0", "0"}, {"a", "1"}, {"b", "X"}, {"c", "3"}};
  EXPECT_EQ(problemTexts(compareSeen(s, sortedListedChains({{"a", "1"}, {"b", "2"}}))),
            (std::vector<std::string>{"锚点消失: 0", "锚点被改: b", "锚点消失: c"}));
}

// The order is that of the revealing entry, not of a day's first entry: in b=1, a=1, a=2, b=3 the
// day "b" is listed first, but "a" is contradicted at index 2 and "b" only at index 3, so "a" is
// reported first.
TEST(CycleLogic, ConflictsAreDaysListedWithTwoValuesInTheOrderTheListingRevealsThem) {
  struct Case {
    std::vector<listedChain> listed;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {}},
      {{{"a", "1"}, {"b", "2"}}, {}},
      {{{"a", "1"}, {"a", "1"}}, {}},                        // a plain repeat is no conflict
      {{{"a", "1"}, {"b", "2"}, {"a", "3"}}, {"锚点冲突: a"}},
      {{{"b", "1"}, {"a", "1"}, {"a", "2"}, {"b", "3"}}, {"锚点冲突: a", "锚点冲突: b"}},
      {{{"c", "1"}, {"c", "2"}, {"c", "3"}, {"a", "1"}}, {"锚点冲突: c"}},  // once per day
      {{{"a", "1"}, {"a", "1"}, {"a", "2"}}, {"锚点冲突: a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(problemTexts(conflictingDays(c.listed)), c.want);
}

// Listings in any order, with repeats, against the plain rule: the later
// listing of a day wins, and every remembered day is looked up in the result.
TEST(CycleLogic, ListedMapAndComparisonMatchThePlainRuleForAnyOrder) {
  testRandom random{12345};
  auto next = [&](std::uint64_t n) { return random.below(n); };
  for (int round = 0; round < 200; ++round) {
    // Pages of anchors as bound, kept in a listing.
    std::vector<anchor> anchors;
    std::size_t n = next(40);
    // Every third round ascends strictly, which takes the early return of sortedListedChains: with
    // fewer than 40 anchors the number 100 + i keeps three digits, so byte order is numeric order.
    // The other rounds draw from 30 days only, so that days repeat and come unordered.
    bool ascending = round % 3 == 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::string day = ascending ? "d" + std::to_string(100 + i) : "d" + std::to_string(next(30));
      anchors.push_back({day, "", "c" + std::to_string(next(3))});
    }
    // insert_or_assign lets the later value win, and the map iterates in byte order of the days,
    // so its entries can be compared with the sorted listing position by position.
    std::map<std::string, std::string> plain;
    for (const anchor& a : anchors) plain.insert_or_assign(a.Day, a.ChainHash);
    listing l;
    // Both page vectors are temporaries that end with their statement, so the comparisons below
    // hold only if the listing's views point at its own copies. With n of 0 or 1 the first page is
    // empty.
    appendPage(l, std::vector<anchor>(anchors.begin(), anchors.begin() + n / 2));
    appendPage(l, std::vector<anchor>(anchors.begin() + n / 2, anchors.end()));
    ASSERT_EQ(l.anchors.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(l.anchors[i].Day, anchors[i].Day);
      EXPECT_EQ(l.anchors[i].Chain, anchors[i].ChainHash);
    }
    listedChains m = sortedListedChains(l.anchors);
    ASSERT_EQ(m.size(), plain.size());
    std::size_t k = 0;
    for (const auto& [day, chain] : plain) {
      EXPECT_EQ(m[k].Day, day);
      EXPECT_EQ(m[k].Chain, chain);
      ++k;
    }

    state s;
    std::vector<std::string> want;
    std::map<std::string, std::string> remembered;
    for (int d = 0; d < 20; ++d) {
      // The range 0 to 129 overlaps both kinds of listing, d100 upwards and d0 to d29, and also
      // holds days that neither lists, so vanished days turn up as well as changed and matching
      // ones.
      std::string day = "d" + std::to_string(next(130));
      std::string chain = "c" + std::to_string(next(3));
      s.Seen.set(day, chain);
      remembered.insert_or_assign(day, chain);
    }
    for (const auto& [day, chain] : remembered) {
      auto it = plain.find(day);
      if (it == plain.end()) want.push_back("锚点消失: " + day);
      else if (it->second != chain) want.push_back("锚点被改: " + day);
    }
    EXPECT_EQ(problemTexts(compareSeen(s, m)), want) << "round " << round;
  }
}

// The listing as it arrives, page by page, checked in one pass with the
// remembered days: the same problems, the same listing by day as the sorted
// listing and its comparison give, for listings in any order; and the lead
// is the walk's take-over of the leading remembered days.
TEST(CycleLogic, CheckingThePagesAsTheyArriveGivesWhatTheSortedListingGives) {
  testRandom random{2024};
  auto next = [&](std::uint64_t n) { return random.below(n); };
  // Days of unequal lengths, so that the byte order is not the numeric one.
  auto dayName = [](std::uint64_t n) { return "2024-" + std::to_string(n); };
  for (int round = 0; round < 400; ++round) {
    state s;
    const std::uint64_t span = 5 + next(60);
    for (std::uint64_t d = 0; d < span; ++d)
      if (next(4) != 0) s.Seen.set(dayName(d), "c" + std::to_string(next(2)));
    // Ascending with gaps, with days not remembered, or in any order.
    std::vector<anchor> anchors;
    const int shape = round % 4;
    // Days are made in numeric order, which is byte order only up to 9: "2024-10" sorts before
    // "2024-9". Longer spans therefore mostly leave the ascending pass part way and end in the
    // sorted comparison, while short ones can stay in it to the end.
    for (std::uint64_t d = 0; d < span; ++d) {
      if (shape != 3 && next(6) == 0) continue;
      const std::uint64_t day = shape == 3 ? next(span) : d;
      // The comparison with 0 turns into 0 or 1, so listed values are c0 or c1, like the
      // remembered ones. In shape 1 only about one draw in eight gives c1.
      anchors.push_back({dayName(day), "", "c" + std::to_string(next(shape == 1 ? 8 : 2) == 0)});
    }
    // Repeats one entry, day and value alike, before some existing entry. The listing then no
    // longer ascends strictly, yet holds no conflict, since the days were distinct before.
    if (shape == 2 && !anchors.empty()) anchors.insert(anchors.begin() + next(anchors.size()), anchors[next(anchors.size())]);

    listing l;
    // Pages hold one to five anchors, the last one clipped to what is left. Matching runs after
    // only about half of them, so one call may have several pages to catch up on, and checkListing
    // has to look at whatever remains.
    for (std::size_t at = 0; at < anchors.size();) {
      const std::size_t n = 1 + next(5);
      appendPage(l, std::vector<anchor>(anchors.begin() + at, anchors.begin() + std::min(at + n, anchors.size())));
      at += n;
      if (next(2) == 0) matchAnchors(l.match, s.Seen, l.anchors);
    }
    const listingCheck c = checkListing(l.match, s.Seen, l.anchors);

    const listedChains sorted = sortedListedChains(l.anchors);
    std::vector<problem> want = compareSeen(s, sorted);
    for (problem& p : conflictingDays(l.anchors)) want.push_back(std::move(p));
    EXPECT_EQ(problemTexts(c.problems), problemTexts(want)) << "round " << round;
    EXPECT_EQ(listedByDay(c, l.anchors), sorted) << "round " << round;
    const bool ascending = std::adjacent_find(l.anchors.begin(), l.anchors.end(),
                                              [](const listedChain& x, const listedChain& y) {
                                                return !(x.Day < y.Day);
                                              }) == l.anchors.end();
    EXPECT_EQ(c.ascending, ascending) << "round " << round;
    rememberedLead lead;
    // The expected lead is found by lookup: it grows with each leading anchor whose day is
    // remembered and stops at the first that is not, for which indexOf gives size(). A listing out
    // of order keeps the lead {0, 0}.
    if (ascending) {
      for (std::size_t at = 0; at < l.anchors.size(); ++at) {
        const std::size_t i = s.Seen.indexOf(l.anchors[at].Day);
        if (i == s.Seen.size()) break;
        lead = {at + 1, i + 1};
      }
    }
    EXPECT_EQ(c.lead, lead) << "round " << round;
  }
}

// A vanished or changed day does not end the lead; only a listed day that is not remembered does.
// For b=2, c=X the day "a" is passed as vanished, "b" is index 1 and "c" index 2, so two anchors
// are taken and the next index is 3.
TEST(CycleLogic, TheLeadEndsAtTheFirstDayNotRemembered) {
  state s;
  s.Seen = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"e", "5"}};
  const struct {
    std::vector<listedChain> listed;
    rememberedLead lead;
    std::vector<std::string> problems;
  } cases[] = {
      {{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"e", "5"}}, {4, 4}, {}},
      {{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}, {3, 3}, {}},
      {{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"e", "5"}, {"f", "6"}}, {4, 4}, {}},
      {{{"0", "0"}, {"a", "1"}}, {0, 0}, {"锚点消失: b", "锚点消失: c", "锚点消失: e"}},
      {{{"b", "2"}, {"c", "X"}}, {2, 3}, {"锚点消失: a", "锚点被改: c", "锚点消失: e"}},
      {{{"a", "1"}, {"c", "3"}, {"b", "2"}, {"e", "5"}}, {0, 0}, {}},  // out of order
      {{{"a", "1"}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"e", "5"}}, {0, 0}, {}},
      {{{"a", "1"}, {"b", "2"}, {"b", "9"}, {"c", "3"}, {"e", "5"}}, {0, 0},
       {"锚点被改: b", "锚点冲突: b"}},  // the later value is the listed one
      {{}, {0, 0}, {"锚点消失: a", "锚点消失: b", "锚点消失: c", "锚点消失: e"}},
  };
  for (const auto& c : cases) {
    listingMatch m;
    matchAnchors(m, s.Seen, c.listed);
    // matchAnchors has already looked at every anchor of an ascending listing, so the pass inside
    // checkListing adds nothing twice; only the remembered days after the last anchor are still
    // appended as vanished.
    const listingCheck checked = checkListing(m, s.Seen, c.listed);
    EXPECT_EQ(checked.lead, c.lead) << c.listed.size();
    EXPECT_EQ(problemTexts(checked.problems), c.problems) << c.listed.size();
  }
}

TEST(CycleLogic, MessageIsJoinedAndCutAt200Bytes) {
  // "锚点消失: " is 14 bytes.
  auto gone = [](std::string day) { return problem{problemKind::vanished, std::move(day), {}}; };
  // With the 14 bytes of this head, a day of 186 bytes fills the limit of 200 exactly and one of
  // 187 loses its last byte. A day of 184 gives 198, leaving room for "; " but not for the second
  // problem; one of 185 leaves room for ";" alone.
  const std::string head = "锚点消失: ";
  EXPECT_EQ(cycleMessage({}), "");
  EXPECT_EQ(cycleMessage({gone("a"), gone("b")}), head + "a; " + head + "b");
  EXPECT_EQ(cycleMessage({gone(std::string(186, 'x'))}), head + std::string(186, 'x'));
  EXPECT_EQ(cycleMessage({gone(std::string(187, 'x'))}), head + std::string(186, 'x'));
  EXPECT_EQ(cycleMessage({gone(std::string(184, 'x')), gone("y")}),
            head + std::string(184, 'x') + "; ");
  EXPECT_EQ(cycleMessage({gone(std::string(185, 'x')), gone("y")}),
            head + std::string(185, 'x') + ";");
  // A cut inside a three-byte character keeps its leading bytes.
  EXPECT_EQ(cycleMessage({gone(std::string(185, 'x') + "锚")}),
            head + std::string(185, 'x') + "\xE9");
}

TEST(CycleLogic, SuccessTexts) {
  EXPECT_EQ(successMessage(3, 10), "本轮核验 3 天 ✓ 账本可信(累计见证 10 天)");
  EXPECT_EQ(successMessage(0, 0), "账本无新增,历史 0 天完好");
}

// The limit itself is still allowed: 10000000 passes and 10000001 is the first count refused.
TEST(CycleLogic, ListingEndsPastTenMillionAnchors) {
  const struct {
    std::size_t anchors;
    bool tooLong;
  } cases[] = {{0, false}, {9999999, false}, {10000000, false}, {10000001, true}, {SIZE_MAX, true}};
  for (const auto& c : cases) EXPECT_EQ(listingTooLong(c.anchors), c.tooLong) << c.anchors;
  EXPECT_EQ(listingTooLongText(), "锚点列表超过 10000000 条,本轮停止拉取");
}

TEST(CycleLogic, UrlTextEscapesOnlyWhatCannotStandInARequestLine) {
  // The control-byte case gives its length of 6 because the text starts with a zero byte, where a
  // plain literal would end. "%41" comes out as it went in, so text that is already escaped is not
  // escaped twice.
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"2024-05-01", "2024-05-01"},
      // Meaningful characters and dot segments pass unchanged.
      {"../x/./y?a=1&b#frag%41", "../x/./y?a=1&b#frag%41"},
      {"!\"$'()*+,;=<>[]\\^`{|}~", "!\"$'()*+,;=<>[]\\^`{|}~"},
      {"a b", "a%20b"},
      {std::string("\0\x01\t\r\n\x1f", 6), "%00%01%09%0D%0A%1F"},
      {"\x7f", "%7F"},
      {"日", "%E6%97%A5"},
      {"\x80\xff", "%80%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(urlText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace witness
