#include "witness/core/evidence/evidence_check.h"

#include <algorithm>
#include <set>
#include <utility>

#include "witness/core/crypto/digest.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/ledger/records.h"

namespace witness {
namespace {

constexpr std::string_view kListingPath = "/ledger/anchors?after=";

bool is2xx(int status) { return status >= 200 && status <= 299; }

// The node's chain value before the i-th saved day record (of day `day`):
// the i-th entry of chain_before when it names that day, else the first that does.
std::string nodeBefore(const witnessedRecord& w, std::size_t i, const std::string& day) {
  if (i < w.ChainBefore.size() && w.ChainBefore[i].first == day) return w.ChainBefore[i].second;
  for (const auto& [d, chain] : w.ChainBefore)
    if (d == day) return chain;
  return {};
}

// The listing's entries ordered by day, each day's in listing order: where
// each day is listed, found without a pass over the whole listing.
std::vector<std::size_t> byDayIndex(const listing& l) {
  std::vector<std::size_t> index(l.anchors.size());
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
  std::stable_sort(index.begin(), index.end(), [&](std::size_t x, std::size_t y) {
    return l.anchors[x].Day < l.anchors[y].Day;
  });
  return index;
}

// Where the listing names day, in listing order.
std::vector<std::size_t> entriesOf(const listing& l, const std::vector<std::size_t>& index,
                                   std::string_view day) {
  auto first =
      std::lower_bound(index.begin(), index.end(), day,
                       [&](std::size_t i, std::string_view d) { return l.anchors[i].Day < d; });
  std::vector<std::size_t> at;
  for (auto it = first; it != index.end() && l.anchors[*it].Day == day; ++it) at.push_back(*it);
  return at;
}

// Rechecks one saved day record against every entry of its day in the listing.
std::expected<savedDayCheck, std::string> checkSaved(const listing& l,
                                                     const std::vector<std::size_t>& index,
                                                     const listingShape& shape,
                                                     const savedResponse& r, std::string body) {
  std::vector<std::size_t> at = entriesOf(l, index, r.Day);
  if (at.empty()) return std::unexpected(r.File + ": no saved listing page lists its day");
  for (std::size_t i : at)
    if (i >= shape.Sound)
      return std::unexpected(r.File +
                             ": the saved pages before the one listing its day are not the start "
                             "of the listing, so the chain value before the day is not known");
  auto previousOf = [&](std::size_t i) {
    return i == 0 ? std::string(kInitialChainValue) : std::string(l.anchors[i - 1].Chain);
  };
  savedDayCheck d;
  d.Day = r.Day;
  d.File = r.File;
  d.URL = r.URL;
  auto check = checkDayText(body, previousOf(at[0]), l.anchors[at[0]].Chain);
  if (!check) return std::unexpected(r.File + ": " + check.error());
  d.Check = std::move(*check);
  std::size_t used = at[0];
  // A day the listing names more than once must hold at each entry.
  for (std::size_t k = 1; k < at.size() && d.Check.Holds; ++k) {
    std::string previous = previousOf(at[k]);
    std::string chain = chainValue(previous, d.Check.Digest);
    if (chain == l.anchors[at[k]].Chain) continue;
    d.Check.Holds = false;
    d.Check.Previous = std::move(previous);
    d.Check.Chain = std::move(chain);
    d.Check.RowProblems.clear();
    used = at[k];
  }
  d.Listed = std::string(l.anchors[used].Chain);
  if (used > 0) d.PreviousDay = std::string(l.anchors[used - 1].Day);
  return d;
}

}  // namespace

listingShape shapeOf(const std::vector<savedPage>& pages) {
  listingShape s;
  s.Pages = pages.size();
  for (const savedPage& p : pages) s.Anchors += p.Count;
  if (pages.empty()) {
    s.GapZh = "没有保存的目录页";
    s.GapEn = "no listing page was saved";
    return s;
  }
  const std::string& first = pages[0].URL;
  if (!first.ends_with(kListingPath)) {
    s.GapZh = "第 1 页不是目录的开头(after=)";
    s.GapEn = "page 1 is not the start of the listing (after=)";
    return s;
  }
  const std::string base = first.substr(0, first.size() - kListingPath.size());
  s.Sound = pages[0].Count;
  for (std::size_t i = 1; i < pages.size(); ++i) {
    const std::string n = std::to_string(i), n1 = std::to_string(i + 1);
    if (pages[i - 1].Count < kAnchorsPerPage) {
      s.GapZh = "第 " + n + " 页不足 400 个锚点,后面却还有一页";
      s.GapEn = "page " + n + " holds fewer than 400 anchors, yet a page follows it";
      return s;
    }
    if (pages[i].URL != base + std::string(kListingPath) + urlText(pages[i - 1].LastDay)) {
      s.GapZh = "第 " + n1 + " 页要的不是第 " + n + " 页最后一天之后的锚点";
      s.GapEn = "page " + n1 + " does not ask for the anchors after the last day of page " + n;
      return s;
    }
    s.Sound += pages[i].Count;
  }
  if (pages.back().Count >= kAnchorsPerPage) {
    s.GapZh = "最后一页有 400 个或更多锚点,其后的页没有保存";
    s.GapEn = "the last page holds 400 or more anchors: the pages after it were not saved";
    return s;
  }
  s.Complete = true;
  return s;
}

std::expected<evidenceRecheck, std::string> recheckEvidence(
    const witnessedRecord& w, const std::vector<savedResponse>& responses,
    const savedFileReader& read) {
  // The listing as the saved pages tell it, page by page.
  listing l;
  std::vector<savedPage> pages;
  for (const savedResponse& r : responses) {
    if (r.Kind != "listing") continue;
    if (!is2xx(r.Status))
      return std::unexpected(r.File + ": HTTP " + std::to_string(r.Status) +
                             " is not a listing page the node keeps");
    auto body = read(r);
    if (!body) return std::unexpected(body.error());
    auto doc = readJSON(std::move(*body), readMode::firstValue);
    if (!doc) return std::unexpected(r.File + ": " + doc.error());
    auto page = bindAnchorViews(*doc);
    if (!page) return std::unexpected(r.File + ": " + page.error());
    if (listingTooLong(l.anchors.size() + page->size()))
      return std::unexpected(r.File + ": " + listingTooLongText());
    pages.push_back(
        {r.URL, page->size(), page->empty() ? std::string() : std::string(page->back().Day)});
    appendPage(l, *page);
  }

  evidenceRecheck out;
  out.Listing = shapeOf(pages);

  // A day listed twice with two chain values: the listing's own bytes.
  const std::vector<std::size_t> index = byDayIndex(l);
  for (problem& p : conflictingDays(l.anchors)) {
    claim c{claimClass::platformBytes, std::move(p), {}, {}, 0};
    for (std::size_t i : entriesOf(l, index, c.Problem.Day)) {
      std::string v(l.anchors[i].Chain);
      if (std::find(c.Listed.begin(), c.Listed.end(), v) == c.Listed.end())
        c.Listed.push_back(std::move(v));
    }
    out.Claims.push_back(std::move(c));
  }

  // Each saved day record, from the listing's anchor before its day.
  std::size_t dayNumber = 0;
  for (const savedResponse& r : responses) {
    if (r.Kind != "day") continue;
    if (!is2xx(r.Status))
      return std::unexpected(r.File + ": HTTP " + std::to_string(r.Status) +
                             " is not a day record the node keeps");
    auto body = read(r);
    if (!body) return std::unexpected(body.error());
    auto d = checkSaved(l, index, out.Listing, r, std::move(*body));
    if (!d) return std::unexpected(d.error());
    d->NodeBefore = nodeBefore(w, dayNumber++, d->Day);
    std::size_t saved = out.Days.size();
    if (!d->Check.Holds) {
      out.Claims.push_back(
          {claimClass::platformBytes, {problemKind::chainMismatch, d->Day, {}}, {}, {}, saved});
    } else {
      for (const rowProblem& row : d->Check.RowProblems)
        out.Claims.push_back(
            {claimClass::platformBytes, rowProblemOn(d->Day, row), {}, {}, saved});
    }
    out.Days.push_back(std::move(*d));
  }

  // A day the saved listing names, whose record the node says the platform
  // did not give: what the node saved of the refusal backs its own claim.
  for (const savedResponse& r : responses) {
    if (r.Kind != "refusal") continue;
    auto body = read(r);
    if (!body) return std::unexpected(body.error());
    const std::size_t refusal = out.Refusals.size();
    out.Refusals.push_back({r.Day, r.File, r.URL, r.Status, r.Headers, r.Failure, body->size()});
    std::vector<std::size_t> at = entriesOf(l, index, r.Day);
    if (at.empty()) continue;
    // The node's problem as its fields when the folder holds them, else read
    // back from its text.
    const bool fields = w.Findings.size() == w.Problems.size();
    const std::string lead = std::string(kWithheldBefore) + r.Day + std::string(kWithheldAfter);
    for (std::size_t i = 0; i < w.Problems.size(); ++i) {
      const std::string& p = w.Problems[i];
      if (!p.starts_with(lead)) continue;
      problem found = fields && w.Findings[i].Kind == problemKind::withheld && w.Findings[i].Day == r.Day
                          ? w.Findings[i]
                          : problem{problemKind::withheld, r.Day, p.substr(lead.size())};
      claim c{claimClass::nodeRecord, std::move(found), {}, {}, refusal};
      c.Listed.push_back(std::string(l.anchors[at.back()].Chain));
      out.Claims.push_back(std::move(c));
    }
  }

  // The node's witnessed values against a complete listing: its own claims.
  if (out.Listing.Complete) {
    state remembered;
    for (const auto& [day, chain] : w.Witnessed) remembered.Seen.set(day, chain);
    listedChains byDay = sortedListedChains(l.anchors);
    for (problem& p : compareSeen(remembered, byDay)) {
      claim c{claimClass::nodeRecord, std::move(p), {}, {}, 0};
      if (auto v = remembered.Seen.find(c.Problem.Day)) c.Witnessed = std::string(*v);
      auto it =
          std::lower_bound(byDay.begin(), byDay.end(), c.Problem.Day,
                           [](const listedChain& a, std::string_view d) { return a.Day < d; });
      if (it != byDay.end() && it->Day == c.Problem.Day) c.Listed.push_back(std::string(it->Chain));
      out.Claims.push_back(std::move(c));
    }
  }

  // Each problem once.
  std::set<std::string> seen;
  std::vector<claim> unique;
  for (claim& c : out.Claims)
    if (seen.insert(problemText(c.Problem)).second) unique.push_back(std::move(c));
  out.Claims = std::move(unique);

  std::set<std::string> told;
  const bool fields = w.Findings.size() == w.Problems.size();
  for (std::size_t i = 0; i < w.Problems.size(); ++i) {
    const std::string& p = w.Problems[i];
    if (seen.contains(p) || !told.insert(p).second) continue;
    // A folder of an older node holds the texts alone, whose fixed openings
    // then tell the node's own claims.
    bool nodeKind = fields ? w.Findings[i].Kind == problemKind::vanished ||
                                 w.Findings[i].Kind == problemKind::changed
                           : p.starts_with(kVanished) || p.starts_with(kChanged);
    reportedProblem r{p, fields ? problemEnglish(w.Findings[i]) : p};
    (nodeKind && !out.Listing.Complete ? out.Untold : out.NotShown).push_back(std::move(r));
  }
  return out;
}

int exitStatusOf(const evidenceRecheck& r) {
  // Changed or vanished days that an incomplete listing cannot judge are
  // still what the node's record claims.
  int status = r.Untold.empty() ? 0 : 3;
  for (const claim& c : r.Claims) {
    if (c.Class == claimClass::platformBytes) return 1;
    status = 3;
  }
  return status;
}

}  // namespace witness
