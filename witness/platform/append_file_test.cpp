#include "witness/platform/append_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

#include "witness/core/test_support.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

// Wine keeps no pending delete for an open file: a deletion shows only once
// the last handle is closed.
bool deletionShowsWhileOpen() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
#else
  return true;
#endif
}

// The archive's segments: created once, appended to, replaced whole by a
// compressed copy and then opened again to go on appending after it.
TEST(AppendFile, CreatesAppendsAndReopensAfterWhatTheFileHolds) {
  scopedTempDir tmp;
  const std::string path = (tmp.path / "segment-000001.war").string();
  EXPECT_FALSE(openAppendFile(path).has_value()) << "nothing there yet";
  {
    auto f = createAppendFile(path);
    ASSERT_TRUE(f.has_value()) << f.error();
    EXPECT_EQ(appendBytes(**f, "one,"), "");
    EXPECT_EQ(appendBytes(**f, "two,"), "");
    EXPECT_EQ(syncAppendFile(**f), "");
  }
  EXPECT_FALSE(createAppendFile(path).has_value()) << "never a second creator";
  EXPECT_EQ(readWholeFile(path).value(), "one,two,");
  ASSERT_EQ(replaceFile(path, "ONE,TWO,"), "");
  {
    auto f = openAppendFile(path);
    ASSERT_TRUE(f.has_value()) << f.error();
    EXPECT_EQ(appendBytes(**f, "three,"), "");
    EXPECT_EQ(appendBytes(**f, "four,"), "");
  }
  EXPECT_EQ(readWholeFile(path).value(), "ONE,TWO,three,four,");
}

// The log: opened whether or not it exists, kept open, its size as the
// system has it after each write (another writer's lines count too).
TEST(AppendFile, TheSharedAppendFileIsTheLogKeptOpen) {
  scopedTempDir tmp;
  const std::string path = (tmp.path / "witness-log.txt").string();
  {
    auto f = openSharedAppendFile(path);
    ASSERT_TRUE(f.has_value()) << f.error();
    EXPECT_EQ(appendFileSize(**f), 0u);
    EXPECT_EQ(appendBytes(**f, "first\n"), "");
    EXPECT_EQ(appendFileSize(**f), 6u);
  }
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
#endif
  auto f = openSharedAppendFile(path);
  ASSERT_TRUE(f.has_value()) << f.error();
  auto other = openSharedAppendFile(path);
  ASSERT_TRUE(other.has_value()) << other.error();
  EXPECT_EQ(appendBytes(**other, "other\n"), "");
  EXPECT_EQ(appendBytes(**f, "second\n"), "");
  EXPECT_EQ(appendFileSize(**f), 19u);
  EXPECT_EQ(readWholeFile(path).value(), "first\nother\nsecond\n");
  ASSERT_TRUE(statusOf(**f).has_value());
  EXPECT_EQ(statusOf(**f)->size, 19u);
  EXPECT_FALSE(statusOf(**f)->deleted);
  std::filesystem::remove(path);
  if (deletionShowsWhileOpen()) {
    EXPECT_TRUE(statusOf(**f)->deleted);
  }
  // A folder is no log, nor is a missing folder's file.
  EXPECT_FALSE(openSharedAppendFile(tmp.path.string()).has_value());
  EXPECT_FALSE(openSharedAppendFile((tmp.path / "none" / "log").string()).has_value());
}

}  // namespace
}  // namespace witness
