/*
 * Runs the Windows file functions against real files in a scratch folder with a Chinese name,
 * which each test that writes makes for itself and removes at its end. The main test goes through
 * replacing, reading, appending and moving twice, once in that folder and once far below it.
 * Others hold a second handle on a log while it is appended to and moved, and check read errors,
 * the spelling of sibling paths and the program's own path. Expected sizes are in UTF-8 bytes, not
 * characters.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "witness/platform/append_file.h"
#include "witness/platform/files.h"
#include "witness/platform/wide_windows.h"

namespace witness {
namespace {

// A fresh directory under the system's temporary folder, named in Chinese,
// removed with everything in it at the end of the test.
struct scopedDir {
  std::wstring wide;  // with the \\?\ prefix, so deep trees can be removed
  std::string path;   // UTF-8, without the prefix, as the node passes it

  scopedDir() {
    wchar_t tmp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    std::wstring base(tmp, n);
    // GetTempPathW ends its result with a backslash; it goes because one is added with the name
    // below.
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    // The process id and the tick count keep runs from sharing a folder.
    std::wstring dir = base + L"\\见证测试-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(GetTickCount64());
    CreateDirectoryW(dir.c_str(), nullptr);
    // Windows takes a path with this prefix literally, so it must be absolute and use backslashes
    // only.
    wide = L"\\\\?\\" + dir;
    path = utf8FromWide(dir);
  }

  ~scopedDir() { removeTree(wide); }

  // Goes depth first, because RemoveDirectoryW removes only an empty folder.
  static void removeTree(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = fd.cFileName;
        // Every listing holds these two; following "." would recurse without end and ".." would
        // climb out of the tree.
        if (name == L"." || name == L"..") continue;
        std::wstring full = dir + L"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          removeTree(full);
        } else {
          DeleteFileW(full.c_str());
        }
      } while (FindNextFileW(h, &fd));
      // The search handle is closed before the folder is removed, as an open one can hold up its
      // removal.
      FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
  }

  // Makes a chain of subdirectories until the path is longer than `length`
  // bytes and returns it (UTF-8, without the prefix).
  std::string deepDir(std::size_t length) const {
    std::string p = path;
    std::wstring w = wide;
    // Each level adds 36 bytes: the backslash, eight characters of three bytes each and eleven
    // ASCII ones.
    while (p.size() <= length) {
      p += "\\很长的文件夹名字-abcdefghij";
      w += L"\\很长的文件夹名字-abcdefghij";
      EXPECT_TRUE(CreateDirectoryW(w.c_str(), nullptr)) << GetLastError();
    }
    return p;
  }
};

TEST(WindowsFiles, ReplaceReadAppendAndMoveWorkInChineseAndLongPaths) {
  scopedDir tmp;
  // The same steps run in the short folder and in the deep one; the trace shows the path length,
  // which tells the two apart on a failure.
  for (std::string dir : {tmp.path, tmp.deepDir(300)}) {
    SCOPED_TRACE(dir.size());
    const std::string state = dir + "\\witness-state.json";
    const std::string log = dir + "\\witness-log.txt";

    ASSERT_FALSE(readWholeFile(state).has_value());
    ASSERT_EQ(replaceFile(state, "{\"node_id\":\"一\"}"), "");
    // The first call creates the file and this one replaces it, so both cases of the final move
    // are covered.
    ASSERT_EQ(replaceFile(state, "second"), "");
    EXPECT_EQ(readWholeFile(state).value_or("?"), "second");
    EXPECT_TRUE(fileHolds(state, "second"));
    // Same length but a different last byte, so the contents decide; the next check differs in
    // length alone.
    EXPECT_FALSE(fileHolds(state, "secone"));
    EXPECT_FALSE(fileHolds(state, "second!"));
    // A folder is not an empty file, even when no bytes are expected.
    EXPECT_FALSE(fileHolds(dir, ""));

    {
      auto f = openSharedAppendFile(log);
      ASSERT_TRUE(f.has_value()) << f.error();
      EXPECT_EQ(appendBytes(**f, "第一行\n"), "");
      // Three characters of three bytes and the newline make 10; "two\n" brings it to 14.
      EXPECT_EQ(appendFileSize(**f), 10u);
      EXPECT_EQ(appendBytes(**f, "two\n"), "");
      EXPECT_EQ(appendFileSize(**f), 14u);
    }

    // The target exists beforehand, so the move has to replace it: "older" must be gone
    // afterwards.
    ASSERT_EQ(replaceFile(log + ".old", "older"), "");
    ASSERT_EQ(moveFile(log, log + ".old"), "");
    EXPECT_EQ(readWholeFile(log + ".old").value_or("?"), "第一行\ntwo\n");
    EXPECT_FALSE(readWholeFile(log).has_value());
    // The log has already been moved away, so there is no source and an error must come back.
    EXPECT_NE(moveFile(log, log + ".old"), "");
  }
}

TEST(WindowsFiles, TheKeptLogSharesTheFileWithOtherHandles) {
  scopedDir tmp;
  const std::string log = tmp.path + "\\witness-log.txt";
  // Another process reading or appending to the log must not block the node.
  HANDLE other = CreateFileW(wideFromUtf8(log).c_str(), FILE_APPEND_DATA | GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  {
    auto f = openSharedAppendFile(log);
    ASSERT_TRUE(f.has_value()) << f.error();
    EXPECT_EQ(appendBytes(**f, "line\n"), "");
    DWORD written = 0;
    // This handle has append rights but no general write right, so Windows puts its bytes at the
    // current end of the file and not over "line\n".
    ASSERT_TRUE(WriteFile(other, "more\n", 5, &written, nullptr));
    EXPECT_EQ(appendBytes(**f, "last\n"), "");
    // Three lines of five bytes: the size must count what the other handle wrote too.
    EXPECT_EQ(appendFileSize(**f), 15u);
    // While it is open the log can be moved aside, as at its limit.
    EXPECT_EQ(moveFile(log, log + ".old"), "");
  }
  CloseHandle(other);
  // Both handles followed the file through the move, and the lines stand in the order they were
  // written.
  EXPECT_EQ(readWholeFile(log + ".old").value_or("?"), "line\nmore\nlast\n");
}

TEST(WindowsFiles, ReadFailsForMissingFilesAndDirectories) {
  scopedDir tmp;
  auto missing = readWholeFile(tmp.path + "\\nothing.json");
  ASSERT_FALSE(missing.has_value());
  // Only the start is compared, since the reason after it is the system's own text.
  EXPECT_TRUE(missing.error().starts_with("read " + tmp.path + "\\nothing.json: ")) << missing.error();
  EXPECT_FALSE(readWholeFile(tmp.path).has_value());
}

TEST(WindowsFiles, SiblingPathJoinsWithBackslashAndNormalises) {
  struct {
    std::string exe, want;
  } cases[] = {
      {"C:\\Users\\张三\\Desktop\\witness.exe", "C:\\Users\\张三\\Desktop\\witness-log.txt"},
      {"C:/Users/a/./b/../witness.exe", "C:\\Users\\a\\witness-log.txt"},
      {"\\\\server\\share\\tools\\witness.exe", "\\\\server\\share\\tools\\witness-log.txt"},
      {"\\\\?\\C:\\deep\\witness.exe", "\\\\?\\C:\\deep\\witness-log.txt"},
      {"C:\\witness.exe", "C:\\witness-log.txt"},
      {"witness.exe", "witness-log.txt"},
  };
  // The cases cover a drive path, mixed separators with "." and "..", a share, a prefixed path, a
  // drive root and a bare name. In the second, "b/.." cancels out and leaves C:\Users\a.
  for (const auto& c : cases) EXPECT_EQ(siblingPath(c.exe, "witness-log.txt"), c.want) << c.exe;
}

TEST(WindowsFiles, ExecutablePathIsThisProgram) {
  auto exe = executablePath();
  ASSERT_TRUE(exe.has_value());
  // This ties the test to the program's file name; renaming the test binary means changing it
  // here.
  EXPECT_TRUE(exe->ends_with("witness_tests.exe")) << *exe;
  EXPECT_TRUE(readWholeFile(*exe).has_value());
}

}  // namespace
}  // namespace witness
