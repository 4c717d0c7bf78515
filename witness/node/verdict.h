// How a cycle's verdict is shown: a green tick; for ledger problems the red
// alarm block with bells and the call to screenshot and challenge, holding
// every problem when the joined message is cut; for a failure to reach the
// platform, two yellow lines that accuse no one.
#pragma once

#include <cstddef>

#include "witness/node/cycle.h"
#include "witness/node/output.h"

namespace witness {

// Problems listed in full in the alarm block at most.
inline constexpr std::size_t kAlarmBlockProblems = 20;

// Shows the verdict. The alarm block rings the bells when `ring` (the alarm
// is told this round) and the console is a terminal. A failure's detail
// (the HTTP library's words) follows in the log alone.
void showVerdict(const outputSink& out, const cycleResult& r, long long verdictTime,
                 bool ring = true);

}  // namespace witness
