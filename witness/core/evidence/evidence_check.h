// Rechecking an evidence folder from its saved bytes alone. Two classes of
// claim are kept apart: what the platform's own bytes show (digest, chain and
// row findings, conflicts: from the saved listing pages and day records
// alone), and what this node's record says (changed and vanished days: the
// node's own witnessed values against a complete saved listing; a withheld
// day: a listed day the node saved a refusal of, which no byte of the
// platform's proves).
// Pure: no I/O, no clock; files come through a reader, one at a time.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/ledger/day_check.h"
#include "witness/core/evidence/evidence_format.h"
#include "witness/core/ledger/problems.h"

namespace witness {

enum class claimClass {
  platformBytes,  // the platform's own bytes show it
  nodeRecord,     // only this node's record says it
};

// Whether the saved pages form one complete listing: the first page asks for
// `after=`, each next one for the anchors after the last day of the page
// before, which held 400 or more anchors, and the last page holds fewer.
struct listingShape {
  bool Complete = false;
  std::size_t Pages = 0;
  std::size_t Anchors = 0;
  // The leading anchors whose page and every page before it follow the rule:
  // the anchor before each of them is the one the platform listed before it.
  std::size_t Sound = 0;
  std::string GapZh, GapEn;  // why the listing is not complete, else empty
};

// One saved day record, rechecked from the listing's anchor before its day.
struct savedDayCheck {
  std::string Day;
  std::string File;
  std::string URL;
  std::string PreviousDay;  // the listing's day before it, empty for the first anchor
  std::string Listed;       // the listing's chain value for the day
  std::string NodeBefore;   // the node's chain value before the day (witnessed.json), or empty
  dayCheck Check;           // Check.Previous is the listing's chain value before the day
};

// What the node saved of a day the platform did not give.
struct savedRefusal {
  std::string Day;
  std::string File;
  std::string URL;
  int Status = 0;  // 0: no response
  std::string Headers;
  std::string Failure;
  std::size_t Bytes = 0;  // of the body's first bytes kept
};

struct claim {
  claimClass Class = claimClass::platformBytes;
  problem Problem;
  std::string Witnessed;            // changed, vanished: the node's witnessed chain value
  std::vector<std::string> Listed;  // changed: the listed value; conflict: every listed value;
                                    // withheld: the listed value
  std::size_t DayIndex = 0;         // chain, row: the record in evidenceRecheck::Days;
                                    // withheld: the refusal in evidenceRecheck::Refusals
};

// A problem as the node reported it in witnessed.json: its text, and the
// text in English, rendered from its fields (the text itself when the folder
// holds none, as an older node's does not).
struct reportedProblem {
  std::string Text;
  std::string English;
};

struct evidenceRecheck {
  listingShape Listing;
  std::vector<savedDayCheck> Days;
  std::vector<savedRefusal> Refusals;
  std::vector<claim> Claims;               // each problem once: the platform's bytes first
  std::vector<reportedProblem> NotShown;   // the node's problems no claim backs
  std::vector<reportedProblem> Untold;     // the node's changed/vanished days, listing incomplete
};

// The bytes of one saved file, or why it could not be read.
using savedFileReader =
    std::function<std::expected<std::string, std::string>(const savedResponse&)>;

// Rechecks a folder: reads each listing page, then each day record, through
// `read`, one at a time. Fails (the folder is unusable) with a description
// naming the file: a page that is not an anchor listing, a record that is
// not a day record, a status outside 2xx, a record of a day that no saved
// page lists or whose anchor before is not known, a listing past the node's
// limit, or what `read` said.
std::expected<evidenceRecheck, std::string> recheckEvidence(
    const witnessedRecord& w, const std::vector<savedResponse>& responses,
    const savedFileReader& read);

// The shape of the saved listing from each page's URL, anchor count and last
// day, in saving order.
struct savedPage {
  std::string URL;
  std::size_t Count = 0;
  std::string LastDay;
};
listingShape shapeOf(const std::vector<savedPage>& pages);

// 0 when the bytes show no problem, 1 when the platform's own bytes show one,
// 3 when only this node's record claims one (judged or, with the listing
// incomplete, not).
int exitStatusOf(const evidenceRecheck& r);

}  // namespace witness
