// witness-board as it runs: the real binary over HTTP, on SQLite and on a
// real PostgreSQL shared by two boards, and its page in a real browser.
#include <gtest/gtest.h>

#include <thread>

#include "tests/board_support.h"
#include "tests/chromium.h"
#include "tests/node_fixture.h"
#include "tests/png_pixels.h"
#include "witness/board/note_check.h"
#include "witness/board/test_notes.h"
#include "witness/board/test_postgres.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/notes/note.h"

namespace witness::e2e {
namespace {

const std::string kOrigin = "api.varnel.example";
const std::string kA = "a1" + std::string(62, '0'), kB = "b2" + std::string(62, '0');

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Every byte of every file in dir.
std::string allBytes(const fs::path& dir) {
  std::string out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out += readFileBytes(e.path());
  return out;
}

TEST(BoardE2E, TheCommandLineSaysWhatItWantsInOneLine) {
  auto dir = scratchFolder("board-");
  const std::string board = WITNESS_BOARD_BINARY;
  auto run = [&](const std::string& args) {
    return runNode("/bin/sh", dir.path, {"-c", "exec " + board + " " + args + " 2>&1"}, {"PATH=/usr/bin:/bin"});
  };
  runResult help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("用法: witness-board [选项]\n")) << help.out;
  EXPECT_NE(help.out.find("\nUsage: witness-board [option]...\n"), std::string::npos);
  EXPECT_EQ(run("--version").out, "witness-board go-0.2.1\n");
  runResult bad = run("--listen 8700");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "witness-board: --listen 8700: expected ADDRESS:PORT, as 127.0.0.1:8700 or [::1]:8700\n");
  runResult noDb = run("--db postgresql://board:secret@127.0.0.1:1/board");
  EXPECT_EQ(noDb.status, 1);
  EXPECT_TRUE(noDb.out.starts_with("witness-board: postgresql://board:***@127.0.0.1:1/board: postgresql: "))
      << noDb.out;
  EXPECT_EQ(std::count(noDb.out.begin(), noDb.out.end(), '\n'), 1);
}

TEST(BoardE2E, OverHttpWithKeepAliveRefusalsInJsonAndNoClientAddressKept) {
  auto dir = scratchFolder("board-");
  boardProcess b = startBoard(dir.path, {"--db", "sqlite:board.sqlite"});
  ASSERT_NE(b.port, 0);
  EXPECT_EQ(b.out, "witness-board go-0.2.1: listening on http://127.0.0.1:" + std::to_string(b.port) +
                       ", notes in sqlite:board.sqlite\n");
  testSigner k = newSigner();
  const std::string note = signedCheckpoint(k, kOrigin, "2027-01-14", kA, now());
  const std::string hash = originHash(kOrigin);

  auto c = std::make_unique<boardConnection>(b.port);
  httpReply posted = c->request("POST", "/v1/checkpoint", note);
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(posted.headers["content-type"], "application/json; charset=utf-8");
  EXPECT_EQ(posted.headers["cache-control"], "no-store");
  EXPECT_TRUE(posted.body.starts_with("{\"result\":\"stored\",\"origin\":\"" + hash + "\"")) << posted.body;
  // The same connection serves the next request.
  httpReply day = c->request("GET", "/v1/day/" + hash + "/2027-01-14");
  EXPECT_EQ(day.status, 200);
  EXPECT_EQ(day.headers["cache-control"], "public, max-age=60");
  EXPECT_NE(day.body.find(k.key.Name), std::string::npos);
  httpReply page = c->request("GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(page.headers["content-security-policy"], "default-src 'none'; style-src 'unsafe-inline'");
  c.reset();  // an idle kept-alive connection would hold the board's stop for two seconds

  // A body over the limit is refused by its length, before it is read.
  httpReply big = boardRequest(b.port, "POST", "/v1/checkpoint", std::string(2000, 'x'));
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body, "{\"error\":\"a note is at most 1024 bytes\"}\n");
  httpReply missing = boardRequest(b.port, "GET", "/v1/nothing");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{\"error\":\"no such page: /v1/nothing\"}\n");
  httpReply unreadable = boardConnection(b.port).exchange("BREW / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(unreadable.status, 400);
  EXPECT_EQ(unreadable.body, "{\"error\":\"the request could not be read\"}\n");
  // Behind a proxy the quota goes by the header, which is never kept either.
  httpReply forwarded = boardRequest(b.port, "POST", "/v1/checkpoint",
                                     signedCheckpoint(newSigner(), kOrigin, "2027-01-14", kA, now()),
                                     "X-Forwarded-For: 198.51.100.23\r\n");
  EXPECT_EQ(forwarded.status, 200);

  EXPECT_EQ(b.stop(), 0);
  const std::string kept = allBytes(dir.path);
  EXPECT_NE(kept.find(k.key.Name), std::string::npos);  // the files were read
  EXPECT_EQ(kept.find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(kept.find("198.51.100.23"), std::string::npos);
  EXPECT_EQ(b.out.find("127.0.0.1", b.out.find('\n')), std::string::npos);  // nothing logged after the first line
}

TEST(BoardE2E, TwoBoardsOnOnePostgresqlAreOneBoard) {
  const std::string url = freshPostgresDatabase();
  ASSERT_FALSE(url.empty());
  auto dir = scratchFolder("board-");
  boardProcess one = startBoard(dir.path, {"--db", url, "--new-keys-per-address", "0"});
  boardProcess two = startBoard(dir.path, {"--db", url, "--new-keys-per-address", "0"});
  ASSERT_NE(one.port, 0);
  ASSERT_NE(two.port, 0);
  const std::string hash = originHash(kOrigin);

  testSigner k = newSigner();
  ASSERT_EQ(boardRequest(one.port, "POST", "/v1/checkpoint",
                         signedCheckpoint(k, kOrigin, "2027-01-14", kA, now())).status, 200);
  httpReply served = boardRequest(two.port, "GET", "/v1/day/" + hash + "/2027-01-14");
  EXPECT_NE(served.body.find(k.key.Name), std::string::npos) << served.body;
  EXPECT_NE(boardRequest(two.port, "GET", "/v1/key/" + k.key.Name).body.find("\"day\":\"2027-01-14\""),
            std::string::npos);
  // The other board counts the key's notes too.
  httpReply soon = boardRequest(two.port, "POST", "/v1/checkpoint",
                                signedCheckpoint(k, kOrigin, "2027-01-15", kA, now()));
  EXPECT_EQ(soon.status, 429);

  // Posts to both at once, on the same day and chain values: each counted once.
  std::vector<std::string> notes;
  for (int i = 0; i < 40; ++i)
    notes.push_back(signedCheckpoint(newSigner(), kOrigin, "2027-01-16", i % 4 ? kA : kB, now()));
  std::vector<std::thread> posters;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&, t] {
      boardConnection c(t % 2 ? two.port : one.port);
      for (int i = t; i < 40; i += 4)
        if (c.request("POST", "/v1/checkpoint", notes[static_cast<std::size_t>(i)]).status == 200) ++ok;
    });
  for (std::thread& t : posters) t.join();
  EXPECT_EQ(ok, 40);
  for (int port : {one.port, two.port}) {
    httpReply days = boardRequest(port, "GET", "/v1/days/" + hash + "?after=2027-01-15");
    EXPECT_EQ(days.body, "{\"origin\":\"" + hash + "\",\"platform\":\"" + kOrigin +
                             "\",\"days\":[{\"day\":\"2027-01-16\",\"keys\":40,\"chains\":[{\"chain\":\"" +
                             kA + "\",\"keys\":30},{\"chain\":\"" + kB +
                             "\",\"keys\":10}],\"more_chains\":0}],\"next\":null}\n");
  }
  EXPECT_EQ(one.stop(), 0);
  EXPECT_EQ(two.stop(), 0);
}

using BoardNodeE2E = nodeFixture;

// What a node's checkpoint file holds is what the board takes, byte for byte.
TEST_F(BoardNodeE2E, ANodesCheckpointFileIsPostedAsItIsAndServedBack) {
  ledger = makeLedger({{"2024-05-01", "{}"}, {"2024-05-02", "{\"a\":1}"}});
  ASSERT_EQ(runOnce().status, 0);
  ASSERT_EQ(run({"--checkpoint"}).status, 0);
  const std::string note = readFileBytes(dir / "witness-checkpoint.txt");
  auto board = scratchFolder("board-");
  boardProcess b = startBoard(board.path, {"--db", "sqlite:board.sqlite"});
  httpReply posted = boardRequest(b.port, "POST", "/v1/checkpoint", note);
  ASSERT_EQ(posted.status, 200) << posted.body;
  const std::string hash = originHash(platform.url().substr(7));
  EXPECT_TRUE(posted.body.starts_with("{\"result\":\"stored\",\"origin\":\"" + hash +
                                      "\",\"day\":\"2024-05-02\",\"keys\":1,"))
      << posted.body;
  auto found = findNotes(note, kCheckpointHeader);
  ASSERT_EQ(found.size(), 1u);
  const std::string name = found[0].Note.Signatures[0].Name;
  std::string quoted;
  writeJSONString(quoted, note, false);
  EXPECT_NE(boardRequest(b.port, "GET", "/v1/key/" + name).body.find("\"note\":" + quoted + "}"),
            std::string::npos);
}

TEST(BoardE2E, ThePageInARealBrowserShowsAgreementDisagreementInRedAndTheChart) {
  ASSERT_FALSE(chromiumBinary().empty())
      << "no chromium on PATH or in WITNESS_CHROMIUM (Debian's chromium; ./dev test installs it)";
  auto dir = scratchFolder("board-");
  boardProcess b = startBoard(dir.path, {"--db", "sqlite:board.sqlite", "--new-keys-per-address", "0"});
  ASSERT_NE(b.port, 0);
  // Five days that three keys agree on, then a day two keys see one way and one another.
  for (int d = 10; d <= 15; ++d)
    for (int k = 0; k < 3; ++k) {
      const std::string& chain = d == 15 && k == 2 ? kB : kA;
      const std::string note =
          signedCheckpoint(newSigner(), kOrigin, "2027-01-" + std::to_string(d), chain, now());
      ASSERT_EQ(boardRequest(b.port, "POST", "/v1/checkpoint", note).status, 200);
    }
  const std::string url = "http://127.0.0.1:" + std::to_string(b.port) + "/";
  const fs::path shot = dir.path / "page.png";
  runResult taken = runChromium(url, {"--window-size=1000,1300", "--screenshot=" + shot.string()}, dir.path / "profile-1");
  EXPECT_EQ(taken.status, 0) << taken.out;
  runResult dom = runChromium(url, {"--dump-dom"}, dir.path / "profile-2");
  EXPECT_EQ(dom.status, 0);
  if (const char* keep = std::getenv("WITNESS_BOARD_SCREENSHOT")) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);

  // The text as the browser holds it.
  for (const std::string& shown :
       {std::string("见证节点社区看板 · Witness community board"), "平台 · Platform: " + kOrigin,
        std::string("<tr class=\"split\"><td>2027-01-15</td><td class=\"what\">分歧 · Disagreement</td>"),
        "<code>" + kA + "</code><br>2 个密钥 · 2 keys", "<code>" + kB + "</code><br>1 个密钥 · 1 key",
        std::string("<td>2027-01-14</td><td>3 个密钥一致 · 3 keys agree</td>"),
        std::string("每天的密钥数 · Keys per day")})
    EXPECT_NE(dom.out.find(shown), std::string::npos) << shown;
  EXPECT_EQ(dom.out.find("<script"), std::string::npos);

  // The picture: the red of the disagreement, its pale row, the chart's bars.
  auto png = readPng(readFileBytes(shot));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 1000u);
  EXPECT_EQ(png->height, 1300u);
  EXPECT_GT(png->count(0xb0, 0x00, 0x00, 24), 300u);  // red text and the chart's red part
  EXPECT_GT(png->count(0xff, 0xf0, 0xf0, 2), 5000u);   // the disagreement's row
  EXPECT_GT(png->count(0x4a, 0x7a, 0xb0, 4), 2000u);   // the bars
  EXPECT_EQ(b.stop(), 0);
}

}  // namespace
}  // namespace witness::e2e
