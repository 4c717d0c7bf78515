/*
 * Checks a day record by the cheapest way that can take it. checkDayText first finishes the
 * canonical scan, then tries the record part by part from the layout the scan left, and only then
 * binds the whole record and hands it to checkDay. Each of the first two either gives the final
 * result or passes the record on.
 */
#include "witness/core/ledger/day_check.h"

#include <utility>

#include "witness/core/fast/canonical_check.h"
#include "witness/core/fast/laid_out_day.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"
#include "witness/core/ledger/row_rules.h"

namespace witness {

dayCheck checkDay(const dayRecord& rec, std::string_view previous,
                  std::optional<std::string_view> listed) {
  jsonValue payload = rootOf(rec.Payload);
  dayCheck c = chainCheck(payloadDigest(payload), rec.PayloadHash, previous, listed);
  // A record whose digest or chain value fails returns here, with row problems, row counts and
  // totals left at their defaults.
  if (!c.Holds) return c;
  c.RowProblems = verifyRows(payload);
  c.RowCounts = {rowCount(payload, rowsKey(rowKind::merchant)),
                 rowCount(payload, rowsKey(rowKind::rider)),
                 rowCount(payload, rowsKey(rowKind::voucher))};
  // Totals stay unset when the member is absent or no object, which keeps "no totals" apart from
  // totals of zero.
  jsonValue totals = payload.find(kTotalsKey);
  if (totals.valid() && totals.isObject()) {
    c.Totals = std::array<double, 3>{amountOf(totals, kTotalsKeys[0]),
                                     amountOf(totals, kTotalsKeys[1]),
                                     amountOf(totals, kTotalsKeys[2])};
  }
  return c;
}

std::expected<dayCheck, std::string> checkDayText(std::string& body, std::string_view previous,
                                                  std::optional<std::string_view> listed,
                                                  canonicalScan* scanned,
                                                  const laidOutRunner& runner) {
  canonicalScan own;
  if (scanned == nullptr) {
    scanned = &own;
    scanWhole(own, body);
  }
  if (auto fast = finishCanonical(*scanned, body, previous, listed)) return std::move(*fast);
  // The scan laid a record in another form out as it went.
  if (auto laid = checkLaidOutDay(body, layoutOfScanned(*scanned, body), previous, listed, runner))
    return std::move(*laid);
  // Has to come after both checks on the bytes, since body is moved away here. When reading fails,
  // nothing is put back into it.
  auto rec = readDayRecord(std::move(body));
  if (!rec) return std::unexpected(std::move(rec.error()));
  dayCheck c = checkDay(*rec, previous, listed);
  // The bytes are taken out of rec only once checkDay is done with it.
  body = std::move(receivedBytes(*rec));
  return c;
}

}  // namespace witness
