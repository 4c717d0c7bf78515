/*
 * Prints one cycle's verdict, choosing between three forms. Success is tested first, and a failure
 * of any kind other than ledgerProblems takes the yellow retry form, so only ledger problems reach
 * the bells and the red block.
 */
#include "witness/node/verdict.h"

#include <string>

#include "witness/core/cycle_logic.h"
#include "witness/node/config.h"

namespace witness {

void showVerdict(const outputSink& out, const cycleResult& r, long long verdictTime) {
  std::string at = clockText(verdictTime, true);
  if (r.ok) {
    say(out, kBoldGreen, "[%s] ✓ %s", {at, r.message});
    return;
  }
  if (r.Kind != verdictKind::ledgerProblems) {
    say(out, kYellow, "[%s] ⚠ 暂时连不上平台(这不是账本问题),下一轮自动重试:", {at});
    say(out, kYellow, "  %s", {r.message});
    return;
  }
  std::string rule(56, '!');
  consoleWrite(out, "\a\a\a");
  say(out, kBoldRed, rule);
  say(out, kBoldRed, "[%s] ✗ 发现问题,请截图本窗口并公开质询:", {at});
  say(out, kBoldRed, "  %s", {r.message});
  // A message cut at its limit is followed by every problem in full.
  std::size_t joined = 0;
  // Recomputes the joined length in bytes, with 2 for each separator: problems of 10, 20 and 30
  // bytes make 64. It stops adding once the limit is passed.
  for (std::size_t i = 0; i < r.Problems.size() && joined <= kMessageLimit; ++i)
    joined += (i > 0 ? 2 : 0) + problemText(r.Problems[i]).size();
  if (joined > kMessageLimit) {
    std::size_t n = r.Problems.size();
    for (std::size_t i = 0; i < n && i < kAlarmBlockProblems; ++i)
      say(out, kBoldRed, "  %s", {problemText(r.Problems[i])});
    // With 23 problems, 20 are listed and this line gives the full count, 23.
    if (n > kAlarmBlockProblems)
      say(out, kBoldRed, "  …共 %d 个问题,完整列表见证据文件夹 finding.txt",
          {static_cast<long long>(n)});
  }
  for (const std::string& line : r.ChangeLines) say(out, kBoldRed, "  %s", {line});
  say(out, kBoldRed, rule);
}

}  // namespace witness
