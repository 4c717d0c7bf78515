// The verdict where a minimised window shows it: the console window's title
// and, when the alarm is told, a flash of its taskbar button.
#pragma once

#include <string>
#include <string_view>

#include "witness/node/cycle.h"

namespace witness {

// The title before the first verdict.
inline constexpr std::string_view kStartTitle = "Varnel 见证节点 · 正在核验";

// The title after a verdict: "✓ 账本可信 · 下一轮 HH:MM" (without the next
// round when nextRound is empty), "✗ 发现问题" for ledger problems, "⚠ 暂时连不上平台"
// for a failure to reach the platform.
std::string windowTitle(const cycleResult& r, std::string_view nextRound);

// Sets the window's title after a verdict and flashes its taskbar button
// when the alarm is told.
void showWindowState(const cycleResult& r, std::string_view nextRound, bool alarmTold);

}  // namespace witness
