// The board's storage against both real engines, SQLite and PostgreSQL (a
// throwaway server, test_postgres.h): every case runs on each, so the two
// backends are held to one behaviour.
#include "witness/board/board_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "witness/board/board_limits.h"
#include "witness/board/sql_link.h"
#include "witness/board/test_postgres.h"
#include "witness/core/test_support.h"

namespace witness {
namespace {

constexpr std::int64_t kT0 = 1800000000;  // 2027-01-15 08:00:00 UTC
const std::string kChainA(64, 'a'), kChainB(64, 'b'), kChainC(64, 'c');
const std::string kOrigin = "api.varnel.example";
const std::string kHash = "0123456789abcdef";

std::string keyName(int i) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "w/%016x", i);
  return buf;
}

postRequest post(int key, std::string day, std::string chain, std::int64_t now,
                 bool mayAdd = true, std::string origin = kOrigin, std::string hash = kHash) {
  postRequest p;
  p.Note.KeyName = keyName(key);
  p.Note.Verifier = keyName(key) + "+verifier";
  p.Note.Origin = std::move(origin);
  p.Note.OriginHash = std::move(hash);
  p.Note.Day = std::move(day);
  p.Note.Chain = std::move(chain);
  p.Note.Time = now;
  p.Note.Body = "note of " + keyName(key) + " for " + p.Note.Day + " " + p.Note.Chain + "\n";
  p.MayAddKey = mayAdd;
  p.Now = now;
  return p;
}

std::string chainsText(const dayTotals& t) {
  std::string out = std::to_string(t.Keys) + ":";
  for (const chainCount& c : t.Chains) out += " " + c.Chain.substr(0, 1) + "=" + std::to_string(c.Keys);
  if (t.MoreChains > 0) out += " +" + std::to_string(t.MoreChains);
  return out;
}

class boardStoreTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      target.postgres = true;
      target.where = freshPostgresDatabase();
      ASSERT_FALSE(target.where.empty());
    } else {
      target.where = (dir.path / "board.sqlite").string();
    }
    auto opened = openBoardStore(target);
    ASSERT_TRUE(opened) << opened.error();
    store = std::move(*opened);
  }

  postOutcome one(const postRequest& p) {
    auto out = storePosts(*store, 0, std::span<const postRequest>(&p, 1));
    EXPECT_TRUE(out) << out.error();
    return out ? (*out)[0] : postOutcome{};
  }

  scopedTempDir dir{"witness-board-"};
  dbTarget target;
  boardStorePtr store;
};

INSTANTIATE_TEST_SUITE_P(engines, boardStoreTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                           return i.param ? "postgresql" : "sqlite";
                         });

TEST_P(boardStoreTest, PostsAreKeptHeldRefusedAndCountedInTurn) {
  struct step {
    postRequest p;
    postResult want;
    std::string totals;  // after the post, for the results that carry them
    std::int64_t retryAfter = 0;
  };
  const step steps[] = {
      {post(1, "2027-01-14", kChainA, kT0), postResult::stored, "1: a=1"},
      // The same key, day and chain again at any time: held, not a new note.
      {post(1, "2027-01-14", kChainA, kT0 + 10), postResult::held, "1: a=1"},
      // Another day within four minutes of the key's last kept note.
      {post(1, "2027-01-15", kChainA, kT0 + 10), postResult::tooSoon, "", 230},
      {post(2, "2027-01-14", kChainB, kT0 + 20), postResult::stored, "2: a=1 b=1"},
      // Key 1 signs another chain value for the day: kept, and said.
      {post(1, "2027-01-14", kChainB, kT0 + 300), postResult::contradicts, "2: b=2 a=1"},
      {post(3, "2027-01-14", kChainA, kT0 + 300, false), postResult::tooManyNewKeys, ""},
      {post(3, "2027-01-14", kChainC, kT0 + 300), postResult::stored, "3: b=2 a=1 c=1"},
      // A known key may post from an address that brings no new keys.
      {post(2, "2027-01-15", kChainA, kT0 + 600, false), postResult::stored, "1: a=1"},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.p.Note.KeyName + " " + s.p.Note.Day + " " + s.p.Note.Chain.substr(0, 1));
    postOutcome o = one(s.p);
    EXPECT_EQ(o.Result, s.want);
    if (!s.totals.empty()) {
      EXPECT_EQ(chainsText(o.Totals), s.totals);
    }
    EXPECT_EQ(o.RetryAfter, s.retryAfter);
  }

  postRequest impostor = post(1, "2027-01-16", kChainA, kT0 + 900);
  impostor.Note.Verifier = "another verifier key";
  EXPECT_EQ(one(impostor).Result, postResult::nameTaken);
  EXPECT_EQ(one(post(4, "2027-01-16", kChainA, kT0 + 900, true, "other.example", kHash)).Result,
            postResult::originTaken);

  auto k1 = readKey(*store, keyName(1), {});
  ASSERT_TRUE(k1) << k1.error();
  EXPECT_TRUE(k1->Known);
  EXPECT_TRUE(k1->Contradicted);
  EXPECT_EQ(k1->FirstSeen, "2027-01-15");
  ASSERT_EQ(k1->Notes.size(), 2u);
  EXPECT_EQ(k1->Notes[0].Chain, kChainB);  // the same day: chain values from the last
  EXPECT_EQ(k1->Notes[1].Body, post(1, "2027-01-14", kChainA, kT0).Note.Body);
  auto k2 = readKey(*store, keyName(2), {});
  ASSERT_TRUE(k2);
  EXPECT_FALSE(k2->Contradicted);
  ASSERT_EQ(k2->Notes.size(), 2u);
  EXPECT_EQ(k2->Notes[0].Day, "2027-01-15");  // newest day first
  auto none = readKey(*store, keyName(99), {});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->Known);
  EXPECT_TRUE(none->Notes.empty());
}

TEST_P(boardStoreTest, PostsInOneTransactionAreAnsweredInTheirOrder) {
  // Keys out of order, one key twice, a refusal among them.
  std::vector<postRequest> batch = {
      post(9, "d1", kChainA, kT0), post(3, "d1", kChainA, kT0), post(9, "d1", kChainA, kT0),
      post(5, "d1", kChainB, kT0, false), post(3, "d2", kChainA, kT0)};
  auto out = storePosts(*store, 0, batch);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->size(), 5u);
  const postResult want[] = {postResult::stored, postResult::stored, postResult::held,
                             postResult::tooManyNewKeys, postResult::tooSoon};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ((*out)[i].Result, want[i]) << i;
  // Every answer carries the day's totals as the transaction left them.
  EXPECT_EQ(chainsText((*out)[0].Totals), "2: a=2");
  EXPECT_EQ(chainsText((*out)[2].Totals), "2: a=2");
  EXPECT_TRUE((*out)[0].AddedKey);
  EXPECT_FALSE((*out)[2].AddedKey);
}

TEST_P(boardStoreTest, DayPagesRunByChainThenOldestKeysAndCanKeepToOneChain) {
  // 130 keys on chain a, 90 on b; keys first seen on three days.
  std::vector<postRequest> batch;
  for (int k = 0; k < 220; ++k) {
    const std::int64_t seen = kT0 + 86400 * (k % 3);
    batch.push_back(post(1000 - k, "d0", k < 130 ? kChainA : kChainB, seen));
  }
  ASSERT_TRUE(storePosts(*store, 0, batch));
  std::vector<dayNote> all;
  dayCursor from;
  int pages = 0;
  for (;; ++pages) {
    auto page = readDay(*store, kHash, "d0", from);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->Origin, kOrigin);
    EXPECT_EQ(chainsText(page->Totals), "220: a=130 b=90");
    all.insert(all.end(), page->Notes.begin(), page->Notes.end());
    EXPECT_EQ(page->Notes.size(), page->More ? kNotesPerPage : 20u);
    if (!page->More) break;
    from.Chain = page->Notes.back().Chain;
    from.FirstSeen = page->Notes.back().FirstSeen;
    from.KeyName = page->Notes.back().KeyName;
  }
  EXPECT_EQ(pages, 2);
  ASSERT_EQ(all.size(), 220u);
  for (std::size_t i = 1; i < all.size(); ++i) {
    const auto& a = all[i - 1];
    const auto& b = all[i];
    EXPECT_LT(std::tie(a.Chain, a.FirstSeen, a.KeyName), std::tie(b.Chain, b.FirstSeen, b.KeyName));
  }
  EXPECT_EQ(all[0].FirstSeen, "2027-01-15");
  // The oldest keys of chain a: k % 3 == 0, the lowest name being 1000 - 129.
  EXPECT_EQ(all[0].KeyName, keyName(871));
  EXPECT_EQ(all[0].Body, post(871, "d0", kChainA, kT0).Note.Body);

  dayCursor onlyB;
  onlyB.OnlyChain = kChainB;
  auto b = readDay(*store, kHash, "d0", onlyB);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Notes.size(), 90u);
  EXPECT_FALSE(b->More);
  for (const dayNote& n : b->Notes) EXPECT_EQ(n.Chain, kChainB);

  auto empty = readDay(*store, kHash, "no such day", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(chainsText(empty->Totals), "0:");
  EXPECT_TRUE(empty->Notes.empty());
}

TEST_P(boardStoreTest, DaysRunInByteOrderFourHundredAPage) {
  // Byte order on both engines: upper case before lower case, "10" before "9".
  std::vector<std::string> days;
  for (int i = 0; i < 410; ++i) days.push_back("day-" + std::to_string(i));
  days.push_back("Day-upper");
  days.push_back("day-\xE4\xB8\x80");  // UTF-8, after every ASCII byte
  std::vector<postRequest> batch;
  for (std::size_t i = 0; i < days.size(); ++i)
    batch.push_back(post(static_cast<int>(i), days[i], i % 7 == 0 ? kChainB : kChainA, kT0));
  batch.push_back(post(5000, "day-7", kChainA, kT0));  // day-7 split: b=1 a=1
  ASSERT_TRUE(storePosts(*store, 0, batch));
  std::sort(days.begin(), days.end());

  auto first = readDays(*store, kHash, "");
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->Days.size(), kDaysPerPage);
  EXPECT_TRUE(first->More);
  EXPECT_EQ(first->Days[0].Day, "Day-upper");
  auto rest = readDays(*store, kHash, first->Days.back().Day);
  ASSERT_TRUE(rest);
  EXPECT_FALSE(rest->More);
  std::vector<std::string> got;
  for (const auto* page : {&*first, &*rest})
    for (const dayTotals& d : page->Days) got.push_back(d.Day);
  EXPECT_EQ(got, days);
  auto seven = std::find_if(first->Days.begin(), first->Days.end(),
                            [](const dayTotals& d) { return d.Day == "day-7"; });
  ASSERT_NE(seven, first->Days.end());
  EXPECT_EQ(chainsText(*seven), "2: a=1 b=1");
  EXPECT_EQ(rest->Days.back().Day, "day-\xE4\xB8\x80");
}

TEST_P(boardStoreTest, TheOverviewShowsTheBusiestPlatformsAndTheirLatestDays) {
  std::vector<postRequest> batch;
  for (int d = 1; d <= 40; ++d) {
    char day[16];
    std::snprintf(day, sizeof day, "2026-12-%02d", d);
    for (int k = 0; k < d % 4 + 1; ++k) batch.push_back(post(d * 10 + k, day, kChainA, kT0));
  }
  batch.push_back(post(9999, "2026-12-40", kChainB, kT0));
  batch.push_back(post(8888, "2026-12-01", kChainA, kT0, true, "small.example", "fedcba9876543210"));
  ASSERT_TRUE(storePosts(*store, 0, batch));
  auto view = readOverview(*store);
  ASSERT_TRUE(view) << view.error();
  ASSERT_EQ(view->Platforms.size(), 2u);
  const platformView& p = view->Platforms[0];
  EXPECT_EQ(p.Origin, kOrigin);
  ASSERT_EQ(p.Latest.size(), kPageDays);
  EXPECT_EQ(p.Latest[0].Day, "2026-12-40");
  EXPECT_EQ(chainsText(p.Latest[0]), "2: a=1 b=1");
  EXPECT_EQ(p.Latest[1].Day, "2026-12-39");
  ASSERT_EQ(p.ChartDays.size(), kChartDays);
  EXPECT_EQ(p.ChartDays.front().Day, "2026-12-11");
  EXPECT_EQ(p.ChartDays.back().Day, "2026-12-40");
  EXPECT_EQ(view->Platforms[1].Origin, "small.example");
}

TEST_P(boardStoreTest, TwoStoresOnOneDatabaseAreOneBoard) {
  auto other = openBoardStore(target);
  ASSERT_TRUE(other) << other.error();
  ASSERT_EQ(one(post(1, "d1", kChainA, kT0)).Result, postResult::stored);
  // What one kept, the other serves and counts against the key.
  auto seen = readDay(**other, kHash, "d1", {});
  ASSERT_TRUE(seen);
  ASSERT_EQ(seen->Notes.size(), 1u);
  const postRequest soon = post(1, "d2", kChainA, kT0 + 60);
  auto refused = storePosts(**other, 0, std::span<const postRequest>(&soon, 1));
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[0].Result, postResult::tooSoon);

  // Both write at once, the same days and chain values, in many transactions:
  // every note counted once, and no transaction lost to the other.
  auto writeMany = [&](boardStore& s, std::size_t writer, int firstKey) {
    for (int round = 0; round < 20; ++round) {
      std::vector<postRequest> batch;
      for (int k = 0; k < 10; ++k) {
        const int key = firstKey + round * 10 + k;
        batch.push_back(post(key, k % 2 ? "d8" : "d9", k % 3 ? kChainA : kChainB, kT0));
      }
      auto done = storePosts(s, writer, batch);
      ASSERT_TRUE(done) << done.error();
    }
  };
  // And on PostgreSQL each board's writers at once too.
  const bool more = writerCount(*store) > 1;
  std::thread a([&] { writeMany(*store, 0, 10000); });
  std::thread b([&] { writeMany(**other, 0, 20000); });
  std::thread third([&] {
    if (more) writeMany(*store, writerCount(*store) - 1, 30000);
  });
  a.join();
  b.join();
  third.join();
  auto d8 = readDay(*store, kHash, "d8", {});
  auto d9 = readDay(**other, kHash, "d9", {});
  ASSERT_TRUE(d8 && d9);
  const std::int64_t written = more ? 600 : 400;
  EXPECT_EQ(d8->Totals.Keys + d9->Totals.Keys, written);
  std::int64_t chains = 0;
  for (const auto* t : {&d8->Totals, &d9->Totals})
    for (const chainCount& c : t->Chains) chains += c.Keys;
  EXPECT_EQ(chains, written);
}

TEST_P(boardStoreTest, AReopenedDatabaseHoldsItsNotesAndAnotherSchemaIsRefused) {
  ASSERT_EQ(one(post(1, "d1", kChainA, kT0)).Result, postResult::stored);
  store.reset();
  auto again = openBoardStore(target);
  ASSERT_TRUE(again) << again.error();
  auto page = readDay(**again, kHash, "d1", {});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Notes.size(), 1u);
  const postRequest soon = post(1, "d2", kChainA, kT0 + 1);
  auto refused = storePosts(**again, 0, std::span<const postRequest>(&soon, 1));
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[0].Result, postResult::tooSoon);
  again->reset();

  const sqlDriver& d = target.postgres ? kPostgresDriver : kSqliteDriver;
  auto link = d.open(target.where);
  ASSERT_TRUE(link) << link.error();
  ASSERT_TRUE(d.run(**link, sqlStatement{60, "UPDATE board_schema SET version = 99"}, {}));
  d.close(*link);
  auto refusedOpen = openBoardStore(target);
  ASSERT_FALSE(refusedOpen);
  EXPECT_TRUE(refusedOpen.error().ends_with(
      ": the database holds the tables of board schema version 99, not 1; use the witness-board "
      "that made it"))
      << refusedOpen.error();
}

TEST(boardStore, DbTargetsAreSqliteFilesOrPostgresqlUrls) {
  auto s = parseDbTarget("sqlite:/var/lib/witness-board/board.sqlite");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->postgres);
  EXPECT_EQ(s->where, "/var/lib/witness-board/board.sqlite");
  for (const char* url : {"postgresql://board@db.example/board", "postgres://u:p@h/db"}) {
    auto p = parseDbTarget(url);
    ASSERT_TRUE(p) << url;
    EXPECT_TRUE(p->postgres);
    EXPECT_EQ(p->where, url);
  }
  EXPECT_EQ(parseDbTarget("board.sqlite").error(),
            "--db board.sqlite: expected sqlite:PATH or postgresql://USER@HOST/DATABASE");
  EXPECT_EQ(parseDbTarget("mysql://u:secret@h/db").error(),
            "--db mysql://u:***@h/db: expected sqlite:PATH or postgresql://USER@HOST/DATABASE");
  EXPECT_FALSE(parseDbTarget("sqlite:"));
}

TEST(boardStore, AnUnreachableDatabaseIsNamedWithItsPasswordMasked) {
  auto s = openBoardStore(dbTarget{.postgres = true, .where = "postgresql://board:secret@127.0.0.1:1/board"});
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("postgresql://board:***@127.0.0.1:1/board: postgresql: ")) << s.error();
  EXPECT_EQ(s.error().find("secret"), std::string::npos);
  EXPECT_EQ(s.error().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace witness
