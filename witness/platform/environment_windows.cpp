// Environment variables on Windows, read through the wide API and given back
// as UTF-8.
#include <windows.h>

#include <string>

#include "witness/platform/environment.h"
#include "witness/platform/wide_windows.h"

namespace witness {

// A defined but empty variable and an undefined one both read as length 0;
// only the last error (ERROR_ENVVAR_NOT_FOUND) tells them apart.
std::optional<std::string> getEnv(const char* name) {
  std::wstring wname = wideFromUtf8(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return utf8FromWide(value);
    }
    value.resize(n);  // n is the size needed, terminating zero included
  }
}

}  // namespace witness
