// The cycle's listing of the platform's anchors, page by page, fetched beside
// the days the walk will want.
#pragma once

#include <optional>
#include <string>

#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/state/seen_days.h"
#include "witness/node/day_fetcher.h"
#include "witness/node/evidence_recorder.h"
#include "witness/node/fetch_failure.h"

namespace witness {

// Lists every anchor into all, page by page, each page held against the
// remembered days while its bytes are at hand. The pages are fetched beside
// the days the walk will want, which days fetches as soon as a page shows
// them (fetchAhead); nothing else of the walk happens before the listing is
// whole. Fails with the text behind "连接失败: ".
std::optional<fetchFailure> listAnchors(listing& all, dayFetcher& days, const std::string& baseURL,
                                        const seenDays& seen, evidenceRecorder* rec);

}  // namespace witness
