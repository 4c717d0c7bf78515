#include "witness/node/settings.h"

#include <string_view>

#include "witness/node/config.h"
#include "witness/platform/environment.h"
#include "witness/platform/files.h"

namespace witness {

settings resolveSettings() {
  settings s;
  s.baseURL = getEnv("VARNEL_API").value_or("");
  s.builtInBaseURL = s.baseURL.empty();
  if (s.builtInBaseURL) s.baseURL = std::string(kDefaultBaseURL);
  s.name = getEnv("WITNESS_NAME").value_or("");
  s.tz = getEnv("WITNESS_TZ");
  auto exe = executablePath();
  auto beside = [&](std::string_view file) {
    return exe ? siblingPath(*exe, file) : std::string(file);
  };
  s.statePath = beside(kStateFileName);
  s.logPath = beside(kLogFileName);
  s.findingsPath = beside(kFindingsFileName);
  s.outagePath = beside(kOutageFileName);
  return s;
}

}  // namespace witness
