#include "witness/node/node_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "witness/core/test_support.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

struct NodeFilesTest : ::testing::Test {
  scopedTempDir scratch{"witness-node-files-"};
  fs::path dir = scratch.path;
};

TEST_F(NodeFilesTest, LoadStateAndSave) {
  std::string path = (dir / "witness-state.json").string();
  auto fresh = loadState(path);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(std::regex_match(fresh->NodeID, std::regex("[0-9a-f]{32}")));
  EXPECT_FALSE(fs::exists(path));  // nothing is written until a cycle saves
  auto other = loadState(path);
  EXPECT_NE(other->NodeID, fresh->NodeID);

  fresh->Seen.set("d<1>", "c");
  EXPECT_EQ(saveState(*fresh, path), "");
  EXPECT_EQ(readFileBytes(path), "{\"node_id\":\"" + fresh->NodeID + "\",\"seen\":{\"d\\u003c1\\u003e\":\"c\"}}");
  auto back = loadState(path);
  EXPECT_EQ(back->NodeID, fresh->NodeID);
  EXPECT_EQ(back->Seen, fresh->Seen);
  // Saving again replaces the whole content and leaves no temporary file.
  fresh->Seen.clear();
  EXPECT_EQ(saveState(*fresh, path), "");
  EXPECT_EQ(readFileBytes(path), "{\"node_id\":\"" + fresh->NodeID + "\",\"seen\":{}}");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A save that would write the bytes the file already holds writes nothing (the
// file keeps its identity: every write renames a new file over it); any other
// content, another process's save or a removed file included, is replaced.
TEST_F(NodeFilesTest, SaveWritesOnlyWhenTheFileHoldsOtherBytes) {
  std::string path = (dir / "witness-state.json").string();
  auto identity = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  auto st = loadState(path);
  ASSERT_TRUE(st.has_value());
  st->Seen.set("2024-05-01", "c1");
  EXPECT_EQ(saveState(*st, path), "");
  const std::string first = readFileBytes(path);
  ino_t written = identity();
  EXPECT_EQ(saveState(*st, path), "");
  EXPECT_EQ(identity(), written);

  st->Seen.set("2024-05-02", "c2");
  EXPECT_EQ(saveState(*st, path), "");
  EXPECT_NE(identity(), written);
  const std::string second = readFileBytes(path);
  EXPECT_NE(second, first);

  for (const std::string& other : {first, " " + second, std::string()}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << other;
    EXPECT_EQ(saveState(*st, path), "");
    EXPECT_EQ(readFileBytes(path), second);
  }
  fs::remove(path);
  EXPECT_EQ(saveState(*st, path), "");
  EXPECT_EQ(readFileBytes(path), second);
}

}  // namespace
}  // namespace witness
