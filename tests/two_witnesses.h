// What tests of two witnesses share: the chain value a node's state file
// remembers, a program of the Linux build run even when the node under test
// runs in wine, a node's evidence folders, and ledger-sim showing two
// histories from a day on.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_support.h"
#include "witness/core/state/state_codec.h"
#include "witness/platform/http.h"

namespace witness::e2e {

// The chain value a node's state file remembers for day.
inline std::string chainIn(const fs::path& dir, std::string_view day) {
  state st;
  decodeStateInto(readFileBytes(dir / "witness-state.json"), st);
  auto c = st.Seen.find(day);
  return c ? std::string(*c) : std::string();
}

// Runs a program of the Linux build, even when the node under test runs in wine.
inline runResult runNative(const fs::path& exe, const fs::path& dir,
                           const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const char* wine = std::getenv("WITNESS_E2E_WINE");
  const std::string saved = wine != nullptr ? wine : "";
  if (wine != nullptr) ::unsetenv("WITNESS_E2E_WINE");
  runResult r = runNode(exe, dir, args, env);
  if (wine != nullptr) ::setenv("WITNESS_E2E_WINE", saved.c_str(), 1);
  return r;
}

// Every folder under witness-evidence whose name does not start with '.'.
inline std::vector<fs::path> evidenceFolders(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir / "witness-evidence", ec))
    if (e.is_directory() && !e.path().filename().string().starts_with(".")) found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

// ledger-sim with a split view from a day on; the main port serves either
// history. Stopped when it goes.
struct splitSim {
  nodeProcess p;
  std::string url;
  splitSim(const fs::path& dir, std::vector<std::string> args) {
    const fs::path portFile = dir / "sim-port", splitFile = dir / "sim-split-port";
    args.insert(args.end(), {"--port-file", portFile.string(), "--split-port-file",
                             splitFile.string()});
    // ledger-sim is a Linux program, even when the node under test runs in wine.
    const char* wine = std::getenv("WITNESS_E2E_WINE");
    const std::string saved = wine != nullptr ? wine : "";
    if (wine != nullptr) ::unsetenv("WITNESS_E2E_WINE");
    p = spawnNode(fs::path(LEDGER_SIM_BINARY), dir, args, {"PATH=/usr/bin:/bin"}, false);
    if (wine != nullptr) ::setenv("WITNESS_E2E_WINE", saved.c_str(), 1);
    for (int i = 0; i < 3000 && url.empty(); ++i) {
      std::error_code ec;
      if (fs::exists(splitFile, ec) && fs::file_size(splitFile, ec) > 0 &&
          fs::file_size(portFile, ec) > 0) {
        std::string port = readFileBytes(portFile);
        url = "http://127.0.0.1:" + port.substr(0, port.find('\n'));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    EXPECT_FALSE(url.empty()) << "ledger-sim did not start";
  }
  ~splitSim() {
    ::kill(p.pid, SIGKILL);
    int ws = 0;
    ::waitpid(p.pid, &ws, 0);
  }
  void view(const std::string& name) {
    httpClientPtr http = newHttpClient();
    ASSERT_EQ(httpPost(*http, url + "/admin/view?name=" + name, "text/plain", ""), "");
  }
};

}  // namespace witness::e2e
