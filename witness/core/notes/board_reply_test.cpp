#include "witness/core/notes/board_reply.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

const std::string kA(64, 'a'), kB(64, 'b');

TEST(BoardReply, ADayPageReadsAsTheBoardWritesIt) {
  const std::string body =
      "{\"origin\":\"0123456789abcdef\",\"platform\":\"api.example\",\"day\":\"2024-05-02\",\"keys\":3,"
      "\"chains\":[{\"chain\":\"" + kA + "\",\"keys\":2},{\"chain\":\"" + kB + "\",\"keys\":1}],"
      "\"more_chains\":0,\"notes\":[{\"key\":\"w/00000000000000aa\",\"chain\":\"" + kA +
      "\",\"first_seen\":\"2024-03-01\",\"contradicted\":false,\"note\":\"N1\\n\"},"
      "{\"key\":\"w/00000000000000bb\",\"chain\":\"" + kB +
      "\",\"first_seen\":\"2024-05-02\",\"contradicted\":true,\"note\":\"N2\"}],"
      "\"next\":\"/v1/day/0123456789abcdef/2024-05-02?after=x\"}\n";
  auto d = readBoardDay(body);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->Day, "2024-05-02");
  ASSERT_EQ(d->Chains.size(), 2u);
  EXPECT_EQ(d->Chains[0].Chain, kA);
  EXPECT_EQ(d->Chains[0].Keys, 2);
  ASSERT_EQ(d->Notes.size(), 2u);
  EXPECT_EQ(d->Notes[0].Key, "w/00000000000000aa");
  EXPECT_EQ(d->Notes[0].FirstSeen, "2024-03-01");
  EXPECT_FALSE(d->Notes[0].Contradicted);
  EXPECT_EQ(d->Notes[0].Note, "N1\n");
  EXPECT_TRUE(d->Notes[1].Contradicted);
  EXPECT_EQ(d->Next, "/v1/day/0123456789abcdef/2024-05-02?after=x");

  auto last = readBoardDay("{\"day\":\"d\",\"chains\":[],\"notes\":[],\"next\":null}");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Next, "");
}

TEST(BoardReply, AReplyOutOfItsFormIsRefusedWhole) {
  auto note = [](const std::string& members) {
    return "{\"day\":\"d\",\"chains\":[],\"notes\":[{" + members + "}],\"next\":null}";
  };
  const std::string good = "\"key\":\"w/00000000000000aa\",\"chain\":\"" + kA +
                           "\",\"first_seen\":\"2024-03-01\",\"contradicted\":false,\"note\":\"n\"";
  ASSERT_TRUE(readBoardDay(note(good)));
  struct {
    std::string body, why;
  } cases[] = {
      {"<html>", "invalid JSON"},
      {"[]", "not a JSON object"},
      {"{\"chains\":[],\"notes\":[],\"next\":null}", "no member day"},
      {"{\"day\":\"d\",\"chains\":{},\"notes\":[],\"next\":null}", "chains is not a list"},
      {"{\"day\":\"d\",\"chains\":[{\"chain\":\"xyz\",\"keys\":1}],\"notes\":[],\"next\":null}",
       "chain is not a chain value"},
      {"{\"day\":\"d\",\"chains\":[{\"chain\":\"" + kA + "\",\"keys\":-1}],\"notes\":[],\"next\":null}",
       "keys is not a count"},
      {"{\"day\":\"a b\",\"chains\":[],\"notes\":[],\"next\":null}", "day is not a day"},
      {"{\"day\":\"d\",\"chains\":[],\"notes\":[],\"next\":7}", "next is not a text"},
      {note("\"key\":\"alice\"" + good.substr(good.find(','))), "key is not a key name"},
      {note(good.substr(0, good.find("\"first_seen\"")) + "\"first_seen\":\"yesterday\"," +
            good.substr(good.find("\"contradicted\""))),
       "first_seen is not a day"},
      {note(good.substr(0, good.find("false")) + "0,\"note\":\"n\""), "contradicted is not true or false"},
      {"{\"day\":\"d\",\"chains\":[],\"notes\":[1],\"next\":null}", "an element of notes is not an object"},
  };
  for (const auto& c : cases) {
    auto d = readBoardDay(c.body);
    ASSERT_FALSE(d) << c.body;
    EXPECT_NE(d.error().find(c.why), std::string::npos) << d.error();
  }
}

TEST(BoardReply, TheDaysListingAndAKeyPageRead) {
  auto days = readBoardDays("{\"origin\":\"0123456789abcdef\",\"platform\":null,\"days\":[{\"day\":"
                            "\"2024-05-01\",\"keys\":1,\"chains\":[{\"chain\":\"" + kA +
                            "\",\"keys\":1}],\"more_chains\":0}],\"next\":null}\n");
  ASSERT_TRUE(days) << days.error();
  ASSERT_EQ(days->Days.size(), 1u);
  EXPECT_EQ(days->Days[0].Day, "2024-05-01");
  EXPECT_EQ(days->Days[0].Chains[0].Chain, kA);
  auto key = readBoardKey("{\"key\":\"w/00000000000000aa\",\"first_seen\":null,\"contradicted\":false,"
                          "\"notes\":[{\"origin\":\"0123456789abcdef\",\"day\":\"2024-05-01\",\"chain\":\"" +
                          kA + "\",\"note\":\"n\"}],\"next\":null}\n");
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->Notes[0].OriginHash, "0123456789abcdef");
  EXPECT_EQ(key->Notes[0].Note, "n");
  EXPECT_FALSE(readBoardKey("{\"notes\":[{\"origin\":\"../x\",\"day\":\"d\",\"chain\":\"" + kA +
                            "\",\"note\":\"n\"}],\"next\":null}"));
}

TEST(BoardReply, PathsAndTheNextLinksThatMayBeFollowed) {
  EXPECT_EQ(boardOriginHash("api.varnel.example").size(), 16u);
  EXPECT_EQ(boardDayPath("0123456789abcdef", "2024%2005"), "/v1/day/0123456789abcdef/2024%2005");
  EXPECT_EQ(boardDayPath("0123456789abcdef", "日", kA),
            "/v1/day/0123456789abcdef/%E6%97%A5?chain=" + kA);
  EXPECT_EQ(boardDaysPath("0123456789abcdef"), "/v1/days/0123456789abcdef");
  EXPECT_EQ(boardKeyPath("w/00000000000000aa"), "/v1/key/w/00000000000000aa");
  const std::string asked = "/v1/day/0123456789abcdef/2024-05-02?chain=" + kA;
  struct {
    std::string next;
    bool follows;
  } cases[] = {
      {"/v1/day/0123456789abcdef/2024-05-02?chain=" + kA + "&after=x,2024-01-01,w/1", true},
      {"/v1/day/0123456789abcdef/2024-05-02?after=a", true},
      {"/v1/day/0123456789abcdef/2024-05-03?after=a", false},
      {"/v1/day/0123456789abcdef/2024-05-02", false},
      {"/v1/day/0123456789abcdef/2024-05-02?", false},
      {"//evil.example/v1/day/0123456789abcdef/2024-05-02?a", false},
      {"/v1/day/0123456789abcdef/2024-05-02?after=a b", false},
      {"/v1/day/0123456789abcdef/2024-05-02?after=a#x", false},
      {"/v1/day/0123456789abcdef/2024-05-02?after=a\r\nHost: x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(followsFrom(c.next, asked), c.follows) << c.next;
}

}  // namespace
}  // namespace witness
