/*
 * Finds where the node can write on Windows by trying it: a probe file is created beside the
 * program, and the folder under LOCALAPPDATA is made on request. Whether a program sits in the
 * temporary folder is decided by comparing path prefixes. Paths arrive as UTF-8 and are widened
 * for the system calls.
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
  std::wstring probe = (cut == std::wstring::npos ? std::wstring() : w.substr(0, cut + 1)) +
                       L"witness-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  // CREATE_NEW refuses a name already in use, so deletion on close can only remove the file made
  // here.
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(h);
  return true;
}

bool isInstalledExecutable(const std::string&) { return false; }

bool inTemporaryFolder(const std::string& path) {
  wchar_t temp[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return false;
  // Both in their long form, so that C:\PROGRA~1 and 8.3 names compare.
  auto longForm = [](const std::wstring& p) {
    std::wstring out(32768, L'\0');
    DWORD m = GetLongPathNameW(p.c_str(), out.data(), static_cast<DWORD>(out.size()));
    // On failure, or when the buffer is too small, the path is compared as given.
    if (m == 0 || m >= out.size()) return p;
    out.resize(m);
    return out;
  };
  std::wstring dir = longForm(temp), file = longForm(wideFromUtf8(path));
  // The closing backslash ends the match at a folder boundary: "Temp\" does not match
  // "Temp2\witness.exe".
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  // Also keeps the comparison below, which reads dir.size() characters of file, within its length.
  if (file.size() <= dir.size()) return false;
  return CompareStringOrdinal(file.c_str(), static_cast<int>(dir.size()), dir.c_str(),
                              static_cast<int>(dir.size()), TRUE) == CSTR_EQUAL;
}

std::optional<std::string> userDataFolder() {
  std::string base = getEnv("LOCALAPPDATA").value_or("");
  if (base.empty()) return std::nullopt;
  std::string dir = base + "\\witness";
  if (!CreateDirectoryW(wideFromUtf8(dir).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS)
    return std::nullopt;
  return dir;
}

}  // namespace witness
