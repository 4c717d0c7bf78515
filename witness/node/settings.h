// The node's settings, resolved once at start from the environment and the
// executable's place, and handed to everything that needs them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace witness {

struct settings {
  std::string baseURL;            // VARNEL_API, or the default when unset or empty
  std::string name;               // WITNESS_NAME, empty when unset
  // WITNESS_TZ as set, even empty; when unset each heartbeat reports the
  // machine's offset at that moment.
  std::optional<std::string> tz;
  std::string statePath;          // the state file next to the executable
  std::string logPath;            // the log next to the executable
  std::string findingsPath;       // the standing row findings, beside the state
  std::string outagePath;         // the outage count, beside the state
  bool builtInBaseURL = false;    // VARNEL_API unset or empty: the default is in use
  // WITNESS_ARCHIVE_MB: the witness archive's limit in mebibytes, 0 turning
  // it off; 2048 when unset or not a whole number.
  std::uint64_t archiveMB = 2048;
};

// The settings of this run. Never fails: a file whose executable's path
// cannot be had is a bare name in the current directory.
settings resolveSettings();

}  // namespace witness
