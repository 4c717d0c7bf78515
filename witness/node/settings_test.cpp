/*
 * Checks how settings are put together from the environment, a settings text and the executable's
 * place. Tests that call resolveSettings use the real process environment and the test
 * executable's folder, so a settings file lying there would take part in their results; those that
 * call applySettings hand it parsed text instead. The URL helpers are called directly.
 */
#include "witness/node/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "witness/platform/files.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

// Sets (or, for nothing, unsets) the three variables for one test and puts
// back what was there.
struct scopedEnv {
  static constexpr const char* kNames[] = {"VARNEL_API", "WITNESS_NAME", "WITNESS_TZ"};
  std::optional<std::string> saved[3];
  // Values come in the order of kNames. The old value is copied before put runs, because setenv
  // may invalidate the pointer getenv returned.
  explicit scopedEnv(const std::optional<std::string> (&values)[3]) {
    for (int i = 0; i < 3; ++i) {
      if (const char* v = ::getenv(kNames[i])) saved[i] = v;
      put(kNames[i], values[i]);
    }
  }
  ~scopedEnv() {
    for (int i = 0; i < 3; ++i) put(kNames[i], saved[i]);
  }
  static void put(const char* name, const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
};

TEST(Settings, EnvironmentIsReadAsSetAndUnsetDiffersFromEmptyOnlyForTheTimeZone) {
  // An empty URL or name ends up the same as an unset one through value_or(""), while tz keeps its
  // optional, so "" and nullopt stay apart.
  struct Case {
    std::optional<std::string> api, name, tz;
    std::string wantURL, wantName;
    std::optional<std::string> wantTZ;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "https://api.varnel.example", "", std::nullopt},
      {"", "", "", "https://api.varnel.example", "", ""},
      {"http://127.0.0.1:8080", "北京 demo", "UTC+08:00", "http://127.0.0.1:8080", "北京 demo",
       "UTC+08:00"},
  };
  for (const Case& c : cases) {
    scopedEnv env({c.api, c.name, c.tz});
    settings s = resolveSettings();
    EXPECT_EQ(s.baseURL, c.wantURL);
    EXPECT_EQ(s.name, c.wantName);
    EXPECT_EQ(s.tz, c.wantTZ);
  }
}

TEST(Settings, TheEnvironmentWinsOverTheFile) {
  // The two nullopt entries unset their variables, so the file's lines for the URL and the time
  // zone can show through.
  scopedEnv env({std::nullopt, "环境", std::nullopt});
  ::setenv("WITNESS_OK_COMMAND", "", 1);
  settingsText file = parseSettingsText(
      "VARNEL_API = https://file.example\nWITNESS_NAME = 文件\nWITNESS_TZ = UTC+01:00\n"
      "WITNESS_ALARM_COMMAND = echo alarm\nWITNESS_OK_COMMAND = echo ok\nnonsense\n");
  settings s;
  applySettings(file, s);
  ::unsetenv("WITNESS_OK_COMMAND");
  EXPECT_EQ(s.baseURL, "https://file.example");
  EXPECT_EQ(s.name, "环境");
  EXPECT_EQ(s.tz, "UTC+01:00");
  EXPECT_EQ(s.alarmCommand, "echo alarm");
  EXPECT_EQ(s.okCommand, "");  // set but empty in the environment: no command
  ASSERT_EQ(s.badLines.size(), 1u);
  // Lines count from 1, and "nonsense" is the sixth.
  EXPECT_EQ(s.badLines[0].Line, 6);
}

TEST(Settings, ArchiveLimitIsAWholeNumberOfMebibytesOrTheDefault) {
  std::optional<std::string> saved;
  if (const char* v = ::getenv("WITNESS_ARCHIVE_MB")) saved = v;
  // An empty value returns before any parsing, "1.5" stops at the dot and "-3" at the sign, so all
  // three keep 2048. The cap is applied after each digit: twelve nines still fit below 2^40
  // (1099511627776), the thirteenth goes past it, and every later digit is capped again, so the
  // multiplication cannot overflow.
  struct Case {
    std::optional<std::string> set;
    std::uint64_t want;
  } cases[] = {{std::nullopt, 2048}, {"0", 0}, {" 10 ", 10}, {"", 2048}, {"1.5", 2048},
               {"-3", 2048}, {"99999999999999999999", std::uint64_t{1} << 40}};
  for (const Case& c : cases) {
    scopedEnv::put("WITNESS_ARCHIVE_MB", c.set);
    EXPECT_EQ(resolveSettings().archiveMB, c.want) << c.set.value_or("(unset)");
  }
  scopedEnv::put("WITNESS_ARCHIVE_MB", saved);
}

// Holds when the test executable's folder is writable and does not count as installed; otherwise
// the user's data folder would take its place in these paths.
TEST(Settings, FilesSitNextToTheExecutable) {
  settings s = resolveSettings();
  auto exe = executablePath();
  ASSERT_TRUE(exe);
  EXPECT_EQ(fs::path(s.statePath), fs::path(*exe).parent_path() / "witness-state.json");
  EXPECT_EQ(fs::path(s.logPath), fs::path(*exe).parent_path() / "witness-log.txt");
  EXPECT_EQ(fs::path(s.settingsPath), fs::path(*exe).parent_path() / "witness-settings.txt");
  EXPECT_EQ(fs::path(s.evidenceRoot), fs::path(*exe).parent_path() / "witness-evidence");
}

}  // namespace
}  // namespace witness

namespace witness {
namespace {

TEST(Settings, TheBaseURLAsUsersWriteIt) {
  // Blanks go first, then one pair of quotes with the blanks inside it, then every trailing slash,
  // which is why a slash before the closing quote is removed too.
  for (const auto& [given, want] : std::vector<std::pair<std::string, std::string>>{
           {"https://a.example", "https://a.example"},
           {" \"https://a.example/\" ", "https://a.example"},
           {"'https://a.example//'", "https://a.example"},
           {"“https://a.example”", "https://a.example"},
           {"\"https://a.example", "\"https://a.example"},  // one quote is no pair
           {"https://a.example/v1/", "https://a.example/v1"}}) {
    EXPECT_EQ(trimmedBaseURL(given), want) << given;
  }
  for (const char* good : {"https://a.example", "HTTP://127.0.0.1:8080", "http://[::1]:1/x"})
    EXPECT_TRUE(readsAsBaseURL(good)) << good;
  for (const char* bad : {"a.example", "ftp://a.example", "https://", "https:///x",
                          "https://a example", "file:///etc/passwd"})
    EXPECT_FALSE(readsAsBaseURL(bad)) << bad;
}

// Each mistake is one line that names it, in the file's order, then the
// values that do not read.
TEST(Settings, MistakesAreNamed) {
  settingsText file = parseSettingsText(
      "varnel_api = https://a.example\nWITNESS_ALARM_REPEAT = 5\nWITNES_NAME = x\n"
      "WITNESS_ZZZZZZZZ = 1\nWITNESS_TZ = \xC4\xE3\n"
      "WITNESS_ARCHIVE_MB = lots\nWITNESS_ALARM_REPEAT_MINUTES = 15\nVARNEL_API = a.example\n");
  settings s;
  applySettings(file, s);
  // Rejected lines come first. The values follow in the order applySettings looks them up, so
  // VARNEL_API is named before WITNESS_ARCHIVE_MB although it stands last in the file.
  EXPECT_EQ(s.notes, (std::vector<std::string>{
                         "  设置文件第 1 行无法识别,已忽略: varnel_api = https://a.example(是不是 VARNEL_API?)",
                         "  设置文件第 2 行无法识别,已忽略: WITNESS_ALARM_REPEAT = 5(是不是 "
                         "WITNESS_ALARM_REPEAT_MINUTES?)",
                         "  设置文件第 3 行无法识别,已忽略: WITNES_NAME = x(是不是 WITNESS_NAME?)",
                         "  设置文件第 4 行无法识别,已忽略: WITNESS_ZZZZZZZZ = 1",
                         "  设置文件第 5 行不是 UTF-8 编码,请用 UTF-8 保存",
                         "  设置 VARNEL_API = a.example 不是 http:// 或 https:// 开头的网址,已改用内置地址 "
                         "https://api.varnel.example",
                         "  设置 WITNESS_ARCHIVE_MB = lots 不是整数,已使用默认值 2048",
                     }));
  EXPECT_EQ(s.baseURL, "https://api.varnel.example");
  EXPECT_EQ(s.alarmRepeatMinutes, 15u);
  EXPECT_EQ(s.archiveMB, 2048u);
  // A file saved as UTF-16 is named once.
  EXPECT_EQ(badLineText(parseSettingsText("\xFF\xFEV\0A\0").Bad.at(0)),
            "  设置文件第 1 行不是 UTF-8 编码,请用 UTF-8 保存");
}

}  // namespace
}  // namespace witness
