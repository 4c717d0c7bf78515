/*
 * Pins the heartbeat's bytes exactly, escapes and member order included, and the rounding and
 * precedence of its time-zone text.
 */
#include "witness/core/ledger/heartbeat.h"

#include <gtest/gtest.h>

#include <string>

namespace witness {
namespace {

TEST(Heartbeat, WireForm) {
  heartbeat h;
  h.ChainHash = "c";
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
  h.Message = std::string(199, 'x') + "\xE9";  // a message cut inside a character
  EXPECT_EQ(encodeHeartbeat(h), "{\"chain_hash\":\"\",\"message\":\"" + std::string(199, 'x') +
                                    "\\ufffd\",\"name\":\"\",\"node_id\":\"\",\"ok\":true,"
                                    "\"region\":\"绿色版\",\"tz\":\"\",\"verified_day\":\"\","
                                    "\"version\":\"go-0.2.1\"}");
}

TEST(Heartbeat, TimeZoneText) {
  EXPECT_EQ(utcOffsetText(0), "UTC+00:00");
  EXPECT_EQ(utcOffsetText(8 * 3600), "UTC+08:00");
  EXPECT_EQ(utcOffsetText(-(5 * 3600 + 30 * 60)), "UTC-05:30");
  // 20759 seconds are 345 whole minutes, 5 hours and 45 minutes; the last 59 seconds vanish.
  EXPECT_EQ(utcOffsetText(5 * 3600 + 45 * 60 + 59), "UTC+05:45");
  EXPECT_EQ(utcOffsetText(-59), "UTC+00:00");
  EXPECT_EQ(utcOffsetText(-61), "UTC-00:01");
  // A defined but empty setting still wins over the offset.
  EXPECT_EQ(tzText(std::string(""), 3600), "");
  EXPECT_EQ(tzText(std::string(50, 'z'), 3600), std::string(40, 'z'));
  EXPECT_EQ(tzText(std::nullopt, 3600), "UTC+01:00");
}

}  // namespace
}  // namespace witness
