#include "witness/node/boards_round.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "tools/fake_platform/test_ledger.h"
#include "witness/core/notes/board_reply.h"
#include "witness/core/test_support.h"
#include "witness/node/cycle_harness.h"
#include "witness/platform/clock.h"

namespace witness {
namespace {

// The pause of a running node: the boards hear from it at a random moment
// of its first minute, which the work of the pause (given the time until
// then) fills; a round that is not clean, or a node without boards, leaves
// the pause alone.
TEST(BoardsRound, ThePauseGivesItsFirstMinuteToTheWaitThenPosts) {
  scopedTempDir dir("boards-round-");
  testLedger ledger = makeLedger({{"2024-05-01", "{}"}});
  fakePlatform platform;
  platform.start([&](const fakeRequest& r) { return serveLedger(ledger, r); });
  std::mutex mu;
  std::string posted;
  fakePlatform board;
  board.start([&](const fakeRequest& r) {
    std::lock_guard lock(mu);
    if (r.method == "POST") posted = r.body;
    if (r.target.starts_with("/v1/days/")) return fakeReply{.body = "{\"days\":[],\"next\":null}\n"};
    if (r.target.starts_with("/v1/key/")) return fakeReply{.body = "{\"notes\":[],\"next\":null}\n"};
    return fakeReply{.body = "{\"day\":\"2024-05-01\",\"chains\":[],\"notes\":[],\"next\":null}\n"};
  });
  cycleHarness h(dir.path);
  h.config.evidenceRoot = (dir.path / "witness-evidence").string();
  cycleResult r = h.cycle(platform.url());
  ASSERT_TRUE(r.ok) << h.console;
  crossCheck x = startCrossCheck(h.ctx.out, h.config);
  boardsRun b = startBoards(h.config);
  std::vector<std::int64_t> asked;
  auto idle = [&](std::int64_t until) { asked.push_back(until); };

  boardsInPause(b, x, h.ctx, h.config, h.st, r, monotonicMillis() - 61000, idle);
  EXPECT_TRUE(asked.empty());  // no boards
  h.config.boards = {board.url()};
  cycleResult red = r;
  red.ok = false;
  boardsInPause(b, x, h.ctx, h.config, h.st, red, monotonicMillis() - 61000, idle);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(board.requests().empty());

  // A pause that began a minute ago has nothing left to wait: each round
  // posts at once, and the moments drawn spread over the minute.
  h.console.clear();
  for (int i = 0; i < 12; ++i)
    boardsInPause(b, x, h.ctx, h.config, h.st, r, monotonicMillis() - 61000, idle);
  ASSERT_EQ(asked.size(), 12u);
  for (std::int64_t a : asked) {
    EXPECT_GE(a, 0);
    EXPECT_LE(a, kBoardDelaySeconds * 1000);
  }
  EXPECT_NE(*std::min_element(asked.begin(), asked.end()), *std::max_element(asked.begin(), asked.end()));
  std::size_t posts = 0;
  for (const fakeRequest& q : board.requests()) posts += q.method == "POST";
  EXPECT_EQ(posts, 12u);
  EXPECT_EQ(posted, readFileBytes(dir.path / "witness-checkpoint.txt"));
  EXPECT_NE(h.console.find("社区看板: 0 个节点与你一致(看板 " + board.url().substr(7) + ")"), std::string::npos)
      << h.console;
}

}  // namespace
}  // namespace witness
