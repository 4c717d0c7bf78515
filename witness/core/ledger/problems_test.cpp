/*
 * Checks problem texts and the ledger flag case by case, from hand-built problems. The row cases
 * pass Detail as ready text and no record, since problemText doesn't read Row.
 */
#include "witness/core/ledger/problems.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(Problems, EachKindRendersTheTextTheNodeShows) {
  // The ledger column states what isLedgerKind must say for the kind, whatever the text looks
  // like.
  const struct {
    problem p;
    std::string text;
    bool ledger;
  } cases[] = {
      {{problemKind::vanished, "2024-05-01", {}}, "锚点消失: 2024-05-01", true},
      {{problemKind::changed, "2024-05-02", {}}, "锚点被改: 2024-05-02", true},
      {{problemKind::conflict, "2024-05-03", {}}, "锚点冲突: 2024-05-03", true},
      {{problemKind::chainMismatch, "2024-05-04", {}}, "2024-05-04: 哈希链复算不一致", true},
      {{problemKind::row, "2024-05-05", "商家行 M-1: 净额恒等式不成立"},
       "2024-05-05: 商家行 M-1: 净额恒等式不成立", true},
      {{problemKind::dayFetchFailed, "2024-05-06", "HTTP 500"}, "拉取账本失败: HTTP 500", false},
      // A day text that reads like a failure is still the day of a ledger problem.
      {{problemKind::row, "拉取账本失败: GET x: timeout", "骑手行 R-1: 配送费被冲减"},
       "拉取账本失败: GET x: timeout: 骑手行 R-1: 配送费被冲减", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(problemText(c.p), c.text);
    // Streams the text so that a failure shows which case broke.
    EXPECT_EQ(isLedgerKind(c.p.Kind), c.ledger) << c.text;
  }
}

}  // namespace
}  // namespace witness
