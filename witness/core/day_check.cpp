/*
 * Checks one day record either from an already read record or from its raw bytes. The raw route
 * tries the canonical form, then the part-by-part reading, and falls back to reading the whole
 * record and running the first check on it.
 */
#include "witness/core/day_check.h"

#include <utility>

#include "witness/core/canonical_check.h"
#include "witness/core/digest.h"
#include "witness/core/laid_out_day.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/row_rules.h"

namespace witness {

dayCheck checkDay(const dayRecord& rec, std::string_view previous,
                  std::optional<std::string_view> listed) {
  dayCheck c;
  jsonValue payload = rootOf(rec.Payload);
  c.Digest = payloadDigest(payload);
  c.PayloadHash = rec.PayloadHash;
  c.Previous = std::string(previous);
  c.Chain = chainValue(previous, c.Digest);
  c.Holds = c.Digest == c.PayloadHash && (!listed || c.Chain == *listed);
  // The row fields and Totals keep their defaults here, so an empty RowProblems means the rules
  // found nothing only when Holds is true.
  if (!c.Holds) return c;
  c.RowProblems = verifyRows(payload);
  c.RowCounts = {rowCount(payload, "merchant_rows"), rowCount(payload, "rider_rows"),
                 rowCount(payload, "voucher_rows")};
  jsonValue totals = payload.find("totals");
  if (totals.valid() && totals.isObject()) {
    c.Totals = std::array<double, 3>{amountOf(totals, "merchant_net"),
                                     amountOf(totals, "rider_amount"),
                                     amountOf(totals, "platform_commission")};
  }
  return c;
}

std::expected<dayCheck, std::string> checkDayText(std::string& body, std::string_view previous,
                                                  std::optional<std::string_view> listed,
                                                  bool canonicalFirst,
                                                  const laidOutRunner& runner) {
  if (canonicalFirst) {
    if (auto fast = checkCanonicalDay(body, previous, listed)) return std::move(*fast);
  }
  // An empty result from either quick route just moves on to the next; an error text can come only
  // from the full reader below.
  if (auto laid = checkLaidOutDay(body, previous, listed, runner)) return std::move(*laid);
  auto rec = readDayRecord(std::move(body));
  if (!rec) return std::unexpected(std::move(rec.error()));
  dayCheck c = checkDay(*rec, previous, listed);
  // The reader took the bytes, so they go back to the caller, but only after checkDay has finished
  // with the record.
  body = std::move(receivedBytes(*rec));
  return c;
}

}  // namespace witness
