#include "witness/node/settings.h"

#include <string_view>

#include "witness/core/evidence_format.h"
#include "witness/node/config.h"
#include "witness/platform/data_folder.h"
#include "witness/platform/environment.h"
#include "witness/platform/files.h"

namespace witness {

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
  s.archiveMB = value("WITNESS_ARCHIVE_MB");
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
  auto text = readWholeFile(s.settingsPath);
  applySettings(text ? parseSettingsText(*text) : settingsText{}, s);
  return s;
}

}  // namespace witness
