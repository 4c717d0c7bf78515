/*
 * Converts text between UTF-8 and UTF-16, prepares long paths for the Windows API and words its
 * error codes. Each conversion asks the system twice, first for the length and then for the
 * characters, and returns an empty string when the first call fails. The path and error functions
 * pass their text through these conversions.
 */
#include <windows.h>

#include "witness/platform/wide_windows.h"

namespace witness {

std::wstring wideFromUtf8(std::string_view s) {
  if (s.empty()) return {};
  const int len = static_cast<int>(s.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), len, nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), len, w.data(), n);
  return w;
}

std::string utf8FromWide(std::wstring_view w) {
  if (w.empty()) return {};
  const int len = static_cast<int>(w.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), len, s.data(), n, nullptr, nullptr);
  return s;
}

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring apiPath(const std::string& path) {
  std::wstring w = wideFromUtf8(path);
  // 248 leaves room for the 8.3 name that some calls append to a directory.
  if (w.size() < 248 || w.starts_with(L"\\\\?\\")) return w;
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  // The first call counts the terminating null and a successful second one does not. A result that
  // does not fit means the full path grew in between, so the path is returned as given.
  if (n == 0 || n >= full.size()) return w;
  full.resize(n);
  if (full.starts_with(L"\\\\.\\")) return full;  // a device path stays as it is
  if (full.size() >= 2 && isSeparator(full[0]) && isSeparator(full[1])) {
    // Dropping the two leading separators turns \\server\share into \\?\UNC\server\share.
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

std::string windowsErrorText(unsigned long code, const wchar_t* module) {
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE from = nullptr;
  // A module that is not loaded gives a null handle, and then only the system's table is searched.
  if (module != nullptr && (from = GetModuleHandleW(module)) != nullptr) {
    flags |= FORMAT_MESSAGE_FROM_HMODULE;
  }
  wchar_t buf[512];
  DWORD n = FormatMessageW(flags, from, static_cast<DWORD>(code), 0, buf, 512, nullptr);
  // A failed lookup returns 0, which leaves an empty view and leads to the numbered text below.
  std::wstring_view text(buf, n);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.' || text.back() == L'\x3002')) {
    text.remove_suffix(1);
  }
  if (text.empty()) return "error " + std::to_string(code);
  return utf8FromWide(text);
}

}  // namespace witness
