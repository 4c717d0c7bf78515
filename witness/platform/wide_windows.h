// Conversion between the UTF-8 texts of the node and the UTF-16 strings of the
// Windows API, plus the one place where a Windows error code becomes text.
// Pure apart from the system's conversion tables and message catalogue.
#pragma once

#include <string>
#include <string_view>

namespace witness {

// UTF-16 form of s. A byte that is not valid UTF-8 becomes U+FFFD.
std::wstring wideFromUtf8(std::string_view s);

// UTF-8 form of w. An unpaired surrogate becomes U+FFFD.
std::string utf8FromWide(std::wstring_view w);

// The wide form of a path for the file API: a path long enough to meet the
// old 260-character limit is made absolute and given the \\?\ prefix
// (\\?\UNC\ for a network share); shorter paths pass unchanged.
std::wstring apiPath(const std::string& path);

// The system's description of a Windows error code (from `module`'s message
// table when given, else the system's), without the trailing line end and
// full stop; "error <code>" when there is none.
std::string windowsErrorText(unsigned long code, const wchar_t* module = nullptr);

}  // namespace witness
