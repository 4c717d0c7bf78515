// The running node's part in the cross-check between witnesses. After each
// clean cycle, once this node has a key, witness-checkpoint.txt is kept
// current with the cycle's walk position. After each verdict, when
// witness-peers/ beside the state holds *.note files, every note in them is
// held against the remembered days (trusted.txt in it lists the trusted
// keys, one verifier key a line), with one dim line of counts. A
// disagreement with a trusted key is a strong dissent: a yellow block (never
// red) with one bell, and, once per key and day, the alarm command with
// WITNESS_VERDICT=split and an evidence folder. A disagreement with any other
// key is a weak dissent: a dim line. Both are kept in witness-crosscheck.json.
// Without a key file, a witness-peers/ folder and its notes, nothing of this
// writes a byte.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "witness/core/notes/crosscheck_record.h"
#include "witness/core/state/state_codec.h"
#include "witness/node/checkpoint_note.h"
#include "witness/node/cycle.h"
#include "witness/node/output.h"
#include "witness/node/settings.h"

namespace witness {

// What the cross-check keeps for the whole run.
struct crossCheck {
  checkpointPaths Paths;
  std::optional<loadedKey> Key;  // this node's key, once there is one
  crosscheckRecord Record;
  bool RecordRead = false;
  bool CheckpointFailureShown = false;  // a failed checkpoint write is told once a run
  // The keys and days of the strong dissents shown since the round's verdict.
  std::vector<std::pair<std::string, std::string>> ToldThisRound;
};

// This node's key, made on first need (said in a dim line, as is a key file
// set aside); null when none can be had.
const loadedKey* nodeKeyOnNeed(crossCheck& x, const outputSink& out);

// Reads witness-crosscheck.json into x.Record, the first time only.
void readCrosscheckRecord(crossCheck& x);

// After a clean cycle: this node's note of ctx's walk position, as
// witness-checkpoint.txt keeps it (the key made on first need), to post to
// the boards; nothing when there is no clean position or key, or the file
// cannot be written (said once a run).
std::optional<std::string> checkpointToPost(crossCheck& x, const outputSink& out,
                                            const settings& config, const cycleContext& ctx,
                                            long long verdictTime);

// The cross-check of a run. A key file that exists is read; one that cannot
// be read is moved aside, said in a dim line.
crossCheck startCrossCheck(const outputSink& out, const settings& config);

// After a verdict: the checkpoint file after a clean cycle (at ctx's walk
// position), then the notes of witness-peers/ against st.
void crossCheckRound(crossCheck& x, const outputSink& out, const settings& config,
                     const state& st, const cycleContext& ctx, const cycleResult& r,
                     long long verdictTime);

}  // namespace witness
