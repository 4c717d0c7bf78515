// One verification cycle over the platform's ledger: list the anchors, check
// the remembered days, walk the chain recomputing each day that needs it,
// apply the row rules, save the state, post the heartbeat and return the
// verdict. The decisions live in the core; this file fetches and prints.
#pragma once

#include <string>
#include <vector>

#include "witness/core/state/outage.h"
#include "witness/core/ledger/problems.h"
#include "witness/core/state/standing_findings.h"
#include "witness/core/state/state_codec.h"
#include "witness/core/state/verified_values.h"
#include "witness/node/archive.h"
#include "witness/node/evidence_recorder.h"
#include "witness/node/output.h"
#include "witness/node/settings.h"
#include "witness/platform/http.h"

namespace witness {

struct cycleContext {
  httpClient* http = nullptr;  // the process's one client
  outputSink out;
  bool saveFailureShown = false;  // a failed save is reported once per run
  evidenceRecorder* recorder = nullptr;  // when set, keeps what a finding rests on
  standingFindings findings;  // row findings that stand, saved beside the state
  witnessArchive* archive = nullptr;  // when set, keeps each newly witnessed day's record
  // Days listed with another value than the witnessed one, verified this run.
  verifiedValues verified;
  // Rounds in a row that could not reach the platform, and the day it lists
  // and has not given; kept in settings::outagePath.
  outageCount outage;
  // The walk position of the last clean cycle: its last listed day and that
  // day's chain value (the heartbeat's verified_day and chain_hash); empty
  // before one, or for an empty listing.
  std::string cleanDay, cleanChain;
};

struct cycleResult {
  bool ok = false;
  std::string message;  // the success text, the problems joined and cut, or the failure
  // A failure's fuller description, for the log: the HTTP library's words
  // behind the short reason the message gives; empty when there is none.
  std::string Detail;
  verdictKind Kind = verdictKind::clean;
  std::vector<problem> Problems;  // a ledger verdict's problems, in order and in full
  // What the witness archive shows of rewritten days, for the alarm block.
  std::vector<std::string> ChangeLines;
};

// Saves what the node keeps, in the order that loses nothing: the archive's
// records (and its catalogue), the findings, then st. The first failure of
// the run to save st is shown, since every witnessed day then lives only as
// long as the process; the ID and days stay in memory and the next save tries
// again.
void keepState(cycleContext& ctx, const settings& config, state& st);

// keepState in the middle of a walk: the archive's catalogue waits for the
// walk's end unless a record was owed.
void keepWalkState(cycleContext& ctx, const settings& config, state& st);

// Runs one complete cycle against config.baseURL, reading and changing st in
// place and saving it to config.statePath.
cycleResult runCycle(cycleContext& ctx, const settings& config, state& st);

}  // namespace witness
