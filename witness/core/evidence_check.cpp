/*
 * Rebuilds the platform's listing from saved pages, rechecks each saved day record against it and
 * sorts the node's reported problems by whether the bytes show them too. The listing must be
 * complete before the day records are read, because it supplies both the expected chain value and,
 * if needed, the value before it. Problems from all steps gather in r.Found, whose texts are then
 * compared with w.Problems.
 */
#include "witness/core/evidence_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "witness/core/cycle_logic.h"
#include "witness/core/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/records.h"

namespace witness {

std::expected<evidenceRecheck, std::string> recheckEvidence(const witnessedRecord& w,
                                                            const std::vector<savedResponse>& responses,
                                                            std::vector<std::string> bodies) {
  // The listing as the saved pages tell it, in order.
  std::vector<anchor> listed;
  // bodies runs parallel to responses, so both must have the same length. Listing bodies are moved
  // out here; the later loop reads only those of kind "day".
  for (std::size_t i = 0; i < responses.size(); ++i) {
    if (responses[i].Kind != "listing") continue;
    auto doc = readJSON(std::move(bodies[i]), readMode::firstValue);
    if (!doc) return std::unexpected(responses[i].File + ": " + doc.error());
    auto page = bindAnchors(*doc);
    if (!page) return std::unexpected(responses[i].File + ": " + page.error());
    for (anchor& a : *page) listed.push_back(std::move(a));
  }
  std::vector<listedChain> views;
  views.reserve(listed.size());
  for (const anchor& a : listed) views.push_back({a.Day, a.ChainHash});
  // views keeps the order of the pages, which the search for a preceding day needs, while byDay is
  // sorted for the binary search below.
  listedChains byDay = sortedListedChains(views);
  auto listedValue = [&](std::string_view day) -> std::string {
    auto it = std::lower_bound(byDay.begin(), byDay.end(), day,
                               [](const listedChain& c, std::string_view d) { return c.Day < d; });
    // A day that isn't listed gives an empty value, not an error.
    return it != byDay.end() && it->Day == day ? std::string(it->Chain) : std::string();
  };

  evidenceRecheck r;
  // Remembered days against the listing: vanished and changed ones.
  state remembered;
  for (const auto& [day, chain] : w.Witnessed) remembered.Seen.set(day, chain);
  r.Found = compareSeen(remembered, byDay);
  // A day listed twice with two chain values.
  for (problem& p : conflictingDays(views)) r.Found.push_back(std::move(p));

  // Each saved day record, from the chain value held before it.
  std::map<std::string, std::string> before(w.ChainBefore.begin(), w.ChainBefore.end());
  for (std::size_t i = 0; i < responses.size(); ++i) {
    if (responses[i].Kind != "day") continue;
    savedDayCheck d;
    d.Day = responses[i].Day;
    d.Listed = listedValue(d.Day);
    std::string previous(kInitialChainValue);
    // The node's recorded value comes first, then the entry listed just before the day's first
    // appearance. A day that is listed first or not at all keeps the initial chain value.
    if (auto it = before.find(d.Day); it != before.end()) {
      previous = it->second;
    } else {
      for (std::size_t k = 0; k < views.size(); ++k) {
        if (views[k].Day != d.Day) continue;
        if (k > 0) previous = std::string(views[k - 1].Chain);
        break;
      }
    }
    // An error status or unreadable record sets only Fault: it adds nothing to Found, but the day
    // still appears in r.Days.
    if (responses[i].Status >= 400) {
      d.Fault = "HTTP " + std::to_string(responses[i].Status);
    } else if (auto c = checkDayText(bodies[i], previous, d.Listed); !c) {
      d.Fault = c.error();
    } else {
      d.Check = std::move(*c);
      // Row problems are reported only for a record whose check holds.
      if (!d.Check.Holds) {
        r.Found.push_back({problemKind::chainMismatch, d.Day, {}});
      } else {
        for (const std::string& t : d.Check.RowProblems)
          r.Found.push_back({problemKind::row, d.Day, t});
      }
    }
    r.Days.push_back(std::move(d));
  }

  std::vector<std::string> foundTexts = problemTexts(r.Found);
  std::set<std::string> found(foundTexts.begin(), foundTexts.end());
  std::set<std::string> claimed(w.Problems.begin(), w.Problems.end());
  // Matching is by exact text, so a change in the wording of problemTexts would move old reports
  // to NotReproduced and Extra.
  for (const std::string& p : w.Problems)
    (found.contains(p) ? r.Reproduced : r.NotReproduced).push_back(p);
  for (const std::string& p : foundTexts)
    if (!claimed.contains(p)) r.Extra.push_back(p);
  return r;
}

}  // namespace witness
