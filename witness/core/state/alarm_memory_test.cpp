#include "witness/core/state/alarm_memory.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

const problem kChanged{problemKind::changed, "d1", {}, {}};
const problem kRow{problemKind::row, "d2", "商家行 A: 净额恒等式不成立", {}};

// Rounds in order, each with what the alarm does: a finding is told once a
// local day; a new finding, a new day or the repeat tells again; an outage
// changes nothing; the first clean round after findings tells they are gone.
TEST(AlarmMemory, EachFindingIsToldOnceADayAndItsEndOnce) {
  struct round {
    verdictKind kind;
    std::vector<problem> problems;
    const char* day;
    std::int64_t at;
    bool tell, recovered;
  } rounds[] = {
      {verdictKind::clean, {}, "20240501", 0, false, false},
      {verdictKind::ledgerProblems, {kChanged}, "20240501", 300, true, false},
      {verdictKind::ledgerProblems, {kChanged}, "20240501", 600, false, false},
      {verdictKind::listingFailure, {}, "20240501", 900, false, false},
      {verdictKind::ledgerProblems, {kChanged, kRow}, "20240501", 1200, true, false},
      {verdictKind::ledgerProblems, {kRow}, "20240501", 1500, false, false},
      {verdictKind::ledgerProblems, {kRow}, "20240502", 1800, true, false},
      {verdictKind::dayFetchFailure, {}, "20240502", 2100, false, false},
      {verdictKind::clean, {}, "20240502", 2400, false, true},
      {verdictKind::clean, {}, "20240502", 2700, false, false},
      {verdictKind::ledgerProblems, {kRow}, "20240502", 3000, false, false},
  };
  alarmMemory m;
  for (const round& r : rounds) {
    alarmStep s = decideAlarm(m, r.kind, r.problems, r.day, r.at, 0);
    EXPECT_EQ(s.Tell, r.tell) << r.at;
    EXPECT_EQ(s.Recovered, r.recovered) << r.at;
    if (s.Recovered) {
      EXPECT_EQ(s.Gone, std::vector<std::string>{"d2: 商家行 A: 净额恒等式不成立"});
    }
    // Each round's memory reads back from its file as it was.
    EXPECT_EQ(decodeAlarmMemory(encodeAlarmMemory(m)), m) << encodeAlarmMemory(m);
  }
}

TEST(AlarmMemory, TheRepeatTellsAgainOnceItsMinutesHavePassed) {
  alarmMemory m;
  EXPECT_TRUE(decideAlarm(m, verdictKind::ledgerProblems, {kChanged}, "20240501", 1000, 15).Tell);
  EXPECT_FALSE(decideAlarm(m, verdictKind::ledgerProblems, {kChanged}, "20240501", 1899, 15).Tell);
  EXPECT_TRUE(decideAlarm(m, verdictKind::ledgerProblems, {kChanged}, "20240501", 1900, 15).Tell);
  EXPECT_FALSE(decideAlarm(m, verdictKind::ledgerProblems, {kChanged}, "20240501", 2000, 15).Tell);
}

TEST(AlarmMemory, TheFileText) {
  alarmMemory m;
  decideAlarm(m, verdictKind::ledgerProblems, {kRow, kChanged}, "20240501", 300, 0);
  EXPECT_EQ(encodeAlarmMemory(m),
            "{\"date\":\"20240501\",\"last_told\":300,\"standing\":[\"d2: 商家行 A: 净额恒等式不成立\","
            "\"锚点被改: d1\"],\"told\":[{\"day\":\"d1\",\"kind\":\"changed\"},{\"day\":\"d2\","
            "\"kind\":\"row\"}]}\n");
  for (const char* bad : {"", "[]", "{\"date\":1}", "{\"date\":\"x\"}"})
    EXPECT_FALSE(decodeAlarmMemory(bad)) << bad;
}

}  // namespace
}  // namespace witness
