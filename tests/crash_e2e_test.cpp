// Crash safety end to end: the real witness binary is killed with SIGKILL at
// random moments of --once runs against a ledger that grows between runs, and
// two nodes are started from one folder at the same time. Afterwards the
// state file is always the exact compact text the node writes, it still holds
// every day of the last completed run, and the log and its predecessor hold
// only whole lines (an append cut by the kill aside).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/node_fixture.h"
#include "witness/core/json/json_reader.h"
#include "witness/core/state/state_codec.h"
#include "witness/node/config.h"

namespace witness {
namespace {

namespace fs = std::filesystem;
using e2e::writeFile;
using namespace std::chrono_literals;

bool isHex(std::string_view s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// True when line[at...] starts with "YYYY-MM-DD HH:MM:SS ".
bool stampAt(const std::string& s, std::size_t at) {
  static const char kShape[] = "dddd-dd-dd dd:dd:dd ";
  if (at + sizeof kShape - 1 > s.size()) return false;
  for (std::size_t i = 0; i + 1 < sizeof kShape; ++i) {
    char c = s[at + i];
    if (kShape[i] == 'd' ? !(c >= '0' && c <= '9') : c != kShape[i]) return false;
  }
  return true;
}

struct logCheck {
  std::size_t lines = 0;
  std::size_t torn = 0;  // an append cut short, its remainder joined to the next line
  std::size_t bad = 0;
};

// Every line must be a whole log line. A kill can in principle cut one
// append short (the kernel stops a write between pages for a fatal signal);
// such a piece is counted as torn when a whole line follows it on the same
// line, or when it is the unterminated end of the file.
logCheck checkLog(const std::string& text) {
  logCheck c;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    ++c.lines;
    if (end == std::string::npos) {
      ++c.torn;
      break;
    }
    if (!stampAt(line, 0)) {
      bool joined = false;
      for (std::size_t i = 1; i < line.size() && !joined; ++i) joined = stampAt(line, i);
      ++(joined ? c.torn : c.bad);
    }
    start = end + 1;
  }
  return c;
}

struct CrashE2E : e2e::nodeFixture {
  std::vector<std::pair<std::string, std::string>> days;

  // Adds n days to the ledger.
  void grow(int n) {
    for (int i = 0; i < n; ++i) {
      int k = static_cast<int>(days.size()) + 1;
      char day[16];
      std::snprintf(day, sizeof day, "day-%04d", k);
      days.emplace_back(day, R"({"merchant_rows":[{"o":")" + std::to_string(k) +
                                 R"(","food":100,"commission":6,"net":94}]})");
    }
    testLedger next = makeLedger(days);
    std::lock_guard lock(mu);
    ledger = std::move(next);
  }

  fs::path statePath() { return dir / kStateFileName; }
  fs::path logPath() { return dir / kLogFileName; }
  std::uintmax_t logSize() {
    std::error_code ec;
    std::uintmax_t n = fs::file_size(logPath(), ec);
    return ec ? 0 : n;
  }

  // The state file is the exact text the node writes, with a 32-hex id and
  // 64-hex chain values, and holds every day of `held` unchanged.
  state checkState(const state& held) {
    state s;
    if (!fs::exists(statePath())) {
      ADD_FAILURE() << "the state file is gone";
      return s;
    }
    std::string text = readFileBytes(statePath());
    EXPECT_TRUE(readJSON(text, readMode::wholeText).has_value()) << text;
    decodeStateInto(text, s);
    EXPECT_EQ(encodeState(s), text);
    EXPECT_TRUE(isHex(s.NodeID, 32)) << s.NodeID;
    if (!held.NodeID.empty()) {
      EXPECT_EQ(s.NodeID, held.NodeID);
    }
    for (const auto& [day, chain] : s.Seen) EXPECT_TRUE(isHex(chain, 64)) << day;
    for (const auto& [day, chain] : held.Seen) EXPECT_EQ(s.Seen.find(day), chain) << "lost " << day;
    return s;
  }

  // Pads the log with whole lines up to `size` bytes.
  void padLog(std::size_t size) {
    std::string text = fs::exists(logPath()) ? readFileBytes(logPath()) : "";
    const std::string filler = "2024-01-01 00:00:00   padding line of an earlier run\n";
    while (text.size() + filler.size() <= size) text += filler;
    writeFile(logPath(), text);
  }

  // Runs one --once node to its end; its exit status.
  int runToEnd() {
    e2e::nodeProcess p = e2e::spawnNode(exe, dir, {"--once"}, env, /*captureStdout=*/false);
    int ws = 0;
    ::waitpid(p.pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }

  void expectWholeLines(std::size_t& torn) {
    for (const fs::path& p : {logPath(), fs::path(logPath().string() + ".old")}) {
      if (!fs::exists(p)) continue;
      logCheck c = checkLog(readFileBytes(p));
      EXPECT_EQ(c.bad, 0u) << p;
      torn += c.torn;
    }
  }
};

TEST_F(CrashE2E, KillsAtRandomMomentsLoseNothingThatWasSaved) {
  // A cold run and three warm ones, to learn how long a run takes here. The
  // kills are spread over 0 to 1.3 times that, so some land in the fetches,
  // some in or after the save and some after the end.
  grow(20);
  ASSERT_EQ(runToEnd(), 0);
  state held = checkState(state{});
  std::chrono::microseconds longest{0};
  for (int i = 0; i < 3; ++i) {
    grow(1);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(runToEnd(), 0);
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - t0));
    held = checkState(held);
  }
  padLog(kLogLimitBytes - 2000);

  const unsigned seed = 20240501;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> delay(0, longest.count() * 13 / 10);
  int midCycle = 0, afterSave = 0, completed = 0, rotations = 0;
  std::size_t torn = 0;
  const int kRuns = 240;
  for (int run = 0; run < kRuns; ++run) {
    grow(1 + static_cast<int>(rng() % 2));
    if (run % 20 == 19) padLog(kLogLimitBytes - 300);
    const std::string before = readFileBytes(statePath());
    const std::uintmax_t logBefore = logSize();

    e2e::nodeProcess p = e2e::spawnNode(exe, dir, {"--once"}, env, /*captureStdout=*/false);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    ::kill(p.pid, SIGKILL);
    int ws = 0;
    ::waitpid(p.pid, &ws, 0);

    if (logSize() < logBefore) ++rotations;
    if (WIFEXITED(ws)) {
      ASSERT_EQ(WEXITSTATUS(ws), 0) << "run " << run;
      ++completed;
      held = checkState(held);
      EXPECT_EQ(held.Seen.size(), days.size());
    } else {
      checkState(held);
      ++(readFileBytes(statePath()) == before ? midCycle : afterSave);
    }
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "seed " << seed << ", run " << run;
      return;
    }
  }
  // A completed run afterwards finds everything consistent and saves it all.
  ASSERT_EQ(runToEnd(), 0);
  EXPECT_EQ(checkState(held).Seen.size(), days.size());

  // The logs hold whole lines, and the verdict of that run is the last line
  // of the log, or of the older log when its line is the one that moved it
  // aside (the next line would start a new log).
  expectWholeLines(torn);
  EXPECT_GT(rotations, 0);
  const fs::path old = logPath().string() + ".old";
  ASSERT_TRUE(fs::exists(old));
  std::string last = readFileBytes(fs::exists(logPath()) ? logPath() : old);
  last.pop_back();
  last = last.substr(last.rfind('\n') + 1);
  EXPECT_TRUE(stampAt(last, 0) && last.find("] ✓ ") != std::string::npos) << last;

  std::size_t leftovers = 0;
  for (const auto& e : fs::directory_iterator(dir))
    leftovers += e.path().filename().string().starts_with(std::string(kStateFileName) + ".tmp");
  std::printf(
      "[ crashes  ] seed %u, %d runs of up to %lld us: %d killed mid-cycle (before the save), "
      "%d killed after the save, %d completed; %d log rotations, %zu torn log lines, "
      "%zu temporary state files left\n",
      seed, kRuns, static_cast<long long>(longest.count()), midCycle, afterSave, completed,
      rotations, torn, leftovers);
}

TEST_F(CrashE2E, TwoNodesInOneFolderLeaveAWholeStateFile) {
  grow(10);
  ASSERT_EQ(runToEnd(), 0);
  state held = checkState(state{});
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    grow(1 + static_cast<int>(rng() % 3));
    e2e::nodeProcess a = e2e::spawnNode(exe, dir, {"--once"}, env, /*captureStdout=*/false);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 5000));
    e2e::nodeProcess b = e2e::spawnNode(exe, dir, {"--once"}, env, /*captureStdout=*/false);
    // The second copy either finds the folder locked and exits 2, or starts
    // after the first has ended.
    int verified = 0;
    for (pid_t pid : {a.pid, b.pid}) {
      int ws = 0;
      ::waitpid(pid, &ws, 0);
      EXPECT_TRUE(WIFEXITED(ws) && (WEXITSTATUS(ws) == 0 || WEXITSTATUS(ws) == 2)) << "round " << round;
      verified += WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
    }
    EXPECT_GE(verified, 1) << "round " << round;
    // Every day was verified; the file holds them all.
    held = checkState(held);
    EXPECT_EQ(held.Seen.size(), days.size()) << "round " << round;
    if (::testing::Test::HasFailure()) return;
  }
  std::size_t torn = 0;
  expectWholeLines(torn);
  EXPECT_EQ(torn, 0u);
}

}  // namespace
}  // namespace witness
