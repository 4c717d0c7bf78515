#include "witness/node/settings.h"

#include <algorithm>
#include <string_view>

#include "witness/core/state/alarm_memory.h"
#include "witness/core/evidence/evidence_format.h"
#include "witness/node/archive.h"
#include "witness/node/config.h"
#include "witness/platform/data_folder.h"
#include "witness/platform/environment.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

// A whole number of decimal digits (leading and trailing blanks allowed),
// capped at 2^40; nothing for anything else.
std::optional<std::uint64_t> wholeNumber(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  // Empty or all-blank text is no number, so it leaves the default limit standing instead of
  // becoming 0.
  if (t.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    // Capping at every digit keeps n at or below 2^40, so the next n * 10 + 9 cannot overflow 64
    // bits however long the text is.
    n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'),
                                std::uint64_t{1} << 40);
  }
  return n;
}

bool blankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }

bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// "设置 NAME = value " and what is wrong, for a note.
std::string valueNote(std::string_view name, std::string_view value, std::string_view why) {
  return "  设置 " + std::string(name) + " = " + std::string(value) + " " + std::string(why);
}

}  // namespace

std::string trimmedBaseURL(std::string_view url) {
  auto trim = [&] {
    while (!url.empty() && (url.front() == ' ' || url.front() == '\t')) url.remove_prefix(1);
    while (!url.empty() && (url.back() == ' ' || url.back() == '\t')) url.remove_suffix(1);
  };
  trim();
  for (std::string_view q : {"\"", "'", "“"}) {
    std::string_view close = q == "“" ? "”" : q;
    if (url.size() >= q.size() + close.size() && url.starts_with(q) && url.ends_with(close)) {
      url.remove_prefix(q.size());
      url.remove_suffix(close.size());
      trim();
      break;
    }
  }
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

bool readsAsBaseURL(std::string_view url) {
  std::string_view rest;
  if (startsWithIgnoringCase(url, "https://")) {
    rest = url.substr(8);
  } else if (startsWithIgnoringCase(url, "http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/' || rest.front() == ':') return false;
  return std::none_of(url.begin(), url.end(), blankOrControl);
}

std::vector<std::string> boardURLs(std::string_view value, std::vector<std::string>& notes) {
  std::vector<std::string> out;
  // Quotes around the whole list go as they do around one URL.
  const std::string whole = trimmedBaseURL(value);
  value = whole;
  for (;;) {
    const std::size_t comma = value.find(',');
    const std::string_view entry = value.substr(0, comma);
    const std::string url = trimmedBaseURL(entry);
    if (url.empty()) {
      // Blank between two commas, or after the last: nothing was meant.
    } else if (!readsAsBaseURL(url)) {
      notes.push_back("  设置 WITNESS_BOARDS 里的 " + url +
                      " 不是 http:// 或 https:// 开头的网址,已忽略这个看板");
    } else if (std::find(out.begin(), out.end(), url) == out.end()) {
      out.push_back(url);
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return out;
}

std::string settingsFileLine(const settings& s) {
  if (s.settingsFileRead) return "  设置文件: " + s.settingsPath;
  // There, but a folder, a FIFO or past 1 MiB: not waited on, and said.
  if (!s.settingsFileError.empty()) return "  设置文件无法读取(" + s.settingsFileError + "),使用默认设置";
  return "  没有设置文件 " + s.settingsPath + ",使用默认设置";
}

void applySettings(const settingsText& file, settings& s) {
  auto value = [&](const char* name) -> std::optional<std::string> {
    if (auto v = getEnv(name)) return v;
    if (const std::string* v = settingValue(file, name)) return *v;
    return std::nullopt;
  };
  s.notes.clear();
  s.badLines = file.Bad;
  for (const badSettingLine& b : file.Bad) s.notes.push_back(badLineText(b));
  const std::string url = value("VARNEL_API").value_or("");
  s.baseURL = trimmedBaseURL(url);
  if (!s.baseURL.empty() && !readsAsBaseURL(s.baseURL)) {
    s.notes.push_back(valueNote("VARNEL_API", url,
                                "不是 http:// 或 https:// 开头的网址,已改用内置地址 " +
                                    std::string(kDefaultBaseURL)));
    s.baseURL.clear();
  }
  s.builtInBaseURL = s.baseURL.empty();
  if (s.builtInBaseURL) s.baseURL = std::string(kDefaultBaseURL);
  s.name = value("WITNESS_NAME").value_or("");
  s.tz = value("WITNESS_TZ");
  s.alarmCommand = value("WITNESS_ALARM_COMMAND").value_or("");
  s.okCommand = value("WITNESS_OK_COMMAND").value_or("");
  // A number that does not read keeps its default, and says so.
  auto number = [&](const char* name, std::uint64_t& into) {
    const std::string v = value(name).value_or("");
    if (v.empty()) return;
    if (auto n = wholeNumber(v)) {
      into = *n;
    } else {
      s.notes.push_back(
          valueNote(name, v, "不是整数,已使用默认值 " + std::to_string(into)));
    }
  };
  number("WITNESS_ARCHIVE_MB", s.archiveMB);
  number("WITNESS_ALARM_REPEAT_MINUTES", s.alarmRepeatMinutes);
  s.boards = boardURLs(value("WITNESS_BOARDS").value_or(""), s.notes);
}

settings resolveSettings() {
  settings s;
  auto exe = executablePath();
  // An installed executable's folder is not the user's, even when root may
  // write there: the node's files then live in the user's data folder, as if
  // the executable were there.
  if (exe && (isInstalledExecutable(*exe) || !canWriteBeside(*exe))) {
    if (auto folder = userDataFolder()) exe = *folder + "/witness";
  }
  auto beside = [&](std::string_view file) {
    return exe ? siblingPath(*exe, file) : std::string(file);
  };
  s.statePath = beside(kStateFileName);
  s.logPath = beside(kLogFileName);
  s.findingsPath = beside(kFindingsFileName);
  s.outagePath = beside(kOutageFileName);
  s.alarmPath = beside(kAlarmFileName);
  s.lockPath = s.statePath + ".lock";
  s.settingsPath = beside(kSettingsFileName);
  s.evidenceRoot = beside(kEvidenceDirName);
  s.archiveRoot = beside(kArchiveDirName);
  // A settings file is a few lines; anything past 1 MiB is no settings file.
  auto text = readWholeFile(s.settingsPath, std::uint64_t{1} << 20);
  s.settingsFileRead = text.has_value();
  if (!text && anythingAt(s.settingsPath)) s.settingsFileError = text.error();
  applySettings(text ? parseSettingsText(*text) : settingsText{}, s);
  return s;
}

}  // namespace witness
