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
  fs::path dir;
  std::string console;
  outputSink out;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("witness-output-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    out.captured = &console;
    out.logFile = (dir / "witness-log.txt").string();
  }
  void TearDown() override { fs::remove_all(dir); }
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

TEST_F(OutputTest, ClockTextsUseTwoDigitFields) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(clockText(86400 - 150, true), "23:57:30");
  EXPECT_EQ(clockText(86400 - 150 + 300, false), "00:02");
  EXPECT_EQ(clockText(10 * 3600 + 4 * 60 + 59, false), "10:04");
}

TEST_F(OutputTest, LoadStateAndSave) {
  std::string path = (dir / "witness-state.json").string();
  auto fresh = loadState(path);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(std::regex_match(fresh->NodeID, std::regex("[0-9a-f]{32}")));
  EXPECT_FALSE(fs::exists(path));  // nothing is written until a cycle saves
  auto other = loadState(path);
  EXPECT_NE(other->NodeID, fresh->NodeID);

  fresh->Seen.set("d<1>", "c");
  saveState(*fresh, path);
  EXPECT_EQ(readFileBytes(path), "{\"node_id\":\"" + fresh->NodeID + "\",\"seen\":{\"d\\u003c1\\u003e\":\"c\"}}");
  auto back = loadState(path);
  EXPECT_EQ(back->NodeID, fresh->NodeID);
  EXPECT_EQ(back->Seen, fresh->Seen);
  // Saving again replaces the whole content and leaves no temporary file.
  fresh->Seen.clear();
  saveState(*fresh, path);
  EXPECT_EQ(readFileBytes(path), "{\"node_id\":\"" + fresh->NodeID + "\",\"seen\":{}}");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A save that would write the bytes the file already holds writes nothing (the
// file keeps its identity: every write renames a new file over it); any other
// content, another process's save or a removed file included, is replaced.
TEST_F(OutputTest, SaveWritesOnlyWhenTheFileHoldsOtherBytes) {
  std::string path = (dir / "witness-state.json").string();
  auto identity = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  auto st = loadState(path);
  ASSERT_TRUE(st.has_value());
  st->Seen.set("2024-05-01", "c1");
  saveState(*st, path);
  const std::string first = readFileBytes(path);
  ino_t written = identity();
  saveState(*st, path);
  EXPECT_EQ(identity(), written);

  st->Seen.set("2024-05-02", "c2");
  saveState(*st, path);
  EXPECT_NE(identity(), written);
  const std::string second = readFileBytes(path);
  EXPECT_NE(second, first);

  for (const std::string& other : {first, " " + second, std::string()}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << other;
    saveState(*st, path);
    EXPECT_EQ(readFileBytes(path), second);
  }
  fs::remove(path);
  saveState(*st, path);
  EXPECT_EQ(readFileBytes(path), second);
}

}  // namespace
}  // namespace witness
