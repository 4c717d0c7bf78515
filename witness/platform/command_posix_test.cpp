#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "witness/platform/command.h"

namespace witness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// True while pid names a process that has not ended (a zombie has ended).
bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

// Waits for a file that a command writes (through a temporary name, so it is
// whole once it exists) and gives its content.
std::string awaitFile(const fs::path& p) {
  EXPECT_TRUE(waitUntil([&] { return fs::exists(p); }, 20s)) << p;
  return slurp(p);
}

std::string writeThenMove(const std::string& what, const fs::path& p) {
  return what + " > '" + p.string() + ".tmp'; mv '" + p.string() + ".tmp' '" + p.string() + "'";
}

struct StartCommand : ::testing::Test {
  fs::path dir =
      fs::temp_directory_path() / ("witness-command-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override {
    (void)waitForCommand(commandSlot::alarm);
    (void)waitForCommand(commandSlot::ok);
    fs::remove_all(dir);
  }
};

// A shell that ends at once but leaves a sleeper behind: at the limit the
// whole group is ended and the outcome says so; while it runs no second
// command starts in its slot, while the other slot is free.
TEST_F(StartCommand, TheLimitEndsWhatTheShellLeftBehind) {
  fs::path pids = dir / "pids";
  ASSERT_EQ(
      startCommand(commandSlot::alarm, "sleep 300 & " + writeThenMove("echo $$ $!", pids), {}, 2s),
      "");
  std::istringstream in(awaitFile(pids));
  pid_t shell = 0, sleeper = 0;
  in >> shell >> sleeper;
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(waitUntil([&] { return !alive(shell); }, 10s));
  EXPECT_TRUE(alive(sleeper));
  EXPECT_EQ(startCommand(commandSlot::alarm, "true", {}, 1s),
            "the previous command is still running");
  EXPECT_EQ(startCommand(commandSlot::ok, "exit 3", {}, 5s), "");
  auto ok = waitForCommand(commandSlot::ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->exitStatus, 3);
  EXPECT_FALSE(ok->killedAtLimit);
  auto alarm = waitForCommand(commandSlot::alarm);
  ASSERT_TRUE(alarm);
  EXPECT_EQ(alarm->startError, "");
  EXPECT_EQ(alarm->exitStatus, 0);
  EXPECT_TRUE(alarm->killedAtLimit);
  EXPECT_TRUE(waitUntil([&] { return !alive(sleeper); }, 10s));
  EXPECT_FALSE(commandEnded(commandSlot::alarm));  // given once
}

// A process that leaves the command's group (setsid, or a daemon's double
// fork whose parent is long gone) is ended at the limit all the same, and the
// command is not done while it runs.
TEST_F(StartCommand, TheLimitEndsWhatLeftTheGroup) {
  fs::path pids = dir / "pids", daemon = dir / "daemon";
  ASSERT_EQ(startCommand(commandSlot::alarm,
                         "setsid sleep 300 & echo $! > '" + pids.string() + ".tmp'; " +
                             "( setsid sh -c '" + writeThenMove("sleep 300 & echo $!", daemon) +
                             "' & ); mv '" + pids.string() + ".tmp' '" + pids.string() + "'",
                         {}, 3s),
            "");
  pid_t escaped = 0, orphan = 0;
  std::istringstream(awaitFile(pids)) >> escaped;
  std::istringstream(awaitFile(daemon)) >> orphan;
  ASSERT_GT(escaped, 0);
  ASSERT_GT(orphan, 0);
  EXPECT_NE(::getsid(escaped), ::getsid(0));
  EXPECT_TRUE(alive(escaped));
  EXPECT_TRUE(alive(orphan));
  EXPECT_FALSE(commandEnded(commandSlot::alarm));
  auto o = waitForCommand(commandSlot::alarm);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->killedAtLimit);
  EXPECT_FALSE(alive(escaped));
  EXPECT_FALSE(alive(orphan));
}

// A wait that is given up leaves the command running; endCommands then ends
// it, and what left its group, at once.
TEST_F(StartCommand, AGivenUpWaitAndTheEndOfEveryCommand) {
  fs::path pids = dir / "pids";
  ASSERT_EQ(startCommand(commandSlot::ok, "setsid sleep 300 & " + writeThenMove("echo $!", pids) +
                                              "; sleep 300",
                         {}, 60s),
            "");
  pid_t escaped = 0;
  std::istringstream(awaitFile(pids)) >> escaped;
  ASSERT_GT(escaped, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(waitForCommand(commandSlot::ok, [] { return true; }));
  endCommands();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_FALSE(alive(escaped));
  EXPECT_FALSE(waitForCommand(commandSlot::ok));  // nothing is left to wait for
}

// The command sees the extra variables in place of the node's own, and no
// signal the node ignores.
TEST_F(StartCommand, ExtraVariablesWinAndSignalsAreAtTheirDefaults) {
  fs::path out = dir / "out";
  ::setenv("WITNESS_VERDICT", "stale", 1);
  struct sigaction ign {
  }, old{};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, &old);
  ASSERT_EQ(
      startCommand(
          commandSlot::alarm,
          writeThenMove("{ printf '%s ' \"$WITNESS_VERDICT\"; grep SigIgn /proc/$$/status; }", out),
          {{"WITNESS_VERDICT", "$(id)"}}, 20s),
      "");
  ::sigaction(SIGPIPE, &old, nullptr);
  ::unsetenv("WITNESS_VERDICT");
  EXPECT_EQ(awaitFile(out), "$(id) SigIgn:\t0000000000000000\n");
  auto o = waitForCommand(commandSlot::alarm);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->exitStatus, 0);
  EXPECT_FALSE(o->killedAtLimit);
}

// When the node ends, however it ends, what its command started ends too.
TEST_F(StartCommand, TheCommandEndsWithTheNode) {
  fs::path pids = dir / "pids";
  pid_t node = ::fork();
  ASSERT_GE(node, 0);
  if (node == 0) {
    std::string err = startCommand(
        commandSlot::alarm, "sleep 300 & " + writeThenMove("echo $!", pids) + "; wait", {}, 60s);
    if (!err.empty()) ::_exit(1);
    for (;;) ::pause();
  }
  std::istringstream in(awaitFile(pids));
  pid_t sleeper = 0;
  in >> sleeper;
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(alive(sleeper));
  ::kill(node, SIGKILL);
  int ws = 0;
  ::waitpid(node, &ws, 0);
  EXPECT_TRUE(waitUntil([&] { return !alive(sleeper); }, 10s));
}

}  // namespace
}  // namespace witness
