#include "witness/core/state/outage.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

constexpr verdictKind L = verdictKind::listingFailure, F = verdictKind::dayFetchFailure,
                      C = verdictKind::clean, P = verdictKind::ledgerProblems;
constexpr outageSignal N = outageSignal::none, O = outageSignal::outage,
                       R = outageSignal::recovered;

// One alarm per outage, on its third failed cycle in a row, whichever way the
// cycles failed; one "recovered" when a cycle next completes clean (a ledger
// verdict has its own alarm).
TEST(CountVerdict, OneAlarmPerOutageAndOneRecovery) {
  struct Case {
    const char* name;
    std::vector<verdictKind> verdicts;
    std::vector<outageSignal> signals;
  } cases[] = {
      {"short outages never alarm", {L, L, C, F, F, C}, {N, N, N, N, N, N}},
      {"third failure alarms once", {L, F, L, L, L, C, C}, {N, N, O, N, N, R, N}},
      {"a ledger verdict ends the outage", {L, L, L, P, L, L, L}, {N, N, O, N, N, N, O}},
      {"a new outage alarms again", {L, L, L, C, F, F, F}, {N, N, O, R, N, N, O}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outageCount n;
    std::vector<outageSignal> got;
    for (verdictKind k : c.verdicts) {
      got.push_back(countVerdict(n, k));
      // The count survives a restart through its file.
      auto back = decodeOutage(encodeOutage(n));
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(*back, n);
    }
    EXPECT_EQ(got, c.signals);
  }
}

TEST(DecodeOutage, TheCountAndTheWithheldDayReadBack) {
  EXPECT_EQ(encodeOutage({2, false, {}}), R"({"failures":2,"alarmed":false})");
  EXPECT_EQ(decodeOutage(R"({"failures":3,"alarmed":true})"), (outageCount{3, true, {}}));
  const outageCount withheld{1, false, {"2024-05-03 \"x\"", 2}};
  EXPECT_EQ(encodeOutage(withheld),
            R"({"failures":1,"alarmed":false,"withheld":{"day":"2024-05-03 \"x\"","rounds":2}})");
  EXPECT_EQ(decodeOutage(encodeOutage(withheld)), withheld);
  for (const char* bad :
       {"", "{}", R"({"failures":-1,"alarmed":false})", R"({"failures":1,"alarmed":1})",
        R"({"failures":x,"alarmed":false})", R"({"failures":1.5,"alarmed":false})",
        R"({"failures":1,"alarmed":false,"withheld":{"day":"d"}})",
        R"({"failures":1,"alarmed":false,"withheld":[]})"})
    EXPECT_FALSE(decodeOutage(bad).has_value()) << bad;
}

}  // namespace
}  // namespace witness
