/*
 * Turns a cycle's verdict into the console window's title, and flashes the window only when the
 * caller says the alarm was told.
 */
#include "witness/node/window_state.h"

#include "witness/platform/console_window.h"

namespace witness {

std::string windowTitle(const cycleResult& r, std::string_view nextRound) {
  if (r.ok)
    return nextRound.empty() ? std::string("✓ 账本可信")
                             : "✓ 账本可信 · 下一轮 " + std::string(nextRound);
  // The next round is left out here.
  if (r.Kind == verdictKind::ledgerProblems) return "✗ 发现问题";
  return "⚠ 暂时连不上平台";
}

void showWindowState(const cycleResult& r, std::string_view nextRound, bool alarmTold) {
  setConsoleTitle(windowTitle(r, nextRound));
  if (alarmTold) flashConsoleWindow();
}

}  // namespace witness
