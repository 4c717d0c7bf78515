/*
 * Checks the title text for each kind of verdict, without touching a real window.
 */
#include "witness/node/window_state.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(WindowState, TheTitleShowsTheVerdict) {
  cycleResult r;
  r.ok = true;
  EXPECT_EQ(windowTitle(r, "12:05"), "✓ 账本可信 · 下一轮 12:05");
  EXPECT_EQ(windowTitle(r, ""), "✓ 账本可信");
  r.ok = false;
  r.Kind = verdictKind::ledgerProblems;
  EXPECT_EQ(windowTitle(r, "12:05"), "✗ 发现问题");
  // Both kinds of failure to reach the platform share one title.
  for (verdictKind k : {verdictKind::listingFailure, verdictKind::dayFetchFailure}) {
    r.Kind = k;
    EXPECT_EQ(windowTitle(r, "12:05"), "⚠ 暂时连不上平台");
  }
}

}  // namespace
}  // namespace witness
