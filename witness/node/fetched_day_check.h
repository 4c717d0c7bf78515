// The check of a day the walk fetched: its outcome, status and bytes, read
// with what its scan saw as they arrived; or why it could not be checked.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "witness/core/fast/canonical_check.h"
#include "witness/core/ledger/cycle_logic.h"
#include "witness/core/evidence/evidence_budget.h"
#include "witness/core/ledger/withheld_day.h"
#include "witness/node/day_fetcher.h"
#include "witness/node/fetch_failure.h"

namespace witness {

// Why a day fetched for the walk could not be checked: the reason and the
// library's words, what kind of fault it is, and what a refusal said of
// itself (its headers, its body's first bytes).
struct dayFailure {
  fetchFailure failure;
  dayFault fault = dayFault::refused;
  std::string headers, firstBytes;
};

// A failure's reason that names the day's URL: as it is when it does (a
// status's reason, the library's words), else with the URL after it.
std::string namingURL(const std::string& reason, std::string_view url);

// The check of day d, fetched from url for anchor a, from the walk's running
// chain value; fails with the text behind "拉取账本失败: " and what kind of
// fault it is. The response's origin lands in info; a day that checks out
// keeps its bytes in d's outcome. d's scan is finished here, and let go
// once the bytes are read.
std::expected<dayCheck, dayFailure> checkFetchedDay(fetchedDay& d, std::string_view url,
                                                    const listedChain& a,
                                                    std::string_view running, responseInfo& info);

}  // namespace witness
