// End-to-end: how a user sets the node up and lives with it: the settings
// file, the arguments, one node per folder, the alarm and ok commands, and
// the work kept on Ctrl-C. The real binary, copied into a scratch folder, run
// against the fake platform on loopback.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/e2e_support.h"
#include "tools/fake_platform/test_ledger.h"
#include "witness/core/crypto/digest.h"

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
  // Quotes and a trailing "/" around the address are trimmed; each line
  // that does not read is named, in the window and the log.
  writeFile(dir / "witness-settings.txt",
            "\xEF\xBB\xBF# 设置 settings\r\nVARNEL_API = \"" + platform.url() +
                "/\"\r\nWITNESS_NAME = 文件里的名字\r\nWITNESS_COLOUR = red\r\n"
                "WITNES_NAME = 拼错\r\nWITNESS_TZ = \xD5\xC5\xC8\xFD\r\nWITNESS_ARCHIVE_MB = lots\r\n");
  runResult r = run({"--once"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "  平台: " + platform.url() + "\n")) << r.out;
  const std::string notes =
      "\x1b[2m  设置文件: " + e2e::shownPath(dir / "witness-settings.txt") + "\x1b[0m\n"
      "\x1b[2m  设置文件第 4 行无法识别,已忽略: WITNESS_COLOUR = red\x1b[0m\n"
      "\x1b[2m  设置文件第 5 行无法识别,已忽略: WITNES_NAME = 拼错(是不是 WITNESS_NAME?)\x1b[0m\n"
      "\x1b[2m  设置文件第 6 行不是 UTF-8 编码,请用 UTF-8 保存\x1b[0m\n"
      "\x1b[2m  设置 WITNESS_ARCHIVE_MB = lots 不是整数,已使用默认值 2048\x1b[0m\n\n";
  EXPECT_TRUE(contains(r.out, notes)) << r.out;
  EXPECT_TRUE(contains(readFileBytes(dir / "witness-log.txt"),
                       " 设置文件第 6 行不是 UTF-8 编码,请用 UTF-8 保存\n"));
  bool named = false;
  for (const fakeRequest& q : platform.requests())
    if (q.target == "/nodes/heartbeat") named = contains(q.body, "文件里的名字");
  EXPECT_TRUE(named);

  env.push_back("VARNEL_API=http://127.0.0.1:9");
  r = run({"--once"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "  平台: http://127.0.0.1:9\n")) << r.out;

  // An address that is no http(s) URL is named, and the built-in one used;
  // without a settings file one line says so.
  fs::remove(dir / "witness-settings.txt");
  env.back() = "VARNEL_API=api.example.org";
  env.push_back("https_proxy=http://127.0.0.1:9");
  r = run({"--once"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "\x1b[2m  没有设置文件 " + e2e::shownPath(dir / "witness-settings.txt") +
                                  ",使用默认设置\x1b[0m\n\x1b[2m  设置 VARNEL_API = api.example.org "
                                  "不是 http:// 或 https:// 开头的网址,已改用内置地址 "
                                  "https://api.varnel.example\x1b[0m\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "  平台: https://api.varnel.example\n")) << r.out;

  // A settings file that is there but cannot be read is said, not waited on.
  fs::create_directory(dir / "witness-settings.txt");
  r = run({"--once"});
  EXPECT_TRUE(contains(r.out, "\x1b[2m  设置文件无法读取(read " +
                                  e2e::shownPath(dir / "witness-settings.txt") + ": "))
      << r.out;
  EXPECT_TRUE(contains(r.out, "),使用默认设置\x1b[0m\n")) << r.out;
  fs::remove(dir / "witness-settings.txt");
}

TEST_F(SetupE2E, HelpVersionAndUnknownArguments) {
  runResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("用法: witness [选项]\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Usage: witness [option]\n"));
  const std::string usage = r.out;
  // -h and /? are --help too.
  for (const char* alias : {"-h", "/?"}) {
    r = run({alias});
    EXPECT_EQ(r.status, 0) << alias;
    EXPECT_EQ(r.out, usage) << alias;
  }
  // The version and the SHA-256 of the very bytes that run.
  r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "witness go-0.2.1\n本程序文件 / this program's file: " + e2e::shownPath(exe) +
                       "\nSHA-256: " + sha256Hex(readFileBytes(exe)) + "\n");
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--ONCE"}, {"x", "--once"}, {"--once", "x"}, {"-H"}}) {
    r = run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    std::string named = args[0] == "--once" ? args[1] : args[0];
    EXPECT_EQ(r.out, "无法识别的参数: " + named + "\n\n" + usage);
  }
  // None of them touched the platform or the folder.
  EXPECT_TRUE(platform.requests().empty());
  EXPECT_FALSE(fs::exists(dir / "witness-state.json"));
  EXPECT_FALSE(fs::exists(dir / "witness-log.txt"));
}

TEST_F(SetupE2E, TestAlarmRunsTheCommandAndTellsHowItWent) {
  if (e2e::underWine()) GTEST_SKIP() << "POSIX shell commands";
  runResult r = run({"--test-alarm"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.out, "没有设置报警命令")) << r.out;

  // In the settings file > needs no escaping.
  writeFile(dir / "witness-settings.txt",
            "WITNESS_ALARM_COMMAND = printf '%s|%s|%s' \"$WITNESS_VERDICT\" \"$WITNESS_MESSAGE\" "
            "\"$WITNESS_EVIDENCE\" > alarm.txt; exit 3\n");
  r = run({"--test-alarm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "启动: 成功\n退出码: 3\n超时: 否\n")) << r.out;
  EXPECT_EQ(readFileBytes(dir / "alarm.txt"),
            "test|这是一次测试报警(witness --test-alarm),账本没有问题|");

  env.push_back("WITNESS_ALARM_COMMAND=true");
  r = run({"--test-alarm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "启动: 成功\n退出码: 0\n超时: 否\n")) << r.out;
  EXPECT_TRUE(platform.requests().empty());
}

// The ok command runs after a green round; a command that fails says so in
// one dim line, and the node waits for it before a --once exit.
TEST_F(SetupE2E, TheOkCommandRunsAfterAGreenRoundAndAFailureIsShown) {
  if (e2e::underWine()) GTEST_SKIP() << "POSIX shell commands";
  ledger = makeLedger({{"d", "{}"}});
  env.push_back("VARNEL_API=" + platform.url());
  env.push_back(
      "WITNESS_OK_COMMAND=sleep 1; printf '%s|%s' \"$WITNESS_VERDICT\" \"$WITNESS_MESSAGE\" "
      "> ok.txt; exit 4");
  runResult r = run({"--once"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFileBytes(dir / "ok.txt"), "ok|本轮核验 1 天 ✓ 账本可信(累计见证 1 天)");
  EXPECT_TRUE(r.out.ends_with("\x1b[2m  报平安命令失败,退出码 4\x1b[0m\n")) << r.out;
  EXPECT_TRUE(contains(readFileBytes(dir / "witness-log.txt"), " 报平安命令失败,退出码 4\n"));

  // Without --once the line comes while the node waits for its next round.
  env.back() = "WITNESS_OK_COMMAND=exit 5";
  r = run({}, "报平安命令失败,退出码 5", 60s);
  EXPECT_TRUE(r.out.ends_with(
      " · 保持窗口开启即持续见证\x1b[0m\n\x1b[2m  报平安命令失败,退出码 5\x1b[0m\n"))
      << r.out;
}

// A second node in the same folder says so and exits 2; once the first has
// died, however, its lock is taken over.
TEST_F(SetupE2E, OneNodePerFolder) {
  ledger = makeLedger({{"d", "{}"}});
  env.push_back("VARNEL_API=" + platform.url());
  e2e::nodeProcess first = e2e::spawnNode(exe, dir, {}, env, false);
  for (int i = 0; i < 400 && !fs::exists(dir / "witness-state.json"); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(dir / "witness-state.json"));
  runResult r = run({"--once"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "这个文件夹里已有一个见证节点在运行(它的窗口可能最小化在任务栏里;锁文件 " +
                       e2e::shownPath(dir / "witness-state.json.lock") + "),本程序退出。\n");
  ::kill(first.pid, SIGKILL);
  int ws = 0;
  ::waitpid(first.pid, &ws, 0);
  r = run({"--once"});
  // Under wine, a wine process started while the wine server still cleans up
  // the one just killed may end before the node runs, having said nothing.
  for (int i = 0; i < 5 && e2e::underWine() && r.out.empty(); ++i) {
    std::this_thread::sleep_for(500ms);
    r = run({"--once"});
  }
  EXPECT_EQ(r.status, 0) << r.out;

  // A lock that cannot be taken for another reason refuses the run too, with
  // the reason: the node would otherwise run unguarded.
  fs::remove(dir / "witness-state.json.lock");
  fs::create_directory(dir / "witness-state.json.lock");
  const std::size_t before = platform.requests().size();
  r = run({"--once"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.starts_with("无法取得文件夹锁(" + e2e::shownPath(dir / "witness-state.json.lock") +
                                ": "))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("),本程序退出。\n")) << r.out;
  EXPECT_EQ(platform.requests().size(), before);
}

std::vector<std::pair<std::string, std::string>> manyDays(int n) { return e2e::plainDays(n); }

std::size_t daysSaved(const fs::path& stateFile) {
  std::string s = fs::exists(stateFile) ? readFileBytes(stateFile) : "";
  // Each day is one "name":"chain" member, beside "node_id":"...".
  std::size_t n = 0;
  for (std::size_t at = s.find("\":\""); at != std::string::npos; at = s.find("\":\"", at + 1)) ++n;
  return n == 0 ? 0 : n - 1;
}

// A long first walk saves as it goes, and Ctrl-C keeps what it verified.
TEST_F(SetupE2E, ALongWalkSavesAsItGoesAndOnCtrlC) {
  if (e2e::underWine()) GTEST_SKIP() << "signals are POSIX";
  ledger = makeLedger(manyDays(700));
  // Day 600 never comes: the walk stands there with 600 days behind it.
  ledger.overrides["/ledger/days/d00600"] = fakeReply{.delay = 25s};
  env.push_back("VARNEL_API=" + platform.url());
  e2e::nodeProcess p = e2e::spawnNode(exe, dir, {"--once"}, env, false);
  for (int i = 0; i < 400 && daysSaved(dir / "witness-state.json") < 500; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(daysSaved(dir / "witness-state.json"), 500u);
  ::kill(p.pid, SIGKILL);
  int ws = 0;
  ::waitpid(p.pid, &ws, 0);

  // Slow days, and Ctrl-C in the middle: the days verified so far are kept.
  fs::remove(dir / "witness-state.json");
  ledger = makeLedger(manyDays(40));
  for (int i = 0; i < 40; ++i)
    ledger.overrides["/ledger/days/" + manyDays(40)[i].first] =
        fakeReply{.body = ledger.bodies[manyDays(40)[i].first], .delay = 200ms};
  p = e2e::spawnNode(exe, dir, {"--once"}, env, true);
  std::string out;
  auto readSome = [&](int ms) {
    pollfd pfd{p.outFd, POLLIN, 0};
    if (::poll(&pfd, 1, ms) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(p.outFd, buf, sizeof buf);
    if (n <= 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  // Ctrl-C, the output read to its end: the node exits 130.
  auto stopAndWait = [&] {
    ::kill(p.pid, SIGINT);
    while (readSome(20000)) {
    }
    ::close(p.outFd);
    ::waitpid(p.pid, &ws, 0);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 130);
  };
  for (int i = 0; i < 200 && out.find("核验 d00002") == std::string::npos; ++i) readSome(100);
  stopAndWait();
  EXPECT_TRUE(out.ends_with("\x1b[2m  已停止,已见证的天数都已保存\x1b[0m\n")) << out;
  std::size_t shown = 0;
  for (std::size_t at = out.find("核验 d0"); at != std::string::npos;
       at = out.find("核验 d0", at + 1))
    ++shown;
  EXPECT_GE(shown, 3u);
  EXPECT_LT(shown, 40u);
  EXPECT_EQ(daysSaved(dir / "witness-state.json"), shown);

  // Stopped before any day was witnessed: the line claims no saved day.
  fs::remove(dir / "witness-state.json");
  ledger.overrides["/ledger/anchors?after="] = fakeReply{.body = "[]", .delay = 20s};
  p = e2e::spawnNode(exe, dir, {"--once"}, env, true);
  out.clear();
  for (int i = 0; i < 200 && out.find("日志同时写入") == std::string::npos; ++i) readSome(100);
  std::this_thread::sleep_for(300ms);
  stopAndWait();
  EXPECT_TRUE(out.ends_with("\x1b[2m  已停止\x1b[0m\n")) << out;
}

// In --once the node waits for its command; Ctrl-C ends the wait at once,
// with the command and what it left behind, even outside its group.
TEST_F(SetupE2E, CtrlCEndsTheWaitForACommand) {
  if (e2e::underWine()) GTEST_SKIP() << "signals are POSIX";
  ledger = makeLedger({{"d", "{}"}});
  env.push_back("VARNEL_API=" + platform.url());
  env.push_back("WITNESS_OK_COMMAND=setsid sleep 300 & echo $! > sleeper.tmp; mv sleeper.tmp "
                "sleeper; sleep 300");
  e2e::nodeProcess p = e2e::spawnNode(exe, dir, {"--once"}, env, true);
  for (int i = 0; i < 400 && !fs::exists(dir / "sleeper"); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(dir / "sleeper"));
  pid_t sleeper = std::stoi(readFileBytes(dir / "sleeper"));
  const auto start = std::chrono::steady_clock::now();
  ::kill(p.pid, SIGINT);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(p.outFd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(p.outFd);
  int ws = 0;
  ::waitpid(p.pid, &ws, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(WEXITSTATUS(ws), 130);
  EXPECT_TRUE(out.ends_with("\x1b[2m  已停止,已见证的天数都已保存\x1b[0m\n")) << out;
  // The sleeper left the command's group and its session; it ended all the same.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::string stat;
    std::ifstream in("/proc/" + std::to_string(sleeper) + "/stat");
    std::getline(in, stat);
    gone = stat.empty() || stat.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(gone);
}

TEST_F(SetupE2E, AutostartIsASystemdUserUnit) {
  if (e2e::underWine()) GTEST_SKIP() << "the Windows shortcut needs a desktop shell";
  fs::path home = dir / "home";
  fs::create_directories(home);
  env.push_back("HOME=" + home.string());
  runResult r = run({"--install-autostart"});
  EXPECT_EQ(r.status, 0);
  fs::path unit = home / ".config/systemd/user/witness.service";
  EXPECT_TRUE(r.out.starts_with("已设置登录后自动启动: " + unit.string() + "\n")) << r.out;
  std::string text = readFileBytes(unit);
  EXPECT_NE(text.find("\nExecStart=\"" + exe.string() + "\"\n"), std::string::npos) << text;
  EXPECT_EQ(fs::read_symlink(home / ".config/systemd/user/default.target.wants/witness.service"),
            unit);
  // Installing again replaces it.
  EXPECT_EQ(run({"--install-autostart"}).status, 0);
  // A copy in another folder does not take its place unasked; once the
  // first copy is gone, it may.
  fs::path other = dir / "另一个";
  fs::create_directories(other);
  fs::copy_file(exe, other / "witness");
  r = e2e::runNode(other / "witness", other, {"--install-autostart"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "无法设置自动启动: 已经设置为登录后启动另一个文件夹里的节点: " + exe.string() +
                       "\n  一台电脑只需一个节点自动启动。要改用这一个,请先运行 --remove-autostart,"
                       "再运行 --install-autostart。\n");
  EXPECT_NE(readFileBytes(unit).find("\nExecStart=\"" + exe.string() + "\"\n"), std::string::npos);
  fs::rename(exe, dir / "moved");
  r = e2e::runNode(other / "witness", other, {"--install-autostart"}, env);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(readFileBytes(unit).find("\nExecStart=\"" + (other / "witness").string() + "\"\n"),
            std::string::npos);
  fs::rename(dir / "moved", exe);

  r = run({"--remove-autostart"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "已取消自动启动: " + unit.string() + "\n");
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_FALSE(fs::is_symlink(home / ".config/systemd/user/default.target.wants/witness.service"));
  r = run({"--remove-autostart"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "没有设置过自动启动,无需取消。\n");
}

// A witness.exe that Explorer ran from inside the zip lives in the system's
// temporary folder: it says so in one line at start, and autostart refuses
// to point at it.
TEST_F(SetupE2E, ACopyInTheTemporaryFolderSaysToUnzipFirst) {
  if (!e2e::underWine()) GTEST_SKIP() << "the zip's temporary copy is a Windows matter";
  const char* prefix = std::getenv("WINEPREFIX");
  ASSERT_NE(prefix, nullptr);
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  fs::path users = fs::path(prefix) / "drive_c" / "users" / pw->pw_name;
  fs::path temp = fs::exists(users / "AppData/Local/Temp") ? users / "AppData/Local/Temp" : users / "Temp";
  ASSERT_TRUE(fs::is_directory(temp)) << temp;
  fs::path inside = temp / ("Temp1_witness-" + std::to_string(::getpid()) + ".zip");
  fs::create_directories(inside);
  fs::copy_file(exe, inside / "witness.exe", fs::copy_options::overwrite_existing);
  ledger = makeLedger({{"d", "{}"}});
  std::vector<std::string> withPlatform = env;
  withPlatform.push_back("VARNEL_API=" + platform.url());
  runResult r = e2e::runNode(inside / "witness.exe", inside, {"--once"}, withPlatform);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "\x1b[33m  本程序正在系统的临时文件夹里运行(多半是直接从 zip 里打开的),节点的文件会被 "
                              "Windows 删掉:请先把 zip 解压到一个自己的文件夹,再运行那里的 witness.exe\x1b[0m\n"))
      << r.out;
  r = e2e::runNode(inside / "witness.exe", inside, {"--install-autostart"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "无法设置自动启动: 本程序在系统的临时文件夹里(多半是直接从 zip 里打开的),Windows 以后会删掉它。\n"
                   "  请先把 zip 解压到一个自己的文件夹,再从那里运行 --install-autostart。\n");
  // A copy of one's own folder says nothing of it.
  r = e2e::runNode(exe, dir, {"--once"}, withPlatform);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "临时文件夹")) << r.out;
  fs::remove_all(inside);
}

// The template in the zip sets nothing and holds no bad line; the README's
// Linux examples, written in the settings file, work as written.
TEST_F(SetupE2E, TheTemplateAndTheReadmeExamples) {
  if (e2e::underWine()) GTEST_SKIP() << "POSIX shell examples";
  fs::copy_file(fs::path(WITNESS_SOURCE_DIR) / "tools/witness-settings.txt",
                dir / "witness-settings.txt");
  runResult r = run({"--test-alarm"});
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(contains(r.out, "无法识别")) << r.out;

  // Stand-ins for notify-send and mail that write down what they were given.
  fs::create_directories(dir / "bin");
  for (const char* tool : {"notify-send", "mail"}) {
    writeFile(
        dir / "bin" / tool,
        "#!/bin/sh\n{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; printf '\\n'; cat; } >> " +
            (dir / "got.txt").string() + "\n");
    fs::permissions(dir / "bin" / tool, fs::perms::owner_all);
  }
  env = {"TZ=UTC", "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin"};
  writeFile(dir / "witness-settings.txt",
            "WITNESS_ALARM_COMMAND = notify-send -- \"见证节点报警\" \"$(printf '%s' "
            "\"$WITNESS_MESSAGE\" | "
            "sed 's/&/\\&amp;/g; s/</\\&lt;/g; s/>/\\&gt;/g')\"\n");
  EXPECT_EQ(run({"--test-alarm"}).status, 0);
  writeFile(
      dir / "witness-settings.txt",
      "WITNESS_ALARM_COMMAND = printf \"%s\\n%s\\n\" \"$WITNESS_MESSAGE\" \"$WITNESS_EVIDENCE\" | "
      "mail -s \"见证节点报警: $WITNESS_VERDICT\" me@example.org\n");
  EXPECT_EQ(run({"--test-alarm"}).status, 0);
  const std::string message = "这是一次测试报警(witness --test-alarm),账本没有问题";
  EXPECT_EQ(readFileBytes(dir / "got.txt"), "[--][见证节点报警][" + message +
                                                "]\n"
                                                "[-s][见证节点报警: test][me@example.org]\n" +
                                                message + "\n\n");
}

}  // namespace
}  // namespace witness
