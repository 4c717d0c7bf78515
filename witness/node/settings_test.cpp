/*
 * Checks how the environment, the settings file's text and the defaults combine, and where the
 * node's files are placed. The tests change the real process environment, so each puts back or
 * clears what it set; they would disturb each other if run in parallel threads. Those calling
 * resolveSettings also depend on the test executable's own folder.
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
  explicit scopedEnv(const std::optional<std::string> (&values)[3]) {
    for (int i = 0; i < 3; ++i) {
      // Copied at once, because the text getenv points to may not outlast the setenv or unsetenv
      // that follows.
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

// An empty address falls back to the default and an empty name equals an unset one, but an empty
// time zone stays an empty text rather than nothing.
TEST(Settings, EnvironmentIsReadAsSetAndUnsetDiffersFromEmptyOnlyForTheTimeZone) {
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
    // Lives for one pass of the loop, so each case starts from the restored environment.
    scopedEnv env({c.api, c.name, c.tz});
    settings s = resolveSettings();
    EXPECT_EQ(s.baseURL, c.wantURL);
    EXPECT_EQ(s.name, c.wantName);
    EXPECT_EQ(s.tz, c.wantTZ);
  }
}

TEST(Settings, TheEnvironmentWinsOverTheFile) {
  // The address and time zone are unset so that the file's values come through, while the name is
  // set in both places to show which wins.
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
  EXPECT_EQ(s.badLines[0].Line, 6);
}

TEST(Settings, ArchiveLimitIsAWholeNumberOfMebibytesOrTheDefault) {
  // This variable is not among kNames, so it is saved and put back by hand.
  std::optional<std::string> saved;
  if (const char* v = ::getenv("WITNESS_ARCHIVE_MB")) saved = v;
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

TEST(Settings, FilesSitNextToTheExecutable) {
  settings s = resolveSettings();
  auto exe = executablePath();
  // Has to end the test on failure, since the lines below dereference exe. They also expect a
  // writable folder; otherwise resolveSettings turns to the user's data folder.
  ASSERT_TRUE(exe);
  EXPECT_EQ(fs::path(s.statePath), fs::path(*exe).parent_path() / "witness-state.json");
  EXPECT_EQ(fs::path(s.logPath), fs::path(*exe).parent_path() / "witness-log.txt");
  EXPECT_EQ(fs::path(s.settingsPath), fs::path(*exe).parent_path() / "witness-settings.txt");
  EXPECT_EQ(fs::path(s.evidenceRoot), fs::path(*exe).parent_path() / "witness-evidence");
}

}  // namespace
}  // namespace witness
