/*
 * Round-trips one filled-in index through encodeDissentIndex and decodeDissentIndex, then damages
 * copies of its text one spot at a time to check that the decoder refuses each.
 */
#include "witness/core/notes/dissent_index.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(DissentIndex, ReadsBackWhatItWritesAndRefusesUnsafeNames) {
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  // The two records join up: the day before leads from c to a and the day itself from a to b,
  // which is also Ours.
  dissentIndex d{"go-0.2.1", 1717000000, "api.varnel.example", "2024-05-10", b,
                 "this-node.note", {"other-1.note", "other-2.note"},
                 {{"record-1.json", "2024-05-10", a, b}, {"record-2.json", "2024-05-09", c, a}},
                 {{"2024-05-09", a}, {"2024-05-10", b}}};
  const std::string text = encodeDissentIndex(d);
  EXPECT_TRUE(text.starts_with("{\"day\":\"2024-05-10\",\"format\":\"witness-dissent-1\",\"notes\":"
                               "{\"others\":[\"other-1.note\",\"other-2.note\"],\"this_node\":"
                               "\"this-node.note\"},\"origin\":"));
  EXPECT_EQ(decodeDissentIndex(text), d);
  d.ThisNote.clear();
  EXPECT_EQ(decodeDissentIndex(encodeDissentIndex(d)), d);

  // REQUIRES: from occurs in text, since replace throws when find returns npos. Only its first
  // occurrence is changed.
  auto refused = [&](std::string from, std::string to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return !decodeDissentIndex(t).has_value();
  };
  EXPECT_TRUE(refused("other-1.note", "../other-1.note"));
  EXPECT_TRUE(refused("record-2.json", "/etc/passwd"));
  EXPECT_TRUE(refused("witness-dissent-1", "witness-dissent-2"));
  // Drops one digit, which leaves 63 of the 64.
  EXPECT_TRUE(refused("\"previous\":\"" + a, "\"previous\":\"" + a.substr(1)));
  EXPECT_TRUE(refused("\"time\":", "\"when\":"));
  EXPECT_FALSE(decodeDissentIndex("[]"));
  EXPECT_FALSE(decodeDissentIndex("{"));
}

}  // namespace
}  // namespace witness
