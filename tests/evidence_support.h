// Helpers of the end-to-end tests that look at what an alarm leaves: the
// evidence folders saved, witness-verify run on them, and an alarm command
// that writes what it was told to a file. POSIX only, as e2e_support.h.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_support.h"

namespace witness::e2e {

inline fs::path verifyBinary() {
#ifdef WITNESS_VERIFY_BINARY
  return fs::path(WITNESS_VERIFY_BINARY);
#else
  return fs::path();
#endif
}

// Every folder under dir/witness-evidence whose name does not start with '.'.
inline std::vector<fs::path> savedFolders(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / "witness-evidence", ec))
    if (e.is_directory() && !e.path().filename().string().starts_with(".")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// witness-verify of this build, run natively in dir, also when the node runs in wine.
inline runResult runVerify(const fs::path& dir, const std::vector<std::string>& args) {
  const char* wine = std::getenv("WITNESS_E2E_WINE");
  std::string saved = wine != nullptr ? wine : "";
  if (wine != nullptr) ::unsetenv("WITNESS_E2E_WINE");
  runResult r = runNode(verifyBinary(), dir, args, {"PATH=/usr/bin:/bin"});
  if (wine != nullptr) ::setenv("WITNESS_E2E_WINE", saved.c_str(), 1);
  return r;
}

// WITNESS_ALARM_COMMAND writing what it got to alarm.txt: cmd's text under
// wine (delayed expansion, "^|" for "|"), the shell's words otherwise.
inline std::string alarmToFile(const std::string& cmdText, const std::string& shellWords) {
  return underWine() ? "WITNESS_ALARM_COMMAND=cmd.exe /v:on /c \"<nul set /p =" + cmdText +
                           "> alarm.tmp& move alarm.tmp alarm.txt\""
                     : "WITNESS_ALARM_COMMAND=printf '%s' " + shellWords +
                           " > alarm.tmp && mv alarm.tmp alarm.txt";
}

// The file's bytes once it exists (a few seconds at most), or nothing.
inline std::string waitForFile(const fs::path& p) {
  using namespace std::chrono_literals;
  for (int i = 0; i < 200 && !fs::exists(p); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(100ms);
  return readFileBytes(p);
}

}  // namespace witness::e2e
