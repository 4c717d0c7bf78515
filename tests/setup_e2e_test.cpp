// End-to-end: how a user sets the node up and lives with it: the settings
// file, the arguments, one node per folder, the alarm and ok commands, and
// the work kept on Ctrl-C. The real binary, copied into a scratch folder, run
// against the fake platform on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/e2e_support.h"
#include "tools/fake_platform/test_ledger.h"

namespace witness {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::runResult;
using e2e::writeFile;

struct SetupE2E : ::testing::Test {
  scopedTempDir scratch = e2e::scratchFolder("witness-setup-");
  fs::path dir = scratch.path;
  fs::path exe;
  fakePlatform platform;
  testLedger ledger;
  std::vector<std::string> env;

  void SetUp() override {
    exe = dir / e2e::nodeFileName();
    fs::copy_file(e2e::nodeBinary(), exe);
    platform.start([this](const fakeRequest& r) { return serveLedger(ledger, r); });
    env = {"TZ=UTC", "PATH=/usr/bin:/bin"};
  }
  void TearDown() override { platform.stop(); }

  runResult run(const std::vector<std::string>& args, const std::string& until = "",
                std::chrono::seconds deadline = 120s) {
    return e2e::runNode(exe, dir, args, env, until, deadline);
  }
};

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

TEST_F(SetupE2E, TheSettingsFileIsReadAndTheEnvironmentWins) {
  ledger = makeLedger({{"d", "{}"}});
  writeFile(dir / "witness-settings.txt",
            "\xEF\xBB\xBF# 设置 settings\r\nVARNEL_API = " + platform.url() +
                "\r\nWITNESS_NAME = 文件里的名字\r\nWITNESS_COLOUR = red\r\n");
  runResult r = run({"--once"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "  平台: " + platform.url() + "\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\x1b[2m  设置文件第 4 行无法识别,已忽略: WITNESS_COLOUR = red\x1b[0m\n"))
      << r.out;
  bool named = false;
  for (const fakeRequest& q : platform.requests())
    if (q.target == "/nodes/heartbeat") named = contains(q.body, "文件里的名字");
  EXPECT_TRUE(named);

  env.push_back("VARNEL_API=http://127.0.0.1:9");
  r = run({"--once"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "  平台: http://127.0.0.1:9\n")) << r.out;
}

}  // namespace
}  // namespace witness
