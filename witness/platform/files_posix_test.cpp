/*
 * Runs the file functions against the real file system. Tests that write do so in a scopedTempDir
 * of their own, set files up with replaceFile, and judge the outcome by content, permission bits
 * or the names left in the folder. An error text of "" means success for replaceFile and both move
 * functions, so setup steps assert on it. The umask belongs to the whole process, so tests that
 * depend on it set it for their own duration.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "witness/core/test_support.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

// Sets the umask for the life of the object.
struct scopedUmask {
  mode_t old;
  // umask() sets the new mask and returns the previous one. Nested objects undo in reverse order,
  // so each puts back what it found.
  explicit scopedUmask(mode_t m) : old(::umask(m)) {}
  ~scopedUmask() { ::umask(old); }
};

// The mask 07777 drops the file type but keeps the set-id and sticky bits, so a set-id bit wrongly
// carried over would show.
mode_t modeOf(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Folders are listed in no fixed order; sorting lets the result be compared with a literal list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ExecutablePath, NamesThisTestProgram) {
  auto p = executablePath();
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(fs::path(*p).is_absolute());
  // Compares the files themselves, not the spelling of their paths.
  EXPECT_TRUE(fs::equivalent(*p, "/proc/self/exe"));
}

// Normalising works on the text alone, so none of these folders need exist:
// "/opt/witness/bin/../witness" has the parent "/opt/witness/bin/..", which collapses to
// "/opt/witness". A bare name has no parent and yields just the new name.
TEST(SiblingPath, JoinsDirectoryAndNormalises) {
  struct {
    std::string exe, want;
  } cases[] = {
      {"/opt/witness/bin/witness", "/opt/witness/bin/witness-state.json"},
      {"/opt/witness/bin/../witness", "/opt/witness/witness-state.json"},
      {"/opt//witness/./witness", "/opt/witness/witness-state.json"},
      {"witness", "witness-state.json"},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(siblingPath(tc.exe, "witness-state.json"), tc.want) << tc.exe;
}

TEST(ReadWholeFile, ReadsBytesExactly) {
  scopedTempDir dir;
  // The length is given because the text holds a zero byte, where a plain literal would end. The
  // other bytes would expose line-end or text conversion.
  std::string content("a\0b\r\n\xff", 6);
  ASSERT_EQ(replaceFile(dir / "f", content), "");
  EXPECT_EQ(readWholeFile(dir / "f"), content);
  ASSERT_EQ(replaceFile(dir / "empty", ""), "");
  // An empty file gives an empty text, not an error.
  EXPECT_EQ(readWholeFile(dir / "empty"), "");
}

TEST(ReadWholeFile, FailsOnMissingDirectoryAndUnreadable) {
  scopedTempDir dir;
  auto missing = readWholeFile(dir / "missing");
  ASSERT_FALSE(missing.has_value());
  // rfind from position 0 tests for a prefix; the system's reason after it is left open.
  EXPECT_EQ(missing.error().rfind("read " + (dir / "missing") + ": ", 0), 0u) << missing.error();
  // A folder can be opened for reading, so it takes the regular-file check or a failing read to
  // refuse it.
  EXPECT_FALSE(readWholeFile(dir.path.string()).has_value());
  if (::geteuid() != 0) {  // root reads files whatever their bits
    ASSERT_EQ(replaceFile(dir / "secret", "x"), "");
    ::chmod((dir / "secret").c_str(), 0);
    EXPECT_FALSE(readWholeFile(dir / "secret").has_value());
  }
}

// A FIFO is refused at once, not waited on; a file past the bound is refused
// before it is read.
TEST(ReadWholeFile, RefusesAFifoAtOnceAndAFilePastTheBound) {
  scopedTempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  auto fifo = readWholeFile(dir / "fifo");
  ASSERT_FALSE(fifo.has_value());
  EXPECT_EQ(fifo.error(), "read " + (dir / "fifo") + ": not a regular file");
  // A FIFO reports size 0, the same as the empty text, so only the regular-file check makes this
  // false.
  EXPECT_FALSE(fileHolds(dir / "fifo", ""));
  EXPECT_TRUE(anythingAt(dir / "fifo"));
  EXPECT_TRUE(anythingAt(dir.path.string()));
  EXPECT_FALSE(anythingAt(dir / "missing"));
  ASSERT_EQ(replaceFile(dir / "f", "12345"), "");
  // The bound is inclusive: 5 bytes pass with a limit of 5 and fail with 4.
  EXPECT_EQ(readWholeFile(dir / "f", 5), "12345");
  auto past = readWholeFile(dir / "f", 4);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error(), "read " + (dir / "f") + ": 5 bytes, more than 4 it may hold");
}

// Pieces are read 64 KiB at a time: contents that differ only in their last
// piece, or only by one byte beyond the first piece, must not compare equal.
TEST(FileHolds, TrueOnlyForExactlyTheSameBytes) {
  scopedTempDir dir;
  std::string big(200000, 'x');
  std::string bigChanged = big;
  // 131072 is two full pieces of 65536, so the change falls in the third piece, after two that
  // match.
  bigChanged[131072 + 5] = 'y';
  struct Case {
    std::string onDisk, asked;
    bool want;
  } cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {big, big, true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {big, bigChanged, false},
      {big, big.substr(0, 65536), false},
      {big.substr(0, 65536), big, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(replaceFile(dir / "f", c.onDisk), "");
    EXPECT_EQ(fileHolds(dir / "f", c.asked), c.want) << c.onDisk.size() << " " << c.asked.size();
  }
  // A missing file is not the same as an empty one.
  EXPECT_FALSE(fileHolds(dir / "missing", ""));
  EXPECT_FALSE(fileHolds(dir.path.string(), ""));
}

TEST(ReplaceFile, LeavesExactlyTheNewContentAndNoTemporaryFile) {
  scopedTempDir dir;
  std::string p = dir / "witness-state.json";
  // The first version is the longer one, so any remainder of it would show after the second write.
  ASSERT_EQ(replaceFile(p, "a much longer first version of the file"), "");
  ASSERT_EQ(replaceFile(p, "{}"), "");
  EXPECT_EQ(readWholeFile(p), "{}");
  EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"witness-state.json"});
}

TEST(ReplaceFile, CreatesWithMode644UnderUmaskAndKeepsAnExistingMode) {
  scopedTempDir dir;
  scopedUmask mask(022);
  std::string p = dir / "state";
  ASSERT_EQ(replaceFile(p, "1"), "");
  // 0644 under umask 022 loses nothing.
  EXPECT_EQ(modeOf(p), 0644u);
  ::chmod(p.c_str(), 0600);
  ASSERT_EQ(replaceFile(p, "2"), "");
  EXPECT_EQ(modeOf(p), 0600u);

  // Here the umask does bite: 0644 without the bits of 077 is 0600.
  scopedUmask strict(077);
  ASSERT_EQ(replaceFile(dir / "private", "x"), "");
  EXPECT_EQ(modeOf(dir / "private"), 0600u);
}

TEST(ReplaceFile, FailsWithoutTouchingTheTargetOrLeavingTemporaries) {
  scopedTempDir dir;
  // Fails at the first step, since the temporary file would go in the missing folder.
  EXPECT_NE(replaceFile(dir / "no-such-dir/state", "x"), "");
  // Renaming a file over a directory fails after the temporary file was written.
  fs::create_directory(dir.path / "target");
  EXPECT_NE(replaceFile(dir / "target", "x"), "");
  EXPECT_TRUE(fs::is_directory(dir.path / "target"));
  EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"target"});
}

TEST(ReplaceFile, ThroughLinksReplacesTheTargetWithOwnerReadAndWrite) {
  scopedTempDir dir;
  scopedUmask mask(022);
  struct {
    // The result is (before & 0666) | 0600: 04750 loses set-id and execute and becomes 0640, while
    // 0444 gains owner write and becomes 0644. 02777 ends as 0666 despite the umask of 022,
    // because fchmod does not apply it.
    mode_t before, after;
  } modes[] = {{0644, 0644}, {04750, 0640}, {02777, 0666}, {0, 0600}, {0444, 0644}};
  for (const auto& m : modes) {
    // Each round starts afresh; removing what is not there yet, as in the first round, is no
    // error.
    fs::remove_all(dir.path / "real");
    fs::remove(dir.path / "link");
    fs::remove(dir.path / "hop");
    fs::create_directory(dir.path / "real");
    ASSERT_EQ(replaceFile(dir / "real/state", "old"), "");
    ::chmod((dir / "real/state").c_str(), m.before);
    // Two links, the first relative to its own folder.
    fs::create_symlink("real/state", dir.path / "hop");
    fs::create_symlink(dir.path / "hop", dir.path / "link");
    // Works even for mode 0, as the old file is never opened: a new one is renamed over it.
    ASSERT_EQ(replaceFile(dir / "link", "new"), "") << std::oct << m.before;
    EXPECT_TRUE(fs::is_symlink(dir.path / "link"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "hop"));
    EXPECT_EQ(readWholeFile(dir / "real/state"), "new");
    EXPECT_EQ(modeOf(dir / "real/state"), m.after) << std::oct << m.before;
    // The temporary file is made beside the real file, not beside the link, so this is the folder
    // where one could be left.
    EXPECT_EQ(namesIn(dir.path / "real"), std::vector<std::string>{"state"});
  }
  // A link to a file not made yet: the file is made where the link leads.
  fs::create_symlink("later", dir.path / "dangling");
  ASSERT_EQ(replaceFile(dir / "dangling", "x"), "");
  EXPECT_TRUE(fs::is_symlink(dir.path / "dangling"));
  EXPECT_EQ(readWholeFile(dir / "later"), "x");
  // With no earlier file to take bits from, the creation mode applies.
  EXPECT_EQ(modeOf(dir / "later"), 0644u);
}

TEST(MoveFile, ReplacesTheTargetAndReportsFailure) {
  scopedTempDir dir;
  ASSERT_EQ(replaceFile(dir / "log", "new"), "");
  ASSERT_EQ(replaceFile(dir / "log.old", "old"), "");
  EXPECT_EQ(moveFile(dir / "log", dir / "log.old"), "");
  EXPECT_EQ(readWholeFile(dir / "log.old"), "new");
  EXPECT_FALSE(fs::exists(dir.path / "log"));
  // The first move took the source away, so the same call now has nothing to move.
  EXPECT_NE(moveFile(dir / "log", dir / "log.old"), "");
}

TEST(MoveFileKeeping, NeverReplacesTheTarget) {
  scopedTempDir dir;
  ASSERT_EQ(replaceFile(dir / "a", "a"), "");
  ASSERT_EQ(replaceFile(dir / "b", "b"), "");
  EXPECT_NE(moveFileKeeping(dir / "a", dir / "b"), "");
  EXPECT_EQ(readWholeFile(dir / "b"), "b");
  // The refused move left "a" in place, which is why it can still go to the free name "c".
  EXPECT_EQ(moveFileKeeping(dir / "a", dir / "c"), "");
  EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"b", "c"}));
}

}  // namespace
}  // namespace witness
