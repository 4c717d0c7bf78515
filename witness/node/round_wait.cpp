/*
 * Sleeps in one-second steps between rounds, checking both clocks against their readings at the
 * start of the wait.
 */
#include "witness/node/round_wait.h"

#include "witness/node/alarm.h"
#include "witness/platform/clock.h"
#include "witness/platform/stop.h"

namespace witness {

bool clockJumped(std::int64_t wallBefore, std::int64_t wallAfter, std::int64_t monoBefore,
                 std::int64_t monoAfter) {
  // In milliseconds. A wall clock that moved 67 s while the monotonic one moved 60000 ms gives
  // 7000, beyond the 6000 allowed, so a jump; 66 s gives exactly 6000 and is none.
  std::int64_t drift = (wallAfter - wallBefore) * 1000 - (monoAfter - monoBefore);
  // Whole seconds on the wall clock are up to a second off either way.
  return drift > kClockJumpMillis + 1000 || drift < -(kClockJumpMillis + 1000);
}

void waitForNextRound(const outputSink& out, int seconds) {
  const std::int64_t monoStart = monotonicMillis();
  const std::int64_t wallStart = unixNow();
  while (!stopRequested()) {
    std::int64_t mono = monotonicMillis();
    if (mono - monoStart >= static_cast<std::int64_t>(seconds) * 1000) return;
    if (clockJumped(wallStart, unixNow(), monoStart, mono)) return;
    reportCommands(out, false);
    sleepSeconds(1);
  }
}

}  // namespace witness
