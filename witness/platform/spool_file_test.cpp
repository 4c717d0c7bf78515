#include "witness/platform/spool_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "witness/core/test_support.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A large day record: its body written behind a room at the front, the room
// filled last, then moved to a name of its own; never over a file already
// there, and gone when it is dropped unmoved.
TEST(SpoolFile, WritesAtOffsetsThenMovesIntoPlaceOrGoes) {
  scopedTempDir tmp;
  const std::string base = (tmp.path / "record.war").string();
  const std::string taken = (tmp.path / "segment-000001.war").string();
  const std::string vacant = (tmp.path / "segment-000002.war").string();
  ASSERT_EQ(replaceFile(taken, "earlier run"), "");
  {
    auto f = createSpoolFile(base);
    ASSERT_TRUE(f.has_value()) << f.error();
    const std::string first = spoolFilePath(**f);
    EXPECT_TRUE(first.starts_with(base + ".tmp-")) << first;
    auto g = createSpoolFile(base);
    ASSERT_TRUE(g.has_value()) << g.error();
    EXPECT_NE(spoolFilePath(**g), first) << "each file a name of its own";
    // The temporary files of a running process stay.
    removeStaleTemporaries(base);
    EXPECT_EQ(namesIn(tmp.path).size(), 3u);

    EXPECT_EQ(writeSpoolAt(**f, 8, "body"), "");
    EXPECT_EQ(writeSpoolAt(**f, 12, " and more"), "");
    EXPECT_EQ(writeSpoolAt(**f, 0, "head"), "");
    EXPECT_NE(placeSpoolFile(**f, taken), "") << "never over another file";
    EXPECT_EQ(readWholeFile(taken).value(), "earlier run");
    EXPECT_EQ(spoolFilePath(**f), first) << "still under its temporary name";
    EXPECT_EQ(placeSpoolFile(**f, vacant), "");
    EXPECT_EQ(spoolFilePath(**f), vacant);
    EXPECT_NE(writeSpoolAt(**f, 0, "x"), "") << "closed once moved";
  }
  EXPECT_EQ(readWholeFile(vacant).value(),
            std::string("head", 4) + std::string(4, '\0') + "body and more");
  EXPECT_EQ(namesIn(tmp.path),
            (std::vector<std::string>{"segment-000001.war", "segment-000002.war"}))
      << "the file dropped unmoved is gone";
  EXPECT_FALSE(createSpoolFile((tmp.path / "no" / "such" / "record.war").string()).has_value());
}

}  // namespace
}  // namespace witness
