/*
 * Takes a board memory through encoding and decoding, compares the text byte for byte, and then
 * decodes damaged input.
 */
#include "witness/core/notes/board_memory.h"

#include <gtest/gtest.h>

namespace witness {
namespace {

TEST(BoardMemory, ReadsBackWhatItWritesAndPassesOverBrokenEntries) {
  boardMemory m;
  boardEntry(m, "https://a.example").FirstContact = historyMark("node-1");
  boardEntry(m, "http://127.0.0.1:8700").Unreachable = true;
  EXPECT_TRUE(m.changed);
  // The same address shows that the entry was found and not added a second time.
  EXPECT_EQ(&boardEntry(m, "https://a.example"), &m.Boards[0]);
  const std::string text = encodeBoardMemory(m);
  EXPECT_EQ(text, "{\"boards\":[{\"first_contact\":\"" + historyMark("node-1") +
                      "\",\"unreachable\":false,\"url\":\"https://a.example\"},{\"first_contact\":\"\","
                      "\"unreachable\":true,\"url\":\"http://127.0.0.1:8700\"}]}\n");
  EXPECT_EQ(decodeBoardMemory(text).Boards, m.Boards);
  // A new or reset node has another node ID, so another mark; the ID is not in it.
  EXPECT_NE(historyMark("node-1"), historyMark("node-2"));
  EXPECT_EQ(historyMark("node-1").size(), 16u);

  boardMemory broken = decodeBoardMemory(
      "{\"boards\":[{\"url\":\"https://a.example\",\"first_contact\":1,\"unreachable\":false},7,"
      "{\"url\":\"https://b.example\",\"first_contact\":\"\",\"unreachable\":true},"
      "{\"url\":\"https://b.example\",\"first_contact\":\"x\",\"unreachable\":false}]}");
  // The first entry has a number for first_contact and the 7 is no object, so both are passed
  // over. Of the two entries for b.example the earlier stays, which is why unreachable is true and
  // first_contact is empty.
  ASSERT_EQ(broken.Boards.size(), 1u);
  EXPECT_EQ(broken.Boards[0], (boardMemoryEntry{"https://b.example", "", true}));
  EXPECT_TRUE(decodeBoardMemory("not json").Boards.empty());
}

}  // namespace
}  // namespace witness
