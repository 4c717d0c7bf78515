// Helpers shared by the end-to-end tests, beside those of
// witness/core/test_support.h: a scratch folder per test, files written
// whole, clock times masked, and the real witness binary started with a
// chosen environment in a chosen folder, its stdout captured.
// POSIX only (posix_spawn, poll, kill).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "witness/core/test_support.h"

namespace witness::e2e {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

inline std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
    s.replace(i, from.size(), to);
  return s;
}

// n days "d00000", "d00001", ... with empty payloads, for a ledger built with
// makeLedger.
inline std::vector<std::pair<std::string, std::string>> plainDays(int n) {
  std::vector<std::pair<std::string, std::string>> days;
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%05d", i);
    days.emplace_back(name, "{}");
  }
  return days;
}

// Masks clock times so outputs can be compared exactly.
inline std::string maskTimes(const std::string& s) {
  static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  static const std::regex hms(R"(\[\d\d:\d\d:\d\d\])");
  static const std::regex hm(R"(下一轮 \d\d:\d\d )");
  std::string out = std::regex_replace(s, stamp, "STAMP");
  out = std::regex_replace(out, hms, "[HH:MM:SS]");
  return std::regex_replace(out, hm, "下一轮 HH:MM ");
}

// The node under test: the witness binary built with the tests or, when
// WITNESS_E2E_EXE names a Windows build, that witness.exe run in wine, whose
// launcher WITNESS_E2E_WINE names.
inline const char* wineLauncher() {
  const char* w = std::getenv("WITNESS_E2E_WINE");
  return (w != nullptr && *w != 0) ? w : nullptr;
}
inline bool underWine() { return wineLauncher() != nullptr; }
inline fs::path nodeBinary() {
  const char* e = std::getenv("WITNESS_E2E_EXE");
  if (e != nullptr && *e != 0) return fs::path(e);
#ifdef WITNESS_BINARY
  return fs::path(WITNESS_BINARY);
#else
  return fs::path();
#endif
}
inline std::string nodeFileName() { return underWine() ? "witness.exe" : "witness"; }

// A path of the scratch folder as the node shows it: under wine, drive Z: is
// the root of the Linux file system.
inline std::string shownPath(const fs::path& p) {
  if (!underWine()) return p.string();
  std::string s = "Z:" + p.string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// A fresh scratch folder named after the running test, for a copy of the
// witness binary (so its state and log files land in the folder), removed
// when it goes. Its name holds Chinese characters, as many users' folders do.
inline scopedTempDir scratchFolder(const std::string& prefix) {
  return scopedTempDir(prefix + "见证-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-");
}

// A started node. outFd is the read end of its stdout, or -1 when stdout goes
// to /dev/null.
struct nodeProcess {
  pid_t pid = -1;
  int outFd = -1;
};

// Starts exe with args in folder dir (or cwd, when given) and exactly the
// environment env.
inline nodeProcess spawnNode(const fs::path& exe, const fs::path& dir,
                             const std::vector<std::string>& args,
                             const std::vector<std::string>& env, bool captureStdout = true,
                             const fs::path& cwd = {}) {
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (captureStdout) {
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addchdir_np(&fa, cwd.empty() ? dir.c_str() : cwd.c_str());
  std::vector<std::string> argv = {exe.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envCopy = env;
  std::string program = exe.string();
  if (underWine()) {
    // wine runs the exe; it needs its prefix and home, and its own chatter off.
    program = wineLauncher();
    argv.insert(argv.begin(), program);
    for (const char* name : {"WINEPREFIX", "HOME"})
      if (const char* v = std::getenv(name)) envCopy.push_back(std::string(name) + "=" + v);
    envCopy.push_back("WINEDEBUG=-all");
    envCopy.push_back("LANG=C.UTF-8");  // wine decodes the Unix path of the exe by the locale
  }
  std::vector<char*> av, ev;
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  for (auto& e : envCopy) ev.push_back(e.data());
  ev.push_back(nullptr);
  nodeProcess p;
  EXPECT_EQ(posix_spawn(&p.pid, program.c_str(), &fa, nullptr, av.data(), ev.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  if (captureStdout) {
    ::close(pipeFds[1]);
    p.outFd = pipeFds[0];
  }
  return p;
}

struct runResult {
  int status = -1;  // exit status, or -1 when killed or ended by a signal
  std::string out;
};

// Runs the node to its end; stops it once stdout contains `until` (when
// given) or after the deadline, which is a safety net, not a measurement.
inline runResult runNode(const fs::path& exe, const fs::path& dir,
                         const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::string& until = "",
                         std::chrono::seconds deadline = std::chrono::seconds(120),
                         const fs::path& cwd = {}) {
  nodeProcess p = spawnNode(exe, dir, args, env, true, cwd);
  runResult r;
  auto end = std::chrono::steady_clock::now() + deadline;
  bool killed = false;
  for (;;) {
    pollfd pfd{p.outFd, POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    end - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0 || (!until.empty() && r.out.find(until) != std::string::npos)) {
      ::kill(p.pid, SIGKILL);
      killed = true;
      break;
    }
    if (::poll(&pfd, 1, std::min(left, 200)) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(p.outFd, buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(p.outFd);
  int ws = 0;
  ::waitpid(p.pid, &ws, 0);
  r.status = (!killed && WIFEXITED(ws)) ? WEXITSTATUS(ws) : -1;
  return r;
}

}  // namespace witness::e2e
