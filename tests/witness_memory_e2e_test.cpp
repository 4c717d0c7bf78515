// End-to-end: what happens to the witness memory when its file is damaged,
// cannot be saved, is a symbolic link or has temporaries left beside it; and
// what never reaches the screen or the log (a URL password, bidirectional
// controls). The real binary against the fake platform, bytes compared.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/node_fixture.h"

namespace witness {
namespace {

namespace fs = std::filesystem;
using e2e::maskTimes;
using e2e::runResult;
using e2e::writeFile;

const std::string kDim = "\x1b[2m";
const std::string kBoldRed = "\x1b[1m\x1b[31m";
const std::string kReset = "\x1b[0m";

std::string line(const std::string& colour, const std::string& text) {
  return colour + text + kReset + "\n";
}

struct WitnessMemoryE2E : e2e::nodeFixture {
  WitnessMemoryE2E() { ledger = makeLedger({{"2024-05-01", "{}"}}); }

  // The start-up lines after the banner, up to and including the empty line.
  std::string startLines(const runResult& r) {
    std::size_t from = r.out.find("节点 ID: ");
    std::size_t to = r.out.find("\n\n", from);
    return from == std::string::npos || to == std::string::npos ? ""
                                                                : r.out.substr(from, to + 2 - from);
  }
  std::vector<std::string> setAsideFiles() {
    static const std::regex name(R"(witness-state\.json\.unreadable-\d{8}-\d{6}(-\d)?)");
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string n = e.path().filename().string();
      if (std::regex_match(n, name)) out.push_back(n);
    }
    return out;
  }
};

TEST_F(WitnessMemoryE2E, AStateFileThatIsNoJsonObjectIsSetAsideAndNamed) {
  struct {
    std::string content;
    bool setAside;
  } cases[] = {
      {"\xEF\xBB\xBF{\"node_id\":\"keepme\",\"seen\":{}}", true},     // byte-order mark
      {"{\"node_id\":\"keepme\",\"seen\":{\"2024-04-30\":\"", true},  // cut short
      {"", true},
      {"[\"keepme\"]", true},
      {"null", true},
      // An object, however odd its members, is read leniently and kept in place.
      {"{\"node_id\":12,\"seen\":[]}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    fs::remove_all(dir / "witness-log.txt");
    for (const std::string& n : setAsideFiles()) fs::remove(dir / n);
    writeFile(dir / "witness-state.json", c.content);
    runResult r = runOnce();
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> aside = setAsideFiles();
    std::string start =
        "节点 ID: " + readFileBytes(dir / "witness-state.json").substr(12, 12) +
        "…(本机随机生成,只用于去重计数)\n日志同时写入: " + e2e::shownPath(dir / "witness-log.txt") +
        "\n";
    const std::string settings = line(
        kDim, "  没有设置文件 " + e2e::shownPath(dir / "witness-settings.txt") + ",使用默认设置");
    if (!c.setAside) {
      EXPECT_TRUE(aside.empty());
      EXPECT_EQ(startLines(r), start + settings + "\n");
      continue;
    }
    ASSERT_EQ(aside.size(), 1u);
    // The old bytes survive untouched under the new name; a fresh node starts.
    EXPECT_EQ(readFileBytes(dir / aside[0]), c.content);
    std::string shown = "  状态文件无法读取,已另存为 " + aside[0] + ",本次作为新节点开始";
    EXPECT_EQ(startLines(r), start + line(kDim, shown) + settings + "\n");
    EXPECT_EQ(maskTimes(readFileBytes(dir / "witness-log.txt")).substr(0, shown.size() + 7),
              "STAMP " + shown + "\n");
    EXPECT_NE(readFileBytes(dir / "witness-state.json").find("\"2024-05-01\""), std::string::npos);
  }
}

TEST_F(WitnessMemoryE2E, AFailedSaveIsShownWithItsReason) {
  // A link to a file in a folder that does not exist cannot be saved
  // through. On Windows, a folder at the state's path that is some process's
  // working folder (here the node's own) can be neither set aside nor
  // replaced.
  runResult r;
  if (e2e::underWine()) {
    fs::create_directory(dir / "witness-state.json");
    r = e2e::runNode(exe, dir, {"--once"}, env, "", std::chrono::seconds(120), dir / "witness-state.json");
  } else {
    fs::create_symlink("missing/state.json", dir / "witness-state.json");
    r = runOnce();
  }
  EXPECT_EQ(r.status, 0);
  static const std::regex failed(
      "\x1b\\[2m  状态文件保存失败\\((.+)\\),已见证的天数只在内存中,重启后将丢失\x1b\\[0m\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, failed)) << r.out;
  EXPECT_NE(r.out.find("✓ 本轮核验 1 天 ✓ 账本可信(累计见证 1 天)"), std::string::npos);
  if (!e2e::underWine()) {
    EXPECT_EQ(std::regex_replace(m[1].str(), std::regex(R"(tmp-\d+-\d+)"), "tmp-PID-N"),
              "create " + (dir / "missing/state.json.tmp-PID-N").string() +
                  ": No such file or directory");
  }
  EXPECT_NE(readFileBytes(dir / "witness-log.txt").find(" 状态文件保存失败("), std::string::npos);
  EXPECT_TRUE(setAsideFiles().empty());
}

// Whatever stands at one of the node's file paths and is no file it can read
// (a folder, a FIFO, a damaged file) is set aside and said, without the node
// waiting on it; nothing is dropped in silence.
TEST_F(WitnessMemoryE2E, WhatCannotBeReadAtTheNodesPathsIsSetAsideAndSaid) {
  struct which {
    std::string file, line;
  };
  const which files[] = {
      {"witness-state.json", "  状态文件无法读取,已另存为 %s,本次作为新节点开始"},
      {"witness-findings.json", "  发现记录文件无法读取,已另存为 %s,下一轮重新检查已见证各天的记账规则"},
      {"witness-outage.json", "  断线计数文件无法读取,已另存为 %s,从零开始计数"},
  };
  std::vector<std::string> kinds = {"folder", "damaged"};
  if (!e2e::underWine()) kinds.push_back("fifo");
  for (const std::string& kind : kinds) {
    for (const which& w : files) {
      SCOPED_TRACE(kind + " at " + w.file);
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != e2e::nodeFileName()) fs::remove_all(e.path());
      const fs::path p = dir / w.file;
      if (kind == "folder") fs::create_directory(p);
      if (kind == "damaged") writeFile(p, "{\"cut");
      if (kind == "fifo") {
        ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
      }
      runResult r = run({"--once"}, "", std::chrono::seconds(60));
      EXPECT_EQ(r.status, 0) << r.out;
      std::string aside;
      for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.starts_with(w.file + ".unreadable-")) aside = n;
      }
      ASSERT_FALSE(aside.empty());
      if (kind == "damaged") {
        EXPECT_EQ(readFileBytes(dir / aside), "{\"cut");
      }
      std::string shown = w.line;
      shown.replace(shown.find("%s"), 2, aside);
      EXPECT_NE(r.out.find(line(kDim, shown)), std::string::npos) << r.out;
    }
  }
  // A FIFO at the log's path: the node does not wait on it either, and says so.
  if (!e2e::underWine()) {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != e2e::nodeFileName()) fs::remove_all(e.path());
    ASSERT_EQ(::mkfifo((dir / "witness-log.txt").c_str(), 0644), 0);
    runResult r = run({"--once"}, "", std::chrono::seconds(60));
    EXPECT_EQ(r.status, 0) << r.out;
    // (A FIFO without a reader cannot even be opened for writing.)
    EXPECT_NE(r.out.find("  日志文件无法写入(open " + (dir / "witness-log.txt").string() + ": "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("),本次运行的各行只显示在窗口里"), std::string::npos) << r.out;
  }
}

// A state file far larger than any ledger's is refused before it is read
// whole (a sparse file of 1.1 GB here), and set aside.
TEST_F(WitnessMemoryE2E, AStateFileFarTooLargeIsRefusedBeforeItIsRead) {
  if (e2e::underWine()) GTEST_SKIP() << "wine's own memory would be measured";
  {
    std::ofstream(dir / "witness-state.json") << "{}";
  }
  fs::resize_file(dir / "witness-state.json", std::uintmax_t{1100} * 1000 * 1000);
  e2e::nodeProcess p = e2e::spawnNode(exe, dir, {"--once"}, env, false);
  int ws = 0;
  struct rusage use {};
  ASSERT_EQ(::wait4(p.pid, &ws, 0, &use), p.pid);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  EXPECT_LT(use.ru_maxrss, 300 * 1024) << "kilobytes at most";
  EXPECT_EQ(setAsideFiles().size(), 1u);
  EXPECT_NE(readFileBytes(dir / "witness-log.txt").find(" 状态文件无法读取,已另存为 witness-state.json.unreadable-"),
            std::string::npos);
}

TEST_F(WitnessMemoryE2E, SavingThroughALinkReplacesItsTargetWithASafeMode) {
  if (e2e::underWine()) GTEST_SKIP() << "POSIX links and modes";
  fs::create_directory(dir / "keep");
  writeFile(dir / "keep" / "state.json", R"({"node_id":"abcdef0123456789","seen":{}})");
  ::chmod((dir / "keep" / "state.json").c_str(), 04750);
  fs::create_symlink("keep/state.json", dir / "witness-state.json");
  runResult r = runOnce();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "witness-state.json"));
  EXPECT_EQ(readFileBytes(dir / "keep" / "state.json"),
            R"({"node_id":"abcdef0123456789","seen":{"2024-05-01":")" +
                ledger.anchors[0].ChainHash + "\"}}");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "keep" / "state.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(WitnessMemoryE2E, TemporariesOfKilledSavesAreRemovedAtStart) {
  // Process 999999999 cannot exist; this test's own process is running.
  const std::string dead = "witness-state.json.tmp-999999999-3";
  const std::string running = "witness-state.json.tmp-" + std::to_string(::getpid()) + "-0";
  std::vector<std::string> kept = {"witness-state.json.tmp-x", "witness-log.txt.tmp-999999999-0",
                                   "witness-state.json.tmp-999999999-", "notes.tmp-999999999-0"};
  if (!e2e::underWine()) kept.push_back(running);
  for (const std::string& n : kept) writeFile(dir / n, "x");
  writeFile(dir / dead, "{\"node_id\":");
  runResult r = runOnce();
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(dir / dead));
  for (const std::string& n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
}

TEST_F(WitnessMemoryE2E, NoPasswordAndNoBidiControlReachesTheScreenOrTheLog) {
  std::string url = platform.url();
  url.insert(url.find("://") + 3, "user:secret@");
  env[0] = "VARNEL_API=" + url;
  std::string masked = platform.url();
  masked.insert(masked.find("://") + 3, "user:***@");

  // A row whose id would turn the rest of the alarm line around.
  ledger = makeLedger({{"2024-05-01", R"({"merchant_rows":[{"o":"A)"
                                      "\xe2\x80\xae"
                                      R"(1","food":100,"commission":6,"net":90}]})"}});
  runResult r = runOnce();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  平台: " + masked + "\n"), std::string::npos);
  std::string bang(56, '!');
  std::string tail =
      line(kBoldRed, "  2024-05-01: 商家行 A\\u202e1: 净额恒等式不成立") + line(kBoldRed, bang);
  EXPECT_NE(r.out.find(tail), std::string::npos) << r.out;

  // A failure text that quotes the request URL.
  ledger = makeLedger({{"2024-05-01", "{}"}});
  ledger.overrides["/ledger/days/2024-05-01"] =
      fakeReply{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{"};
  fs::remove(dir / "witness-state.json");
  r = runOnce();
  EXPECT_EQ(r.status, 1);
  // Under wine the Windows client takes a body cut short by a closed
  // connection as whole, and the reader's text quotes no URL. The window
  // gives the short reason, the log the library's words with the URL.
  if (!e2e::underWine()) {
    // A body cut short by the platform: a refusal, as the first round shows it,
    // naming the day and its URL.
    EXPECT_NE(r.out.find("  拉取账本失败: 2024-05-01: 连接中途断开,平台的回答没有收全: " + masked +
                         "/ledger/days/2024-05-01"),
              std::string::npos)
        << r.out;
    EXPECT_NE(readFileBytes(dir / "witness-log.txt")
                  .find("  详情 / detail: GET " + masked + "/ledger/days/2024-05-01: "),
              std::string::npos);
  }
  for (const std::string& text : {r.out, readFileBytes(dir / "witness-log.txt")}) {
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("\xe2\x80\xae"), std::string::npos);
  }
}

// A state file with an empty node ID: the ID the node makes up is saved at
// the first run, even on a ledger with no days, and the next run keeps it.
TEST_F(WitnessMemoryE2E, AGeneratedNodeIdIsSavedAndKept) {
  ledger = makeLedger({});
  writeFile(dir / "witness-state.json", R"({"node_id":"","seen":{}})");
  runResult first = runOnce();
  runResult second = runOnce();
  EXPECT_EQ(first.status, 0) << first.out;
  std::string file = readFileBytes(dir / "witness-state.json");
  ASSERT_TRUE(std::regex_match(file, std::regex(R"(\{"node_id":"[0-9a-f]{32}","seen":\{\}\})"))) << file;
  std::string shown = "节点 ID: " + file.substr(12, 12) + "…";
  EXPECT_NE(first.out.find(shown), std::string::npos) << first.out;
  EXPECT_NE(second.out.find(shown), std::string::npos) << second.out;
}

}  // namespace
}  // namespace witness
