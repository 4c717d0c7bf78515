// The API answered end to end but for HTTP: real signed notes, a real SQLite
// database, the real writer. Every refusal is in the table.
#include "witness/board/board_handlers.h"

#include <gtest/gtest.h>

#include "witness/board/board_limits.h"
#include "witness/board/note_check.h"
#include "witness/board/page_cache.h"
#include "witness/board/sql_link.h"
#include "witness/board/test_notes.h"
#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/test_support.h"

namespace witness {
namespace {

// 1800014400 is 20833.5 days of 86400 s, so exactly half a day is left until the quota starts
// anew.
constexpr std::int64_t kNoon = 1800014400;  // 2027-01-15 12:00:00 UTC
const std::string kOrigin = "api.varnel.example";
// Both are 64 lowercase hex digits, the form a chain value must have, and are easy to tell apart
// in a body.
const std::string kA(64, 'a'), kB(64, 'b');

// A complete board on a temporary directory. The order of the members matters, since they are
// destroyed from the last to the first: the writer, which was started on the store, goes before
// the store, and the store goes before the directory that holds its file.
struct boardFixture {
  scopedTempDir dir{"witness-board-"};
  boardStorePtr store;
  noteWriterPtr writer;
  addressQuota quota;
  board b;

  // Tests that post with many keys pass 0 and so switch the quota off; the others run with the
  // default limit.
  explicit boardFixture(int newKeys = kDefaultNewKeysPerAddress) {
    auto s = openBoardStore(dbTarget{.postgres = false, .where = (dir.path / "b.sqlite").string()});
    EXPECT_TRUE(s) << (s ? "" : s.error());
    store = std::move(*s);
    writer = startNoteWriter(*store);
    quota.Limit = newKeys;
    // Without a page cache every ask sees what the database holds at that moment. The cache test
    // puts in a cache of its own.
    b = board{.Store = store.get(), .Writer = writer.get(), .Quota = &quota, .Pages = nullptr};
  }

  // The time and the client are parameters, so a test can move on by minutes or change its address
  // without waiting. By default all requests come from one address at noon.
  boardResponse ask(std::string method, std::string target, std::string body = "",
                    std::int64_t now = kNoon, std::string client = "192.0.2.1") {
    return handleRequest(b, boardRequest{.Method = std::move(method), .Target = std::move(target),
                                         .Body = std::move(body), .Client = std::move(client),
                                         .Now = now, .Millis = 0});
  }
};

// The first header of that name, or empty text when there is none; a missing header and an empty
// one look the same to the tests.
std::string header(const boardResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.Headers)
    if (n == name) return v;
  return "";
}

TEST(boardHandlers, EveryRefusalHasItsStatusAndOneLineReason) {
  boardFixture f;
  testSigner k = newSigner(), other = newSigner();
  const std::string note = signedCheckpoint(k, kOrigin, "2027-01-14", kA, kNoon);
  // The untouched note is accepted first, so the refusals of its altered copies below come from
  // the alterations.
  ASSERT_EQ(f.ask("POST", "/v1/checkpoint", note).Status, 200);

  std::string tampered = note;
  // Changes the chain value inside the signed text and leaves the signature as it was, so the note
  // still parses but no longer verifies.
  tampered.replace(tampered.find(kA), 64, kB);
  std::string foreignKey = note;  // the key line of another key
  // Swaps only the verifier key given with the note. The signature still belongs to the first key,
  // so this is refused as a mismatch with 400, not as a bad signature with 403.
  foreignKey.replace(foreignKey.find(verifierKeyText(k.key)), verifierKeyText(k.key).size(),
                     verifierKeyText(other.key));
  const std::string hash = originHash(kOrigin);
  struct row {
    std::string method, target, body;
    int status;
    std::string reason;
  };
  // The refused posts all fail before a new key is taken from the quota, so their number does not
  // matter to the limit of the default fixture.
  const row rows[] = {
      {"POST", "/v1/checkpoint", std::string(kMaxNoteBytes + 1, 'x'), 413,
       "a note is at most 1024 bytes"},
      {"POST", "/v1/checkpoint", "hello", 400,
       "the body holds no checkpoint note (its first line is witness-checkpoint/v1)"},
      {"POST", "/v1/checkpoint", note + note, 400, "the body holds 2 notes; post one at a time"},
      {"POST", "/v1/checkpoint", note.substr(0, note.find("\n\n") + 1), 400,
       "没有签名 / no signature"},
      {"POST", "/v1/checkpoint", tampered, 403, "the signature of " + k.key.Name + " does not verify"},
      {"POST", "/v1/checkpoint", foreignKey, 400,
       "the verifier key given is not the key of the note's signature"},
      {"POST", "/v1/checkpoint?x=1", note, 400, "a post takes no query"},
      {"GET", "/v1/checkpoint", "", 405, "this page takes POST only"},
      {"PUT", "/v1/day/" + hash + "/2027-01-14", "", 405, "this page takes GET, HEAD only"},
      {"DELETE", "/", "", 405, "this page takes GET, HEAD only"},
      {"GET", "/v2/checkpoint", "", 404, "no such page: /v2/checkpoint"},
      {"GET", "/v1/day/" + hash, "", 404, "no such page: /v1/day/" + hash},
      {"GET", "/v1/day/XYZ/2027-01-14", "", 400,
       "the origin hash is the first 16 lowercase hex digits of SHA-256 of the ORIGIN line"},
      {"GET", "/v1/day/" + hash + "/2027-01-14?page=2", "", 400,
       "a day page takes chain= and after=, not page="},
      {"GET", "/v1/day/" + hash + "/2027-01-14?chain=abc", "", 400,
       "chain= is a chain value: 64 lowercase hex digits"},
      {"GET", "/v1/day/" + hash + "/2027-01-14?after=" + kA + ",yesterday,w/1", "", 400,
       "after= is the next link of the page before"},
      {"GET", "/v1/days/" + hash + "?before=x", "", 400, "the days' listing takes after=, not before="},
      {"GET", "/v1/key/" + k.key.Name + "?before=2027-01-14,xyz," + kA, "", 400,
       "before= is the next link of the page before"},
      {"GET", "/v1/key/w/ABC", "", 400, "a key name is w/ and 16 lowercase hex digits"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.method + " " + r.target);
    boardResponse got = f.ask(r.method, r.target, r.body);
    EXPECT_EQ(got.Status, r.status);
    // The reason is put between the quotes without escaping, so a row's text must hold nothing
    // that JSON would escape.
    EXPECT_EQ(got.Body, "{\"error\":\"" + r.reason + "\"}\n");
    EXPECT_EQ(got.ContentType, kJSONType);
    EXPECT_EQ(header(got, "Cache-Control"), "no-store");
    if (r.status == 405) {
      // Cuts the methods out of the reason: "this page takes " is 16 characters and " only" is 5,
      // so 21 fall away and "POST" or "GET, HEAD" is left. A new wording of the 405 text has to
      // keep these lengths or change them here.
      EXPECT_EQ(header(got, "Allow"), r.reason.substr(16, r.reason.size() - 21));
    }
  }
}

// One key's history in order, where each step depends on the times of those before it: stored at
// noon, held after 60 s, too soon after 100 s, contradicted after 300 s.
TEST(boardHandlers, AKeysNotesAreKeptHeldLimitedAndItsContradictionKeptAsProof) {
  boardFixture f;
  testSigner k = newSigner();
  const std::string hash = originHash(kOrigin);
  const std::string first = signedCheckpoint(k, kOrigin, "2027-01-14", kA, kNoon);
  boardResponse stored = f.ask("POST", "/v1/checkpoint", first);
  EXPECT_EQ(stored.Status, 200);
  EXPECT_EQ(stored.Body, "{\"result\":\"stored\",\"origin\":\"" + hash +
                             "\",\"day\":\"2027-01-14\",\"keys\":1,\"chains\":[{\"chain\":\"" + kA +
                             "\",\"keys\":1}],\"more_chains\":0}\n");
  // The same day and chain value in the next round, signed anew: held.
  boardResponse held = f.ask("POST", "/v1/checkpoint",
                             signedCheckpoint(k, kOrigin, "2027-01-14", kA, kNoon + 60), kNoon + 60);
  // Only 60 s have passed, yet there is no 429: a repeat of a day and chain value that the board
  // has already is not held to the 240 s.
  EXPECT_EQ(held.Status, 200);
  EXPECT_TRUE(held.Body.starts_with("{\"result\":\"held\",")) << held.Body;
  // A new day within four minutes of the last kept note.
  boardResponse soon = f.ask("POST", "/v1/checkpoint",
                             signedCheckpoint(k, kOrigin, "2027-01-15", kA, kNoon + 100), kNoon + 100);
  EXPECT_EQ(soon.Status, 429);
  EXPECT_EQ(soon.Body, "{\"error\":\"" + k.key.Name + " posted a note less than 240 s ago\"}\n");
  // 240 - 100 = 140, counted from the note stored at noon. Had the held note at 60 s restarted the
  // wait, this would be 200.
  EXPECT_EQ(header(soon, "Retry-After"), "140");
  // Another chain value for a day the key signed: both notes kept.
  const std::string second = signedCheckpoint(k, kOrigin, "2027-01-14", kB, kNoon + 300);
  // 300 s is past the 240 s limit, so the reply is about the contradiction and not about the pace.
  boardResponse split = f.ask("POST", "/v1/checkpoint", second, kNoon + 300);
  EXPECT_EQ(split.Status, 409);
  EXPECT_EQ(split.Body, "{\"error\":\"" + k.key.Name +
                            " already signed another chain value for 2027-01-14; the board keeps "
                            "both notes\"}\n");
  boardResponse key = f.ask("GET", "/v1/key/" + k.key.Name);
  EXPECT_EQ(key.Status, 200);
  EXPECT_EQ(header(key, "Cache-Control"), "no-store");
  // first_seen is the UTC day on which the board got the key, that of kNoon, and not the day
  // 2027-01-14 which the note speaks of.
  std::string want = "{\"key\":\"" + k.key.Name +
                     "\",\"first_seen\":\"2027-01-15\",\"contradicted\":true,\"notes\":[";
  // The kB note is expected before the kA note, and both must come back with the exact text that
  // was posted.
  for (const std::string* n : {&second, &first}) {
    if (n == &first) want += ",";
    std::string quoted;
    // A note has several lines, so its text must be escaped before it can be compared inside the
    // JSON body.
    writeJSONString(quoted, *n, false);
    want += "{\"origin\":\"" + hash + "\",\"day\":\"2027-01-14\",\"chain\":\"" +
            (n == &first ? kA : kB) + "\",\"note\":" + quoted + "}";
  }
  want += "],\"next\":null}\n";
  EXPECT_EQ(key.Body, want);
}

// The same six posts run under a limit of 5 and under 0, which stands for no limit; only the sixth
// reply differs.
TEST(boardHandlers, AnAddressBringsFiveNewKeysADayUnlessTheLimitIsOff) {
  for (int limit : {5, 0}) {
    SCOPED_TRACE(limit);
    boardFixture f(limit);
    // Every post is signed by a fresh signer, so each one brings a new key, and the 240 s wait of
    // a single key never applies although all arrive at the same second.
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(f.ask("POST", "/v1/checkpoint", signedCheckpoint(newSigner(), kOrigin, "d", kA, kNoon)).Status, 200);
    boardResponse sixth = f.ask("POST", "/v1/checkpoint", signedCheckpoint(newSigner(), kOrigin, "d", kA, kNoon));
    if (limit == 0) {
      EXPECT_EQ(sixth.Status, 200);
      continue;
    }
    EXPECT_EQ(sixth.Status, 429);
    EXPECT_EQ(sixth.Body, "{\"error\":\"this address brought 5 new keys today, the most it may\"}\n");
    // From noon to the next UTC midnight, when the address may bring keys again.
    EXPECT_EQ(header(sixth, "Retry-After"), "43200");
    // Another address may; a key already known may post from this one.
    EXPECT_EQ(f.ask("POST", "/v1/checkpoint", signedCheckpoint(newSigner(), kOrigin, "d", kA, kNoon),
                    kNoon, "192.0.2.2").Status, 200);
  }
}

TEST(boardHandlers, DayPagesDaysAndOddDaysReadAsTheNodeWritesThem) {
  boardFixture f(0);
  const std::string hash = originHash(kOrigin);
  const std::string odd = "第 1 天 100%";  // a space and a "%": written %20 and %25 in notes
  testSigner k = newSigner();
  const std::string note = signedCheckpoint(k, kOrigin, odd, kA, kNoon);
  ASSERT_EQ(f.ask("POST", "/v1/checkpoint", note).Status, 200);
  // A second key on another chain value, so that the filter chain= below has something to leave
  // out.
  ASSERT_EQ(f.ask("POST", "/v1/checkpoint", signedCheckpoint(newSigner(), kOrigin, odd, kB, kNoon)).Status, 200);

  // The day as the node puts it into a path (urlText of the note's day), or
  // encoded in any other way.
  const std::string written = noteDay(odd);
  // Only the spaces and the percent sign are encoded in the note's form; the Chinese characters
  // stay as they are.
  EXPECT_EQ(written, "第%201%20天%20100%25");
  for (const std::string& path :
       {urlText(written), std::string("%E7%AC%AC%201%20%E5%A4%A9%20100%25")}) {
    SCOPED_TRACE(path);
    // Both spellings of the path have to lead to the same day, and the body names it in the note's
    // own form either way.
    boardResponse day = f.ask("GET", "/v1/day/" + hash + "/" + path + "?chain=" + kA);
    EXPECT_EQ(day.Status, 200);
    EXPECT_EQ(header(day, "Cache-Control"), "public, max-age=60");
    std::string quoted;
    writeJSONString(quoted, note, false);
    // The filter narrows the list of notes to one, while the totals still count both keys and both
    // chains.
    EXPECT_EQ(day.Body, "{\"origin\":\"" + hash + "\",\"platform\":\"" + kOrigin + "\",\"day\":\"" +
                            written + "\",\"keys\":2,\"chains\":[{\"chain\":\"" + kA +
                            "\",\"keys\":1},{\"chain\":\"" + kB +
                            "\",\"keys\":1}],\"more_chains\":0,\"notes\":[{\"key\":\"" + k.key.Name +
                            "\",\"chain\":\"" + kA +
                            "\",\"first_seen\":\"2027-01-15\",\"contradicted\":false,\"note\":" +
                            quoted + "}],\"next\":null}\n");
  }
  // An empty after= reads from the start, just as if it were absent.
  boardResponse days = f.ask("GET", "/v1/days/" + hash + "?after=");
  EXPECT_EQ(days.Status, 200);
  EXPECT_EQ(days.Body, "{\"origin\":\"" + hash + "\",\"platform\":\"" + kOrigin +
                           "\",\"days\":[{\"day\":\"" + written + "\",\"keys\":2,\"chains\":[{\"chain\":\"" +
                           kA + "\",\"keys\":1},{\"chain\":\"" + kB +
                           "\",\"keys\":1}],\"more_chains\":0}],\"next\":null}\n");
  // after= the day itself, as the node would send it: nothing after it.
  boardResponse later = f.ask("GET", "/v1/days/" + hash + "?after=" + urlText(written));
  // The cursor is exclusive: the day named in after= is not listed again.
  EXPECT_NE(later.Body.find("\"days\":[]"), std::string::npos) << later.Body;
  boardResponse unknown = f.ask("GET", "/v1/days/fedcba9876543210");
  // An origin hash the board has never met gives an empty listing with a null platform, not a
  // refusal.
  EXPECT_EQ(unknown.Body, "{\"origin\":\"fedcba9876543210\",\"platform\":null,\"days\":[],\"next\":null}\n");
}

TEST(boardHandlers, NextLinksWalkEveryPage) {
  boardFixture f(0);
  const std::string hash = originHash(kOrigin);
  // One key, 130 days a note each (every 5 minutes), days with commas and spaces.
  testSigner k = newSigner();
  // The clock moves 300 s with each note, more than the 240 s a key has to wait, so none of the
  // 130 posts is turned away.
  for (int d = 0; d < 130; ++d) {
    // Counting from 1000 gives every day four digits, so their order as text is also their order
    // by number. The comma checks that the cursor is split from the right, and the space that the
    // link is encoded.
    const std::string day = "d " + std::to_string(1000 + d) + ",x";
    ASSERT_EQ(f.ask("POST", "/v1/checkpoint", signedCheckpoint(k, kOrigin, day, kA, kNoon + 300 * d),
                    kNoon + 300 * d).Status, 200);
  }
  int notes = 0, pages = 0;
  // Follows each link exactly as the reply gives it, so a wrongly encoded cursor would show as a
  // 400 or as a wrong count.
  for (std::string next = "/v1/key/" + k.key.Name; !next.empty(); ++pages) {
    boardResponse page = f.ask("GET", next, "", kNoon + 86400);
    ASSERT_EQ(page.Status, 200) << next << " " << page.Body;
    // The quote after the word keeps the name of the list, "notes", out of the count, so each hit
    // is one entry.
    for (std::size_t at = page.Body.find("\"note\":"); at != std::string::npos;
         at = page.Body.find("\"note\":", at + 1))
      ++notes;
    // The pattern includes the opening quote of the value, so a null link does not match and ends
    // the walk. Its length is 8, which is why the link starts at n + 8 and runs to the next quote.
    const std::size_t n = page.Body.find("\"next\":\"");
    next = n == std::string::npos ? "" : page.Body.substr(n + 8, page.Body.find('"', n + 8) - n - 8);
  }
  // An entry skipped or repeated at the page boundary would change this total.
  EXPECT_EQ(notes, 130);
  EXPECT_EQ(pages, 2);
}

TEST(boardHandlers, ADatabaseThatFailsIsA503AndTheReasonGoesToTheLogOnly) {
  boardFixture f;
  // Shows that the database works before it is damaged, so the failures below come from the
  // dropped table.
  ASSERT_EQ(f.ask("POST", "/v1/checkpoint", signedCheckpoint(newSigner(), kOrigin, "d", kA, kNoon)).Status, 200);
  // A second connection to the same file removes the table behind the store's back. It is closed
  // again before the board is asked, so it cannot stand in the way as an open connection.
  auto link = kSqliteDriver.open((f.dir.path / "b.sqlite").string());
  ASSERT_TRUE(link);
  ASSERT_TRUE(kSqliteDriver.run(**link, sqlStatement{60, "DROP TABLE board_days"}, {}));
  kSqliteDriver.close(*link);
  for (const std::string& target : {std::string("/"), "/v1/days/" + originHash(kOrigin)}) {
    boardResponse r = f.ask("GET", target);
    EXPECT_EQ(r.Status, 503);
    EXPECT_EQ(r.Body, "{\"error\":\"the board's database is unavailable; try again later\"}\n");
    // SQLite's own words have to be in the log line, while the body checked above holds the fixed
    // sentence only.
    EXPECT_NE(r.Log.find("no such table: board_days"), std::string::npos) << r.Log;
  }
  boardResponse post = f.ask("POST", "/v1/checkpoint", signedCheckpoint(newSigner(), kOrigin, "d", kA, kNoon));
  EXPECT_EQ(post.Status, 503);
  // The log line begins with the method and route, so an operator can tell which request failed.
  EXPECT_TRUE(post.Log.starts_with("POST /v1/checkpoint: ")) << post.Log;
}

TEST(boardHandlers, PagesComeFromTheCacheForASecondAndKeysNever) {
  boardFixture f(0);
  pageCache pages;
  // From here on the fixture's own ask uses the cache as well, since both go through f.b.
  f.b.Pages = &pages;
  const std::string hash = originHash(kOrigin);
  // Only Millis varies while Now stays at noon, so any ageing seen here comes from the steady
  // clock.
  auto at = [&](std::string target, std::int64_t millis) {
    return handleRequest(f.b, boardRequest{.Method = "GET", .Target = std::move(target), .Body = "",
                                           .Client = "192.0.2.1", .Now = kNoon, .Millis = millis});
  };
  const std::string dayPage = "/v1/day/" + hash + "/d";
  testSigner k = newSigner();
  // Asking for a day without notes puts a page with 0 keys into the cache. replyBody is needed
  // because a cached page holds its text in SharedBody.
  EXPECT_NE(replyBody(at(dayPage, 1000)).find("\"keys\":0"), std::string::npos);
  ASSERT_EQ(f.ask("POST", "/v1/checkpoint", signedCheckpoint(k, kOrigin, "d", kA, kNoon)).Status, 200);
  // 999 ms old and still served, although the post in between has changed the day: a post does not
  // empty the cache.
  EXPECT_NE(replyBody(at(dayPage, 1999)).find("\"keys\":0"), std::string::npos);  // still the page made at 1000
  // At the same moment the key page already shows the new note. It never comes from the cache, so
  // its text can be read straight from Body.
  EXPECT_NE(at("/v1/key/" + k.key.Name, 1999).Body.find(kA), std::string::npos);
  // At an age of exactly 1000 ms the kept page no longer counts, and the day is read anew with its
  // one key.
  EXPECT_NE(replyBody(at(dayPage, 2000)).find("\"keys\":1"), std::string::npos);
}

}  // namespace
}  // namespace witness
