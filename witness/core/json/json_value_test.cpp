/*
 * Tests the value handles on documents made with jsonBuilder: lookup and iteration past a replaced
 * member, equality, and deep nesting on a small stack.
 */
#include "witness/core/json/json_builder.h"
#include "witness/core/json/json_value.h"

#include <gtest/gtest.h>

#include "witness/core/test_support.h"

#include <thread>

namespace witness {
namespace {

TEST(JsonValue, LaterDuplicateKeyWinsAndIterationSkipsDeadMembers) {
  jsonBuilder b;
  b.beginObject();
  b.key("b");
  b.number(1);
  b.key("a");
  b.beginArray();
  b.boolean(true);
  b.null();
  b.end();
  b.key("b");
  b.string("x");
  b.end();
  jsonDoc d = b.finish();
  jsonValue v = rootOf(d);
  ASSERT_TRUE(v.isObject());
  // Three members were added, but the first b is dead, so two are live.
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(v.find("b").text(), "x");
  EXPECT_EQ(v.find("a").size(), 2u);
  EXPECT_FALSE(v.find("c").valid());
  std::string keys;
  for (jsonMember m : members(v)) keys += m.key;
  // The surviving b is the later one, so it comes after a.
  EXPECT_EQ(keys, "ab");
}

TEST(JsonValue, EqualityIgnoresMemberOrderButKeepsSignOfZero) {
  auto make = [](bool swap, double z) {
    jsonBuilder b;
    b.beginObject();
    if (swap) {
      b.key("y");
      b.number(z);
      b.key("x");
      b.string("s");
    } else {
      b.key("x");
      b.string("s");
      b.key("y");
      b.number(z);
    }
    b.end();
    return b.finish();
  };
  // a and c differ only in member order; n holds the other zero, whose sign bit makes the bitwise
  // number comparison fail.
  jsonDoc a = make(false, 0.0), c = make(true, 0.0), n = make(true, -0.0);
  EXPECT_TRUE(rootOf(a) == rootOf(c));
  EXPECT_FALSE(rootOf(a) == rootOf(n));
}

// Building, copying, comparing and destroying a document nested 10000 deep
// must not take a stack frame per level.
TEST(JsonValue, DeepNestingOnSmallStack) {
  bool equal = false;
  auto work = [&] {
    jsonBuilder b;
    for (int i = 0; i < 10000; ++i) b.beginArray();
    for (int i = 0; i < 10000; ++i) b.end();
    jsonDoc d = b.finish();
    jsonBuilder c;
    c.copy(rootOf(d));
    jsonDoc e = c.finish();
    // The result leaves through a captured flag, so it is checked after the work has returned.
    equal = rootOf(d) == rootOf(e);
  };
  ASSERT_TRUE(runOnSmallStack(256 * 1024, work));
  EXPECT_TRUE(equal);
}

}  // namespace
}  // namespace witness
