/*
 * Checks openNodeKey on real files in temporary folders: a key is made only on request and read
 * back unchanged by later calls, while an unusable file keeps its bytes under another name.
 */
#include "witness/node/node_key_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "witness/core/notes/node_key_text.h"
#include "witness/core/test_support.h"
#include "witness/platform/private_file.h"

namespace witness {
namespace {

TEST(NodeKeyFile, IsMadeOnceOwnerOnlyAndReadAgain) {
  scopedTempDir dir;
  const std::string path = dir / "witness-key.txt";
  keyFileOutcome none = openNodeKey(path, false);
  EXPECT_FALSE(none.Key);
  EXPECT_FALSE(std::filesystem::exists(path));

  keyFileOutcome made = openNodeKey(path, true);
  ASSERT_TRUE(made.Key) << made.Error;
  EXPECT_TRUE(made.Made);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries; 0600 is read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  keyFileOutcome again = openNodeKey(path, true);
  ASSERT_TRUE(again.Key);
  EXPECT_FALSE(again.Made);
  EXPECT_EQ(again.Key->Public, made.Key->Public);
  EXPECT_EQ(again.Key->Pair.Private, made.Key->Pair.Private);

  // A file in place is never replaced by a new one.
  EXPECT_NE(createPrivateFile(path, "other"), "");
  EXPECT_EQ(openNodeKey(path, true).Key->Public, made.Key->Public);
}

TEST(NodeKeyFile, AnUnreadableOneIsMovedAsideAndANewKeyMade) {
  const auto a = *generateNodeKey(), b = *generateNodeKey();
  // Each half is well formed but they come from different pairs, so it takes the trial signature
  // to tell that they do not belong together.
  const std::string mismatched = encodeKeyFile(a.Private, *keyFromPoint(b.Point));
  for (const std::string& bytes : {std::string("not a key file\n"), mismatched}) {
    scopedTempDir dir;
    const std::string path = dir / "witness-key.txt";
    std::ofstream(path) << bytes;
    keyFileOutcome o = openNodeKey(path, false);
    EXPECT_FALSE(o.Key);
    ASSERT_TRUE(o.SetAside.starts_with("witness-key.txt.unreadable-")) << o.SetAside;
    EXPECT_EQ(readFileBytes(dir.path / o.SetAside), bytes);
    EXPECT_FALSE(std::filesystem::exists(path));
    keyFileOutcome made = openNodeKey(path, true);
    ASSERT_TRUE(made.Key);
    EXPECT_TRUE(made.Made);
    // The call without make had already moved the file, so this one found the path empty.
    EXPECT_EQ(made.SetAside, "");
  }
}

}  // namespace
}  // namespace witness
