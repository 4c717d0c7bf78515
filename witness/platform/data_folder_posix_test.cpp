#include <gtest/gtest.h>

#include "witness/platform/data_folder.h"

namespace witness {
namespace {

// A program under /usr/ is a package's, whoever runs it; no copy is ever
// taken for the zip's temporary one.
TEST(DataFolder, InstalledMeansUnderUsr) {
  EXPECT_TRUE(isInstalledExecutable("/usr/bin/witness"));
  EXPECT_TRUE(isInstalledExecutable("/usr/local/bin/witness"));
  EXPECT_FALSE(isInstalledExecutable("/home/张三/witness/witness"));
  EXPECT_FALSE(isInstalledExecutable("/usrx/witness"));
  EXPECT_FALSE(inTemporaryFolder("/tmp/witness"));
}

}  // namespace
}  // namespace witness
