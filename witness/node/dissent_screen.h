// The screen of a strong dissent, whichever way it came (a note in
// witness-peers/ or notes served by a community board): the yellow block
// after the verdict (never red) with one bell, and, once per key and day,
// an evidence folder and the alarm command with WITNESS_VERDICT=split.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "witness/core/notes/note_compare.h"
#include "witness/core/state/state_codec.h"
#include "witness/node/dissent_evidence.h"
#include "witness/node/output.h"
#include "witness/node/peers_round.h"
#include "witness/node/settings.h"

namespace witness {

// One strong dissent: another history of a day, and whose word it is.
struct dissentCase {
  peerNote Lead;                  // the note it is told by: its day, chain values and outcome
  std::vector<peerNote> Notes;    // the notes its folder keeps, Lead first
  std::string Who;                // whose word it is, in the block after the detail
  // The keys it is recorded under, with Lead's day, in witness-crosscheck.json
  // (the caller makes their records): told once and saved once for all.
  std::vector<std::string> Keys;
  std::string Board;              // the board it came through (as shown), empty for witness-peers/
  bool BoardAges = false;         // it rests on key ages, which are the board's word
  std::vector<boardReplyCopy> Replies;  // the board's raw replies that served its notes
  // Cases of one round in the same group (when not 0) share one evidence
  // folder: the first one's.
  int Group = 0;
};

// What a disagreement says, for the console and the alarm command.
std::string dissentDetail(const peerNote& n);

// Shows the cases in one yellow block (the first case's day in what to do),
// then for each case its evidence folder (saved once for its keys and day)
// and, for those not told before, the alarm command once. Remembers in
// x.ToldThisRound the keys and days shown. Nothing for no case.
void showDissents(crossCheck& x, const outputSink& out, const settings& config, const state& st,
                  const std::vector<dissentCase>& cases, long long verdictTime);

}  // namespace witness
