// files.h on either system: folders, path parts and reads at offsets (the
// Windows build runs these in wine).
#include "witness/platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "witness/core/test_support.h"

namespace witness {
namespace {

#ifdef _WIN32
constexpr std::string_view kSep = "\\";
#else
constexpr std::string_view kSep = "/";
#endif

// files.h takes paths as std::string holding UTF-8, while u8string gives char8_t, so the bytes are
// copied over unchanged.
std::string pathOf(const scopedTempDir& tmp) {
  const std::u8string s = tmp.path.u8string();
  return std::string(s.begin(), s.end());
}

TEST(Paths, JoinedAndTakenApartTheSystemsWay) {
  // The non-ASCII folder name checks that splitting and joining leave multi-byte UTF-8 sequences
  // whole.
  const std::string dir = "top" + std::string(kSep) + "证据";
  EXPECT_EQ(joinPath(dir, "day-001.json"), dir + std::string(kSep) + "day-001.json");
  // A separator already at the end of the folder is not doubled.
  EXPECT_EQ(joinPath(dir + std::string(kSep), "x"), dir + std::string(kSep) + "x");
  EXPECT_EQ(joinPath("", "x"), "x");
  EXPECT_EQ(fileNameOf(joinPath(dir, "finding.txt")), "finding.txt");
  EXPECT_EQ(fileNameOf("finding.txt"), "finding.txt");
  EXPECT_EQ(folderOfPath(joinPath(dir, "finding.txt")), dir);
  // A bare name has an empty folder part, and joining an empty folder adds no separator, so taking
  // apart and joining give the same name back.
  EXPECT_EQ(folderOfPath("finding.txt"), "");
}

TEST(Folders, MadeListedMeasuredMovedAndRemoved) {
  scopedTempDir tmp;
  const std::string root = joinPath(pathOf(tmp), "证据");
  const std::string deep = joinPath(joinPath(root, "a"), "b");
  EXPECT_FALSE(folderExists(root));
  EXPECT_EQ(makeFolders(deep), "");
  EXPECT_EQ(makeFolders(deep), "") << "a folder that is there is no failure";
  EXPECT_TRUE(folderExists(deep));
  // These sizes feed the checks below: 5 bytes two levels down in a/b/f and 3 bytes in g directly
  // under root.
  ASSERT_EQ(replaceFile(joinPath(deep, "f"), "12345"), "");
  ASSERT_EQ(replaceFile(joinPath(root, "g"), "123"), "");
  EXPECT_FALSE(folderExists(joinPath(root, "g")));

  std::vector<folderEntry> entries = folderEntries(root);
  // The test relies on no listing order, so the entries are sorted by name before they are checked
  // by index.
  std::sort(entries.begin(), entries.end(),
            [](const folderEntry& x, const folderEntry& y) { return x.Name < y.Name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, "a");
  EXPECT_TRUE(entries[0].IsFolder && !entries[0].IsFile);
  EXPECT_EQ(entries[1].Name, "g");
  EXPECT_TRUE(entries[1].IsFile && !entries[1].IsFolder);
  EXPECT_EQ(entries[1].Size, 3u);
  // The sum goes through subfolders: 5 bytes of a/b/f and 3 of g make 8.
  EXPECT_EQ(bytesUnder(root), 8u);
  EXPECT_TRUE(folderEntries(joinPath(root, "missing")).empty());
  EXPECT_EQ(bytesUnder(joinPath(root, "missing")), 0u);

  // The fallback given to value_or is the opposite of the expected value, so an error fails the
  // check just as a wrong answer does.
  EXPECT_EQ(makeNewFolder(joinPath(root, "new")).value_or(false), true);
  EXPECT_EQ(makeNewFolder(joinPath(root, "new")).value_or(true), false) << "it was there";
  EXPECT_FALSE(makeNewFolder(joinPath(joinPath(root, "g"), "x")).has_value()) << "inside a file";
  EXPECT_NE(makeFolders(joinPath(joinPath(root, "g"), "x")), "");

  EXPECT_EQ(renamePath(joinPath(root, "new"), joinPath(root, "moved")), "");
  EXPECT_TRUE(folderExists(joinPath(root, "moved")));
  EXPECT_FALSE(anythingAt(joinPath(root, "new")));
  // The move above took "new" away, so a second rename has no source and must report an error.
  EXPECT_NE(renamePath(joinPath(root, "new"), joinPath(root, "again")), "");

  // The second path is spelled root/a/../g, so comparing the strings would not do; both spellings
  // must lead to one file.
  EXPECT_TRUE(sameFile(joinPath(root, "g"), joinPath(joinPath(root, "a"), joinPath("..", "g"))));
  EXPECT_FALSE(sameFile(joinPath(root, "g"), joinPath(deep, "f")));
  EXPECT_FALSE(sameFile(joinPath(root, "g"), joinPath(root, "missing")));

  removePath(joinPath(root, "a"));  // not empty: stays
  EXPECT_TRUE(folderExists(deep));
  // removePath has to handle both kinds here: g is a file and moved is an empty folder.
  removePath(joinPath(root, "g"));
  removePath(joinPath(root, "moved"));
  EXPECT_FALSE(anythingAt(joinPath(root, "g")));
  EXPECT_FALSE(anythingAt(joinPath(root, "moved")));
  removeTree(joinPath(root, "a"));
  EXPECT_FALSE(anythingAt(joinPath(root, "a")));
  EXPECT_TRUE(folderEntries(root).empty());
}

TEST(ReadOnlyFile, ReadsExactlyWhatLiesAtAnOffset) {
  scopedTempDir tmp;
  const std::string path = joinPath(pathOf(tmp), "segment-000001.war");
  ASSERT_EQ(replaceFile(path, "0123456789"), "");
  auto f = openReadOnlyFile(path);
  ASSERT_TRUE(f.has_value()) << f.error();
  // The first star unwraps the result and the second the pointer in it. A failed read becomes "?",
  // which matches no expected text.
  EXPECT_EQ(readFileAt(**f, 0, 10).value_or("?"), "0123456789");
  EXPECT_EQ(readFileAt(**f, 7, 3).value_or("?"), "789");
  // Offset 10 is the end of the ten bytes; asking for nothing there succeeds with an empty string
  // and is no error.
  EXPECT_EQ(readFileAt(**f, 10, 0).value_or("?"), "");
  // Bytes 7 to 10 are asked for but the last one is 9, so the read fails and does not return a
  // short "789".
  EXPECT_FALSE(readFileAt(**f, 7, 4).has_value()) << "fewer bytes there";
  EXPECT_FALSE(readFileAt(**f, 11, 1).has_value());
  EXPECT_FALSE(openReadOnlyFile(joinPath(pathOf(tmp), "missing")).has_value());
  EXPECT_FALSE(openReadOnlyFile(pathOf(tmp)).has_value()) << "a folder is no regular file";
}

}  // namespace
}  // namespace witness
