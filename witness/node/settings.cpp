#include "witness/node/settings.h"

#include <algorithm>
#include <string_view>

#include "witness/core/evidence_format.h"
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
  if (t.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'),
                                std::uint64_t{1} << 40);
  }
  return n;
}

}  // namespace

void applySettings(const settingsText& file, settings& s) {
  auto value = [&](const char* name) -> std::optional<std::string> {
    if (auto v = getEnv(name)) return v;
    if (const std::string* v = settingValue(file, name)) return *v;
    return std::nullopt;
  };
  s.baseURL = value("VARNEL_API").value_or("");
  s.builtInBaseURL = s.baseURL.empty();
  if (s.builtInBaseURL) s.baseURL = std::string(kDefaultBaseURL);
  s.name = value("WITNESS_NAME").value_or("");
  s.tz = value("WITNESS_TZ");
  s.alarmCommand = value("WITNESS_ALARM_COMMAND").value_or("");
  s.okCommand = value("WITNESS_OK_COMMAND").value_or("");
  if (auto mb = wholeNumber(value("WITNESS_ARCHIVE_MB").value_or(""))) s.archiveMB = *mb;
  s.badLines = file.Bad;
}

settings resolveSettings() {
  settings s;
  auto exe = executablePath();
  // An installed executable's folder is not the user's: the node's files then
  // live in the user's data folder, as if the executable were there.
  if (exe && !canWriteBeside(*exe)) {
    if (auto folder = userDataFolder()) exe = *folder + "/witness";
  }
  auto beside = [&](std::string_view file) {
    return exe ? siblingPath(*exe, file) : std::string(file);
  };
  s.statePath = beside(kStateFileName);
  s.logPath = beside(kLogFileName);
  s.findingsPath = beside(kFindingsFileName);
  s.outagePath = beside(kOutageFileName);
  s.lockPath = s.statePath + ".lock";
  s.settingsPath = beside(kSettingsFileName);
  s.evidenceRoot = beside(kEvidenceDirName);
  s.archiveRoot = beside(kArchiveDirName);
  // A settings file is a few lines; anything past 1 MiB is no settings file.
  auto text = readWholeFile(s.settingsPath, std::uint64_t{1} << 20);
  if (!text && anythingAt(s.settingsPath)) s.settingsFileError = text.error();
  applySettings(text ? parseSettingsText(*text) : settingsText{}, s);
  return s;
}

}  // namespace witness
