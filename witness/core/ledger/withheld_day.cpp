/*
 * Keeps one day's run of failed rounds in the caller's withheldCount and turns each new failure
 * into a verdict.
 */
#include "witness/core/ledger/withheld_day.h"

namespace witness {

withheldVerdict countWithheld(withheldCount& c, std::string_view day, dayFault fault) {
  // Reports the standing count without touching it, or 0 for another day.
  if (fault == dayFault::local) return {false, c.Day == day ? c.Rounds : 0};
  if (c.Day != day) c = {std::string(day), 0};
  if (c.Rounds < kWithheldRounds * 1000) ++c.Rounds;  // no overflow, however long it lasts
  return {fault == dayFault::unusable || c.Rounds >= kWithheldRounds, c.Rounds};
}

void dayGiven(withheldCount& c, std::string_view day) {
  if (c.Day == day) c = {};
}

void listingWalked(withheldCount& c) { c = {}; }

std::string withheldDetail(const withheldVerdict& v, dayFault fault, std::string_view why) {
  // From the third round on, an unusable record gets the consecutive-rounds text too.
  if (fault == dayFault::unusable && v.Rounds < kWithheldRounds)
    return "拿不出可用的记录: " + std::string(why);
  return "连续 " + std::to_string(v.Rounds) + " 轮拿不出记录: " + std::string(why);
}

}  // namespace witness
