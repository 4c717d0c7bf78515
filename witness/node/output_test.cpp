#include "witness/node/output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "witness/core/test_support.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "witness/node/config.h"
#include "witness/node/node_files.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

struct OutputTest : ::testing::Test {
  scopedTempDir scratch{"witness-output-"};
  fs::path dir = scratch.path;
  std::string console;
  outputSink out;
  void SetUp() override {
    out.captured = &console;
    out.logFile = (dir / "witness-log.txt").string();
  }
};

TEST_F(OutputTest, SayWritesColouredLineAndTimestampedLogLine) {
  say(out, kBoldRed, "[%s] %d%% %s", {"10:04:59", 7, "100% <b>"});
  EXPECT_EQ(console, "\x1b[1m\x1b[31m[10:04:59] 7% 100% <b>\x1b[0m\n");
  std::string log = readFileBytes(dir / "witness-log.txt");
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[10:04:59\] 7% 100% <b>\n)")))
      << log;
#ifndef _WIN32
  EXPECT_EQ(fs::status(dir / "witness-log.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
#endif
}

TEST_F(OutputTest, LogMovesAsideOnlyOncePastTheLimit) {
  // Each log line is the 19-byte stamp, a space, the text and a line feed.
  auto fillTo = [&](std::size_t total) {
    std::ofstream(dir / "witness-log.txt", std::ios::binary | std::ios::trunc)
        << std::string(total - 30, 'x');
    say(out, kDim, "%s", {std::string(9, 'y')});  // 19 + 1 + 9 + 1 = 30 bytes
  };
  fillTo(524288);
  EXPECT_TRUE(fs::exists(dir / "witness-log.txt"));
  EXPECT_FALSE(fs::exists(dir / "witness-log.txt.old"));
  EXPECT_EQ(fs::file_size(dir / "witness-log.txt"), 524288u);

  fillTo(524289);
  EXPECT_FALSE(fs::exists(dir / "witness-log.txt"));
  EXPECT_EQ(fs::file_size(dir / "witness-log.txt.old"), 524289u);

  // The next line starts a new log; a later move replaces the old one.
  say(out, kDim, "next");
  EXPECT_LT(fs::file_size(dir / "witness-log.txt"), 100u);
  fillTo(600000);
  EXPECT_EQ(fs::file_size(dir / "witness-log.txt.old"), 600000u);
}

// Each line reaches the log as it is said, in one write to the log kept
// open; a log past its limit is moved aside right after the line that took
// it there, and the next line starts a new one.
TEST_F(OutputTest, EachLineReachesTheLogAsItIsSaid) {
  const fs::path log = dir / "witness-log.txt";
  say(out, kDim, "first %d", {1});
  EXPECT_TRUE(std::regex_match(readFileBytes(log), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d first 1\n)")));
  const std::string text(1000, 'z');
  std::size_t said = 1;
  while (!fs::exists(dir / "witness-log.txt.old")) {
    say(out, kDim, "%s", {text});
    ++said;
    ASSERT_EQ(fs::exists(log) ? fs::file_size(log) : 0u,
              fs::exists(log) ? 28 + (said - 1) * (text.size() + 21) : 0u);
  }
  EXPECT_EQ(fs::file_size(dir / "witness-log.txt.old"), 28 + (said - 1) * (text.size() + 21));
  EXPECT_GT(fs::file_size(dir / "witness-log.txt.old"), kLogLimitBytes);
  EXPECT_LE(fs::file_size(dir / "witness-log.txt.old") - text.size() - 21, kLogLimitBytes);
  say(out, kDim, "after");
  EXPECT_EQ(fs::file_size(log), 26u);
  // A log deleted meanwhile is begun again.
  fs::remove(log);
  say(out, kDim, "again");
  EXPECT_EQ(fs::file_size(log), 26u);
}

// A log that cannot be opened (a folder at its path) is said once, on the
// console, where every line still goes.
TEST_F(OutputTest, ALogThatCannotBeOpenedIsSaidOnce) {
  fs::create_directory(dir / "witness-log.txt");
  say(out, kDim, "one");
  say(out, kDim, "two");
  EXPECT_TRUE(console.starts_with("\x1b[2m  日志文件无法写入(open " + out.logFile + ": ")) << console;
  EXPECT_TRUE(console.ends_with(
      "),本次运行的各行只显示在窗口里\x1b[0m\n\x1b[2mone\x1b[0m\n\x1b[2mtwo\x1b[0m\n"))
      << console;
}

TEST_F(OutputTest, ClockTextsUseTwoDigitFields) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(clockText(86400 - 150, true), "23:57:30");
  EXPECT_EQ(clockText(86400 - 150 + 300, false), "00:02");
  EXPECT_EQ(clockText(10 * 3600 + 4 * 60 + 59, false), "10:04");
}

}  // namespace
}  // namespace witness
