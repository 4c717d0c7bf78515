// End-to-end in a real terminal (tmux): a long first walk shows one progress
// line in place and leaves each day's line to the log; the alarm's bells
// ring in the terminal and never reach the log. The real binary against the
// fake platform on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/node_fixture.h"

namespace witness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A single-quoted shell word for s.
std::string shellWord(const std::string& s) { return "'" + e2e::replaceAll(s, "'", "'\\''") + "'"; }

struct TerminalE2E : e2e::nodeFixture {
  std::string socket = "witness-e2e-" + std::to_string(::getpid());

  void TearDown() override {
    (void)std::system(("tmux -L " + socket + " kill-server >/dev/null 2>&1").c_str());
    nodeFixture::TearDown();
  }

  int tmux(const std::string& args) {
    return std::system(("tmux -L " + socket + " " + args).c_str());
  }

  // Runs the node with --once in a terminal 100 columns wide; returns the
  // bytes it wrote there (raw) once it has ended, and what the screen shows.
  std::pair<std::string, std::string> runInTerminal() {
    std::string command = "cd " + shellWord(dir.string()) + " && sleep 0.5 && env -i";
    for (const std::string& e : env) command += " " + shellWord(e);
    command += " ./witness --once; echo EXIT=$?; sleep 600";
    EXPECT_EQ(tmux("new-session -d -s node -x 100 -y 50 " + shellWord(command)), 0);
    EXPECT_EQ(tmux("pipe-pane -o -t node " + shellWord("cat >> " + (dir / "raw.txt").string())), 0);
    std::string screen;
    for (int i = 0; i < 600; ++i) {
      std::this_thread::sleep_for(100ms);
      (void)tmux("capture-pane -p -J -t node > " + shellWord((dir / "screen.txt").string()));
      screen = readFileBytes(dir / "screen.txt");
      if (screen.find("EXIT=") != std::string::npos) break;
    }
    std::this_thread::sleep_for(200ms);
    return {readFileBytes(dir / "raw.txt"), screen};
  }
};

TEST_F(TerminalE2E, ALongWalkShowsItsProgressInPlaceAndTheBellsRingHereOnly) {
  if (e2e::underWine()) GTEST_SKIP() << "a POSIX terminal";
  ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0) << "tmux is needed (./dev installs it)";
  std::vector<std::pair<std::string, std::string>> days;
  for (int i = 0; i < 120; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%05d", i);
    days.emplace_back(name, i < 119 ? "{}"
                                    : R"({"merchant_rows":[{"o":"A","food":100,"commission":6,"net":90}]})");
  }
  ledger = makeLedger(days);
  auto [raw, screen] = runInTerminal();
  EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
  // Drawn in place, the last drawing naming every day, then erased.
  EXPECT_NE(raw.find("\r核验中 "), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r核验中 120 / 120 天\x1b[K\r\x1b[K"), std::string::npos) << raw;
  EXPECT_EQ(screen.find("核验中"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("核验 d00000 ✓"), std::string::npos) << screen;
  EXPECT_NE(screen.find("d00119: 商家行 A: 净额恒等式不成立"), std::string::npos) << screen;
  // The alarm is told: its bells reach the terminal, not the log.
  EXPECT_NE(raw.find("\a\a\a\x1b[1m\x1b[31m!!!"), std::string::npos) << raw;
  const std::string log = readFileBytes(dir / "witness-log.txt");
  EXPECT_NE(log.find("  核验 d00000 ✓ 哈希一致(商家 0 行 · 骑手 0 行 · 团购 0 行)\n"), std::string::npos);
  EXPECT_NE(log.find("  核验 d00118 ✓"), std::string::npos);
  EXPECT_EQ(log.find('\a'), std::string::npos);
  EXPECT_EQ(log.find("核验中"), std::string::npos);

  // The same finding the next time: the block again, without bells.
  fs::remove(dir / "raw.txt");
  (void)tmux("kill-server >/dev/null 2>&1");
  auto [again, screen2] = runInTerminal();
  EXPECT_NE(screen2.find("EXIT=1"), std::string::npos) << screen2;
  EXPECT_NE(again.find("\x1b[1m\x1b[31m!!!"), std::string::npos) << again;
  EXPECT_EQ(again.find('\a'), std::string::npos) << again;
}

}  // namespace
}  // namespace witness
