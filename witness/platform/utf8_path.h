// Paths held as UTF-8 texts, turned into std::filesystem paths and back the
// same way on every system (on Windows a path's own form is UTF-16).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace witness {

inline std::filesystem::path fsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8Of(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace witness
