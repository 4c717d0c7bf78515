#include "witness/node/settings.h"

#include <algorithm>
#include <string_view>

#include "witness/node/config.h"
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

settings resolveSettings() {
  settings s;
  s.baseURL = getEnv("VARNEL_API").value_or("");
  s.builtInBaseURL = s.baseURL.empty();
  if (s.builtInBaseURL) s.baseURL = std::string(kDefaultBaseURL);
  s.name = getEnv("WITNESS_NAME").value_or("");
  s.tz = getEnv("WITNESS_TZ");
  if (auto mb = wholeNumber(getEnv("WITNESS_ARCHIVE_MB").value_or(""))) s.archiveMB = *mb;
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
