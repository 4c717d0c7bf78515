/*
 * Sizes the disk space to keep free and retries the records owed. A retry passes from the listing
 * to a GET, then to checkDayText, and only a body that holds reaches archiveDay. Failures after
 * the fetch go to owedNotKept.
 */
#include "witness/node/archive_owed.h"

#include <algorithm>

#include "witness/core/ledger/day_check.h"
#include "witness/node/day_fetcher.h"

namespace witness {

std::uint64_t archiveReserve(const state& st, const standingFindings& f) {
  std::uint64_t findings = 0;
  for (const auto& [day, finding] : f.Days) {
    findings += day.size() + finding.Chain.size() + 32;
    for (const std::string& t : finding.Problems) findings += t.size() + 4;
  }
  const std::uint64_t stateBytes = st.Seen.bytes.size() + 8 * st.Seen.size() + 64;
  // With 1000 seen bytes, 10 entries and no findings: 2 * (1000 + 80 + 64) + 1048576 = 1050864.
  return 2 * (stateBytes + findings) + (std::uint64_t{1} << 20);
}

void keepOwedRecords(witnessArchive& a, const outputSink& out, httpClient& http,
                     const std::string& baseURL, const listedChains& listed) {
  for (const owedRecord& r : owedToFetch(a)) {
    // A day the listing no longer shows with its witnessed value is rewritten
    // or gone: its record cannot be had (the rewrite is reported anyway).
    auto at = std::lower_bound(listed.begin(), listed.end(), std::string_view(r.Day),
                               [](const listedChain& c, std::string_view d) { return c.Day < d; });
    // The search needs listed sorted by Day; it may land on a later day, hence the equality test.
    if (at == listed.end() || at->Day != r.Day || at->Chain != r.Chain) continue;
    auto resp = httpGet(http, dayURL(baseURL, r.Day), kDayBodyLimit);
    // A failed GET skips owedNotKept, so an outage does not count against the record.
    if (!resp || resp->status >= 400) continue;
    std::string body = std::move(resp->body);
    const std::size_t size = body.size();
    auto c = checkDayText(body, r.Previous, r.Chain);
    if (!c || !c->Holds || c->Chain != r.Chain) {
      owedNotKept(a, out, r);
      continue;
    }
    archiveDay(a, out, {r.Day, r.Chain, r.Previous, c->Digest, size}, body);
    // A pause ends the loop, leaving the remaining records unfetched and uncounted.
    if (a.Paused) {
      owedNotKept(a, out, r);
      return;
    }
  }
}

}  // namespace witness
