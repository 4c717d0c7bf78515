#include "witness/core/json/json_builder.h"
#include "witness/core/json/json_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "witness/core/json/json_reader.h"
#include "witness/core/json/json_writer.h"

namespace witness {
namespace {

using memberList = std::vector<std::pair<std::string, int>>;

memberList numbered(int count) {
  memberList m;
  for (int i = 0; i < count; ++i) m.push_back({"k" + std::to_string(100 + i), i});
  return m;
}

// The reader and the builder settle an object by the same rule: the same dead
// members, the same live count, and kSortedKeys exactly when the live keys
// ascend in document order (the canonical writer trusts the flag and skips
// sorting).
TEST(JsonKeys, ReaderAndBuilderSettleObjectsAlike) {
  std::vector<memberList> cases = {
      {},
      {{"a", 1}, {"b", 2}},
      {{"b", 1}, {"a", 2}},
      {{"a", 1}, {"a", 2}},              // one live key: ascends
      {{"b", 1}, {"a", 2}, {"b", 3}},    // live a, b in document order
      {{"a", 1}, {"b", 2}, {"a", 3}},    // live b, a
      {{"abcdefgh1", 1}, {"abcdefgh0", 2}},
      {{"abcdefgh", 1}, {std::string("abcdefgh\0", 9), 2}},
      {{std::string("a\0", 2), 1}, {"a", 2}},
      {{"", 1}, {"", 2}, {"a", 3}},
  };
  memberList many = numbered(20);
  cases.push_back(many);
  many.push_back({"k119", 99});  // the last key again: still ascending
  cases.push_back(many);
  many.push_back({"k105", 98});  // a middle key again: no longer ascending
  cases.push_back(many);

  for (const memberList& members : cases) {
    std::string text = "{";
    jsonBuilder b;
    b.beginObject();
    for (const auto& [key, value] : members) {
      if (text.size() > 1) text += ',';
      writeJSONString(text, key, false);
      text += ':' + std::to_string(value);
      b.key(key);
      b.number(value);
    }
    text += '}';
    b.end();
    jsonDoc built = b.finish();
    auto read = readJSON(text, readMode::wholeText);
    ASSERT_TRUE(read) << read.error();
    SCOPED_TRACE(text);

    bool ascends = true;
    std::string_view previous;
    bool first = true;
    for (jsonMember m : witness::members(rootOf(built))) {
      if (!first && !(previous < m.key)) ascends = false;
      previous = m.key;
      first = false;
    }
    ASSERT_EQ(read->nodes.size(), built.nodes.size());
    for (std::size_t i = 0; i < built.nodes.size(); ++i) {
      EXPECT_EQ(read->nodes[i].flags & (kDeadMember | kSortedKeys),
                built.nodes[i].flags & (kDeadMember | kSortedKeys))
          << "node " << i;
    }
    EXPECT_EQ(rootOf(*read).size(), rootOf(built).size());
    EXPECT_EQ((built.nodes[0].flags & kSortedKeys) != 0, ascends);
    EXPECT_EQ(canonical(rootOf(*read)), canonical(rootOf(built)));
  }
}

}  // namespace
}  // namespace witness
