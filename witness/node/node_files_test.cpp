#include "witness/node/node_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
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

// A state loaded from the node's own file (written a while ago) is not encoded
// again while nothing changed: the file is left alone. It is still rewritten when
// anything in the state changed (a chain value of the same length included)
// or the file was removed, replaced or written by someone else, a damage of
// the same size included.
TEST_F(NodeFilesTest, SaveWithNothingChangedStillRepairsTheFile) {
  std::string path = (dir / "witness-state.json").string();
  state first;
  first.NodeID = "0123456789abcdef0123456789abcdef";
  first.Seen.set("2024-05-01", std::string(64, 'a'));
  ASSERT_EQ(saveState(first, path), "");
  const std::string text = readFileBytes(path);
  // Written an hour ago, so that its stamp shows any later write.
  auto age = [&] { fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1)); };
  age();
  auto identity = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };

  auto st = loadState(path);
  ASSERT_TRUE(st.has_value());
  ino_t written = identity();
  EXPECT_EQ(saveState(*st, path), "");
  EXPECT_EQ(identity(), written);

  std::string sameSize = text;
  sameSize[sameSize.size() - 4] = 'b';
  for (const std::string& other : {sameSize, std::string("{}"), std::string()}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << other;
    EXPECT_EQ(saveState(*st, path), "");
    EXPECT_EQ(readFileBytes(path), text);
    age();
    st = loadState(path);
  }
  fs::remove(path);
  EXPECT_EQ(saveState(*st, path), "");
  EXPECT_EQ(readFileBytes(path), text);
  // Replaced by a file holding the same bytes: nothing to repair, still right.
  std::string aside = path + ".copy";
  fs::copy_file(path, aside);
  fs::rename(aside, path);
  EXPECT_EQ(saveState(*st, path), "");
  EXPECT_EQ(readFileBytes(path), text);

  st->Seen.set("2024-05-01", std::string(64, 'c'));
  EXPECT_EQ(saveState(*st, path), "");
  EXPECT_EQ(readFileBytes(path), encodeState(*st));
  EXPECT_NE(readFileBytes(path), text);
  // A file in another form than the node's own is rewritten at the first save.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << " " + text;
  auto spaced = loadState(path);
  EXPECT_EQ(saveState(*spaced, path), "");
  EXPECT_EQ(readFileBytes(path), text);
}

// Whatever the node had to make up or repair while loading is saved at the
// first save, even with no day witnessed since: the file then holds exactly
// the state's text. Each file below was written an hour ago.
TEST_F(NodeFilesTest, ALoadedStateThatDiffersFromItsFileIsSaved) {
  std::string path = (dir / "witness-state.json").string();
  const std::string id = "0123456789abcdef0123456789abcdef";
  const std::string chain(64, 'a');
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty node ID: one is generated", R"({"node_id":"","seen":{}})"},
      {"no node ID", R"({"seen":{"2024-05-01":")" + chain + "\"}}"},
      {"node ID not a string", R"({"node_id":5,"seen":{}})"},
      {"days out of order", R"({"node_id":")" + id + R"(","seen":{"b":"1","a":"2"}})"},
      {"a day twice", R"({"node_id":")" + id + R"(","seen":{"a":"1","a":"2"}})"},
      {"a chain value not a string", R"({"node_id":")" + id + R"(","seen":{"a":7}})"},
      {"characters the node escapes", R"({"node_id":"<&>","seen":{"d<1>":"c"}})"},
      {"escapes the node does not write", R"({"node_id":")" + id + R"(","seen":{"\u0061":"c"}})"},
      {"folded member names", R"({"NODE_ID":")" + id + R"(","Seen":{}})"},
      {"seen null", R"({"node_id":")" + id + R"(","seen":null})"},
      {"an unknown member", R"({"node_id":")" + id + R"(","seen":{},"x":1})"},
      {"whitespace", R"({"node_id": ")" + id + R"(", "seen": {}})"},
      {"a byte-order mark", "\xEF\xBB\xBF{\"node_id\":\"" + id + "\",\"seen\":{}}"},
      {"no object", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(path, std::ios::binary) << c.text;
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    auto st = loadState(path);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(saveState(*st, path), "");
    EXPECT_EQ(readFileBytes(path), encodeState(*st));
    EXPECT_NE(readFileBytes(path), c.text);
    auto again = loadState(path);
    EXPECT_EQ(again->NodeID, st->NodeID);
  }
}

// A file stamped within two seconds of its last write is compared, not
// trusted: where times are coarse and there is no inode (FAT32, exFAT), a
// same-size rewrite in the same tick leaves the stamp as it was.
TEST_F(NodeFilesTest, AFreshlyWrittenFileIsComparedAtTheNextSave) {
  std::string path = (dir / "witness-state.json").string();
  state first;
  first.NodeID = "0123456789abcdef0123456789abcdef";
  first.Seen.set("2024-05-01", std::string(64, 'a'));
  ASSERT_EQ(saveState(first, path), "");
  const std::string text = readFileBytes(path);
  auto st = loadState(path);
  ASSERT_TRUE(st.has_value());
  // Rewritten in place with the same size, its write time put back.
  auto written = fs::last_write_time(path);
  std::string sameSize = text;
  sameSize[sameSize.size() - 4] = 'b';
  std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << sameSize;
  fs::last_write_time(path, written);
  EXPECT_EQ(saveState(*st, path), "");
  EXPECT_EQ(readFileBytes(path), text);
}

}  // namespace
}  // namespace witness
