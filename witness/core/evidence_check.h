// Rechecking an evidence folder from its saved bytes alone: each saved day
// record's payload digest, chain value and row rules, the saved anchor pages
// against the chain values the node had witnessed, and the node's findings
// set against what the bytes show. Pure: no I/O, no clock.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/day_check.h"
#include "witness/core/evidence_format.h"
#include "witness/core/problems.h"

namespace witness {

struct savedDayCheck {
  std::string Day;
  std::string Listed;  // the chain value the saved pages list for the day, or empty
  std::string Fault;   // why the record could not be rechecked, or empty
  dayCheck Check;
};

struct evidenceRecheck {
  std::vector<problem> Found;              // every problem the saved bytes show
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
