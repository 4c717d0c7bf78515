#include "witness/platform/command.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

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

// A command that hangs is ended at its limit, together with what it started;
// while it runs no second command starts.
TEST(StartCommand, AHangingCommandIsEndedAtItsLimitAndRunsAlone) {
  fs::path dir = fs::temp_directory_path() / ("witness-command-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path pids = dir / "pids";
  std::string cmd = "sleep 300 & echo $$ $! > '" + pids.string() + ".tmp'; mv '" + pids.string() +
                    ".tmp' '" + pids.string() + "'; wait";
  ASSERT_EQ(startCommand(cmd, {}, 1s), "");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(pids); }, 20s));
  EXPECT_EQ(startCommand("true", {}, 1s), "the previous alarm command is still running");
  std::istringstream in(slurp(pids));
  pid_t shell = 0, sleeper = 0;
  in >> shell >> sleeper;
  ASSERT_GT(shell, 0);
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(waitUntil([&] { return !alive(shell) && !alive(sleeper); }, 30s));
  // Once it has ended the next one may start.
  EXPECT_TRUE(waitUntil([&] { return startCommand("true", {}, 1s).empty(); }, 10s));
  fs::remove_all(dir);
}

TEST(StartCommand, ExtraVariablesReplaceTheNodesOwn) {
  fs::path out = fs::temp_directory_path() / ("witness-command-env-" + std::to_string(::getpid()));
  ::setenv("WITNESS_VERDICT", "stale", 1);
  // Earlier commands of this process may still be finishing.
  std::string cmd = "printf %s \"$WITNESS_VERDICT\" > '" + out.string() + ".tmp'; mv '" +
                    out.string() + ".tmp' '" + out.string() + "'";
  ASSERT_TRUE(waitUntil([&] { return startCommand(cmd, {{"WITNESS_VERDICT", "$(id)"}}, 5s).empty(); },
                        20s));
  ASSERT_TRUE(waitUntil([&] { return fs::exists(out); }, 20s));
  EXPECT_EQ(slurp(out), "$(id)");
  ::unsetenv("WITNESS_VERDICT");
  fs::remove(out);
}

}  // namespace
}  // namespace witness
