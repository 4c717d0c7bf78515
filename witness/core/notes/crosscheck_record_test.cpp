#include "witness/core/notes/crosscheck_record.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(CrosscheckRecord, ReadsBackWhatItWritesAndPassesOverWhatItCannotRead) {
  crosscheckRecord r;
  r.Dissents.push_back({"w/0123456789abcdef", "2024-05-10", std::string(64, 'b'),
                        std::string(64, 'a'), "", true, 1717000000, true, "/e/20240530-120000"});
  r.Dissents.push_back({"w/fedcba9876543210", "日<&>", std::string(64, 'c'), "", "2024-05-09",
                        false, 0, false, ""});
  const std::string text = encodeCrosscheck(r);
  EXPECT_EQ(text.substr(0, 79),
            "{\"dissents\":[{\"alarmed\":true,\"day\":\"2024-05-10\",\"evidence\":\"/e/20240530-120000\"");
  EXPECT_TRUE(text.ends_with("\"trusted\":false}]}\n"));
  EXPECT_NE(text.find("\\u003c\\u0026\\u003e"), std::string::npos);
  EXPECT_EQ(decodeCrosscheck(text).Dissents, r.Dissents);
  EXPECT_EQ(findDissent(r, "w/fedcba9876543210", "日<&>"), &r.Dissents[1]);
  EXPECT_EQ(findDissent(r, "w/fedcba9876543210", "2024-05-10"), nullptr);

  for (std::string bad : {"", "[]", "{\"dissents\":{}}", "not json", "{\"dissents\":[1]}"})
    EXPECT_TRUE(decodeCrosscheck(bad).Dissents.empty()) << bad;
  // A record missing a member, or a repeated key and day, is passed over.
  std::string partial = text;
  partial.replace(partial.find("\"alarmed\":true,"), 15, "");
  EXPECT_EQ(decodeCrosscheck(partial).Dissents.size(), 1u);
  std::string twice = encodeCrosscheck({{r.Dissents[0], r.Dissents[0]}});
  EXPECT_EQ(decodeCrosscheck(twice).Dissents.size(), 1u);
}

}  // namespace
}  // namespace witness
