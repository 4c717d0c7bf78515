#include "witness/core/state/seen_days.h"

#include <gtest/gtest.h>

#include "witness/core/test_support.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "witness/core/state/state_codec.h"

namespace witness {
namespace {

// Checks s against the plain ordered map it must behave as.
void expectSame(const seenDays& s, const std::map<std::string, std::string>& plain) {
  ASSERT_EQ(s.size(), plain.size());
  std::size_t i = 0;
  for (const auto& [day, chain] : plain) {
    EXPECT_EQ(s.dayAt(i), day);
    EXPECT_EQ(s.chainAt(i), chain);
    EXPECT_EQ(s.find(day), chain);
    EXPECT_EQ(s.indexOf(day), i);
    EXPECT_EQ(s.indexOf(day, i == 0 ? 0 : i - 1), i);
    EXPECT_EQ(s.indexOf(day, s.size() + 5), i);
    ++i;
  }
  i = 0;
  for (auto [day, chain] : s) {
    auto it = std::next(plain.begin(), static_cast<std::ptrdiff_t>(i++));
    EXPECT_EQ(day, it->first);
    EXPECT_EQ(chain, it->second);
  }
}

// Random days in every order, chains of changing lengths (so replaced values
// leave bytes behind and the store is rebuilt), against std::map.
TEST(SeenDays, BehavesAsAnOrderedMap) {
  testRandom random{99};
  auto next = [&](std::uint64_t n) { return random.below(n); };
  for (int round = 0; round < 20; ++round) {
    seenDays s;
    std::map<std::string, std::string> plain;
    for (int op = 0; op < 3000; ++op) {
      std::string day = round % 2 == 0 ? "2024-" + std::to_string(1000 + op)      // ascending
                                       : "d" + std::to_string(next(400));         // any order
      std::string chain(next(3) == 0 ? 64 : 1 + next(90), static_cast<char>('a' + next(26)));
      s.set(day, chain);
      plain.insert_or_assign(day, chain);
      EXPECT_FALSE(s.find("absent").has_value());
      EXPECT_EQ(s.indexOf("absent"), s.size());
    }
    expectSame(s, plain);
    EXPECT_LE(s.unused, s.bytes.size());
    seenDays copy = s;
    EXPECT_EQ(copy, s);
    copy.set(plain.begin()->first, "changed");
    EXPECT_FALSE(copy == s);
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s, seenDays{});
  }
}

// The state file in the node's own form becomes the store as it was read;
// changing, adding and reading days afterwards works on that store.
TEST(SeenDays, ChangesAfterReadingTheOwnForm) {
  state written;
  written.NodeID = "n";
  std::map<std::string, std::string> plain;
  for (int d = 10; d < 60; d += 2) {
    std::string day = "2024-05-" + std::to_string(d);
    written.Seen.set(day, std::string(64, 'a'));
    plain[day] = std::string(64, 'a');
  }
  state s;
  decodeStateInto(encodeState(written), s);
  expectSame(s.Seen, plain);
  for (auto [day, chain] : std::map<std::string, std::string>{
           {"2024-05-20", std::string(64, 'b')},  // same length: in place
           {"2024-05-22", "short"},               // another length
           {"2024-05-11", "new in the middle"},
           {"2024-05-99", "new at the end"},
           {"2024-05-00", "new at the front"}}) {
    s.Seen.set(day, chain);
    plain[day] = chain;
  }
  expectSame(s.Seen, plain);
  state back;
  decodeStateInto(encodeState(s), back);
  expectSame(back.Seen, plain);
}

// Adopting a store keeps its bytes as they are and checks the order that every
// lookup relies on; a refused store is left with its owner.
TEST(SeenDays, AdoptsAStoreOnlyWhenItsDaysStrictlyAscend) {
  using entry = seenDays::entry;
  const std::string text = "xx2024-01-01aa2024-01-02bb";
  entry first{2, 12, 10, 2}, second{14, 24, 10, 2};
  std::string bytes = text;
  std::vector<entry> entries{first, second};
  auto s = seenDays::adopt(std::move(bytes), std::move(entries));
  ASSERT_TRUE(s);
  expectSame(*s, {{"2024-01-01", "aa"}, {"2024-01-02", "bb"}});
  EXPECT_EQ(s->unused, 2u);

  struct refused {
    const char* what;
    std::vector<entry> entries;
  };
  for (const refused& r : {refused{"descending", {second, first}},
                           refused{"repeated", {first, first}},
                           refused{"outside the store", {first, entry{20, 24, 10, 2}}}}) {
    SCOPED_TRACE(r.what);
    std::string kept = text;
    std::vector<entry> keptEntries = r.entries;
    EXPECT_FALSE(seenDays::adopt(std::move(kept), std::move(keptEntries)));
    EXPECT_EQ(kept, text);
    EXPECT_EQ(keptEntries.size(), r.entries.size());
  }
}

}  // namespace
}  // namespace witness
