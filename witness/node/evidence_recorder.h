// What one cycle keeps for an evidence folder: the responses it used (every
// anchor page, the day records of the days its problems name), the remembered
// chain values of those days and the chain value held before each kept day.
// The cycle hands responses over as it uses them, however they were fetched.
// Day records wait in a spool folder on disk, so a cycle's memory does not
// grow with the number of days its problems name.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "witness/core/evidence/evidence_budget.h"
#include "witness/core/evidence/evidence_format.h"
#include "witness/core/ledger/problems.h"
#include "witness/core/state/state_codec.h"
#include "witness/node/rewritten_days.h"

namespace witness {

// The responses it keeps are keptResponse records (evidence_budget.h).

// A day record of this size or more waits and is saved as a gzip file: a
// record padded to fill the folder's room takes what it compresses to.
inline constexpr std::size_t kEvidenceGzipBytes = std::size_t{1} << 20;

struct evidenceRecorder {
  // The spool folder for day records, kept across cycles; when empty they
  // stay in memory.
  std::string SpoolDir;
  std::size_t Spooled = 0;  // spool files made so far, for their names
  std::vector<keptResponse> Responses;
  dayChains Witnessed;
  dayChains ChainBefore;
  std::vector<problem> Problems;  // the cycle's problems at its close
  std::set<std::string, std::less<>> Named;  // days named by an anchor problem
  std::size_t Scanned = 0;                   // problems already looked at
  rewrittenDays Rewrites;  // rewritten days compared with the witness archive
};

// Empties the recorder for a new cycle, removing the spool files it still
// owns; its spool folder stays set.
void resetRecorder(evidenceRecorder& r);

// The spool folder under the evidence root, emptied of what an earlier run
// left there. It is made when the first day record is spooled.
std::string freshSpoolDir(const std::string& evidenceRoot);

// Keeps an anchor page's bytes, taking the body over: false, with body
// untouched, when there is no recorder.
bool keepListingPage(evidenceRecorder* r, const responseInfo& info, std::string&& body);

// Looks at the problems added since the last call: remembers the days that
// the anchor problems (vanished, changed, conflict) name and, for each, the
// chain value st remembers for it (before the walk can record anything new
// for that day).
void noteProblems(evidenceRecorder* r, const std::vector<problem>& problems, const state& st);

// Keeps what a day the platform withheld left: the response's origin, its
// headers and its body's first bytes, and why it was no record (kind
// "refusal"); the day is named, with the chain value st remembers for it.
void keepRefusal(evidenceRecorder* r, const std::vector<problem>& problems, const state& st,
                 const std::string& day, const responseInfo& info, std::string headers,
                 std::string firstBytes, std::string why);

// Called for a fetched day once its checks are done. Keeps the body (moved
// from) when a problem names the day: in a spool file when a spool folder is
// set, else in memory; one of kEvidenceGzipBytes or more as its gzip file. A body that cannot be spooled is given up; its size,
// digest and the reason stay.
void keepDayIfNamed(evidenceRecorder* r, const std::vector<problem>& problems, const state& st,
                    const std::string& day, const std::string& chainBefore,
                    const responseInfo& info, std::string& body);

}  // namespace witness
