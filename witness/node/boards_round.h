// The running node's part in the community boards of WITNESS_BOARDS. After a
// clean cycle (in the pause, a random 0 to 60 s after the verdict, so that a
// board hears from its nodes spread out; with --once at once) it posts its
// checkpoint to each board and reads the day's notes back, believing only
// those whose signatures it verifies itself:
//  - one dim line of how many other nodes agree, and of what a board says
//    that the notes do not bear out (counts, signatures that do not verify,
//    this node's own note not served back);
//  - a disagreement by a trusted key (witness-peers/trusted.txt), or by at
//    least 3 keys that the board says it has known for 30 days or more and
//    that never contradicted themselves, is a strong dissent, shown by the
//    dissent screen of witness-peers/ with the board's replies in its folder;
//    any other one is weak: a dim line, and a record in
//    witness-crosscheck.json;
//  - the first time the node talks to a board, and after the state was
//    reset, it checks every witnessed day against the board's listing (the
//    first contact);
//  - a board out of reach is one dim line per outage, never an alarm.
// What is remembered between runs goes in witness-boards.json beside the
// state. Without WITNESS_BOARDS none of this runs or writes a byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "witness/core/notes/board_memory.h"
#include "witness/core/state/state_codec.h"
#include "witness/node/cycle.h"
#include "witness/node/output.h"
#include "witness/node/peers_round.h"
#include "witness/node/settings.h"

namespace witness {

// The latest moment of the pause, after the verdict, that a post may wait for.
inline constexpr int kBoardDelaySeconds = 60;

struct boardsRun {
  std::string MemoryPath;  // witness-boards.json beside the state
  boardMemory Memory;
  bool MemoryRead = false;
};

boardsRun startBoards(const settings& config);

// Whether a round of the boards follows this verdict: boards are set and the
// cycle was clean.
bool boardsDue(const settings& config, const cycleResult& r, const cycleContext& ctx);

// Posts to every board and reads back, as above, for the walk position of
// ctx's clean cycle; `now` is the round's time.
void boardsRound(boardsRun& b, crossCheck& x, const outputSink& out, const settings& config,
                 const state& st, const cycleContext& ctx, std::int64_t now);

// The boards' part of the pause that began at pauseFrom (monotonic
// milliseconds): `idle` is given the time until a random moment of the first
// kBoardDelaySeconds (it compresses the archive, say, up to that many
// milliseconds after pauseFrom), what is left of it is waited, and then the
// round runs. Nothing when no round is due or a stop is asked for.
void boardsInPause(boardsRun& b, crossCheck& x, const cycleContext& ctx, const settings& config,
                   const state& st, const cycleResult& r, std::int64_t pauseFrom,
                   const std::function<void(std::int64_t untilMillis)>& idle);

}  // namespace witness
