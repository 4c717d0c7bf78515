// The pause between two rounds: five minutes, cut short by a stop request,
// and ended at once after the computer slept or its clock jumped, so the
// next round is never late. Commands that ended meanwhile are told of.
#pragma once

#include <cstdint>

#include "witness/node/output.h"

namespace witness {

// A difference larger than this between how far the wall clock and the
// monotonic clock moved means the computer slept or the clock was set.
inline constexpr std::int64_t kClockJumpMillis = 5000;

// True when the wall clock moved from wallBefore to wallAfter (seconds) while
// the monotonic clock moved from monoBefore to monoAfter (milliseconds), and
// the two disagree by more than kClockJumpMillis, either way.
bool clockJumped(std::int64_t wallBefore, std::int64_t wallAfter, std::int64_t monoBefore,
                 std::int64_t monoAfter);

// Waits up to `seconds`, looking once a second for a stop request, a jump of
// the clock and ended commands.
void waitForNextRound(const outputSink& out, int seconds);

}  // namespace witness
