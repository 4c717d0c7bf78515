// A day that the listing names and whose record the platform will not give:
// a finding about the ledger, not an outage. A record past its size limit,
// or a body that is no day record, is one at once; a refusal (a failure
// status, a timeout, a body cut short) of the same day is shown as a failed
// fetch for two rounds in a row and becomes the finding on the third, so that
// a day published a moment after the listing stays calm. A failure of this
// machine's own (memory) never counts. The count lives beside the outage
// count, across --once runs. Pure: no I/O.
#pragma once

#include <string>
#include <string_view>

namespace witness {

// Rounds in a row a refused day is shown as a failed fetch, the last of
// them making it the finding.
inline constexpr int kWithheldRounds = 3;

enum class dayFault {
  unusable,  // past its size limit, or no day record: the finding at once
  refused,   // a failure status, a timeout, a body cut short: the finding on the third round
  local,     // this machine's own: never the finding, never counted
};

// The day the platform has not given, and in how many rounds in a row.
struct withheldCount {
  std::string Day;
  int Rounds = 0;
  bool operator==(const withheldCount&) const = default;
};

// What a round that could not have `day` (for `fault`) makes of it: counted,
// and a finding or not.
struct withheldVerdict {
  bool Finding = false;
  int Rounds = 0;  // rounds in a row the day was not given, this one included
  bool operator==(const withheldVerdict&) const = default;
};

withheldVerdict countWithheld(withheldCount& c, std::string_view day, dayFault fault);

// The day was given (its record read, whatever it held): its count ends.
void dayGiven(withheldCount& c, std::string_view day);

// The walk went through the whole listing, wanting nothing it did not get:
// what was counted is given or no longer listed.
void listingWalked(withheldCount& c);

// The finding's detail, after "平台列出了 DAY 却": "连续 N 轮拿不出记录: WHY", or
// for a record that is no usable one, "拿不出可用的记录: WHY".
std::string withheldDetail(const withheldVerdict& v, dayFault fault, std::string_view why);

}  // namespace witness
