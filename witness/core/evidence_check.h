// Rechecking an evidence folder from its saved bytes alone: each saved day
// record's payload digest, chain value and row rules, the saved anchor pages
// against the chain values the node had witnessed, and the node's findings
// set against what the bytes show. Pure: no I/O, no clock.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/evidence_format.h"

namespace witness {

// One day record rechecked.
struct recordCheck {
  std::string Digest;       // payload digest recomputed from the canonical form
  std::string PayloadHash;  // what the record itself claims
  std::string Previous;     // chain value the computation started from
  std::string Chain;        // chainValue(Previous, Digest)
  std::vector<std::string> RowProblems;  // the row rules' texts, without the day
};

// Reads a day record the way the node reads one (first JSON value of the
// body, the record's binding rules) and recomputes it from previous.
// Fails with the reader's or binder's description.
std::expected<recordCheck, std::string> checkDayRecord(std::string body, std::string_view previous);

struct savedDayCheck {
  std::string Day;
  std::string Listed;  // the chain value the saved pages list for the day, or empty
  std::string Fault;   // why the record could not be rechecked, or empty
  recordCheck Check;
};

struct evidenceRecheck {
  std::vector<std::string> Found;          // every problem the saved bytes show
  std::vector<std::string> Reproduced;     // the node's problems that Found holds
  std::vector<std::string> NotReproduced;  // the node's problems the bytes do not show
  std::vector<std::string> Extra;          // found here though the node did not say so
  std::vector<savedDayCheck> Days;
};

// Rechecks a folder. `bodies` holds the bytes of each response file, in the
// order of `responses`. Fails when a saved anchor page cannot be read as one.
std::expected<evidenceRecheck, std::string> recheckEvidence(const witnessedRecord& w,
                                                            const std::vector<savedResponse>& responses,
                                                            std::vector<std::string> bodies);

}  // namespace witness
