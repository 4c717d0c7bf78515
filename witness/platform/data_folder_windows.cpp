/*
 * Tests write access by really creating a file, and makes the data folder directly under the local
 * application data folder.
 */
#include <windows.h>

#include <string>

#include "witness/platform/data_folder.h"
#include "witness/platform/environment.h"
#include "witness/platform/wide_windows.h"

namespace witness {

bool canWriteBeside(const std::string& path) {
  std::wstring w = wideFromUtf8(path);
  std::size_t cut = w.find_last_of(L"\\/");
  // The process id keeps probes of different processes apart. The cut keeps the separator; without
  // one the probe goes to the current directory.
  std::wstring probe = (cut == std::wstring::npos ? std::wstring() : w.substr(0, cut + 1)) +
                       L"witness-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  // Closing the handle also deletes the probe.
  CloseHandle(h);
  return true;
}

std::optional<std::string> userDataFolder() {
  std::string base = getEnv("LOCALAPPDATA").value_or("");
  if (base.empty()) return std::nullopt;
  std::string dir = base + "\\witness";
  // Makes one level only, so the base folder must already exist.
  if (!CreateDirectoryW(wideFromUtf8(dir).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS)
    return std::nullopt;
  return dir;
}

}  // namespace witness
