#include "witness/platform/append_file.h"

#include <gtest/gtest.h>

#include "witness/core/test_support.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

// The archive's segments: created once, appended to, replaced whole by a
// compressed copy and then opened again to go on appending after it.
TEST(AppendFile, CreatesAppendsAndReopensAfterWhatTheFileHolds) {
  scopedTempDir tmp;
  const std::string path = (tmp.path / "segment-000001.war").string();
  EXPECT_FALSE(openAppendFile(path).has_value()) << "nothing there yet";
  {
    auto f = createAppendFile(path);
    ASSERT_TRUE(f.has_value()) << f.error();
    EXPECT_EQ(appendBytes(**f, "one,"), "");
    EXPECT_EQ(appendBytes(**f, "two,"), "");
    EXPECT_EQ(syncAppendFile(**f), "");
  }
  EXPECT_FALSE(createAppendFile(path).has_value()) << "never a second creator";
  EXPECT_EQ(readWholeFile(path).value(), "one,two,");
  ASSERT_EQ(replaceFile(path, "ONE,TWO,"), "");
  {
    auto f = openAppendFile(path);
    ASSERT_TRUE(f.has_value()) << f.error();
    EXPECT_EQ(appendBytes(**f, "three,"), "");
    EXPECT_EQ(appendBytes(**f, "four,"), "");
  }
  EXPECT_EQ(readWholeFile(path).value(), "ONE,TWO,three,four,");
}

}  // namespace
}  // namespace witness
