#include "witness/node/anchor_listing.h"

#include <unordered_set>
#include <utility>

#include "witness/core/json/json_reader.h"
#include "witness/core/fast/listing_scan.h"
#include "witness/core/ledger/records.h"
#include "witness/platform/clock.h"

namespace witness {
namespace {

// Adds a listing page's anchors to all and keeps the page's bytes: in the
// evidence recorder when there is one, else in the listing. A plain listing
// page is scanned in place, its anchors viewing into the kept bytes;
// any other goes through the reader. Fails with the reader's or binder's
// description. Returns the page's anchor count.
std::expected<std::size_t, std::string> takePage(listing& all, std::string body,
                                                 const responseInfo& info, evidenceRecorder* rec) {
  // A body this short could live inside its string and move with it.
  constexpr std::size_t kShortBody = 64;
  if (body.size() >= kShortBody) {
    if (auto page = scanListingPage(body)) {
      // The views stay valid: the bytes move with their block.
      if (!keepListingPage(rec, info, std::move(body))) all.pages.push_back(std::move(body));
      if (listingTooLong(all.anchors.size() + page->size()))
        return std::unexpected(listingTooLongText());
      for (const anchorView& a : *page) all.anchors.push_back({a.Day, a.ChainHash});
      return page->size();
    }
  }
  auto doc = readJSON(std::move(body), readMode::firstValue);
  if (!doc) return std::unexpected(doc.error());
  auto page = bindAnchorViews(*doc);
  if (!page) {
    keepListingPage(rec, info, std::move(doc->source));
    return std::unexpected(page.error());
  }
  if (listingTooLong(all.anchors.size() + page->size()))
    return std::unexpected(listingTooLongText());
  appendPage(all, *page);
  keepListingPage(rec, info, std::move(doc->source));
  return page->size();
}

}  // namespace

std::optional<fetchFailure> listAnchors(listing& all, dayFetcher& days, const std::string& baseURL,
                                        const seenDays& seen, evidenceRecorder* rec) {
  // The listing probably names the days remembered: the list is not copied
  // again and again as it grows.
  all.anchors.reserve(seen.size() + kAnchorsPerPage);
  std::unordered_set<std::string> requested;
  std::string cursor;
  for (;;) {
    requested.insert(cursor);
    const std::string url = baseURL + "/ledger/anchors?after=" + urlText(cursor);
    auto resp = fetchPage(days, url, kListingBodyLimit);
    if (!resp) return failureOf(resp.error(), url);
    const responseInfo info{url, resp->status, resp->date, unixNow()};
    if (auto fault = statusFault(resp->status, url)) return *fault;
    auto n = takePage(all, std::move(resp->body), info, rec);
    if (!n) return fetchFailure{n.error(), {}};
    matchAnchors(all.match, seen, all.anchors);
    fetchAhead(days, all.anchors.size());
    if (*n > 0) cursor.assign(all.anchors.back().Day);
    if (*n < kAnchorsPerPage) return std::nullopt;
    // A full page whose last day was already asked for would repeat forever.
    if (requested.contains(cursor)) return fetchFailure{listingStuckText(cursor), {}};
  }
}

}  // namespace witness
