/*
 * Decides on POSIX where the node's files can go, from the path's text, a permission query and the
 * environment; only userDataFolder changes the disk.
 */
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "witness/platform/data_folder.h"
#include "witness/platform/environment.h"

namespace witness {

bool canWriteBeside(const std::string& path) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  // A bare name has an empty parent, and access() fails on an empty path, so "witness" is asked
  // about as ".".
  if (dir.empty()) dir = ".";
  return ::access(dir.c_str(), W_OK) == 0;
}

bool inTemporaryFolder(const std::string&) { return false; }

bool isInstalledExecutable(const std::string& path) { return path.starts_with("/usr/"); }

std::optional<std::string> userDataFolder() {
  if (::geteuid() == 0) {
    std::error_code ec;
    std::filesystem::create_directories("/var/lib/witness", ec);
    if (ec) return std::nullopt;
    return std::string("/var/lib/witness");
  }
  // Unset and empty count alike: with HOME=/home/u the result is /home/u/.local/share/witness.
  std::string base = getEnv("XDG_DATA_HOME").value_or("");
  if (base.empty()) {
    std::string home = getEnv("HOME").value_or("");
    if (home.empty()) return std::nullopt;
    base = home + "/.local/share";
  }
  std::filesystem::path dir = std::filesystem::path(base) / "witness";
  std::error_code ec;
  // A folder already there leaves ec clear.
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::nullopt;
  return dir.string();
}

}  // namespace witness
