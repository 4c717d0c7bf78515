#include <windows.h>

#include <string>

#include "witness/platform/folder_lock.h"
#include "witness/platform/wide_windows.h"

namespace witness {

lockOutcome takeFolderLock(const std::string& path) {
  // No sharing: a second open fails while this handle lives.
  HANDLE h = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION) return {lockResult::heldByAnother, {}};
    return {lockResult::failed, path + ": " + windowsErrorText(err)};
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return {lockResult::failed, path + ": not a regular file"};
  }
  std::string pid = std::to_string(GetCurrentProcessId()) + "\r\n";
  DWORD written = 0;
  SetEndOfFile(h);
  WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  return {lockResult::taken, {}};  // the handle stays open until the process ends
}

}  // namespace witness
