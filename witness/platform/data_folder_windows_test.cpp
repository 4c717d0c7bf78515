#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "witness/platform/data_folder.h"
#include "witness/platform/wide_windows.h"

namespace witness {
namespace {

// Explorer runs a program opened inside a zip from a folder under the
// system's temporary folder; any other folder is the user's own.
TEST(DataFolder, TheTemporaryFolderIsToldApart) {
  wchar_t tmp[MAX_PATH + 1];
  ASSERT_NE(GetTempPathW(MAX_PATH + 1, tmp), 0u);
  const std::string temp = utf8FromWide(tmp);  // ends in a backslash
  EXPECT_TRUE(inTemporaryFolder(temp + "Temp1_witness-0.2.1-windows-x64.zip\\witness.exe"));
  EXPECT_TRUE(inTemporaryFolder(temp + "见证\\witness.exe"));
  EXPECT_FALSE(inTemporaryFolder(temp));
  EXPECT_FALSE(inTemporaryFolder("C:\\见证节点\\witness.exe"));
  // A folder whose name only begins like the temporary folder's is not inside it.
  EXPECT_FALSE(inTemporaryFolder(temp.substr(0, temp.size() - 1) + "2\\witness.exe"));
  EXPECT_FALSE(isInstalledExecutable("C:\\Program Files\\witness\\witness.exe"));
}

}  // namespace
}  // namespace witness
