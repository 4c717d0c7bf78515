#include "witness/node/fetched_day_check.h"

#include <utility>

#include "witness/core/ledger/day_check.h"
#include "witness/core/texts/redact.h"
#include "witness/node/laid_out_threads.h"
#include "witness/platform/clock.h"

namespace witness {

std::string namingURL(const std::string& reason, std::string_view url) {
  const std::string shown = maskUrlPasswords(url);
  if (reason.find(shown) != std::string::npos) return reason;
  return reason + ": " + shown;
}

std::expected<dayCheck, dayFailure> checkFetchedDay(fetchedDay& d, std::string_view url,
                                                    const listedChain& a,
                                                    std::string_view running, responseInfo& info) {
  // The GET has ended: its scan is complete once its threads are joined.
  canonicalScan* scan = d.scan ? &finishDayScan(*d.scan) : nullptr;
  dayOutcome& fetched = d.outcome;
  info = {std::string(url), 0, {}, unixNow()};
  if (!fetched) {
    // A body past its limit is no record; memory this machine lacks is its own.
    const requestFault f = fetched.error().Fault;
    return std::unexpected(dayFailure{failureOf(fetched.error(), url),
                                      f == requestFault::tooLarge      ? dayFault::unusable
                                      : f == requestFault::outOfMemory ? dayFault::local
                                                                       : dayFault::refused,
                                      {},
                                      {}});
  }
  info.Status = fetched->status;
  info.Date = fetched->date;
  if (auto fault = statusFault(fetched->status, url, dayStatusReason)) {
    return std::unexpected(dayFailure{std::move(*fault), dayFault::refused,
                                      std::move(fetched->headers), std::move(fetched->body)});
  }
  std::string& body = fetched->body;
  // The bytes were scanned as they arrived; a record in any other form is read.
  // What a body that is no day record began with, kept before the reading
  // consumes it.
  std::string head = body.substr(0, kRefusalBodyBytes);
  // A large one is read on the threads its scan had.
  auto c = checkDayText(body, running, a.Chain, scan,
                        body.size() >= kScanBehindBytes ? threadedRunner(laidOutThreads())
                                                        : runInTurn);
  d.scan.reset();
  if (c) return std::move(*c);
  const std::string shown = maskUrlPasswords(url);
  return std::unexpected(dayFailure{{c.error() + ": " + shown, "GET " + shown + ": " + c.error()},
                                    dayFault::unusable,
                                    {},
                                    std::move(head)});
}

}  // namespace witness
