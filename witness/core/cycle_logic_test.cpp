/*
 * Checks the cycle's pure decisions on small hand-made inputs: the reduced listing, the comparison
 * with remembered days, and the exact bytes of messages, heartbeat and time zone texts. The edge
 * cases sit at the 200-byte cut and around offsets of less than a minute.
 */
#include "witness/core/cycle_logic.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace witness {
namespace {

TEST(CycleLogic, ListedMapKeepsTheLaterValueOfARepeatedDay) {
  std::vector<anchor> anchors = {{"a", "", "1"}, {"b", "", "2"}, {"a", "", "3"}};
  listedChains m = listedChainMap(anchors);
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m["a"], "3");
}

TEST(CycleLogic, CompareSeenReportsVanishedAndChangedDays) {
  std::vector<anchor> anchors = {{"a", "", "1"}, {"b", "", "2"}};
  state s;
  s.Seen = {{"a", "1"}, {"b", "X"}, {"c", "3"}};
  auto problems = compareSeen(s, listedChainMap(anchors));
  // Sorting makes the check independent of the order in which problems are reported.
  std::sort(problems.begin(), problems.end());
  EXPECT_EQ(problems, (std::vector<std::string>{"锚点消失: c", "锚点被改: b"}));
}

TEST(CycleLogic, MessageIsJoinedAndCutAt200Bytes) {
  EXPECT_EQ(cycleMessage({}), "");
  EXPECT_EQ(cycleMessage({"a", "b"}), "a; b");
  EXPECT_EQ(cycleMessage({std::string(200, 'x')}), std::string(200, 'x'));
  EXPECT_EQ(cycleMessage({std::string(201, 'x')}), std::string(200, 'x'));
  // The joined text has 201 bytes, so the cut removes just the "y" and leaves the separator at the
  // end.
  EXPECT_EQ(cycleMessage({std::string(198, 'x'), "y"}), std::string(198, 'x') + "; ");
  // Here 202 bytes are joined, and the cut falls between the semicolon and its space.
  EXPECT_EQ(cycleMessage({std::string(199, 'x'), "y"}), std::string(199, 'x') + ";");
  // A cut inside a three-byte character keeps its leading bytes.
  EXPECT_EQ(cycleMessage({std::string(199, 'x') + "锚"}), std::string(199, 'x') + "\xE9");
}

TEST(CycleLogic, SuccessTexts) {
  EXPECT_EQ(successMessage(3, 10), "本轮核验 3 天 ✓ 账本可信(累计见证 10 天)");
  EXPECT_EQ(successMessage(0, 0), "账本无新增,历史 0 天完好");
}

TEST(CycleLogic, HeartbeatWireForm) {
  heartbeat h;
  h.ChainHash = "c";
  // The three bytes are U+2028, which must come out escaped like the angle brackets, the ampersand
  // and the quotation mark.
  h.Message = "a<b>&\xE2\x80\xA8\"";
  h.Name = "n&";
  h.NodeID = "id";
  h.Ok = false;
  h.Tz = "UTC+08:00";
  h.VerifiedDay = "2024-05-01";
  EXPECT_EQ(encodeHeartbeat(h),
            "{\"chain_hash\":\"c\",\"message\":\"a\\u003cb\\u003e\\u0026\\u2028\\\"\",\"name\":"
            "\"n\\u0026\",\"node_id\":\"id\",\"ok\":false,\"region\":\"绿色版\",\"tz\":\"UTC+08:"
            "00\",\"verified_day\":\"2024-05-01\",\"version\":\"go-0.2.1\"}");
  h = heartbeat{};
  h.Ok = true;
  // The lone lead byte must be written as the replacement character, so that the heartbeat stays
  // valid JSON.
  h.Message = std::string(199, 'x') + "\xE9";  // a message cut inside a character
  EXPECT_EQ(encodeHeartbeat(h), "{\"chain_hash\":\"\",\"message\":\"" + std::string(199, 'x') +
                                    "\\ufffd\",\"name\":\"\",\"node_id\":\"\",\"ok\":true,"
                                    "\"region\":\"绿色版\",\"tz\":\"\",\"verified_day\":\"\","
                                    "\"version\":\"go-0.2.1\"}");
}

TEST(CycleLogic, TimeZoneText) {
  EXPECT_EQ(utcOffsetText(0), "UTC+00:00");
  EXPECT_EQ(utcOffsetText(8 * 3600), "UTC+08:00");
  EXPECT_EQ(utcOffsetText(-(5 * 3600 + 30 * 60)), "UTC-05:30");
  // The 59 extra seconds are dropped, not rounded up to 05:46.
  EXPECT_EQ(utcOffsetText(5 * 3600 + 45 * 60 + 59), "UTC+05:45");
  // Less than a minute west truncates to zero minutes, which takes the plus sign; -61 seconds is
  // the first of these to reach a whole minute.
  EXPECT_EQ(utcOffsetText(-59), "UTC+00:00");
  EXPECT_EQ(utcOffsetText(-61), "UTC-00:01");
  // An empty setting wins over the offset of one hour.
  EXPECT_EQ(tzText(std::string(""), 3600), "");
  EXPECT_EQ(tzText(std::string(50, 'z'), 3600), std::string(40, 'z'));
  EXPECT_EQ(tzText(std::nullopt, 3600), "UTC+01:00");
}

}  // namespace
}  // namespace witness
