// A real browser for tests of a page: Debian's chromium, headless, with a new
// empty profile and every background connection off (this machine's closed
// network refuses them), its sandbox off only when the tests run as root
// (where it cannot start). Found as WITNESS_CHROMIUM, or as chromium on PATH.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace witness::e2e {

inline std::string chromiumBinary() {
  if (const char* c = std::getenv("WITNESS_CHROMIUM"); c != nullptr && *c != 0) return c;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path dir(std::string(rest.substr(0, colon)));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    for (const char* name : {"chromium", "chromium-browser"})
      if (::access((dir / name).c_str(), X_OK) == 0) return (dir / name).string();
  }
  return "";
}

// Runs chromium on url with the extra arguments (--screenshot=FILE,
// --dump-dom, ...) and returns its exit status and standard output.
inline runResult runChromium(const std::string& url, const std::vector<std::string>& extra,
                             const fs::path& profile) {
  std::error_code ec;
  fs::create_directories(profile, ec);
  std::vector<std::string> args = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--hide-scrollbars",
                                   "--user-data-dir=" + profile.string()};
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(url);
  std::vector<std::string> env = {"HOME=" + profile.string(), "LANG=C.UTF-8"};
  if (const char* p = std::getenv("PATH")) env.push_back(std::string("PATH=") + p);
  return runNode(chromiumBinary(), profile, args, env, "", std::chrono::seconds(90));
}

}  // namespace witness::e2e
