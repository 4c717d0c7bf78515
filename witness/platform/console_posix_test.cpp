#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "witness/core/test_support.h"
#include "witness/platform/console.h"

namespace witness {
namespace {

// Output written through writeStdout reaches fd 1 at once, byte for byte,
// with nothing held back in a buffer of the process.
TEST(WriteStdout, WritesAllBytesToFdOneUnbuffered) {
  scopedTempDir scratch("witness-stdout-");
  const std::string path = scratch / "stdout";
  int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(file, 0);
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(file, STDOUT_FILENO);

  std::string big(300000, 'x');
  setupConsole();
  writeStdout("\a\a\a\x1b[1m\x1b[31m见证\x1b[0m\n");
  writeStdout(big);
  writeStdout("");
  off_t size = ::lseek(file, 0, SEEK_CUR);  // measured before fd 1 is restored or flushed

  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::string got(static_cast<std::size_t>(size), '\0');
  ASSERT_EQ(::pread(file, got.data(), got.size(), 0), size);
  ::close(file);
  EXPECT_EQ(got, "\a\a\a\x1b[1m\x1b[31m见证\x1b[0m\n" + big);
}

}  // namespace
}  // namespace witness
