/*
 * Writes a finished cycle's outcome to the output sink. Success and a failure to reach the
 * platform return early, so what follows them deals with ledger problems alone. Fuller
 * descriptions pass through logDetail, which skips empty ones.
 */
#include "witness/node/verdict.h"

#include <string>

#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/texts/format.h"
#include "witness/core/texts/redact.h"
#include "witness/node/config.h"

namespace witness {

namespace {

// The log's copy of a failure's fuller description.
void logDetail(const outputSink& out, std::string_view detail) {
  // Passwords are masked in the text as it came, before terminalSafe changes it.
  if (!detail.empty()) logLine(out, "  详情 / detail: " + terminalSafe(maskUrlPasswords(detail)));
}

}  // namespace

void showVerdict(const outputSink& out, const cycleResult& r, long long verdictTime, bool ring) {
  std::string at = clockText(verdictTime, true);
  if (r.ok) {
    say(out, kBoldGreen, "[%s] ✓ %s", {at, r.message});
    return;
  }
  if (r.Kind != verdictKind::ledgerProblems) {
    say(out, kYellow, "[%s] ⚠ 暂时连不上平台(这不是账本问题),下一轮自动重试:", {at});
    say(out, kYellow, "  %s", {r.message});
    logDetail(out, r.Detail);
    return;
  }
  std::string rule(56, '!');
  if (ring && out.terminal) consoleWrite(out, "\a\a\a");
  say(out, kBoldRed, rule);
  say(out, kBoldRed, "[%s] ✗ 发现问题,请截图本窗口并公开质询:", {at});
  say(out, kBoldRed, "  %s", {r.message});
  // A message cut at its limit is followed by every problem in full.
  std::size_t joined = 0;
  // Measures the joined message, counting 2 bytes for each separator: three problems of 100 bytes
  // make 304. Counting stops once the limit is passed.
  for (std::size_t i = 0; i < r.Problems.size() && joined <= kMessageLimit; ++i)
    joined += (i > 0 ? 2 : 0) + problemText(r.Problems[i]).size();
  if (joined > kMessageLimit) {
    std::size_t n = r.Problems.size();
    for (std::size_t i = 0; i < n && i < kAlarmBlockProblems; ++i)
      say(out, kBoldRed, "  %s", {problemText(r.Problems[i])});
    // With 25 problems, 20 are listed and this line gives the total of 25; with exactly 20 it is
    // not shown.
    if (n > kAlarmBlockProblems)
      say(out, kBoldRed, "  …共 %d 个问题,完整列表见证据文件夹 finding.txt",
          {static_cast<long long>(n)});
  }
  for (const std::string& line : r.ChangeLines) say(out, kBoldRed, "  %s", {line});
  say(out, kBoldRed, rule);
  for (const problem& p : r.Problems) logDetail(out, p.Cause);
}

}  // namespace witness
