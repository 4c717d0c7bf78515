#include "witness/board/board_target.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(boardTarget, RoutesAndTheirParts) {
  auto day = parseTarget("/v1/day/0123456789abcdef/2027-01-15?chain=ab&after=x%2Cy%20z+1");
  ASSERT_TRUE(day);
  EXPECT_EQ(day->Route, boardRoute::day);
  EXPECT_EQ(day->OriginHash, "0123456789abcdef");
  EXPECT_EQ(day->Day, "2027-01-15");
  EXPECT_EQ(queryValue(*day, "chain"), "ab");
  EXPECT_EQ(queryValue(*day, "after"), "x,y z+1");  // "+" is no space
  EXPECT_EQ(queryValue(*day, "none"), "");
  EXPECT_EQ(unknownParameter(*day, {"chain", "after"}), "");
  EXPECT_EQ(unknownParameter(*day, {"chain"}), "after");

  auto key = parseTarget("/v1/key/w/0123456789abcdef");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Route, boardRoute::key);
  EXPECT_EQ(key->KeyName, "w/0123456789abcdef");
  EXPECT_EQ(parseTarget("/v1/days/0123456789abcdef")->Route, boardRoute::days);
  EXPECT_EQ(parseTarget("/v1/checkpoint")->Route, boardRoute::checkpoint);
  EXPECT_EQ(parseTarget("/?utm=1")->Route, boardRoute::page);
}

TEST(boardTarget, Refusals) {
  struct row {
    const char* target;
    int status;
    const char* reason;
  };
  const row rows[] = {
      {"/v1/nothing", 404, "no such page: /v1/nothing"},
      {"/v1/day/0123456789abcdef", 404, "no such page: /v1/day/0123456789abcdef"},
      {"/v1/day/0123456789abcdef/", 400, "the day is missing"},
      {"/v1/day/0123456789ABCDEF/d", 400,
       "the origin hash is the first 16 lowercase hex digits of SHA-256 of the ORIGIN line"},
      {"/v1/days/0123", 400,
       "the origin hash is the first 16 lowercase hex digits of SHA-256 of the ORIGIN line"},
      {"/v1/key/w/0123", 400, "a key name is w/ and 16 lowercase hex digits"},
      {"/v1/key/x/0123456789abcdef", 400, "a key name is w/ and 16 lowercase hex digits"},
      {"/v1/days/0123456789abcdef?after=a&after=b", 400, "the query gives after twice"},
  };
  for (const row& r : rows) {
    auto t = parseTarget(r.target);
    ASSERT_FALSE(t) << r.target;
    EXPECT_EQ(t.error().Status, r.status) << r.target;
    EXPECT_EQ(t.error().Reason, r.reason) << r.target;
  }
}

TEST(boardTarget, LinkValuesAreEncodedSoThatTheyReadBackTheSame) {
  const std::string odd = "2027-01-15 &#?+%=,/\xE4\xB8\x80";
  EXPECT_EQ(queryText(odd), "2027-01-15%20%26%23%3F%2B%25%3D,/%E4%B8%80");
  auto t = parseTarget("/v1/days/0123456789abcdef?after=" + queryText(odd));
  ASSERT_TRUE(t);
  EXPECT_EQ(queryValue(*t, "after"), odd);
}

TEST(boardTarget, NamesHashesAndDays) {
  EXPECT_TRUE(isKeyName("w/0123456789abcdef"));
  EXPECT_FALSE(isKeyName("w/0123456789abcde"));
  EXPECT_FALSE(isKeyName("w/0123456789abcdeg"));
  EXPECT_TRUE(isLowerHex(std::string(64, 'f'), 64));
  EXPECT_FALSE(isLowerHex(std::string(63, 'f'), 64));
  EXPECT_TRUE(isDayStamp("2027-01-15"));
  EXPECT_FALSE(isDayStamp("2027-1-15x"));
  EXPECT_FALSE(isDayStamp("2027/01/15"));
}

}  // namespace
}  // namespace witness
